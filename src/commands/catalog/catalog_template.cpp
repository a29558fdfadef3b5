// catalog init's working copy: the template's source files and the manifest
// file, written into a target directory without ever leaving it, all or
// nothing: a run that fails leaves the target as it was.
#include "commands/catalog/catalog.h"
#include "files/atomic_file.h"
#include "files/folder_walk.h"
#include "files/source_files.h"
#include "files/undoable_writes.h"
#include "files/windows_names.h"
#include "text/text.h"

namespace vk::commands {

namespace {

bool isWithin(const std::string& path, const std::string& dir) {
    return path == dir || (path.starts_with(dir) && (dir == "/" || path[dir.size()] == '/'));
}

// Whether Windows reads the key as leaving the folder it is joined to: a
// backslash separates there and a leading drive names another folder. Any
// other colon is a character Windows refuses in a name (checkedKey).
bool escapesOnWindows(const std::string& key) {
    return files::hasWindowsPathSyntax(key) &&
           (key.find('\\') != std::string::npos || (key.size() >= 2 && key[1] == ':'));
}

// The cleaned key when it names a file strictly inside the target directory,
// under a name the system can hold.
Result<std::string> checkedKey(const std::string& key) {
    // The system would read the name only up to the NUL: another file's.
    if (key.find('\0') != std::string::npos)
        return fail("catalog source file key " + text::quote(key) + " contains a NUL byte");
    const std::string cleaned = files::cleanPath(key);
    if (key.starts_with('/') || cleaned == "." || cleaned == ".." || cleaned.starts_with("../") ||
        escapesOnWindows(key))
        return fail("catalog source file key " + text::quote(key) + " escapes the target directory");
    if (files::followsWindowsNames()) {
        if (auto problem = files::windowsNameProblem(cleaned))
            return fail("catalog source file key " + text::quote(key) + " is not a valid file name on Windows: " +
                        *problem);
    }
    return cleaned;
}

// Refuses two keys that would be written to one file (a.py and ./a.py; on
// Windows, which compares names without regard to case, README.md and
// readme.md too), or a file where another key needs a folder (lib and
// lib/x.py): the second write would replace the first, or fail half-way.
Status checkClashes(const std::map<std::string, std::string>& sources) {
    const bool windows = files::followsWindowsNames();
    std::vector<std::string> keys, cleaned;
    for (const auto& entry : sources) {
        keys.push_back(entry.first);
        cleaned.push_back(files::cleanPath(entry.first));
    }
    const auto clash = files::nameClash(cleaned, windows ? files::PathStyle::Windows : files::PathStyle::Posix);
    if (!clash) return ok();
    const std::string first = text::quote(keys[clash->first]), second = text::quote(keys[clash->second]);
    const std::string where = windows ? " on Windows" : "";
    if (clash->asFolder)
        return fail("catalog source file key " + first + " names the same file" + where + " as the folder of " + second);
    return fail("catalog source file keys " + first + " and " + second + " name the same file" + where);
}

// Refuses a key whose file the system could not hold below the target: a
// name or the whole path too long.
Status checkLength(const std::string& target, const std::string& key, const std::string& cleaned) {
    const auto style = files::followsWindowsNames() ? files::PathStyle::Windows : files::PathStyle::Posix;
    if (auto problem = files::pathLengthProblem(target, cleaned, style))
        return fail("catalog source file key " + text::quote(key) + " " + *problem);
    return ok();
}

// Refuses a key whose existing parent directories pass through a symbolic
// link that leads outside the target directory.
Status checkParentLinks(const std::string& target, const std::string& realTarget, const std::string& key,
                        const std::string& cleaned) {
    std::string current = target == "/" ? "" : target;
    size_t start = 0;
    for (size_t slash = cleaned.find('/'); slash != std::string::npos; slash = cleaned.find('/', start)) {
        current += '/';
        current.append(cleaned, start, slash - start);
        start = slash + 1;
        if (!files::pathExists(current)) return ok();  // created fresh from here on
        if (!files::isSymbolicLink(current)) continue;
        const std::string resolved = files::realPath(current);
        if (resolved.empty() || !isWithin(resolved, realTarget))
            return fail("catalog source file key " + text::quote(key) +
                        " leads outside the target directory through a symbolic link");
    }
    return ok();
}

Result<std::string> absoluteTarget(const std::string& dir, const WorkingDirectory& cwd, const GetEnv& getenv) {
    const auto unknownCwd = [&] { return fail("getwd .: " + text::toLowerASCII(cwd.failure)); };
    if (files::followsWindowsNames()) {
        // Windows would drop a final dot or blank and write elsewhere than
        // the summary says; a drive without a folder (C:foo) is that drive's
        // current folder, and \proj the root of the working directory's drive.
        if (auto problem = files::windowsNameProblem(dir))
            return fail(text::quote(dir) + " is not a valid folder name on Windows: " + *problem);
        auto path = files::windowsAbsolutePath(dir, cwd.path, getenv);
        if (!path) return unknownCwd();
        return *path;
    }
    if (files::isAbsolutePath(dir)) return files::cleanSystemPath(dir);
    if (cwd.path.empty()) return unknownCwd();
    return files::joinPath(cwd.path, dir);
}

}  // namespace

Result<catalogInitSummary> writeCatalogTemplate(const std::string& targetDir, const catalogManifest& manifest,
                                                bool force, const WorkingDirectory& cwd, const GetEnv& getenv) {
    const auto& sources = manifest.DeploymentTemplate.SourceFiles;
    if (sources.empty()) return fail("catalog entry " + text::quote(manifest.ID) + " does not include source files");
    // Every key is checked before anything is written.
    for (const auto& entry : sources) VK_TRY(checkedKey(entry.first));
    VK_TRY(checkClashes(sources));
    auto target = absoluteTarget(targetDir, cwd, getenv);
    if (!target) return wrap("resolve target directory", target.error());
    for (const auto& entry : sources) VK_TRY(checkLength(*target, entry.first, files::cleanPath(entry.first)));

    // A failure from here on takes back every write before it: the target
    // is left as it was found.
    files::UndoableWrites writes;
    if (auto st = writes.makeDirs(*target, 0755); !st) return wrap("create target directory", st.error());
    const std::string realTarget = files::realPath(*target);

    catalogInitSummary summary{*target, files::joinPath(*target, kCatalogManifestFile), {}};
    for (const auto& [key, contents] : sources) {  // ascending byte order
        VK_TRY_ASSIGN(cleaned, checkedKey(key));
        VK_TRY(checkParentLinks(*target, realTarget, key, cleaned));
        const std::string path = files::joinPath(*target, cleaned);
        if (!force && files::pathExists(path))
            return fail("target file already exists: " + path + " (use --force to overwrite)");
        if (const size_t slash = cleaned.rfind('/'); slash != std::string::npos) {
            if (auto st = writes.makeDirs(files::joinPath(*target, cleaned.substr(0, slash)), 0755); !st)
                return wrap("create directory for " + key, st.error());
        }
        if (auto st = writes.writeFile(path, contents, 0644); !st) return wrap("write " + key, st.error());
        summary.SourceFiles.push_back(key);
    }

    if (!force && files::pathExists(summary.Manifest))
        return fail("target file already exists: " + summary.Manifest + " (use --force to overwrite)");
    if (auto st = writes.writeFile(summary.Manifest, encodeCatalogManifest(manifest, 2), 0644); !st)
        return wrap("write manifest file", st.error());
    writes.keep();
    return summary;
}

}  // namespace vk::commands
