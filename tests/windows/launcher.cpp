// The tests' launcher under Wine: starts a program from inside Windows, so
// that what only a Windows parent can give it is set.
//
//   launcher.exe PROGRAM [ARGS...]
//
// The rest of the launcher's own command line, as written (quotes and all),
// is the child's command line. When LAUNCH_USERPROFILE is set, the child's
// USERPROFILE is its value (Wine sets USERPROFILE itself for every program
// it starts from Linux, so a test's own profile folder must be set from
// inside); the variable itself does not reach the child. When
// LAUNCH_NO_USERPROFILE is set, the child has no USERPROFILE at all. Standard input,
// output and error are inherited. The launcher exits with the child's exit
// code, or 127 when it cannot start it.
//
// When LAUNCH_STARTED names a file, the launcher creates it first thing, so
// that its caller can tell a start that Wine lost from the program's own
// failure. When LAUNCH_LOG names a file, one line per start is appended to it: the
// command line, and the child's exit code or why it could not be started, so
// that a failure under Wine can be told apart from the program's own exit.
//
// Copied as explorer.exe, it is the desktop shell as the child sees its
// parent.
//
//   launcher.exe --hold PATH MILLISECONDS
//
// Opens the file as an editor or a virus scanner does (reading, others may
// read and write but not delete or rename it), prints "holding" on standard
// output once it has it open, keeps it open that long, and exits 0 (1 when
// it cannot open it).
#include <windows.h>

#include <shellapi.h>

#include <cstdarg>
#include <cwchar>
#include <string>

namespace {

// The command line after the launcher's own name, as Windows splits the
// first word: a quoted run, or up to the first blank.
const wchar_t* restOfCommandLine(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

void complain(const wchar_t* what) {
    wchar_t text[512];
    const int n = std::swprintf(text, 512, L"launcher: %ls (error %lu)\n", what, GetLastError());
    char bytes[1024];
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, n < 0 ? 0 : n, bytes, sizeof bytes, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(size), &written, nullptr);
}

// The file LAUNCH_LOG names, empty when none; the variable does not reach
// the child.
wchar_t logPath[32768];

void takeLogPath() {
    const DWORD length = GetEnvironmentVariableW(L"LAUNCH_LOG", logPath, 32768);
    if (length == 0 || length >= 32768) logPath[0] = 0;
    SetEnvironmentVariableW(L"LAUNCH_LOG", nullptr);
}

// Appends one UTF-8 line to that file.
void logLine(const wchar_t* format, ...) {
    if (logPath[0] == 0) return;
    wchar_t text[2048];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(text, 2048, format, args);
    va_end(args);
    if (n < 0) return;
    char bytes[8192];
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, n, bytes, sizeof bytes, nullptr, nullptr);
    HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

// Creates the file LAUNCH_STARTED names, if any: it tells the script that
// started the launcher from Linux that Wine did start it.
void noteStarted() {
    wchar_t path[32768];
    const DWORD length = GetEnvironmentVariableW(L"LAUNCH_STARTED", path, 32768);
    SetEnvironmentVariableW(L"LAUNCH_STARTED", nullptr);
    if (length == 0 || length >= 32768) return;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

int holdFile(const wchar_t* path, DWORD milliseconds) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        complain(L"cannot open the file to hold");
        return 1;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "holding\n", 8, &written, nullptr);
    Sleep(milliseconds);
    CloseHandle(file);
    return 0;
}

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc == 4 && std::wcscmp(argv[1], L"--hold") == 0)
        return holdFile(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));

    const wchar_t* rest = restOfCommandLine(GetCommandLineW());
    if (*rest == 0) {
        complain(L"usage: launcher.exe PROGRAM [ARGS...]");
        return 2;
    }
    takeLogPath();
    noteStarted();
    wchar_t profile[32768];
    const DWORD length = GetEnvironmentVariableW(L"LAUNCH_USERPROFILE", profile, 32768);
    if (length > 0 && length < 32768) {
        SetEnvironmentVariableW(L"USERPROFILE", profile);
        SetEnvironmentVariableW(L"LAUNCH_USERPROFILE", nullptr);
    }
    if (GetEnvironmentVariableW(L"LAUNCH_NO_USERPROFILE", profile, 32768) > 0) {
        SetEnvironmentVariableW(L"USERPROFILE", nullptr);
        SetEnvironmentVariableW(L"LAUNCH_NO_USERPROFILE", nullptr);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    // Wine now and then loses a new process before it has run any of its own
    // code, and CreateProcessW then fails with ERROR_INTERNAL_ERROR: the
    // program never ran, so it is started again (and the loss noted).
    for (int attempt = 1;; ++attempt) {
        // CreateProcessW may write into the command line.
        std::wstring commandLine(rest);
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                           nullptr, &startup, &child))
            break;
        const DWORD error = GetLastError();
        logLine(L"%lu start failed (error %lu, attempt %d): %.200ls\n", GetCurrentProcessId(), error, attempt, rest);
        if (error == ERROR_INTERNAL_ERROR && attempt < 3) continue;
        SetLastError(error);
        complain(L"cannot start the program");
        return 127;
    }
    const DWORD started = GetTickCount();
    if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0) complain(L"cannot wait for the program");
    DWORD code = 1;
    if (!GetExitCodeProcess(child.hProcess, &code)) complain(L"cannot read the program's exit code");
    logLine(L"%lu exit %lu after %lu ms: %.200ls\n", GetCurrentProcessId(), code, GetTickCount() - started, rest);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}
