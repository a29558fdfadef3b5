// The test programs' entry: every test runs on the same large stack the
// program gives its commands, so the tests of values nested 10,000 levels
// deep hold however their own frames are compiled (unoptimised frames under
// the address sanitizer are several times larger than optimised ones).
#include <gtest/gtest.h>

#include <cstddef>

#include "os/process.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return vk::os::runWithStack(std::size_t{512} << 20, [] { return RUN_ALL_TESTS(); });
}
