#include "files/windows_names.h"

#include <algorithm>
#include <array>
#include <map>

#include "files/source_files.h"
#include "os/path_style.h"
#include "text/text.h"
#include "text/utf8.h"

namespace vk::files {

namespace {

bool isPathSlash(char c) { return c == '/' || c == '\\'; }

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool hasDrive(std::string_view p) { return p.size() >= 2 && p[1] == ':' && isDriveLetter(p[0]); }

// The volume a path starts with: "C:", or "\\server\share" (either slash);
// "" when none.
std::string_view volumeOf(std::string_view p) {
    if (hasDrive(p)) return p.substr(0, 2);
    if (p.size() >= 5 && isPathSlash(p[0]) && isPathSlash(p[1]) && !isPathSlash(p[2])) {
        size_t i = 3;
        while (i < p.size() && !isPathSlash(p[i])) ++i;  // the server
        if (i + 1 < p.size() && !isPathSlash(p[i + 1])) {
            ++i;
            while (i < p.size() && !isPathSlash(p[i])) ++i;  // the share
            return p.substr(0, i);
        }
    }
    return {};
}

bool equalASCIIFold(std::string_view a, std::string_view b) { return text::toLowerASCII(a) == text::toLowerASCII(b); }

// The device a name stands for, whatever follows its first dot (and blanks
// before that dot): "CON" for "con.txt"; "" when it names none.
std::string reservedDevice(std::string_view element) {
    std::string_view base = element.substr(0, element.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDevices)
        if (equalASCIIFold(base, device)) return std::string(device);
    // COM and LPT with one digit from 1 to 9, or a superscript 1, 2 or 3.
    if (base.size() < 4 || !(equalASCIIFold(base.substr(0, 3), "COM") || equalASCIIFold(base.substr(0, 3), "LPT")))
        return "";
    const std::string_view digit = base.substr(3);
    const bool plain = digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9';
    const bool superscript = digit == "\u00b9" || digit == "\u00b2" || digit == "\u00b3";
    if (!plain && !superscript) return "";
    std::string device = text::toUpper(base.substr(0, 3));
    device += digit;
    return device;
}

std::optional<std::string> elementProblem(std::string_view element) {
    const std::string shown = text::quote(element);
    if (const std::string device = reservedDevice(element); !device.empty())
        return shown + " names the reserved device " + device;
    for (const char c : element) {
        if (static_cast<unsigned char>(c) < 0x20)
            return shown + " contains the control character " + text::quote(std::string_view(&c, 1));
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return shown + " contains " + text::quote(std::string_view(&c, 1));
    }
    if (element.back() == '.') return shown + " ends in a dot";
    if (element.back() == ' ') return shown + " ends in a blank";
    return std::nullopt;
}

// The form two names share when Windows takes them for one: every rune by
// its case-folding class (a byte that is not UTF-8 becomes U+FFFD, as in
// the conversion to the wide names Windows keeps).
std::string windowsFold(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        const auto rune = text::utf8::decode(path, i);
        text::utf8::append(out, rune.value == text::utf8::kInvalid ? U'\uFFFD' : text::foldRune(rune.value));
        i += rune.size;
    }
    return out;
}

std::string cleanedWindowsPath(std::string_view path) { return joinPathIn("", path, PathStyle::Windows); }

}  // namespace

bool followsWindowsNames() { return os::kWindowsPaths; }

std::optional<std::string> windowsNameProblem(std::string_view path) {
    path.remove_prefix(volumeOf(path).size());
    for (size_t i = 0; i <= path.size();) {
        size_t j = i;
        while (j < path.size() && !isPathSlash(path[j])) ++j;
        const std::string_view element = path.substr(i, j - i);
        i = j + 1;
        if (element.empty() || element == "." || element == "..") continue;
        if (auto problem = elementProblem(element)) return problem;
    }
    return std::nullopt;
}

