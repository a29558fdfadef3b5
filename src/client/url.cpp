#include "client/url.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/text.h"

namespace vk::client {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Which part of a URL a text is escaped for or read from.
enum class Encoding { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned char unhex(char c) {
    if (text::isASCIIDigit(c)) return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}

// Whether a byte is written as %XX in the given part. Hosts may hold the
// sub-delimiters, ":" and the brackets of host:port and [ipv6]:port, and
// < > " (the parser refuses them escaped, so they stay as they are).
bool shouldEscape(unsigned char c, Encoding mode) {
    if (isAlpha(static_cast<char>(c)) || text::isASCIIDigit(static_cast<char>(c))) return false;
    if (mode == Encoding::Host || mode == Encoding::Zone) {
        switch (c) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
            case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
                return false;
            default:
                break;
        }
    }
    switch (c) {
        case '-': case '_': case '.': case '~':
            return false;
        case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
            switch (mode) {
                // The path is handled as a whole, so only "?" needs escaping.
                case Encoding::Path: return c == '?';
                case Encoding::PathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
                // ":" separates user and password, so it is escaped too.
                case Encoding::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
                case Encoding::QueryComponent: return true;
                case Encoding::Fragment: return false;
                default: break;
            }
            break;
        default:
            break;
    }
    if (mode == Encoding::Fragment) {
        switch (c) {
            case '!': case '(': case ')': case '*':
                return false;
            default:
                break;
        }
    }
    return true;
}

std::unexpected<Error> escapeError(std::string_view escape) {
    return fail("invalid URL escape " + text::quote(escape));
}

// Decodes the escapes of a text read from the given part. Every "%" must be
// followed by two hex digits; a host may escape only bytes of 0x80 and above
// (and "%25", the percent sign that introduces an IPv6 zone), and may not
// hold ASCII bytes that would need escaping; a zone may escape only bytes it
// could hold as they are, and the blank.
Result<std::string> unescape(std::string_view s, Encoding mode) {
    size_t escapes = 0;
    bool hasPlus = false;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            ++escapes;
            if (i + 2 >= s.size() || !text::isHexDigit(s[i + 1]) || !text::isHexDigit(s[i + 2])) return escapeError(s.substr(i, 3));
            const std::string_view escape = s.substr(i, 3);
            if (mode == Encoding::Host && unhex(s[i + 1]) < 8 && escape != "%25") return escapeError(escape);
            if (mode == Encoding::Zone) {
                const auto v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
                if (escape != "%25" && v != ' ' && shouldEscape(v, Encoding::Host)) return escapeError(escape);
            }
            i += 3;
        } else if (c == '+') {
            hasPlus = mode == Encoding::QueryComponent;
            ++i;
        } else {
            if ((mode == Encoding::Host || mode == Encoding::Zone) && c < 0x80 && shouldEscape(c, mode))
                return fail("invalid character " + text::quote(s.substr(i, 1)) + " in host name");
            ++i;
        }
    }
    if (escapes == 0 && !hasPlus) return std::string(s);

    std::string out;
    out.reserve(s.size() - 2 * escapes);
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += mode == Encoding::QueryComponent ? ' ' : '+';
        } else {
            out += c;
        }
    }
    return out;
}

std::string escape(std::string_view s, Encoding mode) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' && mode == Encoding::QueryComponent) {
            out += '+';
        } else if (shouldEscape(c, mode)) {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Whether a written path or fragment holds only bytes its part may hold as
// they are (escapes included).
bool validEncoded(std::string_view s, Encoding mode) {
    for (char ch : s) {
        switch (ch) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
            case ';': case '=': case ':': case '@': case '[': case ']': case '%':
                break;
            default:
                if (shouldEscape(static_cast<unsigned char>(ch), mode)) return false;
        }
    }
    return true;
}

// Empty, or ":" followed by digits only.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    return std::all_of(port.begin() + 1, port.end(), text::isASCIIDigit);
}

// User information may hold unreserved bytes, escapes, sub-delimiters, ":"
// and "@"; anything else (a non-ASCII byte too) makes it invalid.
bool validUserinfo(std::string_view s) {
    for (char c : s) {
        if (isAlpha(c) || text::isASCIIDigit(c)) continue;
        switch (c) {
            case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
            case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
                continue;
            default:
                return false;
        }
    }
    return true;
}

