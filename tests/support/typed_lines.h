// Lines typed at a terminal, one by one, for the shell's line editor; the
// lines the shell asks the editor to remember are kept for the test to see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/line_editor.h"

namespace vk::testing {

class TypedLines : public LineEditor {
public:
    explicit TypedLines(std::vector<std::string> lines, std::vector<std::string>* remembered = nullptr)
        : lines_(std::move(lines)), remembered_(remembered) {}
    // A line that is kCtrlC alone reads as Ctrl+C pressed at the prompt.
    static constexpr std::string_view kCtrlC = "\x03";
    Read read(std::string_view, std::string& line) override {
        if (next_ == lines_.size()) return Read::End;
        line = lines_[next_++];
        if (line == kCtrlC) {
            line.clear();
            return Read::Interrupted;
        }
        return Read::Line;
    }
    void remember(const std::string& line) override {
        if (remembered_) remembered_->push_back(line);
    }

private:
    std::vector<std::string> lines_;
    std::vector<std::string>* remembered_;
    size_t next_ = 0;
};

}  // namespace vk::testing
