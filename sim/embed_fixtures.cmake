# Writes OUTPUT, a C++ source that holds every file of FIXTURES (a list of
# paths) as text, for sim/core/fixtures.cpp. Run with cmake -P at build time.
set(entries "")
set(literals "")
set(index 0)
foreach(path IN LISTS FIXTURES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND literals "constexpr char kFixture${index}[] = \"${escaped}\";\n")
  string(APPEND entries "    {\"${name}\", {kFixture${index}, sizeof kFixture${index} - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from sim/fixtures by sim/embed_fixtures.cmake; do not edit.
#include \"embedded_fixtures.h\"

namespace sim {
namespace {

${literals}
constexpr EmbeddedFixture kFixtures[] = {
${entries}};

}  // namespace

std::span<const EmbeddedFixture> embeddedFixtures() { return kFixtures; }

}  // namespace sim
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