bool containsControlByte(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return b < 0x20 || b == 0x7f;
    });
}

// host:port splits at the last colon when what follows it is a valid port.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hostPort) {
    std::string_view host = hostPort, port;
    if (auto colon = host.rfind(':'); colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    return {host, port};
}

// A leading "scheme:" (a letter, then letters, digits, "+", "-", "."); no
// scheme when the text does not start that way.
Result<std::pair<std::string_view, std::string_view>> splitScheme(std::string_view raw) {
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (isAlpha(c)) continue;
        if (text::isASCIIDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return fail("missing protocol scheme");
            return std::pair{raw.substr(0, i), raw.substr(i + 1)};
        }
        break;
    }
    return std::pair{std::string_view{}, raw};
}

// The host of an authority, decoded: host[:port] or [ipv6[%25zone]][:port].
Result<std::string> parseHost(std::string_view host) {
    if (host.starts_with('[')) {
        auto close = host.rfind(']');
        if (close == std::string_view::npos) return fail("missing ']' in host");
        const std::string_view colonPort = host.substr(close + 1);
        if (!validOptionalPort(colonPort)) return fail("invalid port " + text::quote(colonPort) + " after host");
        // "%25" starts the zone of a scoped address, which may escape more
        // freely than the rest of the host.
        if (auto zone = host.substr(0, close).find("%25"); zone != std::string_view::npos) {
            VK_TRY_ASSIGN(address, unescape(host.substr(0, zone), Encoding::Host));
            VK_TRY_ASSIGN(zoneID, unescape(host.substr(zone, close - zone), Encoding::Zone));
            VK_TRY_ASSIGN(rest, unescape(host.substr(close), Encoding::Host));
            return address + zoneID + rest;
        }
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        const std::string_view colonPort = host.substr(colon);
        if (!validOptionalPort(colonPort)) return fail("invalid port " + text::quote(colonPort) + " after host");
    }
    return unescape(host, Encoding::Host);
}

// [userinfo@]host[:port]; the host is checked before the user information.
Status parseAuthority(std::string_view authority, URL& u) {
    const auto at = authority.rfind('@');
    VK_TRY_ASSIGN(host, parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
    u.host = std::move(host);
    if (at == std::string_view::npos) return ok();
    const std::string_view userinfo = authority.substr(0, at);
    if (!validUserinfo(userinfo)) return fail("net/url: invalid userinfo");
    Userinfo user;
    const auto colon = userinfo.find(':');
    VK_TRY_ASSIGN(name, unescape(userinfo.substr(0, colon), Encoding::UserPassword));
    user.username = std::move(name);
    if (colon != std::string_view::npos) {
        VK_TRY_ASSIGN(password, unescape(userinfo.substr(colon + 1), Encoding::UserPassword));
        user.password = std::move(password);
        user.passwordSet = true;
    }
    u.user = std::move(user);
    return ok();
}

// Sets the decoded path and keeps the written form only when the default
// encoding would write it differently.
Status setPath(URL& u, std::string_view written) {
    VK_TRY_ASSIGN(path, unescape(written, Encoding::Path));
    u.rawPath = escape(path, Encoding::Path) == written ? std::string() : std::string(written);
    u.path = std::move(path);
    return ok();
}

Status setFragment(URL& u, std::string_view written) {
    VK_TRY_ASSIGN(fragment, unescape(written, Encoding::Fragment));
    u.rawFragment = escape(fragment, Encoding::Fragment) == written ? std::string() : std::string(written);
    u.fragment = std::move(fragment);
    return ok();
}

// Reads a URL without its fragment. viaRequest admits only absolute URLs
// and absolute paths, as the target of a request.
Result<URL> parse(std::string_view raw, bool viaRequest) {
    if (containsControlByte(raw)) return fail("net/url: invalid control character in URL");
    if (raw.empty() && viaRequest) return fail("empty url");
    URL u;
    if (raw == "*") {
        u.path = "*";
        return u;
    }
    VK_TRY_ASSIGN(split, splitScheme(raw));
    u.scheme = text::toLowerASCII(split.first);
    std::string_view rest = split.second;

    if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
        u.forceQuery = true;
        rest.remove_suffix(1);
    } else if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.rawQuery = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }

    if (!rest.starts_with('/')) {
        if (!u.scheme.empty()) {
            // A rootless path after a scheme is opaque.
            u.opaque = std::string(rest);
            return u;
        }
        if (viaRequest) return fail("invalid URI for request");
        // A relative reference whose first segment holds a colon would read
        // as a scheme.
        if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos)
            return fail("first path segment in URL cannot contain colon");
    }

    if ((!u.scheme.empty() || (!viaRequest && !rest.starts_with("///"))) && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (auto slash = authority.find('/'); slash != std::string_view::npos) {
            rest = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        VK_TRY(parseAuthority(authority, u));
    } else if (!u.scheme.empty() && rest.starts_with('/')) {
        u.omitHost = true;
    }
    VK_TRY(setPath(u, rest));
    return u;
}

