// URLs as Go's net/url reads and writes them: parsing with its acceptance
// rules and error texts, reference resolution, the text form, and the
// escaping of query values and path segments. The same rules decide whether
// an endpoint is valid and what URL a request goes to, so an endpoint is
// either refused here with the parser's own message or sent as written.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::client {

// User information: a user name and an optional password, both decoded.
struct Userinfo {
    std::string username;
    std::string password;
    bool passwordSet = false;

    // "user[:password]" with the bytes either may not hold escaped.
    std::string str() const;
};

// A parsed URL: [scheme:][//[userinfo@]host][/]path[?query][#fragment], or
// scheme:opaque[?query][#fragment] when no slash follows the scheme.
// `path` and `fragment` are decoded; `rawPath` and `rawFragment` keep the
// written form only when it differs from the default encoding of the
// decoded one (as "/a%2Fb" does). `host` is decoded and keeps its ":port".
struct URL {
    std::string scheme;  // lower case
    std::string opaque;
    std::optional<Userinfo> user;
    std::string host;
    std::string path;
    std::string rawPath;
    bool omitHost = false;    // "scheme:/path": no "//" to write back
    bool forceQuery = false;  // a "?" with nothing after it
    std::string rawQuery;     // as written, without "?"
    std::string fragment;
    std::string rawFragment;

    // The path as written into the text form.
    std::string escapedPath() const;
    std::string escapedFragment() const;
    // The host without its port and without the brackets of an IPv6
    // address; the port without its colon, empty when there is none.
    std::string hostname() const;
    std::string port() const;
    // The path and query of the request line ("/" for an empty path).
    std::string requestURI() const;
    // scheme://host:port in lower case, default ports filled in, for
    // comparing origins.
    std::string origin() const;
    // The text form. withPassword false replaces a password by "xxxxx".
    std::string str(bool withPassword = true) const;
};

// Parses an absolute URL or a relative reference. The fragment is split off
// first, so the URL a message quotes is the text before "#" unless the
// fragment itself is at fault. Errors read like
// `parse "TEXT": invalid URL escape "%zz"`.
Result<URL> parseURL(std::string_view text);

// The URL text with the password of its user information, if any, shown as
// "xxxxx"; read from the text as written, so it works on a URL that does not
// parse.
std::string redactPassword(std::string_view text);
// redactPassword for every URL inside a text (a message that quotes one or
// more): each "scheme://user:password@" has its password shown as "xxxxx".
std::string redactPasswords(std::string_view text);

// Parses the target of a request: an absolute URL or an absolute path, with
// no fragment split off.
Result<URL> parseRequestURI(std::string_view text);

// The target of a reference resolved against an absolute base.
URL resolveReference(const URL& base, const URL& reference);

// Merges a reference path with a base path and removes "." and ".."
// segments; the result begins with "/" unless it is empty.
std::string resolvePath(std::string_view base, std::string_view reference);

// Query values as parsed from a query text: "+" is a blank, escapes decoded;
// malformed pairs and pairs with a ";" are left out.
std::map<std::string, std::vector<std::string>> parseQuery(std::string_view query);

// Form encoding of one key or value: blank as "+", unreserved bytes kept,
// every other byte as %XX in upper case.
std::string queryEscape(std::string_view text);

// One path segment: unreserved bytes and : @ & = + $ kept, every other byte
// (a blank too) as %XX in upper case.
std::string pathEscape(std::string_view segment);

}  // namespace vk::client
