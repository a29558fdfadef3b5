#include "client/url.h"

#include "text/text.h"

namespace vk::client {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == '.' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The first malformed escape in the text ("%zz", or what is left of it).
std::optional<std::string_view> badEscape(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return s.substr(i, 3);
        i += 2;
    }
    return std::nullopt;
}

// Keeps the bytes `keep` allows and existing escapes; encodes the rest.
template <class Keep>
void appendEscaped(std::string& out, std::string_view s, Keep keep) {
    for (char c : s) {
        if (keep(c) || c == '%') {
            out += c;
        } else {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
}

bool pathByte(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool queryByte(char c) { return pathByte(c) || c == '?'; }

// The host and port of an authority, without user information.
std::string_view hostPort(std::string_view authority) {
    auto at = authority.rfind('@');
    return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// Splits host and port; port is empty when absent.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hp) {
    size_t searchFrom = 0;
    if (hp.starts_with('[')) {
        auto close = hp.find(']');
        searchFrom = close == std::string_view::npos ? hp.size() : close;
    }
    auto colon = hp.find(':', searchFrom);
    if (colon == std::string_view::npos) return {hp, {}};
    return {hp.substr(0, colon), hp.substr(colon)};  // port keeps its ":"
}

std::optional<std::string> unescapeQueryPart(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Result<URL> parseURL(std::string_view text) {
    auto bad = [&](std::string_view why) { return fail("parse " + text::quote(text) + ": " + std::string(why)); };
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) return bad("invalid control character in URL");
    }

    URL u;
    std::string_view rest = text;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        u.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }

    // A scheme is a letter followed by letters, digits, "+", "-" or "."
    // up to the first ":"; anything else means there is none.
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (isAlpha(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return bad("missing protocol scheme");
            u.scheme = text::toLowerASCII(rest.substr(0, i));
            rest = rest.substr(i + 1);
        }
        break;
    }

    if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        auto end = rest.find('/', 2);
        if (end == std::string_view::npos) end = rest.size();
        u.authority = std::string(rest.substr(2, end - 2));
        rest = rest.substr(end);
    } else if (u.scheme.empty()) {
        auto firstSegment = rest.substr(0, rest.find('/'));
        if (firstSegment.find(':') != std::string_view::npos)
            return bad("first path segment in URL cannot contain colon");
    }
    u.path = std::string(rest);

    if (u.authority) {
        auto [host, port] = splitHostPort(hostPort(*u.authority));
        for (char c : port.substr(port.empty() ? 0 : 1))
            if (!isDigit(c)) return bad("invalid port " + text::quote(port) + " after host");
        if (auto e = badEscape(*u.authority)) return bad("invalid URL escape " + text::quote(*e));
    }
    if (auto e = badEscape(u.path)) return bad("invalid URL escape " + text::quote(*e));
    if (u.fragment)
        if (auto e = badEscape(*u.fragment)) return bad("invalid URL escape " + text::quote(*e));
    return u;
}

std::string removeDotSegments(std::string_view path) {
    static constexpr std::string_view kSlash = "/";
    std::string out;
    out.reserve(path.size());
    auto popSegment = [&out] {
        auto slash = out.rfind('/');
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    std::string_view in = path;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = kSlash;
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            popSegment();
        } else if (in == "/..") {
            in = kSlash;
            popSegment();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            auto next = in.find('/', 1);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

URL resolveReference(const URL& base, const URL& ref) {
    URL t;
    if (!ref.scheme.empty()) {
        t = ref;
        t.path = removeDotSegments(ref.path);
        return t;
    }
    t.scheme = base.scheme;
    if (ref.authority) {
        t.authority = ref.authority;
        t.path = removeDotSegments(ref.path);
        t.query = ref.query;
    } else {
        t.authority = base.authority;
        if (ref.path.empty()) {
            t.path = base.path;
            t.query = ref.query ? ref.query : base.query;
        } else {
            if (ref.path.starts_with('/')) {
                t.path = removeDotSegments(ref.path);
            } else if (base.authority && base.path.empty()) {
                t.path = removeDotSegments("/" + ref.path);
            } else {
                auto slash = base.path.rfind('/');
                std::string merged = slash == std::string::npos ? "" : base.path.substr(0, slash + 1);
                t.path = removeDotSegments(merged + ref.path);
            }
            t.query = ref.query;
        }
    }
    t.fragment = ref.fragment;
    return t;
}

std::string URL::origin() const {
    const std::string whole = authority.value_or("");
    auto [host, port] = splitHostPort(hostPort(whole));
    std::string p(port.empty() ? "" : port.substr(1));
    if (p.empty()) p = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + text::toLowerASCII(host) + ":" + p;
}

std::string URL::str(bool withPassword) const {
    std::string out;
    out.reserve(scheme.size() + path.size() + 32);
    if (!scheme.empty()) out.append(scheme).append(":");
    if (authority) {
        out += "//";
        std::string_view a = *authority;
        auto at = a.rfind('@');
        auto colon = at == std::string_view::npos ? std::string_view::npos : a.substr(0, at).find(':');
        if (!withPassword && colon != std::string_view::npos)
            out.append(a.substr(0, colon)).append(":xxxxx").append(a.substr(at));
        else
            out.append(a);
    } else if (path.starts_with("//")) {
        // Without an authority a path may still begin with "//" (a merged
        // path cleaned of its dot segments): written as it is, the text
        // would name its first segment as a host. "/." keeps it a path.
        out += "/.";
    }
    appendEscaped(out, path, pathByte);
    if (query) {
        out += '?';
        appendEscaped(out, *query, queryByte);
    }
    if (fragment) {
        out += '#';
        appendEscaped(out, *fragment, queryByte);
    }
    return out;
}

std::map<std::string, std::vector<std::string>> parseQuery(std::string_view query) {
    std::map<std::string, std::vector<std::string>> values;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        auto eq = pair.find('=');
        auto key = unescapeQueryPart(pair.substr(0, eq));
        auto value = unescapeQueryPart(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!key || !value) continue;
        values[*key].push_back(std::move(*value));
    }
    return values;
}

std::string queryEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c)) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string pathEscape(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (char c : segment) {
        // Besides the unreserved bytes, a segment may hold : @ & = + $ as
        // they are; / ; , ? and everything else are escaped.
        if (isUnreserved(c) || c == ':' || c == '@' || c == '&' || c == '=' || c == '+' || c == '$') {
            out += c;
        } else {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}  // namespace vk::client
