#include "os/terminal.h"

#include <streambuf>
#include <string>

#include "os/fd_output.h"
#include "os/win32_support.h"

namespace vk::os {
namespace {

// Standard input: a console is read through its wide API, a line at a time
// with the console's own editing and history, and handed on as UTF-8 with
// single line feeds; anything else is read as bytes, unchanged.
class StandardInputBuffer final : public std::streambuf {
protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        data_.clear();
        while (data_.empty() && !ended_) fill();
        if (data_.empty()) return traits_type::eof();
        setg(data_.data(), data_.data(), data_.data() + data_.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    void fill() {
        const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        if (h == INVALID_HANDLE_VALUE || h == nullptr) {
            ended_ = true;
            return;
        }
        if (win32::isConsole(h)) {
            fillFromConsole(h);
        } else {
            fillFromBytes(h);
        }
    }

    void fillFromBytes(HANDLE h) {
        data_.resize(64 * 1024);
        DWORD n = 0;
        if (!ReadFile(h, data_.data(), static_cast<DWORD>(data_.size()), &n, nullptr) || n == 0) {
            data_.clear();
            ended_ = true;  // the end, a closed pipe, or a failure: no more input
            return;
        }
        data_.resize(n);
    }

    void fillFromConsole(HANDLE h) {
        wchar_t buffer[4096];
        DWORD n = 0;
        if (!ReadConsoleW(h, buffer, static_cast<DWORD>(std::size(buffer)), &n, nullptr)) {
            // Ctrl+C aborts the read, and the control handler then ends the
            // program; while it has not yet, and where Ctrl+C is ignored,
            // the read is simply tried again.
            if (GetLastError() == ERROR_OPERATION_ABORTED) {
                Sleep(50);
                return;
            }
            ended_ = true;
            return;
        }
        if (n == 0) {
            Sleep(50);  // an aborted read can also return nothing
            return;
        }
        std::wstring text = pendingHigh_;
        pendingHigh_.clear();
        text.append(buffer, n);
        // Ctrl+Z at the start of a line ends the input, as consoles have it.
        if (atLineStart_ && text.starts_with(L'\x1A')) {
            ended_ = true;
            return;
        }
        // A surrogate pair cut by the read waits for its second half.
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
            pendingHigh_ = text.back();
            text.pop_back();
        }
        std::string utf8 = win32::narrow(text);
        // The console ends each line with CR LF; the program reads single
        // line feeds. A CR at the end waits to see whether LF follows.
        if (pendingCR_) utf8.insert(utf8.begin(), '\r');
        pendingCR_ = false;
        for (char c : utf8) {
            if (c == '\n' && !data_.empty() && data_.back() == '\r') data_.back() = '\n';
            else data_.push_back(c);
        }
        if (!data_.empty() && data_.back() == '\r') {
            data_.pop_back();
            pendingCR_ = true;
        }
        if (!data_.empty()) atLineStart_ = data_.back() == '\n';
    }

    std::string data_;
    std::wstring pendingHigh_;
    bool pendingCR_ = false;
    bool atLineStart_ = true;
    bool ended_ = false;
};

// Turns the console's virtual-terminal processing on, if the handle is a
// console; whether escape sequences written to it now act.
bool readyForEscapes(HANDLE h) {
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode)) return true;  // no console
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool readyOutputForEscapes() { return readyForEscapes(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool readyErrorForEscapes() { return readyForEscapes(GetStdHandle(STD_ERROR_HANDLE)); }

bool isInteractiveTerminal() {
    return win32::isConsole(GetStdHandle(STD_INPUT_HANDLE)) && win32::isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool isOutputTerminal() { return win32::isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool isErrorTerminal() { return win32::isConsole(GetStdHandle(STD_ERROR_HANDLE)); }

unsigned errorTerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<unsigned>(columns) : 0;
}

std::optional<unsigned> consoleOutputCodePage() { return static_cast<unsigned>(GetConsoleOutputCP()); }

std::ostream& standardError() {
    // Written through at once, as std::cerr is.
    static FdOutputBuffer buffer(2);
    static std::ostream stream(&buffer);
    static const bool unbuffered = (stream.setf(std::ios::unitbuf), true);
    (void)unbuffered;
    return stream;
}

std::istream& standardInput() {
    static StandardInputBuffer buffer;
    static std::istream stream(&buffer);
    return stream;
}

}  // namespace vk::os
