#include "os/process.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#include <chrono>
#include <cstring>
#include <thread>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vk::os {

std::string processEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

namespace {

#ifdef _WIN32
bool isCharDevice(HANDLE h) { return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR; }
#else
bool isCharDevice(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}
#endif

}  // namespace

bool isInteractiveTerminal() {
#ifdef _WIN32
    return isCharDevice(GetStdHandle(STD_INPUT_HANDLE)) && isCharDevice(GetStdHandle(STD_OUTPUT_HANDLE));
#else
    return isCharDevice(STDIN_FILENO) && isCharDevice(STDOUT_FILENO);
#endif
}

#ifdef _WIN32
namespace {

// The executable name of the parent process, or "" when it cannot be found.
std::string parentProcessName() {
    DWORD self = GetCurrentProcessId();
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry)) {
        if (entry.th32ProcessID == self) { parent = entry.th32ParentProcessID; break; }
    }
    std::string name;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snap, &entry); parent && more; more = Process32Next(snap, &entry)) {
        if (entry.th32ProcessID == parent) { name = entry.szExeFile; break; }
    }
    CloseHandle(snap);
    return name;
}

}  // namespace

void exitIfStartedFromDesktopShell() {
    SetConsoleOutputCP(CP_UTF8);
    if (parentProcessName() != "explorer.exe") return;
    std::cerr << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
    std::cerr.flush();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::exit(1);
}
#else
void exitIfStartedFromDesktopShell() {}
#endif

#ifdef _WIN32
void adviseHugePages(void*, size_t) {}
#else
void adviseHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto start = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
#endif

#ifdef _WIN32
int runWithStack(size_t stackBytes, const std::function<int()>& body) {
    struct Call {
        const std::function<int()>* body;
        int status;
    } call{&body, 1};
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
#else
int runWithStack(size_t stackBytes, const std::function<int()>& body) {
    struct Call {
        const std::function<int()>* body;
        int status;
    } call{&body, 1};
    pthread_attr_t attr;
    pthread_t thread;
    // Without the bigger thread, the body still runs, on this one.
    if (pthread_attr_init(&attr) != 0) return body();
    const bool started = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                         pthread_create(
                             &thread, &attr,
                             [](void* arg) -> void* {
                                 auto* c = static_cast<Call*>(arg);
                                 c->status = (*c->body)();
                                 return nullptr;
                             },
                             &call) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return body();
    pthread_join(thread, nullptr);
    return call.status;
}
#endif

}  // namespace vk::os
