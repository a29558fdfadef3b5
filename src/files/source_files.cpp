/*
 * Turns file paths into portable map keys and reads the files behind them. A path is split at its
 * separators, "." and ".." are resolved, and the cleaned elements are compared with those of the
 * base folder to choose between a relative key and a bare file name. POSIX and Windows rules live
 * in parallel sets of functions, picked by a PathStyle argument or by the system built for. Lists
 * of string_view elements point into the strings they were cut from, so those strings must stay
 * unchanged until the elements are joined.
 */
#include "files/source_files.h"

#include <algorithm>
#include <optional>

#include "files/atomic_file.h"
#include "os/path_style.h"
#include "text/text.h"

namespace vk::files {

namespace {

// Runs of "/" yield no empty elements, so "/a//b/" gives a and b. The leading slash is lost as
// well, which is why joinElements has to be told whether the path was rooted.
std::vector<std::string_view> splitElements(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

std::string joinElements(const std::vector<std::string_view>& parts, bool rooted) {
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

// The separator belongs to the test, so that a file named "..notes" still counts as lying inside
// the base folder.
bool climbsOut(std::string_view rel) { return rel == ".." || rel.starts_with("../"); }

}  // namespace

std::string cleanPath(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> kept;
    for (std::string_view part : splitElements(path)) {
        if (part == ".") continue;
        // A ".." removes the last kept element unless that is itself a "..", which it cannot
        // cancel. "a/../../b" keeps a, drops it, keeps "..", then b, and gives "../b"; the rooted
        // "/a/../../b" gives "/b".
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(part);  // a relative path may climb; the root cannot
            }
            continue;
        }
        kept.push_back(part);
    }
    return joinElements(kept, rooted);
}

namespace {

std::string posixBase(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

Result<std::string> relativePath(std::string_view base, std::string_view target) {
    std::string b = cleanPath(base), t = cleanPath(target);
    if (b == t) return std::string(".");
    // "." stands for no elements at all. Left in place it would count as one, and going from "."
    // to "a" would give "../a" instead of "a".
    if (b == ".") b.clear();
    if (t == ".") t.clear();
    if (b.starts_with('/') != t.starts_with('/'))
        return fail("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
    auto bp = splitElements(b), tp = splitElements(t);
    size_t common = 0;
    while (common < bp.size() && common < tp.size() && bp[common] == tp[common]) ++common;
    // Each base element past the common part costs one "..", but that cannot undo a ".." in the
    // base: going from "../x" to "a" would need the name of the current folder.
    if (std::any_of(bp.begin() + static_cast<long>(common), bp.end(), [](auto p) { return p == ".."; }))
        return fail("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
    // From "/work/x" to "/work/y/a.py" one element is shared, so a single ".." is followed by y
    // and a.py: "../y/a.py".
    std::vector<std::string_view> out(bp.size() - common, "..");
    out.insert(out.end(), tp.begin() + static_cast<long>(common), tp.end());
    return joinElements(out, false);
}

namespace {

// ---- Windows paths, as Go's path/filepath reads them there ----

bool isSlash(char c) { return c == '/' || c == '\\'; }

// The volume: "C:", or "\\server\share" (either slash); "" when none.
std::string_view windowsVolume(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')) return p.substr(0, 2);
    // The shortest share is five characters long, such as \\a\b. Server and share must both be
    // non-empty, so \\server alone has no volume and is read as a rooted path.
    if (p.size() >= 5 && isSlash(p[0]) && isSlash(p[1]) && !isSlash(p[2])) {
        size_t i = 3;
        while (i < p.size() && !isSlash(p[i])) ++i;  // the server
        if (i + 1 < p.size() && !isSlash(p[i + 1])) {
            ++i;
            while (i < p.size() && !isSlash(p[i])) ++i;  // the share
            return p.substr(0, i);
        }
    }
    return {};
}

std::string windowsClean(std::string_view path) {
    const std::string_view volume = windowsVolume(path);
    std::string rest(path.substr(volume.size()));
    std::ranges::replace(rest, '/', '\\');
    const bool rooted = !rest.empty() && rest.front() == '\\';
    std::vector<std::string> kept;
    for (size_t i = 0; i <= rest.size();) {
        size_t j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        const std::string part = rest.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(part);
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string out(volume);
    // The volume was cut from path before the slashes of rest were turned, so its own are turned
    // here: //srv/share/a gives \\srv\share\a.
    std::ranges::replace(out, '/', '\\');
    if (rooted) out += '\\';
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) out += '\\';
        out += kept[k];
    }
    if (!rooted && kept.empty()) out += '.';
    return out;
}

// Paths as this system writes them.
constexpr PathStyle kSystemStyle = os::kWindowsPaths ? PathStyle::Windows : PathStyle::Posix;

// cleanPath, or its Windows form (either slash, drives and shares, "\\").
std::string cleanPathIn(std::string_view path, PathStyle style) {
    return style == PathStyle::Windows ? windowsClean(path) : cleanPath(path);
}

bool windowsIsAbs(std::string_view path) {
    const std::string_view volume = windowsVolume(path);
    if (volume.size() > 2) return true;  // \\server\share
    return !volume.empty() && path.size() > 2 && isSlash(path[2]);
}

std::vector<std::string_view> windowsElements(std::string_view rest) {
    std::vector<std::string_view> parts;
    for (size_t i = 0; i < rest.size();) {
        size_t j = rest.find('\\', i);
        if (j == std::string_view::npos) j = rest.size();
        if (j > i) parts.push_back(rest.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// target relative to base, both cleaned; nothing when the volumes differ
// or base climbs where target cannot follow.
std::optional<std::string> windowsRel(const std::string& base, const std::string& target) {
    const std::string_view baseVolume = windowsVolume(base), targetVolume = windowsVolume(target);
    if (text::equalFold(base, target)) return ".";
    std::string_view b = std::string_view(base).substr(baseVolume.size());
    std::string_view t = std::string_view(target).substr(targetVolume.size());
    if (b == ".") b = {};
    const bool baseRooted = b.starts_with('\\'), targetRooted = t.starts_with('\\');
    if (baseRooted != targetRooted || !text::equalFold(baseVolume, targetVolume)) return std::nullopt;
    const auto bp = windowsElements(b), tp = windowsElements(t);
    size_t common = 0;
    while (common < bp.size() && common < tp.size() && text::equalFold(bp[common], tp[common])) ++common;
    for (size_t k = common; k < bp.size(); ++k)
        if (bp[k] == "..") return std::nullopt;
    std::string out;
    for (size_t k = common; k < bp.size(); ++k) out += out.empty() ? ".." : "\\..";
    // Elements are matched without regard to case, but the target's own spelling goes into the
    // result: from C:\Work to c:\work\Src\a.py gives Src\a.py.
    for (size_t k = common; k < tp.size(); ++k) {
        if (!out.empty()) out += '\\';
        out += tp[k];
    }
    return out.empty() ? std::string(".") : out;
}

std::string windowsBase(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && isSlash(path.back())) path.remove_suffix(1);
    path.remove_prefix(windowsVolume(path).size());
    if (const size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (path.empty()) return "\\";
    return std::string(path);
}

bool windowsClimbsOut(std::string_view rel) { return rel == ".." || rel.starts_with("..\\"); }

std::string windowsSourceFileKey(std::string_view path, std::string_view baseDir) {
    std::string cleaned = windowsClean(path);
    const std::string base = windowsClean(baseDir);
    const std::string_view volume = windowsVolume(cleaned), baseVolume = windowsVolume(base);
    // A path rooted without a drive (\proj\a.py) starts at the root of the
    // working folder's drive, and a drive-relative one (C:a.py) in the
    // working folder when it names that folder's drive; Windows opens them
    // there, so their keys are read there too.
    if (volume.empty() && cleaned.starts_with('\\')) {
        cleaned = std::string(baseVolume) + cleaned;
    } else if (!volume.empty() && !windowsIsAbs(cleaned)) {
        if (!text::equalFold(volume, baseVolume)) return windowsBase(cleaned);  // another drive's own folder
        // With the volume cut off and the rest cleaned again, C:a.py becomes a.py. volume points
        // into cleaned, so it must not be read after this assignment.
        cleaned = windowsClean(cleaned.substr(volume.size()));
    }
    std::string key;
    if (path.empty() || cleaned == ".") {
        key = windowsBase(path);
    } else if (windowsIsAbs(cleaned)) {
        const auto rel = windowsRel(base, cleaned);
        // With base C:\work, C:\other\b.py gives ..\other\b.py, which climbs out, so the key is
        // b.py. A file on another drive has no relative form and is keyed by its last element too,
        // as is the base folder itself.
        key = rel && *rel != "." && !windowsClimbsOut(*rel) ? *rel : windowsBase(cleaned);
    } else {
        key = windowsClimbsOut(cleaned) ? windowsBase(cleaned) : cleaned;
    }
    std::ranges::replace(key, '\\', '/');
    return key;
}

}  // namespace

std::string sourceFileKey(std::string_view path, std::string_view baseDir) {
    return sourceFileKeyIn(path, baseDir, kSystemStyle);
}

std::string baseName(std::string_view path) { return os::kWindowsPaths ? windowsBase(path) : posixBase(path); }

bool hasWindowsPathSyntax(std::string_view name) {
    return os::kWindowsPaths && name.find_first_of("\\:") != std::string_view::npos;
}

std::string joinPathIn(std::string_view dir, std::string_view name, PathStyle style) {
    // An empty dir must not gain a separator: "" and "a" would otherwise become the rooted "/a".
    if (dir.empty()) return cleanPathIn(name, style);
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    return cleanPathIn(std::string(dir) + separator + std::string(name), style);
}

std::string joinPath(std::string_view dir, std::string_view name) { return joinPathIn(dir, name, kSystemStyle); }

std::string cleanSystemPath(std::string_view path) { return cleanPathIn(path, kSystemStyle); }

std::string sourceFileKeyIn(std::string_view path, std::string_view baseDir, PathStyle style) {
    path = text::trimSpace(path);
    if (style == PathStyle::Windows) return windowsSourceFileKey(path, baseDir);
    std::string cleaned = cleanPath(path);
    std::string key;
    if (path.empty() || cleaned == ".") {
        key = posixBase(path);
    } else if (cleaned.starts_with('/')) {
        auto rel = relativePath(baseDir, cleaned);
        key = rel && *rel != "." && !climbsOut(*rel) ? *rel : posixBase(cleaned);
    } else {
        key = climbsOut(cleaned) ? posixBase(cleaned) : cleaned;
    }
    // A backslash is a plain character in a POSIX file name but still becomes "/" in the key, so
    // a\b.py and a/b.py share one key and readSourceFiles refuses them together.
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

Result<SourceFileMap> readSourceFiles(const std::vector<std::string>& paths, const std::string& baseDir) {
    SourceFileMap files;
    for (const std::string& given : paths) {
        const std::string path(text::trimSpace(given));
        if (path.empty()) return fail("file path cannot be empty");
        auto contents = readFileIn(baseDir, path);
        if (!contents) return wrap("failed to read file " + text::quote(path), contents.error());
        std::string key = sourceFileKey(path, baseDir);
        // Different paths can meet in one key: src/a.py and ./src/a.py name one file, while
        // /x/a.py and /y/a.py, both outside baseDir, shrink to a.py. Without this test emplace
        // would silently drop the second. A failure gives up the whole map, so the caller gets no
        // partial list.
        if (files.contains(key))
            return fail("duplicate source file key " + text::quote(key) +
                        "; rename one file or pass distinct paths");
        files.emplace(std::move(key), std::move(*contents));
    }
    return files;
}

}  // namespace vk::files
