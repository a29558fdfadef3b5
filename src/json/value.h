// The generic JSON value: objects (text keys in ascending byte order), lists,
// texts, booleans, null and numbers. Answers whose shape a command does not
// fix are decoded into it.
#pragma once

#include <nlohmann/json.hpp>

namespace vk {

using Json = nlohmann::json;

}  // namespace vk
