// catalog init's working copy: the template's source files and the manifest
// file, written into a target directory without ever leaving it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "commands/catalog/catalog.h"
#include "files/source_files.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// "<op> <path>: <system message in lower case>".
Error systemError(std::string_view op, const std::string& path, int code) {
    std::string text = std::strerror(code);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Error{std::string(op) + " " + path + ": " + text};
}

Status mkdirAll(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok();
        return std::unexpected(systemError("mkdir", path, ENOTDIR));
    }
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        VK_TRY(mkdirAll(path.substr(0, slash)));
    }
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(systemError("mkdir", path, errno));
    return ok();
}

// Creates or truncates the file, refusing to follow a symbolic link at path.
Status writeNoFollow(const std::string& path, std::string_view contents) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(systemError("open", path, errno));
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            close(fd);
            return std::unexpected(systemError("write", path, code));
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) return std::unexpected(systemError("close", path, errno));
    return ok();
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool isWithin(const std::string& path, const std::string& dir) {
    return path == dir || (path.starts_with(dir) && (dir == "/" || path[dir.size()] == '/'));
}

// The cleaned key when it names a file strictly inside the target directory.
Result<std::string> checkedKey(const std::string& key) {
    const std::string cleaned = files::cleanPath(key);
    if (key.starts_with('/') || cleaned == "." || cleaned == ".." || cleaned.starts_with("../"))
        return fail("catalog source file key " + text::quote(key) + " escapes the target directory");
    return cleaned;
}

// Refuses a key whose existing parent directories pass through a symbolic
// link that leads outside the target directory.
Status checkParentLinks(const std::string& target, const std::string& realTarget, const std::string& key,
                        const std::string& cleaned) {
    std::string current = target == "/" ? "" : target;
    size_t start = 0;
    for (size_t slash = cleaned.find('/'); slash != std::string::npos; slash = cleaned.find('/', start)) {
        current += "/" + cleaned.substr(start, slash - start);
        start = slash + 1;
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0) return ok();  // created fresh from here on
        if (!S_ISLNK(st.st_mode)) continue;
        const std::string resolved = realPath(current);
        if (resolved.empty() || !isWithin(resolved, realTarget))
            return fail("catalog source file key " + text::quote(key) +
                        " leads outside the target directory through a symbolic link");
    }
    return ok();
}

std::string joinPath(const std::string& dir, std::string_view name) {
    return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

Result<std::string> absoluteTarget(const std::string& dir) {
    if (dir.starts_with('/')) return files::cleanPath(dir);
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return std::unexpected(systemError("getwd", ".", errno));
    return files::cleanPath(std::string(buffer) + "/" + dir);
}

}  // namespace

Result<catalogInitSummary> writeCatalogTemplate(const std::string& targetDir, const catalogManifest& manifest,
                                                bool force) {
    const auto& sources = manifest.DeploymentTemplate.SourceFiles;
    if (sources.empty()) return fail("catalog entry " + text::quote(manifest.ID) + " does not include source files");
    auto target = absoluteTarget(targetDir);
    if (!target) return wrap("resolve target directory", target.error());
    if (auto st = mkdirAll(*target); !st) return wrap("create target directory", st.error());
    const std::string realTarget = realPath(*target);

    catalogInitSummary summary{*target, joinPath(*target, kCatalogManifestFile), {}};
    for (const auto& [key, contents] : sources) {  // ascending byte order
        VK_TRY_ASSIGN(cleaned, checkedKey(key));
        VK_TRY(checkParentLinks(*target, realTarget, key, cleaned));
        const std::string path = joinPath(*target, cleaned);
        if (!force && exists(path))
            return fail("target file already exists: " + path + " (use --force to overwrite)");
        if (const size_t slash = path.rfind('/'); slash > target->size()) {
            if (auto st = mkdirAll(path.substr(0, slash)); !st) return wrap("create directory for " + key, st.error());
        }
        if (auto st = writeNoFollow(path, contents); !st) return wrap("write " + key, st.error());
        summary.SourceFiles.push_back(key);
    }

    if (!force && exists(summary.Manifest))
        return fail("target file already exists: " + summary.Manifest + " (use --force to overwrite)");
    if (auto st = writeNoFollow(summary.Manifest, encodeCatalogManifest(manifest, 2)); !st)
        return wrap("write manifest file", st.error());
    return summary;
}

}  // namespace vk::commands
