// Program entry: wires the real streams, environment and transport into a
// context, runs one command and exits with its status.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "client/http.h"
#include "commands/commands.h"
#include "core/line_editor.h"
#include "os/fd_output.h"
#include "os/line_editor.h"
#include "os/local_time.h"
#include "os/process.h"
#include "os/terminal.h"

namespace {

// The terminal's line editor, as commands see one.
class TerminalLines final : public vk::LineEditor {
public:
    explicit TerminalLines(std::unique_ptr<vk::os::TerminalLineEditor> editor) : editor_(std::move(editor)) {}
    Read read(std::string_view prompt, std::string& line) override {
        switch (editor_->read(prompt, line)) {
        case vk::os::TerminalLineEditor::Read::Line: return Read::Line;
        case vk::os::TerminalLineEditor::Read::Interrupted: return Read::Interrupted;
        case vk::os::TerminalLineEditor::Read::End: break;
        }
        return Read::End;
    }
    void remember(const std::string& line) override { editor_->remember(line); }

private:
    std::unique_ptr<vk::os::TerminalLineEditor> editor_;
};

std::unique_ptr<vk::LineEditor> openTerminalLines() {
    auto editor = vk::os::TerminalLineEditor::open();
    if (!editor) return nullptr;
    return std::make_unique<TerminalLines>(std::move(editor));
}

// Ctrl+C caught by the os layer, as commands see it.
class CaughtByTheProcess final : public vk::CaughtInterrupts {
public:
    bool pending() override { return vk::os::interruptPending(); }
    void clear() override { vk::os::clearInterrupt(); }

private:
    vk::os::CaughtInterrupts caught_;
};

// The streams the out-of-memory exit writes to.
std::ostream* memoryOut = nullptr;
std::ostream* memoryErr = nullptr;

// An allocation that fails ends the program with one error line, wherever
// it failed (in a destructor, under noexcept, in a library): what was
// printed before goes out first, as before any error line. Nothing here
// allocates.
[[noreturn]] void exitOutOfMemory() {
    std::set_new_handler(nullptr);
    if (memoryOut) memoryOut->flush();
    if (memoryErr) {
        *memoryErr << "Error: out of memory\n";
        memoryErr->flush();
    }
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    vk::os::prepareProcess();
    vk::os::exitIfStartedFromDesktopShell();
    vk::os::FdOutputBuffer outBuffer(1);
    std::ostream out(&outBuffer);
    std::ostream& err = vk::os::standardError();
    std::istream& in = vk::os::standardInput();
    // What was written goes out before an error line or a read from the
    // terminal, as the standard streams would have it.
    err.tie(&out);
    in.tie(&out);
    memoryOut = &out;
    memoryErr = &err;
    std::set_new_handler(exitOutOfMemory);
    const std::vector<std::string> words = vk::os::commandLineWords(argc, argv);
    vk::os::WorkingDirectory cwd = vk::os::workingDirectory();
    vk::Context ctx{
        .out = out,
        .err = err,
        .in = in,
        .getenv = vk::os::processEnv,
        .globals = {},
        .makeTransport =
            [] { return vk::http::newCurlTransport(vk::http::maxBodyBytesFrom(vk::os::processEnv("VELKARION_MAX_BODY_BYTES"))); },
        .isInteractiveTerminal = vk::os::isInteractiveTerminal,
        .isOutputTerminal = vk::os::isOutputTerminal,
        .isErrorTerminal = vk::os::isErrorTerminal,
        .readyOutputForEscapes = vk::os::readyOutputForEscapes,
        .readyErrorForEscapes = vk::os::readyErrorForEscapes,
        .errorColumns = vk::os::errorTerminalColumns,
        .openLineEditor = openTerminalLines,
        .catchInterrupts = [] { return std::make_unique<CaughtByTheProcess>(); },
        .timeOfDay = [] { return vk::os::localTimeOfDay(std::chrono::system_clock::now()); },
        .workingDir = {std::move(cwd.path), std::move(cwd.failure)},
    };
    // The end-to-end tests point the doctor at an endpoint that never
    // answers; this lets them shorten its probe. It can only lower the limit.
    // The same for the 30-second limit of every API request, which the
    // fault-injection soak lowers so that a held answer fails quickly.
    auto lowerLimit = [](const char* variable, std::chrono::milliseconds& limit) {
        if (const std::string ms = vk::os::processEnv(variable); !ms.empty()) {
            const long value = std::strtol(ms.c_str(), nullptr, 10);
            if (value > 0 && value < limit.count()) limit = std::chrono::milliseconds(value);
        }
    };
    lowerLimit("VELKARION_TEST_PROBE_TIMEOUT_MS", ctx.probeTimeout);
    lowerLimit("VELKARION_TEST_REQUEST_TIMEOUT_MS", ctx.requestTimeout);
    // Values may nest 10,000 levels deep; the walks over them need more
    // stack than a main thread is given.
    constexpr size_t kStackBytes = size_t{512} << 20;
    const int status = vk::os::runWithStack(kStackBytes, [&] { return vk::commands::Execute(ctx, words); });
    out.flush();
    err.flush();
    std::set_new_handler(nullptr);
    memoryOut = nullptr;
    memoryErr = nullptr;
    err.tie(&std::cout);
    in.tie(&std::cout);
    return status;
}
