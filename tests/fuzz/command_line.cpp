// The command line as a whole, run in-process as the program entry runs it,
// with no network: every request is answered by a stub from the input.
// Input: the words, one per line, up to the first empty line; the rest is
// the answer body. A body that starts with "!" and three digits is answered
// with that status.
//
// The run stays inside a scratch folder (HOME and the working directory),
// so words that name absolute paths or climb with ".." are skipped, and so
// is `runs wait`, whose polling sleeps.
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "client/http.h"
#include "commands/commands.h"
#include "fuzz_support.h"

using namespace vk;
namespace fs = std::filesystem;

namespace {

// The key the stub environment hands the program; it must never be shown whole.
constexpr std::string_view kSecretKey = "vk_ws_fuzzSecretKey7c41d09e";

class StubTransport final : public http::Transport {
public:
    StubTransport(int status, std::string body) : status_(status), body_(std::move(body)) {}
    Result<http::Response> send(http::Request request, bool*) override {
        fuzz::require(++sent_ <= 64, "a command sends a bounded number of requests");
        fuzz::require(!request.method.empty() && !request.url.empty(), "a request has a method and a URL");
        return http::Response{status_, body_};
    }

private:
    int status_;
    std::string body_;
    int sent_ = 0;
};

bool safeWord(std::string_view w) {
    return !w.starts_with('/') && w.find("=/") == std::string_view::npos && w.find("..") == std::string_view::npos &&
           w != "wait" && w.find('~') == std::string_view::npos;
}

// Empties a folder, keeping the folder itself (it may be the working directory).
void clearFolder(const fs::path& dir) {
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path(), ignored);
}

const fs::path& workDir() {
    static const fs::path dir = fs::path(fuzz::scratchDir()) / "work";
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fs::create_directories(workDir());
    // The commands take the working folder from the context; files named
    // relative to it by other commands are read from the process's own.
    if (chdir(workDir().c_str()) != 0) fuzz::propertyFailed("the working folder can be entered", workDir().string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    const size_t blank = input.find("\n\n");
    std::vector<std::string> words;
    if (const std::string_view head = input.substr(0, blank); !head.empty()) words = fuzz::splitAt(head, "\n");
    std::string body(blank == std::string_view::npos ? std::string_view() : input.substr(blank + 2));
    for (const auto& w : words) {
        if (!safeWord(w)) return -1;  // not kept in the corpus
    }
    int status = 200;
    if (body.size() >= 4 && body[0] == '!' && std::isdigit(static_cast<unsigned char>(body[1])) &&
        std::isdigit(static_cast<unsigned char>(body[2])) && std::isdigit(static_cast<unsigned char>(body[3]))) {
        status = std::stoi(body.substr(1, 3));
        body.erase(0, 4);
    }

    const fs::path home = fs::path(fuzz::scratchDir()) / "home";
    clearFolder(home);
    clearFolder(workDir());
    std::ostringstream out, err;
    std::istringstream in;
    Context ctx{
        .out = out,
        .err = err,
        .in = in,
        .getenv = [&](const std::string& name) -> std::string {
            if (name == "HOME") return home.string();
            if (name == "VELKARION_API_KEY") return std::string(kSecretKey);
            return {};
        },
        .globals = {},
        .makeTransport = [&] { return std::make_unique<StubTransport>(status, body); },
        .isInteractiveTerminal = [] { return false; },
        .probeTimeout = std::chrono::milliseconds(50),
        .workingDir = {workDir().string(), ""},
    };
    const int exit = commands::Execute(ctx, words);

    fuzz::require(exit == 0 || exit == 1, "the exit status is 0 or 1");
    const std::string errText = err.str();
    if (exit == 1) {
        fuzz::require(errText.find("Error: ") != std::string::npos, "a failure is reported on standard error",
                      errText);
    } else {
        fuzz::require(!errText.starts_with("Error: "), "a success reports no error", errText);
    }
    // The key is never shown whole, unless the input itself carries it.
    if (input.find(kSecretKey.substr(6)) == std::string_view::npos) {
        fuzz::require(out.str().find(kSecretKey) == std::string::npos && errText.find(kSecretKey) == std::string::npos,
                      "the API key is never printed", out.str() + "\n" + errText);
    }
    return 0;
}