std::string parseFailure(std::string_view text, const Error& cause) {
    return "parse " + text::quote(text) + ": " + cause.message;
}

}  // namespace

std::string Userinfo::str() const {
    std::string out = escape(username, Encoding::UserPassword);
    if (passwordSet) out.append(":").append(escape(password, Encoding::UserPassword));
    return out;
}

Result<URL> parseURL(std::string_view text) {
    const auto hash = text.find('#');
    const std::string_view beforeFragment = text.substr(0, hash);
    auto u = parse(beforeFragment, false);
    if (!u) return fail(parseFailure(beforeFragment, u.error()));
    if (hash == std::string_view::npos || hash + 1 == text.size()) return u;
    if (auto set = setFragment(*u, text.substr(hash + 1)); !set) return fail(parseFailure(text, set.error()));
    return u;
}

std::string redactPassword(std::string_view text) {
    std::string out(text);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return out;
    const size_t start = colon + 3;
    const size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::string_view authority = text.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return out;
    const size_t split = authority.substr(0, at).find(':');
    if (split == std::string_view::npos || split + 1 == at) return out;
    return out.replace(start + split + 1, at - split - 1, "xxxxx");
}

std::string redactPasswords(std::string_view text) {
    std::string out(text);
    for (size_t mark = out.find("://"); mark != std::string::npos; mark = out.find("://", mark + 3)) {
        // The authority ends where a URL's path, query or fragment starts, or
        // where the message goes on after it.
        const size_t start = mark + 3;
        const size_t end = std::min(out.find_first_of("/?#\" \t\n", start), out.size());
        const std::string_view authority = std::string_view(out).substr(start, end - start);
        const size_t at = authority.rfind('@');
        if (at == std::string_view::npos) continue;
        const size_t split = authority.substr(0, at).find(':');
        if (split == std::string_view::npos || split + 1 == at) continue;
        out.replace(start + split + 1, at - split - 1, "xxxxx");
    }
    return out;
}

Result<URL> parseRequestURI(std::string_view text) {
    auto u = parse(text, true);
    if (!u) return fail(parseFailure(text, u.error()));
    return u;
}

std::string URL::escapedPath() const {
    if (!rawPath.empty() && validEncoded(rawPath, Encoding::Path)) {
        auto decoded = unescape(rawPath, Encoding::Path);
        if (decoded && *decoded == path) return rawPath;
    }
    if (path == "*") return "*";
    return escape(path, Encoding::Path);
}

std::string URL::escapedFragment() const {
    if (!rawFragment.empty() && validEncoded(rawFragment, Encoding::Fragment)) {
        auto decoded = unescape(rawFragment, Encoding::Fragment);
        if (decoded && *decoded == fragment) return rawFragment;
    }
    return escape(fragment, Encoding::Fragment);
}

