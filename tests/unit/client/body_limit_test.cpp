// Answer bodies are read with memory close to their size and refused past
// the limit, with or without a Content-Length.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/client.h"
#include "client/http.h"
#include "support/local_server.h"

namespace vk::client {
namespace {

// The byte at position i of every body served: a pattern that shows a block
// joined in the wrong order or twice.
char patternAt(size_t i) { return static_cast<char>('a' + (i * 7 + i / 4096) % 26); }

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = patternAt(i);
    return s;
}

// Serves /sized/N with a Content-Length and /chunked/N without one, in
// pieces of odd sizes.
void bodyRoutes(httplib::Server& server) {
    server.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(pattern(std::stoul(req.matches[1])), "application/octet-stream");
    });
    server.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const size_t total = std::stoul(req.matches[1]);
        res.set_chunked_content_provider("application/octet-stream",
                                         [total](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= total) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const size_t n = std::min<size_t>(total - offset, 300007);
                                             std::string piece(n, '\0');
                                             for (size_t i = 0; i < n; ++i) piece[i] = patternAt(offset + i);
                                             return sink.write(piece.data(), n);
                                         });
    });
}

TEST(ClientBodyLimit, ReadsWholeBodiesUpToTheLimitAndRefusesLarger) {
    testing::LocalServer server(bodyRoutes);
    struct Case {
        std::string path;
        size_t limit;
        bool accepted;
    };
    const size_t big = (size_t{9} << 20) + 12345;  // several blocks and a partial one
    const Case cases[] = {
        {"/sized/0", 10, true},
        {"/sized/1000", 1000, true},
        {"/sized/1001", 1000, false},
        {"/chunked/1000", 1000, true},
        {"/chunked/1001", 1000, false},
        {"/sized/" + std::to_string(big), big, true},
        {"/chunked/" + std::to_string(big), big, true},
        {"/chunked/" + std::to_string(big), big - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        Client client(server.url(), "", "ns", http::newCurlTransport(c.limit));
        auto got = client.Get(c.path);
        const size_t size = std::stoul(c.path.substr(c.path.rfind('/') + 1));
        if (c.accepted) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_TRUE(*got == pattern(size));
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, "failed to read response: Get \"" + server.url() + c.path +
                                               "\": answer body exceeds " + std::to_string(c.limit) +
                                               " bytes (the limit is set by VELKARION_MAX_BODY_BYTES)");
        }
    }
}

TEST(ClientBodyLimit, SettingReadsAPositiveByteCount) {
    EXPECT_EQ(http::maxBodyBytesFrom(""), http::kDefaultMaxBodyBytes);
    EXPECT_EQ(http::maxBodyBytesFrom("5000"), 5000u);
    EXPECT_EQ(http::maxBodyBytesFrom("0"), http::kDefaultMaxBodyBytes);
    EXPECT_EQ(http::maxBodyBytesFrom("12k"), http::kDefaultMaxBodyBytes);
    EXPECT_EQ(http::maxBodyBytesFrom("-1"), http::kDefaultMaxBodyBytes);
    EXPECT_EQ(http::maxBodyBytesFrom("99999999999999999999999"), http::kDefaultMaxBodyBytes);
}

// An answer that states a body past the limit is refused as soon as its
// headers are in, before any of the body is read: this one never sends it.
TEST(ClientBodyLimit, ADeclaredLengthPastTheLimitFailsAtOnce) {
    testing::LocalServer server([](httplib::Server& s) {
        s.Get("/declared", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(size_t{1} << 30, "application/octet-stream", [](size_t, size_t, httplib::DataSink&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return false;  // the body never comes
            });
        });
    });
    Client client(server.url(), "", "ns", http::newCurlTransport(1000));
    auto got = client.Get("/declared");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "failed to read response: Get \"" + server.url() +
                                       "/declared\": answer body exceeds 1000 bytes (the limit is set by "
                                       "VELKARION_MAX_BODY_BYTES)");
}

}  // namespace
}  // namespace vk::client
