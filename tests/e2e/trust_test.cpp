// Secrets and trust: the files that hold the API key or a session are
// private whatever the umask, TLS is verified against the trusted roots and
// nothing turns that off, and the API key shows nowhere but masked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::expectFailure;
using e2e::Json;

class Trust : public e2e::SimulatorTest {
protected:
    Trust() { cli.env["VELKARION_ASSISTANT_MODE"] = "velkarion"; }
};

// With umask 000 the configuration, its lock, the project folder and its
// files are still created for the owner alone.
TEST_F(Trust, PrivateFilesWhateverTheUmask) {
    VK_E2E_SKIP_ON_WINDOWS("POSIX modes and the umask: on Windows the profile folder's access list keeps files private");
    cli.wrapper = {"/bin/sh", "-c", "umask 000 && exec \"$0\" \"$@\""};
    ASSERT_EQ(run({"config", "set", "api-key", "vk_ws_0123456789abcdef"}).status, 0);
    auto chat = run({"copilot", "chat", "which tools exist"});
    ASSERT_EQ(chat.status, 0) << chat.err;
    const struct {
        std::string path;
        unsigned mode;
    } expected[] = {
        {cli.home.file(".velkarion"), 0700},
        {cli.home.file(".velkarion/config.json"), 0600},
        {cli.home.file(".velkarion/config.json.lock"), 0600},
        {cli.cwd.file(".velkarion"), 0700},
        {cli.cwd.file(".velkarion/state.json"), 0600},
        {cli.cwd.file(".velkarion/memory.md"), 0600},
    };
    for (const auto& e : expected) EXPECT_EQ(e2e::fileMode(e.path), e.mode) << e.path;
}

