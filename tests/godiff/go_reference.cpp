/*
 * Spawns a child process with its stdin and stdout on two pipes and trades lines with it. The
 * constructor sets up the pipes and both streams, ask() writes a request and blocks until the
 * reply line ends, and the destructor shuts the child down. Calls must not overlap, since replies
 * carry no identifier and are matched to requests by order alone.
 */
#include "go_reference.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vk::godiff {

std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, byte 0xc3 would be negative and index before the table; as
        // unsigned it gives 12 and 3, "c3".
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]);
        const int lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

GoReference::GoReference(const std::string& path) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the child from inheriting the write end of its own stdin, which would
    // hide end of file from it; the dup2 copies on 0 and 1 stay open.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the child's stdout closed, reads see end of file once the child
    // exits.
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        pid_ = -1;
        close(toChild[1]);
        close(fromChild[0]);
        return;
    }
    // A child that dies must fail the test, not end it with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    to_ = fdopen(toChild[1], "w");
    from_ = fdopen(fromChild[0], "r");
}

GoReference::~GoReference() {
    // Closing its stdin comes before waitpid, so a child reading until end of file can finish.
    if (to_) fclose(to_);
    if (from_) fclose(from_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::optional<Answer> GoReference::ask(std::string_view op, const std::vector<std::string>& args) {
    if (!started()) return std::nullopt;
    std::string line(op);
    // An empty argument still adds its tab, so {""} differs from {}.
    for (const auto& a : args) line.append("\t").append(toHex(a));
    line.push_back('\n');
    // Without the flush the request could sit in the buffer while both sides wait.
    if (fwrite(line.data(), 1, line.size(), to_) != line.size() || fflush(to_) != 0) return std::nullopt;
    std::string reply;
    for (int c; (c = fgetc(from_)) != EOF && c != '\n';) reply.push_back(static_cast<char>(c));
    const bool ok = reply.starts_with("ok ");
    if (!ok && !reply.starts_with("err ")) return std::nullopt;
    auto text = fromHex(std::string_view(reply).substr(ok ? 3 : 4));
    if (!text) return std::nullopt;
    return Answer{ok, std::move(*text)};
}

}  // namespace vk::godiff
