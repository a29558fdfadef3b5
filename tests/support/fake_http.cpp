/*
 * Stands in for the network by answering requests from a queue of expectations. A FakeTransport
 * only holds a reference to its registry and passes send() on to serve(), which records the
 * request and checks it against the front of the queue. Failures are reported to the test and also
 * returned as errors, so the command under test goes on to its own error handling. Transports made
 * from one registry share its queue and its record.
 */
#include "support/fake_http.h"

#include <gtest/gtest.h>

namespace vk::testing {

class FakeTransport final : public http::Transport {
public:
    explicit FakeTransport(FakeHttp& registry) : registry_(registry) {}
    Result<http::Response> send(http::Request request, bool* readFailed) override {
        return registry_.serve(request, readFailed);
    }

private:
    FakeHttp& registry_;
};

std::pair<std::string, std::string> splitURL(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : url.find('/', start + 3);
    if (start == std::string::npos) return {"/", ""};
    std::string rest = url.substr(start);
    // The fragment goes first, so a "?" behind the "#" is not taken for the start of a query.
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
    const size_t q = rest.find('?');
    if (q == std::string::npos) return {rest, ""};
    return {rest.substr(0, q), rest.substr(q + 1)};
}

FakeHttp& FakeHttp::expect(ExpectedRequest request, CannedAnswer answer) {
    pending_.push_back({std::move(request), std::move(answer)});
    return *this;
}

std::unique_ptr<http::Transport> FakeHttp::transport() { return std::make_unique<FakeTransport>(*this); }

Result<http::Response> FakeHttp::serve(const http::Request& request, bool* readFailed) {
    received_.push_back(request);
    const auto [path, query] = splitURL(request.url);
    const std::string seen = request.method + " " + request.url;
    if (pending_.empty()) {
        ADD_FAILURE() << "unexpected request: " << seen;
        return fail("unexpected request " + seen);
    }
    // Taken off the queue before the comparison: a request that differs still uses up its
    // expectation, and verify() does not report that one again.
    Expectation next = std::move(pending_.front());
    pending_.pop_front();
    const ExpectedRequest& want = next.request;
    if (want.method != request.method || want.path != path || want.query != query) {
        ADD_FAILURE() << "request " << seen << " where " << want.method << " " << want.path
                      << (want.query.empty() ? "" : "?" + want.query) << " was expected";
        return fail("unexpected request " + seen);
    }
    // A wrong body fails the test, but the canned answer is still given.
    EXPECT_EQ(request.body, want.body) << "body of " << seen;
    if (next.answer.transportError) {
        if (readFailed) *readFailed = next.answer.readFailed;
        return fail(*next.answer.transportError);
    }
    return http::Response{next.answer.status, next.answer.body};
}

void FakeHttp::verify() {
    for (const auto& left : pending_)
        ADD_FAILURE() << "expected request not made: " << left.request.method << " " << left.request.path
                      << (left.request.query.empty() ? "" : "?" + left.request.query);
    // Emptied so that a second verify() does not report the same requests again.
    pending_.clear();
}

}  // namespace vk::testing