// A throwaway certificate for 127.0.0.1 and an `openssl s_server` that
// presents it; the server answers any GET with its status page.
class TLSServer {
public:
    TLSServer() {
        cert_ = dir_.file("cert.pem");
        const std::string key = dir_.file("key.pem");
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                 "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                 key + " -out " + cert_ + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        port_ = freePort();
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string accept = "127.0.0.1:" + std::to_string(port_);
            execl("/usr/bin/openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
                  cert_.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && !accepting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~TLSServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return pid_ > 0 && accepting(); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::string& certificate() const { return cert_; }

private:
    static int freePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        close(fd);
        return ntohs(addr.sin_port);
    }
    bool accepting() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }
    e2e::TempDir dir_;
    std::string cert_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A self-signed server is refused with curl's reason; no flag or variable
// that turns verification off elsewhere does so here; naming the
// certificate as a trusted root (the variables change the roots, never the
// checking) lets the same request through to the server.
TEST(TLS, ASelfSignedServerIsRefusedUnlessItsCertificateIsTrusted) {
    // The reasons checked here are those of libcurl's OpenSSL backend; the
    // Windows program's Schannel words them its own way, and under Wine its
    // handshakes with openssl s_server often stall until the time limit.
    VK_E2E_SKIP_ON_WINDOWS("Schannel's reasons differ from OpenSSL's, and under Wine its handshake with "
                           "openssl s_server stalls; libcurl 7.88's Schannel also matches host names only, "
                           "never the IP address this certificate names");
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
    TLSServer server;
    ASSERT_TRUE(server.ready()) << "the TLS server did not start";
    e2e::Cli cli;
    const std::string refused = "request failed: Get \"" + server.url() +
                                "/api/tools\": SSL certificate problem: self-signed certificate";
    expectFailure(cli.run({"--endpoint", server.url(), "tools", "list"}), refused);

    // Each names a variable, its value, and why the request still fails.
    const struct {
        std::string name, value, reason;
    } lax[] = {
        {"CURL_CA_BUNDLE", "", "SSL certificate problem: self-signed certificate"},
        {"SSL_CERT_DIR", "/nonexistent", "SSL certificate problem: self-signed certificate"},
        {"SSL_CERT_FILE", "/dev/null", "error setting certificate file: /dev/null"},
        {"CURL_INSECURE", "1", "SSL certificate problem: self-signed certificate"},
        {"CURL_SSL_NO_VERIFY", "1", "SSL certificate problem: self-signed certificate"},
        {"GIT_SSL_NO_VERIFY", "1", "SSL certificate problem: self-signed certificate"},
        {"PYTHONHTTPSVERIFY", "0", "SSL certificate problem: self-signed certificate"},
        {"NODE_TLS_REJECT_UNAUTHORIZED", "0", "SSL certificate problem: self-signed certificate"},
        {"VELKARION_DEBUG", "api-verbose", "SSL certificate problem: self-signed certificate"},
    };
    for (const auto& c : lax) {
        SCOPED_TRACE(c.name);
        e2e::Cli tried;
        tried.env[c.name] = c.value;
        auto r = tried.run({"--endpoint", server.url(), "tools", "list"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("Error: request failed: Get \"" + server.url() + "/api/tools\": " + c.reason + "\n"))
            << r.err;
    }
    for (const char* flag : {"--insecure", "-k", "--no-verify", "--skip-tls-verify"}) {
        auto r = cli.run({flag, "--endpoint", server.url(), "tools", "list"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("Error: unknown")) << r.err;
    }

    // Trusted, the handshake succeeds and the server's page (not JSON) comes back.
    for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        SCOPED_TRACE(name);
        e2e::Cli trusting;
        trusting.env[name] = server.certificate();
        auto r = trusting.run({"--endpoint", server.url(), "tools", "list"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("Error: failed to parse response: invalid character '<'")) << r.err;
    }
}

// API keys and endpoints with unusual characters: what the program prints,
// on success, on every kind of failure and in its request trace, holds the
// key only masked (its first and last four bytes).
TEST_F(Trust, TheAPIKeyNeverShowsUnmasked) {
    const std::vector<std::string> keys = {
        R"(vk_ws_"quoted" key with spaces\and\backslashes)",
        "vk_ws_ключ-🔑-секрет-ünïcödé",
        "first-line\nsecond-line-of-the-key",
        "key'; DROP TABLE keys; -- <&>",
    };
    // The endpoint's own password is not the API key, but requests and their
    // errors hide it too.
    const std::vector<std::string> endpoints = {
        "http://alice:endpoint-password@127.0.0.1:" + std::to_string(sim.port()) + "/ünï cödé?q=\"x\"",
        "http://127.0.0.1:1",  // nothing listens
        "http://alice:endpoint-password@[::1",  // not a URL
    };
    const std::vector<std::vector<std::string>> commands = {
        {"tools", "list"}, {"config", "get"}, {"copilot", "chat", "which tools exist"}, {"copilot", "doctor"}};
    for (const auto& key : keys) {
        // The part of the key that masking hides, and its form in JSON.
        const std::string hidden = key.substr(4, key.size() - 8);
        std::string escaped;
        for (char c : hidden) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        for (const auto& endpoint : endpoints) {
            // The request trace adds the requests and answers to what the
            // commands print anyway.
            e2e::Cli user;
            user.env = cli.env;
            user.env["VELKARION_API_KEY"] = key;
            user.env["VELKARION_ENDPOINT"] = endpoint;
            user.env["VELKARION_DEBUG"] = "api-verbose";
            for (const auto& words : commands) {
                SCOPED_TRACE(key + " | " + endpoint + " | " + words[0] + " " + words[1]);
                const auto r = user.run(words);
                const std::string printed = r.out + r.err;
                EXPECT_EQ(printed.find(hidden), std::string::npos) << printed;
                EXPECT_EQ(printed.find(escaped), std::string::npos) << printed;
                // config get and the doctor show the endpoint as configured.
                if (words[0] != "config" && words[1] != "doctor") {
                    EXPECT_EQ(printed.find("endpoint-password"), std::string::npos) << printed;
                }
            }
        }
    }
}

}  // namespace
