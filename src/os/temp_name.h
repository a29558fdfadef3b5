// Names for temporary files written beside their final place.
#pragma once

#include <string>

namespace vk::os {

// Ten random characters from [a-z0-9], different on every call.
std::string randomSuffix();

}  // namespace vk::os
