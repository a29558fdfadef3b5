// The fixture files as the build embedded them; defined in a generated source.
#pragma once

#include <span>
#include <string_view>

namespace sim {

struct EmbeddedFixture {
    std::string_view name;  // file name, "catalog.json"
    std::string_view text;
};

std::span<const EmbeddedFixture> embeddedFixtures();

}  // namespace sim
