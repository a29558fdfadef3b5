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

#include <cwchar>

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

    // CreateProcessW may write into the command line.
    const size_t size = std::wcslen(rest) + 1;
    wchar_t* commandLine = new wchar_t[size];
    std::wmemcpy(commandLine, rest, size);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &child)) {
        complain(L"cannot start the program");
        return 127;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    delete[] commandLine;
    return static_cast<int>(code);
}
