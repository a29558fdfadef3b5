// An answer whose headers are larger than the transport accepts fails with a
// message that says so, not with libcurl's "Out of memory".
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/client.h"
#include "client/http.h"

namespace vk::client {
namespace {

// Serves /header/N with one header of N bytes and a small body.
class HeaderServer {
public:
    HeaderServer() {
        server_.Get(R"(/header/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Padding", std::string(std::stoul(req.matches[1]), 'h'));
            res.set_content("[]", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeaderServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(ClientHeaderLimit, OversizedAnswerHeadersAreNamed) {
    HeaderServer server;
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
