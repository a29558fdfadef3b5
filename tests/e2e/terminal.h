// A program on a pseudo-terminal of its own, driven as a person would: keys
// typed, and the screen's bytes read back until a text shows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

class Terminal {
public:
    // Starts argv in dir with exactly the environment given.
    Terminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& dir);
    ~Terminal();  // ends the program if it still runs
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0; }
    void type(const std::string& keys);
    // Reads until text shows after the screen's first `from` bytes; false
    // when the time runs out or the program closes the terminal first.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10),
                 size_t from = 0);
    // Reads until the program takes the keys one by one (a line editor has
    // left canonical mode), so that what is typed next is not echoed by the
    // terminal too; false when that does not happen within the limit.
    bool waitForEditor(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads what arrives for a moment.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    const std::string& screen() const { return screen_; }
    // Reads until the program ends; its exit status (128 + the signal when
    // a signal ended it), or -1 when it still runs after the limit.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    bool readFor(int ms);
    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
};

}  // namespace e2e