std::optional<NameClash> nameClash(const std::vector<std::string>& paths, PathStyle style) {
    // The paths as a tree of their elements, one entry per folder or file
    // (0 is the root), so that a deep path costs its length, not its
    // length times its depth.
    struct Entry {
        std::optional<size_t> file;    // the path that ends here
        std::optional<size_t> folder;  // the first path that passes through
    };
    std::vector<Entry> entries(1);
    std::map<std::pair<size_t, std::string>, size_t> below;  // (entry, compared name) -> entry
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string folded = style == PathStyle::Windows ? windowsFold(paths[i]) : paths[i];
        size_t at = 0;
        for (size_t start = 0;;) {
            const size_t slash = folded.find('/', start);
            const bool last = slash == std::string::npos;
            auto [it, added] = below.try_emplace({at, folded.substr(start, last ? std::string::npos : slash - start)},
                                                 entries.size());
            if (added) entries.emplace_back();
            at = it->second;
            Entry& entry = entries[at];
            if (last) {
                if (entry.file) return NameClash{*entry.file, i, false};
                if (entry.folder) return NameClash{i, *entry.folder, true};
                entry.file = i;
                break;
            }
            if (entry.file) return NameClash{*entry.file, i, true};
            if (!entry.folder) entry.folder = i;
            start = slash + 1;
        }
    }
    return std::nullopt;
}

std::optional<NameClash> windowsNameClash(const std::vector<std::string>& paths) {
    return nameClash(paths, PathStyle::Windows);
}

std::optional<std::string> pathLengthProblem(std::string_view base, std::string_view relative, PathStyle style) {
    const bool windows = style == PathStyle::Windows;
    // Windows counts UTF-16 units, of the wide name a byte that is not
    // UTF-8 becomes one U+FFFD in.
    const auto length = [windows](std::string_view text) {
        if (!windows) return text.size();
        size_t units = 0;
        for (size_t i = 0; i < text.size();) {
            const auto rune = text::utf8::decode(text, i);
            units += rune.value != text::utf8::kInvalid && rune.value > 0xFFFF ? 2 : 1;
            i += rune.size;
        }
        return units;
    };
    const std::string unit = windows ? " characters" : " bytes";
    const std::string allows = windows ? " Windows allows" : " this system allows";
    constexpr size_t kMaxName = 255;
    for (size_t i = 0; i <= relative.size();) {
        const size_t slash = std::min(relative.find('/', i), relative.size());
        if (const size_t n = length(relative.substr(i, slash - i)); n > kMaxName)
            return "has a name of " + std::to_string(n) + unit + ", longer than the " + std::to_string(kMaxName) + allows;
        i = slash + 1;
    }
    const size_t maxPath = windows ? 32767 : 4095;
    if (const size_t n = length(base) + 1 + length(relative); n > maxPath)
        return "makes a path of " + std::to_string(n) + unit + ", longer than the " + std::to_string(maxPath) + allows;
    return std::nullopt;
}

std::optional<std::string> windowsAbsolutePath(std::string_view path, std::string_view workingDir,
                                               const std::function<std::string(const std::string&)>& env) {
    if (hasDrive(path)) {
        if (path.size() > 2 && isPathSlash(path[2])) return cleanedWindowsPath(path);
        // C:foo: below drive C's current folder.
        const std::string drive = text::toUpper(path.substr(0, 1));
        std::string base;
        if (hasDrive(workingDir) && equalASCIIFold(workingDir.substr(0, 1), drive)) {
            base = workingDir;
        } else {
            base = env ? env("=" + drive + ":") : "";
            if (!hasDrive(base) || !equalASCIIFold(base.substr(0, 1), drive) || base.size() < 3 || !isPathSlash(base[2]))
                base = drive + ":\\";
        }
        return cleanedWindowsPath(base + "\\" + std::string(path.substr(2)));
    }
    if (path.size() >= 2 && isPathSlash(path[0]) && isPathSlash(path[1])) return cleanedWindowsPath(path);  // \\server\share
    if (workingDir.empty()) return std::nullopt;
    if (!path.empty() && isPathSlash(path[0])) return cleanedWindowsPath(std::string(volumeOf(workingDir)) + std::string(path));
    return cleanedWindowsPath(std::string(workingDir) + "\\" + std::string(path));
}

}  // namespace vk::files
