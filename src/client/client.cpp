/*
 * Sends API requests through a transport and turns the answers into a body or an error. The public
 * verbs all go through send, which calls exchange for the work and then masks the API key in
 * whatever error comes back. exchange builds the URL and headers, hands the request to the
 * transport and makes an error of a status of 400 or more. That error keeps its status, which
 * Exists relies on to tell a missing resource from a failed request.
 */
#include "client/client.h"

#include <string>

#include "client/url.h"
#include "text/text.h"

namespace vk::client {

// The client owns the transport, which must not be null: exchange calls it without a check.
Client::Client(std::string endpoint, std::string apiKey, std::string ns, std::unique_ptr<http::Transport> transport)
    : endpoint_(std::move(endpoint)),
      apiKey_(std::move(apiKey)),
      namespace_(std::move(ns)),
      transport_(std::move(transport)) {}

namespace {

// A refused endpoint is quoted in the message as written; a password in it
// is shown as xxxxx there, as everywhere else.
Error withoutPassword(std::string_view endpoint, const Error& cause) {
    if (redactPassword(endpoint) == endpoint) return cause;
    // The cause may quote the endpoint with or without its fragment, so both forms are tried; on a
    // match only the quoted part is replaced and the reason after it stays.
    for (std::string_view quoted : {endpoint.substr(0, endpoint.find('#')), endpoint}) {
        const std::string prefix = "parse " + text::quote(quoted) + ": ";
        if (cause.message.starts_with(prefix))
            return Error{"parse " + text::quote(redactPassword(quoted)) + ": " + cause.message.substr(prefix.size())};
    }
    // With neither form found, the cause's own text is dropped, as it could hold the password in
    // some other place.
    return Error{"parse " + text::quote(redactPassword(endpoint)) + ": malformed URL"};
}

}  // namespace

std::string_view statusText(long status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
    }
}

Result<std::string> Client::Get(std::string_view path) { return send("GET", path, {}, std::nullopt); }

Result<std::string> Client::GetWithQuery(std::string_view path, const Values& values) {
    return send("GET", path, values, std::nullopt);
}

Result<std::string> Client::Post(std::string_view path, Body body) { return send("POST", path, {}, std::move(body)); }
Result<std::string> Client::Put(std::string_view path, Body body) { return send("PUT", path, {}, std::move(body)); }
Result<std::string> Client::Patch(std::string_view path, Body body) { return send("PATCH", path, {}, std::move(body)); }

Status Client::Delete(std::string_view path) {
    // The body of a successful answer is dropped; only an error is passed on.
    VK_TRY(send("DELETE", path, {}, std::nullopt));
    return ok();
}

Result<std::string> Client::buildURL(std::string_view path, const Values& values) const {
    auto base = parseURL(endpoint_);
    if (!base) return wrap("invalid endpoint", withoutPassword(endpoint_, base.error()));
    auto reference = parseURL(path);
    if (!reference) return wrap("invalid path", reference.error());

    // The path is resolved as a reference, not appended: with an endpoint path of /base, the path
    // /v1/runs gives /v1/runs.
    URL target = resolveReference(*base, *reference);
    // Without values the path's own query stays exactly as written. Otherwise it is decoded,
    // joined and encoded again in key order, the path's values first: a=2 in the path and a value
    // 1 for a give a=2&a=1.
    if (!values.empty()) {
        auto merged = parseQuery(target.rawQuery);
        for (const auto& [key, list] : values) {
            auto& into = merged[key];
            into.insert(into.end(), list.begin(), list.end());
        }
        target.rawQuery = encodeQuery(merged);
    }
    return target.str();
}

Result<std::string> Client::send(std::string_view method, std::string_view path, const Values& values,
                                 Body body) {
    auto answer = exchange(method, path, values, std::move(body));
    // An empty key gives nothing to search for, and without a mask function the error goes out as
    // it is.
    if (answer || !keyMask_ || apiKey_.empty()) return answer;
    // The key never shows in an error line, whoever echoes it.
    Error error = std::move(answer.error());
    // Only the message changes; the error keeps its httpStatus.
    text::replaceAll(error.message, apiKey_, keyMask_(apiKey_));
    return std::unexpected(std::move(error));
}

Result<std::string> Client::exchange(std::string_view method, std::string_view path, const Values& values,
                                     Body body) {
    auto url = buildURL(path, values);
    if (!url) return wrap("failed to create request", url.error());

    http::Request request{
        .method = std::string(method),
        .url = std::move(*url),
        .headers = requestHeaders(namespace_, apiKey_, body.has_value()),
        .body = std::move(body),
        .timeout = timeout_,
    };
    // Set by the transport when an answer had begun to arrive but could not be read to its end,
    // which selects the wording below.
    bool readFailed = false;
    auto response = transport_->send(std::move(request), &readFailed);
    if (!response) return wrap(readFailed ? "failed to read response" : "request failed", response.error());
    // Any status below 400 is a success here, including a redirect the transport handed back
    // because it named no location.
    if (response->status >= 400) {
        std::string message = "API error (HTTP " + std::to_string(response->status) + "): ";
        // An answer without a body says what its status means.
        message += response->body.empty() ? std::string(statusText(response->status)) : response->body;
        return std::unexpected(Error{std::move(message), response->status});
    }
    return std::move(response->body);
}

std::vector<std::pair<std::string, std::string>> requestHeaders(std::string_view ns, std::string_view apiKey,
                                                                bool hasBody) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!ns.empty()) headers.emplace_back("X-Workspace-Namespace", ns);
    // Both headers that carry the key are listed in isCredential in curl_transport.cpp, which
    // keeps them from following a redirect to another origin. A new header with a credential in it
    // has to be added there as well.
    if (!apiKey.empty()) {
        headers.emplace_back("Authorization", "Bearer " + std::string(apiKey));
        if (apiKey.size() >= kWorkspaceKeyPrefix.size() && apiKey.starts_with(kWorkspaceKeyPrefix))
            headers.emplace_back("X-Velkarion-API-Key", apiKey);
    }
    if (hasBody) headers.emplace_back("Content-Type", "application/json");
    return headers;
}

Result<bool> Client::Exists(std::string_view path) {
    auto probe = Get(path);
    if (probe) return true;
    // An error that never got an answer carries no 404, so it is passed on rather than read as
    // "does not exist".
    if (probe.error().httpStatus == 404) return false;
    return std::unexpected(std::move(probe.error()));
}

// A key with several values is repeated and one with an empty list leaves no trace: a with 1 and
// 2, and b with 3, give a=1&a=2&b=3.
std::string encodeQuery(const Values& values) {
    std::string out;
    for (const auto& [key, list] : values) {
        const std::string k = queryEscape(key);
        for (const auto& value : list) {
            if (!out.empty()) out += '&';
            out.append(k).append("=").append(queryEscape(value));
        }
    }
    return out;
}

}  // namespace vk::client
