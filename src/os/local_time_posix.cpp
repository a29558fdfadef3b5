/*
 * Turns a time point into local clock text; localtime_r fills a struct on this call's own stack,
 * so concurrent calls share no result.
 */
#include "os/local_time.h"

#include <cstdio>
#include <ctime>

namespace vk::os {

std::string localTimeOfDay(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return "";
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace vk::os
