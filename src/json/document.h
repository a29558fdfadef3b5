// A parsed document: the value and the literals of its numbers that do not
// print back as written. Holding one takes the full generic value type.
#pragma once

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace vk::json {

struct Document {
    Json value;
    NumberLiterals literals;
};

}  // namespace vk::json
