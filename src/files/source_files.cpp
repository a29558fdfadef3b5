#include "files/source_files.h"

#include <algorithm>

#include "files/atomic_file.h"
#include "text/text.h"

namespace vk::files {

namespace {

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

bool climbsOut(std::string_view rel) { return rel == ".." || rel.starts_with("../"); }

}  // namespace

std::string cleanPath(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> kept;
    for (std::string_view part : splitElements(path)) {
        if (part == ".") continue;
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

std::string baseName(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Result<std::string> relativePath(std::string_view base, std::string_view target) {
    std::string b = cleanPath(base), t = cleanPath(target);
    if (b == t) return std::string(".");
    if (b == ".") b.clear();
    if (t == ".") t.clear();
    if (b.starts_with('/') != t.starts_with('/'))
        return fail("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
    auto bp = splitElements(b), tp = splitElements(t);
    size_t common = 0;
    while (common < bp.size() && common < tp.size() && bp[common] == tp[common]) ++common;
    if (std::any_of(bp.begin() + static_cast<long>(common), bp.end(), [](auto p) { return p == ".."; }))
        return fail("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
    std::vector<std::string_view> out(bp.size() - common, "..");
    out.insert(out.end(), tp.begin() + static_cast<long>(common), tp.end());
    return joinElements(out, false);
}

std::string sourceFileKey(std::string_view path, std::string_view baseDir) {
    path = text::trimSpace(path);
    std::string cleaned = cleanPath(path);
    std::string key;
    if (path.empty() || cleaned == ".") {
        key = baseName(path);
    } else if (cleaned.starts_with('/')) {
        auto rel = relativePath(baseDir, cleaned);
        key = rel && *rel != "." && !climbsOut(*rel) ? *rel : baseName(cleaned);
    } else {
        key = climbsOut(cleaned) ? baseName(cleaned) : cleaned;
    }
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
        if (files.contains(key))
            return fail("duplicate source file key " + text::quote(key) +
                        "; rename one file or pass distinct paths");
        files.emplace(std::move(key), std::move(*contents));
    }
    return files;
}

}  // namespace vk::files
