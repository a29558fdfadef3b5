// Seeded, grammar-aware generators of tricky inputs for the differential
// test: mostly well-formed texts of each grammar with the awkward corners
// over-represented, some of them then damaged by a random edit.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vk::godiff {

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    // A JSON document of any kind.
    std::string jsonDocument();
    // An object with the keys of the test record (in any letter case), values
    // of the right kind or not.
    std::string recordDocument();
    // Bytes of a text: printable ASCII, controls, HTML-sensitive characters,
    // multi-byte runes, and bytes that are not valid UTF-8.
    std::string text(size_t maxLength = 12);
    // The bits of a finite double, from every range.
    uint64_t floatBits();
    std::string integerText();
    std::string boolText();
    std::string durationText();
    int64_t durationNanos();
    std::string rfc3339Text();
    std::string urlText();
    // An API path with a query and fragment now and then.
    std::string pathText();
    // Key and value pairs.
    std::vector<std::string> queryPairs();

    // One random edit of a text: a byte dropped, inserted, replaced or the
    // text cut short; now and then.
    std::string damage(std::string s, int percent);

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    template <class T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::string jsonValue(int depth);
    std::string jsonString();
    std::string jsonNumber();
    std::string jsonSpace();
    std::string digits(size_t min, size_t max);
    std::string recordValue(int depth, const std::string& key);
    std::string recordObject(int depth);
    std::string caseVariant(const std::string& key);
    // Whether to put a wrong value here: now and then, once per document.
    bool fault();

    std::mt19937_64 rng_;
    bool faultUsed_ = false;
    bool inRecord_ = false;
    bool hasTime_ = false;
};

}  // namespace vk::godiff
