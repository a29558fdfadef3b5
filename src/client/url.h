// URLs and URL references by RFC 3986: parsing into the five components,
// reference resolution (section 5.2) and the text form. Components keep their
// percent-encoded form; parsing checks that escapes are well formed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::client {

struct URL {
    std::string scheme;                    // empty for a relative reference
    std::optional<std::string> authority;  // userinfo@host:port, when "//" is present
    std::string path;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    // scheme://host:port in lower case, for comparing origins.
    std::string origin() const;
    // The text form; path and query bytes that may not appear there are
    // percent-encoded. withPassword false replaces a password by "xxxxx".
    std::string str(bool withPassword = true) const;
};

// Parses an absolute URL or a relative reference. Errors read like
// `parse "TEXT": invalid URL escape "%zz"`.
Result<URL> parseURL(std::string_view text);

// The target of a reference resolved against an absolute base.
URL resolveReference(const URL& base, const URL& reference);

// Removes "." and ".." segments from a path.
std::string removeDotSegments(std::string_view path);

// Query values as parsed from a query text: "+" is a blank, escapes decoded;
// malformed pairs are left out.
std::map<std::string, std::vector<std::string>> parseQuery(std::string_view query);

// Form encoding of one key or value: blank as "+", unreserved bytes kept,
// every other byte as %XX in upper case.
std::string queryEscape(std::string_view text);

// One path segment as Go's url.PathEscape writes it: unreserved bytes and
// : @ & = + $ kept, every other byte (a blank too) as %XX in upper case.
std::string pathEscape(std::string_view segment);

}  // namespace vk::client
