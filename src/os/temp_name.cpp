/*
 * Draws suffixes from a generator that each thread seeds once.
 */
#include "os/temp_name.h"

#include <random>

namespace vk::os {

std::string randomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    // Both bounds are inclusive: 37 bytes with the NUL give 0 to 35.
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string s(10, 'x');
    for (char& c : s) c = kAlphabet[pick(gen)];
    return s;
}

}  // namespace vk::os
