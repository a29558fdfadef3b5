#include "json/credentials.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "json/parse.h"

namespace vk::json {
namespace {

// The name lower-cased, without the separators people put between words.
std::string normalizedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '_' || c == '-' || c == '.' || c == ' ') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

bool isAuthorizationName(std::string_view normalized) {
    return normalized == "authorization" || normalized == "proxyauthorization";
}

// What happens to the string values met next.
enum class Treat : uint8_t {
    Keep,
    Mask,
    MaskAfterScheme,  // an Authorization value: "Bearer " stays
};

Treat treatOf(const std::string& normalized) {
    return isAuthorizationName(normalized) ? Treat::MaskAfterScheme : Treat::Mask;
}

bool isCredentialName(const std::string& n) {
    static constexpr std::array<std::string_view, 4> kNames = {"authorization", "proxyauthorization", "cookie",
                                                               "setcookie"};
    static constexpr std::array<std::string_view, 10> kEndings = {
        "token",     "secret",    "password",   "passwd",     "apikey",
        "privatekey", "secretkey", "accesskey", "credential", "credentials"};
    for (std::string_view name : kNames)
        if (n == name) return true;
    for (std::string_view ending : kEndings)
        if (n.ends_with(ending)) return true;
    return false;
}

std::string maskedValue(std::string_view secret, Treat treat, const SecretMask& mask) {
    if (treat == Treat::MaskAfterScheme) {
        // "Bearer abc": the scheme word is no secret; what follows is.
        const size_t blank = secret.find(' ');
        if (blank != std::string_view::npos && blank > 0) {
            bool word = true;
            for (char c : secret.substr(0, blank))
                word = word && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
            if (word) return std::string(secret.substr(0, blank + 1)) + mask(secret.substr(blank + 1));
        }
    }
    return mask(secret);
}

// The end of the string literal that starts at i (one past its closing
// quote); the text is valid JSON.
size_t stringEnd(std::string_view s, size_t i) {
    for (size_t k = i + 1; k < s.size(); ++k) {
        if (s[k] == '\\') {
            ++k;
        } else if (s[k] == '"') {
            return k + 1;
        }
    }
    return s.size();
}

// The text of a string literal.
std::string decodeString(std::string_view literal) {
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    auto value = parseValue(literal);
    const std::string* text = value ? textOf(value->get()) : nullptr;
    return text ? *text : std::string(inner);
}

// Whether a query parameter of this (normalized) name carries a secret.
bool isCredentialParameter(const std::string& n) {
    static constexpr std::array<std::string_view, 6> kNames = {"key", "sig", "signature", "token", "secret", "password"};
    for (std::string_view name : kNames)
        if (n == name) return true;
    return isCredentialName(n);
}

// A URL-valued text with its credentials shown as "xxxxx": the password of
// its user information and the values of query parameters that carry a
// secret (token, key, sig, ...). Nothing when it is no URL or holds none.
std::optional<std::string> maskedURL(std::string_view text) {
    const size_t mark = text.find("://");
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    for (size_t k = 0; k < mark; ++k) {
        const char c = text[k];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (k > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return std::nullopt;
    }
    std::string out(text);
    bool changed = false;
    const size_t start = mark + 3;
    const size_t end = std::min(out.find_first_of("/?#", start), out.size());
    const std::string_view authority = std::string_view(out).substr(start, end - start);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const size_t split = authority.substr(0, at).find(':');
        if (split != std::string_view::npos && split + 1 < at) {
            out.replace(start + split + 1, at - split - 1, "xxxxx");
            changed = true;
        }
    }
    const size_t query = out.find('?', start);
    if (query != std::string::npos) {
        const size_t queryEnd = std::min(out.find('#', query), out.size());
        std::string rebuilt;
        size_t i = query + 1;
        while (i <= queryEnd) {
            size_t j = out.find_first_of("&;", i);
            if (j == std::string::npos || j > queryEnd) j = queryEnd;
            const std::string_view param = std::string_view(out).substr(i, j - i);
            const size_t eq = param.find('=');
            if (eq != std::string_view::npos && eq + 1 < param.size() &&
                isCredentialParameter(normalizedName(param.substr(0, eq)))) {
                rebuilt.append(param.substr(0, eq + 1)).append("xxxxx");
                changed = true;
            } else {
                rebuilt.append(param);
            }
            if (j < queryEnd) rebuilt.push_back(out[j]);
            i = j + 1;
        }
        out.replace(query + 1, queryEnd - query - 1, rebuilt);
    }
    if (!changed) return std::nullopt;
    return out;
}

struct Frame {
    bool object;
    bool expectKey;  // objects: the next string is a key
    Treat inside;    // what every value inside gets (a credential's object or list)
    bool headers;    // an object of request headers: each member is a credential
};

}  // namespace

bool isCredentialKey(std::string_view name) { return isCredentialName(normalizedName(name)); }

std::string maskCredentials(std::string_view json, const SecretMask& mask, std::string_view memberName) {
    if (jsonSyntaxError(json)) return std::string(json);
    std::string out;
    out.reserve(json.size());
    std::vector<Frame> stack;
    const std::string outer = normalizedName(memberName);
    // For the value that follows, and whether it is a "headers" member.
    Treat next = isCredentialName(outer) ? treatOf(outer) : Treat::Keep;
    bool nextHeaders = next == Treat::Keep && outer == "headers";
    size_t i = 0;
    while (i < json.size()) {
        const char c = json[i];
        switch (c) {
        case '{':
        case '[':
            stack.push_back({c == '{', c == '{', next, c == '{' && nextHeaders && next == Treat::Keep});
            out.push_back(c);
            ++i;
            if (c == '[') next = stack.back().inside;
            nextHeaders = false;
            continue;
        case '}':
        case ']':
            stack.pop_back();
            out.push_back(c);
            ++i;
            continue;
        case ',':
            out.push_back(c);
            ++i;
            if (!stack.empty()) {
                Frame& top = stack.back();
                if (top.object) {
                    top.expectKey = true;
                } else {
                    next = top.inside;
                    nextHeaders = false;
                }
            }
            continue;
        case '"': {
            const size_t end = stringEnd(json, i);
            const std::string_view literal = json.substr(i, end - i);
            i = end;
            if (!stack.empty() && stack.back().object && stack.back().expectKey) {
                Frame& top = stack.back();
                top.expectKey = false;
                out.append(literal);
                const std::string name = normalizedName(decodeString(literal));
                nextHeaders = false;
                if (top.inside != Treat::Keep || top.headers || isCredentialName(name)) {
                    next = treatOf(name);
                } else {
                    next = Treat::Keep;
                    nextHeaders = name == "headers";
                }
                continue;
            }
            if (next == Treat::Keep) {
                // A URL keeps its shape; its password and secret parameters do not show.
                std::optional<std::string> url;
                if (literal.find("://") != std::string_view::npos || literal.find(":\\/\\/") != std::string_view::npos)
                    url = maskedURL(decodeString(literal));
                if (url) {
                    appendJsonString(out, *url);
                } else {
                    out.append(literal);
                }
            } else {
                appendJsonString(out, maskedValue(decodeString(literal), next, mask));
            }
            continue;
        }
        default:
            // Blanks, colons, numbers, true, false and null pass as they are.
            out.push_back(c);
            ++i;
            continue;
        }
    }
    return out;
}

}  // namespace vk::json
