// Request tracing for troubleshooting (VELKARION_DEBUG): a transport that
// writes every exchange to a stream before and after handing it on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "client/http.h"

namespace vk::http {

enum class TraceLevel {
    Off,
    Requests,  // "api": method, URL, status and time, one line per request
    Full,      // "api-verbose": also the request headers and both bodies
};

inline constexpr std::string_view kTraceVariable = "VELKARION_DEBUG";

// "api" and "api-verbose" (surrounding blanks and letter case ignored);
// any other value, the empty one included, is Off.
TraceLevel parseTraceLevel(std::string_view value);

// The line to show on standard error when the variable holds something
// other than blanks or a known level (velkarion: ignoring
// VELKARION_DEBUG="x": ...); empty when there is nothing to say.
std::string traceLevelNotice(std::string_view value);

// How a credential is shown: config get's masking of the API key.
using Mask = std::function<std::string(std::string_view secret)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;
// How a body is shown, its credentials masked (JSON-aware masking lives
// with the JSON code; the tracer knows bodies only as text).
using BodyMask = std::function<std::string(std::string_view body)>;

// Writes each request to out and passes it to next. Credential headers
// (Authorization, X-Velkarion-API-Key, Proxy-Authorization, Cookie) show
// their value masked, a bearer token after "Bearer "; the same secrets are
// masked wherever they appear in the URL or a body; a password in the URL
// is shown as xxxxx. Both bodies are shown through maskBody first, when
// given. The request and the answer pass unchanged.
std::unique_ptr<Transport> newTracingTransport(std::unique_ptr<Transport> next, TraceLevel level, std::ostream& out,
                                               Mask mask, BodyMask maskBody = {},
                                               Clock clock = std::chrono::steady_clock::now);

}  // namespace vk::http
