// The URL parser and the reference resolver. Input: a base URL, a line
// break, a reference, and optionally a line break and one text used as a
// query key, a path segment and a query value.
#include <algorithm>
#include <string>

#include "client/client.h"
#include "client/url.h"
#include "fuzz_support.h"

using namespace vk;
using namespace vk::client;

namespace {

std::string describe(const URL& u) { return "scheme=" + u.scheme + " path=" + u.path + " text=" + u.str(); }

// A reference that names neither scheme nor host: it stays on its base's host.
bool staysOnHost(const URL& ref, std::string_view text) { return ref.scheme.empty() && !text.starts_with("//"); }

// "scheme:" followed by a path that begins with "//" and no authority: the
// text form reads back with the path's first segment as host. Go's net/url
// writes it so too; only a reference with its own scheme can produce it, and
// the client's API paths never have one.
bool pathReadsAsHost(const URL& u) {
    return u.omitHost && u.host.empty() && !u.user && u.opaque.empty() && u.path.starts_with("//");
}

// An IPv6 zone ("[fe80::1%25en0]", from the first "%" to the last "]")
// holding a byte above 0x7F: it is read as written but written escaped, and
// a zone takes escapes of ASCII characters only, so the text form does not
// parse again. Go's net/url does the same.
bool zoneWrittenEscaped(const URL& u) {
    const size_t percent = u.host.find('%'), close = u.host.rfind(']');
    if (!u.host.starts_with('[') || percent == std::string::npos || close == std::string::npos || percent > close)
        return false;
    const std::string_view zone = std::string_view(u.host).substr(percent + 1, close - percent - 1);
    return std::ranges::any_of(zone, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The text form of a parsed URL parses again and prints the same.
void checkTextForm(const URL& u, std::string_view what) {
    if (pathReadsAsHost(u) || zoneWrittenEscaped(u)) return;
    const std::string text = u.str();
    const auto again = parseURL(text);
    fuzz::require(again.has_value(), what, text + "\n" + describe(u) + (again ? "" : "\n" + again.error().message));
    fuzz::require(again->str() == text, "a URL's text form is stable", text + " | " + again->str());
    fuzz::require(again->scheme == u.scheme && again->origin() == u.origin(), "the text form keeps scheme and host",
                  describe(u) + "\n" + describe(*again));
}

// The query of a URL's text form: after the first "?", up to a "#".
std::string queryOf(std::string_view text) {
    const size_t mark = text.find('?');
    if (mark == std::string_view::npos) return {};
    const std::string_view rest = text.substr(mark + 1);
    return std::string(rest.substr(0, rest.find('#')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::splitAt(fuzz::bytesOf(data, size), "\n");
    const std::string& baseText = parts[0];
    const std::string reference = parts.size() > 1 ? parts[1] : "";
    const std::string extra = parts.size() > 2 ? parts[2] : "";

    const auto base = parseURL(baseText);
    if (base) checkTextForm(*base, "a parsed base URL's text form parses");
    const auto ref = parseURL(reference);
    if (ref) checkTextForm(*ref, "a parsed reference's text form parses");

    if (base && ref && !base->scheme.empty()) {
        const URL target = resolveReference(*base, *ref);
        checkTextForm(target, "the resolver's output parses");
        // An absolute path (the client's API paths) resolves without dot segments.
        if (staysOnHost(*ref, reference) && reference.starts_with('/') && reference.find('%') == std::string::npos) {
            fuzz::require(resolvePath("/", target.path) == target.path, "a resolved path has no dot segments",
                          describe(target));
        }
        fuzz::require(!target.scheme.empty(), "a reference resolves to an absolute URL", describe(target));
        // A reference without scheme and authority stays on the base's host.
        if (staysOnHost(*ref, reference)) {
            fuzz::require(target.origin() == base->origin(), "a relative reference keeps the base's origin",
                          describe(*base) + "\n" + describe(target));
        }
        // The client's URL for an API path, with query values merged in.
        Client client(baseText, "", "", nullptr);
        const auto built = client.buildURL(reference, {{extra, {extra, "v"}}});
        fuzz::require(built.has_value(), "the client builds a URL from a valid endpoint and path",
                      built ? "" : built.error().message);
        const auto reparsed = parseURL(*built);
        fuzz::require(reparsed.has_value() || pathReadsAsHost(target) || zoneWrittenEscaped(target),
                      "the client's URL parses", *built);
        if (reparsed && staysOnHost(*ref, reference)) {
            fuzz::require(reparsed->origin() == base->origin(), "the client stays on the endpoint's origin", *built);
        }
        const auto query = parseQuery(queryOf(*built));
        const auto found = query.find(extra);
        fuzz::require(found != query.end() && found->second.size() >= 2 && found->second.back() == "v" &&
                          found->second[found->second.size() - 2] == extra,
                      "query values come back as given", *built);
    }

    // Escaping: a form-encoded pair reads back as given; an escaped path
    // segment stays one segment.
    const std::string pair = queryEscape(extra) + "=" + queryEscape(reference);
    const auto query = parseQuery(pair);
    fuzz::require(query.size() == 1 && query.begin()->first == extra && query.begin()->second.size() == 1 &&
                      query.begin()->second[0] == reference,
                  "a form-encoded pair reads back as given", pair);
    const std::string segment = pathEscape(extra);
    fuzz::require(segment.find_first_of("/?# ") == std::string::npos, "an escaped segment has no separator", segment);
    const auto asPath = parseURL("/" + segment);
    fuzz::require(asPath.has_value() && asPath->escapedPath() == "/" + segment && asPath->path == "/" + extra,
                  "an escaped segment parses as a path that decodes to it", segment);
    return 0;
}
