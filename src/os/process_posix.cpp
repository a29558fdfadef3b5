#include "os/process.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vk::os {

std::string processEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

HomeVariable homeVariable() { return {"HOME", "$HOME"}; }

std::vector<std::string> commandLineWords(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

WorkingDirectory workingDirectory() {
    std::string buffer(4096, '\0');
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return {"", std::strerror(errno)};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return {std::move(buffer), ""};
}

// SIGINT keeps its default action: the program ends at once.
void prepareProcess() {}

namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction uncaught {};

void onInterrupt(int) { interrupted = 1; }

}  // namespace

CaughtInterrupts::CaughtInterrupts() {
    interrupted = 0;
    struct sigaction caught {};
    caught.sa_handler = onInterrupt;
    sigemptyset(&caught.sa_mask);
    // No SA_RESTART: a wait in a system call ends with EINTR, so that what
    // waits (the terminal's read, a request's poll) can look at the mark.
    caught.sa_flags = 0;
    sigaction(SIGINT, &caught, &uncaught);
}

CaughtInterrupts::~CaughtInterrupts() {
    sigaction(SIGINT, &uncaught, nullptr);
    interrupted = 0;
}

bool interruptPending() { return interrupted != 0; }

void clearInterrupt() { interrupted = 0; }

void exitIfStartedFromDesktopShell() {}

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
    // Ctrl+C goes to the thread that runs the command: a read or a request
    // that it waits in is cut short there, as on the main thread, and the
    // default action still ends the whole process.
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &interrupt, &before) == 0;
    pthread_join(thread, nullptr);
    if (blocked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

}  // namespace vk::os
