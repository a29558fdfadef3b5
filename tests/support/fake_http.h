// A transport for in-process command tests: a registry of the requests a
// test expects, each with its answer. A request nobody expected, or one
// that differs from the next expected one, fails the test; so does an
// expected request that was never made (checked by verify(), which the test
// context calls when it goes away).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/http.h"

namespace vk::testing {

struct ExpectedRequest {
    std::string method;
    std::string path;                         // without the query
    std::string query = "";                   // raw query, without "?"
    std::optional<std::string> body = std::nullopt;  // nullopt: no body at all
};

struct CannedAnswer {
    int status = 200;
    std::string body = "";
    // Set: the transport fails with this text instead of answering.
    std::optional<std::string> transportError = std::nullopt;
    bool readFailed = false;  // with transportError: the failure came while reading the body
};

class FakeHttp {
public:
    // Expects the requests in the order they are registered.
    FakeHttp& expect(ExpectedRequest request, CannedAnswer answer);

    // A transport that serves from this registry; the registry must outlive it.
    std::unique_ptr<http::Transport> transport();

    // Fails the test for every expected request that was not made.
    void verify();

    // Every request received, in order, as sent.
    const std::vector<http::Request>& received() const { return received_; }

private:
    friend class FakeTransport;
    Result<http::Response> serve(const http::Request& request, bool* readFailed);

    struct Expectation {
        ExpectedRequest request;
        CannedAnswer answer;
    };
    std::deque<Expectation> pending_;
    std::vector<http::Request> received_;
};

// The path and the raw query of a URL ("http://h:1/a/b?x=1" -> "/a/b", "x=1").
std::pair<std::string, std::string> splitURL(const std::string& url);

}  // namespace vk::testing
