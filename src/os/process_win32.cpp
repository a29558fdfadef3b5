#include "os/process.h"

#include "os/win32_support.h"  // windows.h first: the other system headers need it

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <ostream>

#include "os/command_line.h"
#include "os/file_system.h"
#include "os/terminal.h"

namespace vk::os {
namespace {

// How a process that Ctrl+C ended exits on Windows (STATUS_CONTROL_C_EXIT),
// as with the system's own handler.
constexpr UINT kControlCExit = 0xC000013A;

// Whether a CaughtInterrupts lives, and whether Ctrl+C came since.
std::atomic<bool> catching{false};
std::atomic<bool> interrupted{false};

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT && catching.load()) {
        // Marked only: a request in flight gives up at its next look.
        interrupted.store(true);
        return TRUE;
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // Runs on a thread of its own while the program waits anywhere (a
        // request, `runs wait`, a console read): the program ends at once,
        // as SIGINT ends it on Linux, without flushing what it holds.
        ExitProcess(kControlCExit);
    }
    return FALSE;
}

// The executable name of the parent process, or "" when it cannot be found.
std::wstring parentProcessName() {
    const DWORD self = GetCurrentProcessId();
    win32::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.valid()) return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snap.get(), &entry); more; more = Process32NextW(snap.get(), &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    if (parent == 0) return {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snap.get(), &entry); more; more = Process32NextW(snap.get(), &entry)) {
        if (entry.th32ProcessID == parent) return entry.szExeFile;
    }
    return {};
}

}  // namespace

std::string processEnv(const std::string& name) {
    const std::wstring wideName = win32::wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};  // unset, or set to nothing
        if (n < value.size()) {
            value.resize(n);
            return win32::narrow(value);
        }
        value.resize(n);  // n counts the terminating NUL here
    }
}

HomeVariable homeVariable() { return {"USERPROFILE", "%userprofile%"}; }

std::vector<std::string> commandLineWords(int argc, char** argv) {
    std::vector<std::string> words = splitWindowsCommandLine(reinterpret_cast<const char16_t*>(GetCommandLineW()));
    if (words.empty()) return argc < 1 ? std::vector<std::string>() : std::vector<std::string>(argv + 1, argv + argc);
    words.erase(words.begin());
    return words;
}

WorkingDirectory workingDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return {"", errorText(win32::lastErrno())};
        if (n < buffer.size()) {
            buffer.resize(n);
            return {win32::narrow(buffer), ""};
        }
        buffer.resize(n);
    }
}

void prepareProcess() {
    // Every line break is a single line feed: nothing the C runtime writes
    // or reads through these is translated.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

CaughtInterrupts::CaughtInterrupts() {
    interrupted.store(false);
    catching.store(true);
}

CaughtInterrupts::~CaughtInterrupts() {
    catching.store(false);
    interrupted.store(false);
}

bool interruptPending() { return interrupted.load(); }

void clearInterrupt() { interrupted.store(false); }

void exitIfStartedFromDesktopShell() {
    // Windows compares file names without regard to case: EXPLORER.EXE is
    // the same program.
    const std::wstring parent = parentProcessName();
    if (CompareStringOrdinal(parent.c_str(), static_cast<int>(parent.size()), L"explorer.exe", -1, TRUE) != CSTR_EQUAL)
        return;
    std::ostream& err = standardError();
    err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
    err.flush();
    Sleep(5000);
    ExitProcess(1);
}

int runWithStack(size_t stackBytes, const std::function<int()>& body) {
    struct Call {
        const std::function<int()>* body;
        int status;
    } call{&body, 1};
    // The stack is only reserved; pages are committed as the body reaches them.
    HANDLE thread = CreateThread(
        nullptr, stackBytes,
        [](LPVOID arg) -> DWORD {
            auto* c = static_cast<Call*>(arg);
            c->status = (*c->body)();
            return 0;
        },
        &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return body();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.status;
}

}  // namespace vk::os
