// An answer whose headers are larger than the transport accepts fails with a
// message that says so, not with libcurl's "Out of memory".
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "client/client.h"
#include "client/http.h"
#include "support/local_server.h"

namespace vk::client {
namespace {

// Serves /header/N with one header of N bytes, /headers/N with N small
// headers, and a small body.
void headerRoutes(httplib::Server& server) {
    server.Get(R"(/header/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Padding", std::string(std::stoul(req.matches[1]), 'h'));
        res.set_content("[]", "application/json");
    });
    server.Get(R"(/headers/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        for (size_t i = 0, n = std::stoul(req.matches[1]); i < n; ++i) res.set_header("X-" + std::to_string(i), "v");
        res.set_content("[]", "application/json");
    });
}

TEST(ClientHeaderLimit, OversizedAnswerHeadersAreNamed) {
    testing::LocalServer server(headerRoutes);
    Client client(server.url(), "", "ns", http::newCurlTransport(http::kDefaultMaxBodyBytes));
    // A header of a few kilobytes is an ordinary answer.
    auto small = client.Get("/header/4000");
    ASSERT_TRUE(small.has_value()) << small.error().message;
    EXPECT_EQ(*small, "[]");
    // One huge header, or very many small ones: one message.
    for (const std::string& path : {"/header/" + std::to_string(size_t{1} << 20), "/header/" + std::to_string(size_t{10} << 20),
                                   std::string("/headers/110000")}) {
        SCOPED_TRACE(path);
        auto got = client.Get(path);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, "request failed: Get \"" + server.url() + path + "\": answer headers too large");
    }
}

}  // namespace
}  // namespace vk::client
