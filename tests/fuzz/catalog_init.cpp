// catalog init's working copy never leaves its target folder. Input: source
// file entries separated by byte 0x02, each a key, byte 0x01 and the
// contents. The target folder holds symbolic links to a neighbour folder
// ("out"), to its parent ("up") and to itself ("self"); the neighbour must
// stay empty and nothing may appear beside the target; a run that fails
// leaves the scratch folder as it found it. The same keys go
// through Windows' name rules, which the Windows program applies first:
// the names they accept are ones Windows keeps as written, and the keys
// they let pass together are distinct files there.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>

#include "commands/catalog/catalog.h"
#include "files/source_files.h"
#include "files/windows_names.h"
#include "fuzz_support.h"
#include "text/text.h"

using namespace vk;
using namespace vk::commands;
namespace fs = std::filesystem;

namespace {

std::string realPath(const fs::path& p) {
    char buffer[PATH_MAX];
    return realpath(p.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool within(const std::string& path, const std::string& dir) {
    return path == dir || (path.starts_with(dir) && path[dir.size()] == '/');
}

// Whether Windows keeps every element of the relative path under the name
// as written: no character it refuses, no final dot or blank it drops.
bool keptAsWritten(std::string_view path) {
    for (const std::string& element : fuzz::splitAt(path, "/")) {
        if (element.empty() || element == "." || element == "..") continue;
        if (element.back() == '.' || element.back() == ' ') return false;
        for (const char c : element)
            if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*\\").find(c) != std::string_view::npos)
                return false;
    }
    return true;
}

// Whether Windows takes a for b, or for a folder on b's path.
bool oneFileOnWindows(const std::string& a, const std::string& b) {
    if (vk::text::equalFold(a, b)) return true;
    for (size_t slash = b.find('/'); slash != std::string::npos; slash = b.find('/', slash + 1))
        if (vk::text::equalFold(a, b.substr(0, slash))) return true;
    return false;
}

void checkWindowsRules(const catalogManifest& manifest) {
    std::vector<std::string> keys;
    for (const auto& entry : manifest.DeploymentTemplate.SourceFiles) {
        const std::string key = files::cleanPath(entry.first);
        if (key == "." || key == ".." || key.starts_with("../") || key.starts_with('/') ||
            key.find('\\') != std::string::npos || (key.size() >= 2 && key[1] == ':'))
            continue;  // refused before the name rules: they leave the folder on Windows
        if (files::windowsNameProblem(key)) continue;
        fuzz::require(keptAsWritten(key), "names Windows accepts are kept as written", key);
        keys.push_back(key);
    }
    const auto clash = files::windowsNameClash(keys);
    if (clash) {
        const std::string &a = keys[clash->first], &b = keys[clash->second];
        fuzz::require(clash->asFolder ? oneFileOnWindows(a, b) && !text::equalFold(a, b) : text::equalFold(a, b),
                      "a clash names two keys Windows takes for one file", a + " | " + b);
        return;
    }
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = 0; j < keys.size(); ++j)
            fuzz::require(i == j || !oneFileOnWindows(keys[i], keys[j]),
                          "keys that pass together are distinct files on Windows", keys[i] + " | " + keys[j]);
}

// The entries below folder, links not followed, with what each is.
std::map<std::string, std::string> entriesBelow(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string& shown = entries[it->path().string()];
        if (it->is_symlink()) shown = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) shown = "folder";
        else shown = "file";
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = fs::path(fuzz::scratchDir()) / "catalog";
    const fs::path target = root / "target";
    const fs::path outside = root / "outside";
    fs::remove_all(root);
    fs::create_directories(target);
    fs::create_directories(outside);
    fs::create_directory_symlink("../outside", target / "out");
    fs::create_directory_symlink("..", target / "up");
    fs::create_directory_symlink(".", target / "self");

    catalogManifest manifest;
    manifest.ID = "fuzz";
    for (const auto& entry : fuzz::splitAt(fuzz::bytesOf(data, size), "\x02")) {
        const size_t cut = entry.find('\x01');
        manifest.DeploymentTemplate.SourceFiles[entry.substr(0, cut)] =
            cut == std::string::npos ? "" : entry.substr(cut + 1);
    }
    checkWindowsRules(manifest);
    const bool force = size > 0 && (data[0] & 1);
    const auto before = entriesBelow(root);
    const auto written = writeCatalogTemplate(target.string(), manifest, force, {});
    if (!written) {
        fuzz::require(entriesBelow(root) == before, "a failed run leaves the scratch folder as it was",
                      written.error().message);
    }

    for (const auto& e : fs::directory_iterator(root)) {
        fuzz::require(e.path() == target || e.path() == outside, "nothing is written beside the target folder",
                      e.path().string());
    }
    if (!fs::is_empty(outside)) {
        fuzz::propertyFailed("nothing is written through a link that leaves the target folder",
                             fs::directory_iterator(outside)->path().string());
    }
    const std::string realTarget = realPath(target);
    for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
        fuzz::require(!it->is_symlink() || it->path().parent_path() == target,
                      "no new symbolic link appears in the target folder", it->path().string());
    }
    if (written) {
        for (const auto& key : written->SourceFiles) {
            std::string path = (target / key).lexically_normal().string();
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            const std::string real = realPath(path);
            fuzz::require(!real.empty() && within(real, realTarget) && fs::is_regular_file(real),
                          "every written key is a file inside the target folder", key + " -> " + real);
        }
        fuzz::require(fs::is_regular_file(target / "velkarion.catalog.json"), "the manifest file is written");
    }
    return 0;
}
