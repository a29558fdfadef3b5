// The time of day on the user's clock, in the system's time zone.
#pragma once

#include <chrono>
#include <string>

namespace vk::os {

// The local time of day at t as "15:04:05" (hours 00-23); "" if the system
// cannot say.
std::string localTimeOfDay(std::chrono::system_clock::time_point t);

}  // namespace vk::os