std::string URL::hostname() const {
    std::string_view h = splitHostPort(host).first;
    if (h.size() >= 2 && h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
    return std::string(h);
}

std::string URL::port() const { return std::string(splitHostPort(host).second); }

std::string URL::requestURI() const {
    std::string out = opaque;
    if (out.empty()) {
        out = escapedPath();
        if (out.empty()) out = "/";
    } else if (out.starts_with("//")) {
        out = scheme + ":" + out;
    }
    if (forceQuery || !rawQuery.empty()) out.append("?").append(rawQuery);
    return out;
}

std::string URL::origin() const {
    auto [name, p] = splitHostPort(host);
    std::string portText(p);
    if (portText.empty()) portText = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + text::toLowerASCII(name) + ":" + portText;
}

std::string URL::str(bool withPassword) const {
    std::string out;
    out.reserve(scheme.size() + host.size() + path.size() + rawQuery.size() + 16);
    if (!scheme.empty()) out.append(scheme).append(":");
    if (!opaque.empty()) {
        out += opaque;
    } else {
        if ((!scheme.empty() || !host.empty() || user) && !(omitHost && host.empty() && !user)) {
            if (!host.empty() || !path.empty() || user) out += "//";
            if (user) {
                if (!withPassword && user->passwordSet)
                    out.append(Userinfo{user->username, "xxxxx", true}.str());
                else
                    out.append(user->str());
                out += '@';
            }
            out += escape(host, Encoding::Host);
        }
        const std::string p = escapedPath();
        if (!p.empty() && p[0] != '/' && !host.empty()) out += '/';
        // A relative path whose first segment holds a colon would read as a
        // scheme: "./" keeps it a path.
        if (out.empty() && p.substr(0, p.find('/')).find(':') != std::string::npos) out += "./";
        out += p;
    }
    if (forceQuery || !rawQuery.empty()) out.append("?").append(rawQuery);
    if (!fragment.empty()) out.append("#").append(escapedFragment());
    return out;
}

std::string resolvePath(std::string_view base, std::string_view ref) {
    std::string full;
    if (ref.empty()) {
        full = base;
    } else if (ref[0] != '/') {
        const auto slash = base.rfind('/');
        full.append(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1)).append(ref);
    } else {
        full = ref;
    }
    if (full.empty()) return {};

    // Walks the segments, writing behind a leading "/"; ".." drops the last
    // segment written, "." is dropped, and a path ending in either keeps a
    // trailing slash.
    std::string dst = "/";
    bool first = true;
    std::string_view remaining = full, elem;
    for (bool found = true; found;) {
        const auto slash = remaining.find('/');
        found = slash != std::string_view::npos;
        elem = remaining.substr(0, slash);
        remaining = found ? remaining.substr(slash + 1) : std::string_view{};
        if (elem == ".") {
            first = false;
            continue;
        }
        if (elem == "..") {
            const auto index = std::string_view(dst).substr(1).rfind('/');
            if (index == std::string_view::npos) {
                dst.resize(1);
                first = true;
            } else {
                dst.resize(index + 1);
            }
        } else {
            if (!first) dst += '/';
            dst.append(elem);
            first = false;
        }
    }
    if (elem == "." || elem == "..") dst += '/';
    if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
    return dst;
}

URL resolveReference(const URL& base, const URL& ref) {
    URL url = ref;
    if (ref.scheme.empty()) url.scheme = base.scheme;
    if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
        // An absolute URL or a network-path reference: only its own dot
        // segments are resolved. The path is a valid escaping by now.
        (void)setPath(url, resolvePath(ref.escapedPath(), ""));
        return url;
    }
    if (!ref.opaque.empty()) {
        url.user.reset();
        url.host.clear();
        url.path.clear();
        return url;
    }
    if (ref.path.empty() && !ref.forceQuery && ref.rawQuery.empty()) {
        url.rawQuery = base.rawQuery;
        if (ref.fragment.empty()) {
            url.fragment = base.fragment;
            url.rawFragment = base.rawFragment;
        }
    }
    url.host = base.host;
    url.user = base.user;
    (void)setPath(url, resolvePath(base.escapedPath(), ref.escapedPath()));
    return url;
}

std::map<std::string, std::vector<std::string>> parseQuery(std::string_view query) {
    std::map<std::string, std::vector<std::string>> values;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        const auto eq = pair.find('=');
        auto key = unescape(pair.substr(0, eq), Encoding::QueryComponent);
        if (!key) continue;
        auto value = unescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1),
                              Encoding::QueryComponent);
        if (!value) continue;
        values[std::move(*key)].push_back(std::move(*value));
    }
    return values;
}

std::string queryEscape(std::string_view text) { return escape(text, Encoding::QueryComponent); }

std::string pathEscape(std::string_view segment) { return escape(segment, Encoding::PathSegment); }

}  // namespace vk::client
