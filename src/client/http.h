// The transport under the API client: one HTTP exchange at a time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/limits.h"

namespace vk::http {

struct Request {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // in sending order
    std::optional<std::string> body;                           // nullopt: no body at all
    std::chrono::milliseconds timeout{30000};
};

struct Response {
    int status = 0;
    std::string body;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Sends the request, following redirects (at most ten). Fails with the
    // transport's own text; a failure while reading the body is reported
    // with readFailed set.
    virtual Result<Response> send(Request request, bool* readFailed) = 0;
};

using ::vk::kDefaultMaxBodyBytes;

// libcurl: TLS verification on with the system's roots, proxies from the
// environment, credentials dropped when a redirect leaves the endpoint's
// scheme, host and port; answer bodies larger than maxBodyBytes refused.
std::unique_ptr<Transport> newCurlTransport(size_t maxBodyBytes = kDefaultMaxBodyBytes);

// The body limit from the VELKARION_MAX_BODY_BYTES setting (src/core/limits.h).
using ::vk::maxBodyBytesFrom;

}  // namespace vk::http
