#include "os/process.h"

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
#include <ucontext.h>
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

bool isOutputTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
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
namespace {

struct StackCall {
    const std::function<int()>* body;
    int status;
};

// The sanitizers keep shadow state per stack; they follow threads, not a
// stack switched under them, so their builds keep the thread.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

int runOnThread(size_t stackBytes, StackCall& call) {
    pthread_attr_t attr;
    pthread_t thread;
    // Without the bigger thread, the body still runs, on this one.
    if (pthread_attr_init(&attr) != 0) return (*call.body)();
    const bool started = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                         pthread_create(
                             &thread, &attr,
                             [](void* arg) -> void* {
                                 auto* c = static_cast<StackCall*>(arg);
                                 c->status = (*c->body)();
                                 return nullptr;
                             },
                             &call) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return (*call.body)();
    pthread_join(thread, nullptr);
    return call.status;
}

// makecontext passes only int arguments: the call travels through this.
thread_local StackCall* contextCall = nullptr;

// The body runs on this same thread, switched onto a stack mapped for it.
// A thread would cost a short command a good part of its time: its start,
// a malloc arena of its own, and the release of its stack at exit.
int runOnOwnStack(size_t stackBytes, StackCall& call) {
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t total = stackBytes + guard;
    // Only the pages the body touches are ever backed by memory.
    void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
    if (mem == MAP_FAILED) return runOnThread(stackBytes, call);
    // The lowest page stays inaccessible, so running past the end faults
    // instead of writing over whatever lies below.
    ucontext_t caller;
    ucontext_t callee;
    if (mprotect(mem, guard, PROT_NONE) != 0 || getcontext(&callee) != 0) {
        munmap(mem, total);
        return runOnThread(stackBytes, call);
    }
    callee.uc_stack.ss_sp = static_cast<char*>(mem) + guard;
    callee.uc_stack.ss_size = stackBytes;
    callee.uc_link = &caller;
    StackCall* const outer = contextCall;
    contextCall = &call;
    makecontext(&callee, [] { contextCall->status = (*contextCall->body)(); }, 0);
    const bool switched = swapcontext(&caller, &callee) == 0;
    contextCall = outer;
    munmap(mem, total);
    return switched ? call.status : runOnThread(stackBytes, call);
}

}  // namespace

int runWithStack(size_t stackBytes, const std::function<int()>& body) {
    StackCall call{&body, 1};
    return kSanitized ? runOnThread(stackBytes, call) : runOnOwnStack(stackBytes, call);
}
#endif

}  // namespace vk::os
