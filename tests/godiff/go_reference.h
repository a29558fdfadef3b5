// The Go reference program (tests/goref) run as a child process: one
// request line out, one answer line back, every text hex-encoded.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::godiff {

// What one side made of an input: a result text, or an error message.
struct Answer {
    bool ok = false;
    std::string text;

    friend bool operator==(const Answer&, const Answer&) = default;
};

inline Answer okAnswer(std::string text) { return {true, std::move(text)}; }
inline Answer errAnswer(std::string text) { return {false, std::move(text)}; }

class GoReference {
public:
    // Starts the program; started() tells whether that worked.
    explicit GoReference(const std::string& path);
    ~GoReference();
    GoReference(const GoReference&) = delete;
    GoReference& operator=(const GoReference&) = delete;

    bool started() const { return to_ != nullptr && from_ != nullptr; }
    // The answer to op(args), or nothing when the program is gone.
    std::optional<Answer> ask(std::string_view op, const std::vector<std::string>& args);

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);

}  // namespace vk::godiff
