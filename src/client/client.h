// The API client: joins the endpoint with an API path, attaches the workspace
// and credential headers, sends JSON bodies and turns statuses of 400 and
// above into "API error (HTTP %d): %s", an error that carries the status
// (Error::httpStatus).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/http.h"
#include "core/error.h"

namespace vk::client {

// Query values: a key to its values, in order.
using Values = std::map<std::string, std::vector<std::string>>;

// A request body: nullopt sends no body at all; otherwise the already
// encoded compact JSON text ("null" for an absent optional record).
using Body = std::optional<std::string>;

// The six-character prefix of workspace API keys; a build setting.
#ifndef VELKARION_WORKSPACE_KEY_PREFIX
#define VELKARION_WORKSPACE_KEY_PREFIX "vk_ws_"
#endif
inline constexpr std::string_view kWorkspaceKeyPrefix = VELKARION_WORKSPACE_KEY_PREFIX;

class Client {
public:
    Client(std::string endpoint, std::string apiKey, std::string ns,
           std::unique_ptr<http::Transport> transport);

    Result<std::string> Get(std::string_view path);
    Result<std::string> GetWithQuery(std::string_view path, const Values& values);
    Result<std::string> Post(std::string_view path, Body body);
    // Put and Patch serve the commands that update resources in place.
    Result<std::string> Put(std::string_view path, Body body);
    Result<std::string> Patch(std::string_view path, Body body);
    Status Delete(std::string_view path);

    // Whether the resource at path exists, by a GET: true when it answers,
    // false when the service answers 404, the GET's error otherwise (another
    // status, or no answer at all).
    Result<bool> Exists(std::string_view path);

    // The URL for a path and query values (RFC 3986 reference resolution).
    Result<std::string> buildURL(std::string_view path, const Values& values) const;

    const std::string& endpoint() const { return endpoint_; }
    const std::string& apiKey() const { return apiKey_; }
    const std::string& ns() const { return namespace_; }

    // The limit for each request; 30 seconds unless a test lowers it.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // How the API key is shown: every error this client returns shows the
    // key (echoed in an answer, or the endpoint's user name) this way.
    void setKeyMask(std::function<std::string(std::string_view)> mask) { keyMask_ = std::move(mask); }

private:
    Result<std::string> send(std::string_view method, std::string_view path,
                             const Values& values, Body body);
    Result<std::string> exchange(std::string_view method, std::string_view path, const Values& values, Body body);

    std::string endpoint_;
    std::string apiKey_;
    std::string namespace_;
    std::unique_ptr<http::Transport> transport_;
    std::chrono::milliseconds timeout_{30000};
    std::function<std::string(std::string_view)> keyMask_;
};

// What an HTTP status means, in the standard's words ("Request URI Too
// Long"), as Go's net/http names them; "" for a status without a name.
std::string_view statusText(long status);

// The headers of a request, in sending order: namespace, bearer token, the
// workspace key header for keys with the workspace prefix, and the content
// type when a body is sent.
std::vector<std::pair<std::string, std::string>> requestHeaders(std::string_view ns, std::string_view apiKey,
                                                                bool hasBody);

// application/x-www-form-urlencoded form of query values, keys sorted.
std::string encodeQuery(const Values& values);

}  // namespace vk::client
