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

// Serves /header/N with one header of N bytes and a small body.
void headerRoutes(httplib::Server& server) {
    server.Get(R"(/header/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Padding", std::string(std::stoul(req.matches[1]), 'h'));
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
    for (const size_t bytes : {size_t{1} << 20, size_t{10} << 20}) {
        SCOPED_TRACE(bytes);
        const std::string path = "/header/" + std::to_string(bytes);
        auto got = client.Get(path);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, "request failed: Get \"" + server.url() + path + "\": answer headers too large");
    }
}

}  // namespace
}  // namespace vk::client
