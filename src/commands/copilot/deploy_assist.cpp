/*
 * Turns a chat prompt that asks to deploy the current folder into one that names a deploy draft
 * already prepared on the server. maybePrepareDeployDraftFromCurrentFolder drives the steps: it
 * tests the prompt's wording, gets consent, walks the folder for source files, posts them as an
 * artifact, and posts a draft that refers to the artifact's id. Consent comes before any file is
 * read or sent. A prompt that does not qualify, or a refusal, gives the trimmed prompt back, while
 * a failure in any step ends the preparation with an error.
 */
#include "commands/copilot/deploy_assist.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "files/atomic_file.h"
#include "files/folder_walk.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "text/text.h"
#include "text/utf8.h"

namespace vk::commands::copilot {

namespace {

// Directories that are never entered and files that are never taken,
// compared with the entry's own name as it is.
constexpr std::array<std::string_view, 13> kIgnoredNames = {
    ".git", ".venv", "venv", "node_modules", "dist", "build", "target",
    "out", "bin", "obj", "coverage", "__pycache__", ".velkarion",
};

// Files taken whatever their extension, compared in lower case.
constexpr std::array<std::string_view, 18> kSourceFileNames = {
    "dockerfile", "makefile", "readme.md", "requirements.txt", "pyproject.toml", "poetry.lock",
    "uv.lock", "package.json", "package-lock.json", "pnpm-lock.yaml", "yarn.lock", "go.mod",
    "go.sum", "cargo.toml", "cargo.lock", "pom.xml", "build.gradle", "settings.gradle",
};

// Extensions of the files taken, compared in lower case, dot included.
constexpr std::array<std::string_view, 29> kSourceExtensions = {
    ".py", ".js", ".jsx", ".mjs", ".cjs", ".ts", ".tsx", ".go", ".java", ".kt",
    ".rb", ".php", ".rs", ".cs", ".swift", ".scala", ".sh", ".bash", ".zsh", ".ps1",
    ".yaml", ".yml", ".toml", ".json", ".ini", ".cfg", ".conf", ".sql", ".proto",
};

// Phrases that point at the folder the prompt is typed in.
constexpr std::array<std::string_view, 8> kFolderPhrases = {
    "this folder", "current folder", "this repo", "this repository",
    "this project", "local folder", "from here", "this codebase",
};

// The limits act differently: a file over kMaxFileBytes is left out, but too many files or too
// large a total fails the whole collection.
constexpr size_t kMaxFiles = 80;
constexpr int64_t kMaxFileBytes = 262144;
// Eight files of the largest size, 8 * 262144 = 2097152, just fit.
constexpr int64_t kMaxTotalBytes = 2097152;
constexpr size_t kMaxAnswerLine = 64 * 1024;  // line feed included
// Equals the longest name the prompt patterns capture: one first character and up to 62 more.
constexpr size_t kMaxAgentName = 63;

constexpr std::string_view kConfirmQuestion =
    "This will upload selected local files to Velkarion as an artifact draft. Proceed? [y/N]: ";
constexpr std::string_view kSkippedNotice = "Skipped local folder deploy preparation.";

// Compares exactly; a caller that wants case ignored must pass the name in lower case.
template <size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// The agent names that follow the words "as" and "named".
const RE2& asNamePattern() {
    // Compiled once, on first use. A name has at least two characters, so "as x" does not match,
    // and it must end at a word boundary: "as bot- now" captures "bot".
    static const RE2 pattern(R"((?i)\bas\s+([a-z0-9][a-z0-9-]{1,62})\b)");
    return pattern;
}
const RE2& namedNamePattern() {
    static const RE2 pattern(R"((?i)\bnamed\s+([a-z0-9][a-z0-9-]{1,62})\b)");
    return pattern;
}

// The extension of a file name: from its last dot on, or nothing.
std::string_view extensionOf(std::string_view name) {
    // "a.tar.gz" gives ".gz", and a name without a dot gives an empty view, which is in no list.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The full name or the last extension is enough: "Dockerfile" is taken by name, but
// "Dockerfile.dev" is not, as ".dev" is no listed extension.
bool isSourceFile(std::string_view name) {
    const std::string lower = text::toLower(name);
    return isOneOf(kSourceFileNames, lower) || isOneOf(kSourceExtensions, text::toLower(extensionOf(name)));
}

// Shortens only the local view, then copies what is left; a name made of hyphens alone becomes
// empty.
std::string trimHyphens(std::string_view name) {
    while (!name.empty() && name.front() == '-') name.remove_prefix(1);
    while (!name.empty() && name.back() == '-') name.remove_suffix(1);
    return std::string(name);
}

// ---- the walk ----

// What the walk takes, within the limits.
class SourceCollection {
public:
    // Directories are entered unless ignored; other entries are files.
    Result<bool> visit(const files::WalkEntry& entry) {
        if (entry.kind == files::EntryKind::Directory) return !isOneOf(kIgnoredNames, entry.name);
        VK_TRY(visitFile(entry));
        return false;
    }

    // Moves the map out, so it is to be called once, after the walk.
    files::SourceFileMap take() { return std::move(files_); }

private:
    // Anything that is not a directory: the root itself when it is a file
    // (its key is then "."), or an entry of a directory.
    Status visitFile(const files::WalkEntry& entry) {
        if (isOneOf(kIgnoredNames, entry.name)) return ok();
        // Links are never followed; pipes, sockets and devices are not
        // source files and reading one could block for ever.
        if (entry.kind != files::EntryKind::Regular) return ok();
        // The name is tested before the size is asked for, so files of other kinds cost no further
        // file access and count towards no limit.
        if (!isSourceFile(entry.name)) return ok();
        // The 80th file is taken and an 81st candidate fails, even one that the size test below
        // would have left out.
        if (files_.size() >= kMaxFiles) return fail("too many source files; max " + std::to_string(kMaxFiles));
        VK_TRY_ASSIGN(size, files::entrySize(entry.path));
        if (size > kMaxFileBytes) return ok();
        total_ += size;
        // Tested before reading, so the file that breaks the limit is not loaded into memory.
        if (total_ > kMaxTotalBytes)
            return fail("total selected source size exceeds " + std::to_string(kMaxTotalBytes) + " bytes");
        VK_TRY_ASSIGN(contents, files::readFile(entry.path));
        std::string key = entry.rel.empty() ? std::string(".") : entry.rel;
        // Keys use forward slashes whatever separator the path had. Should two paths end up with
        // the same key, the later one replaces the earlier.
        std::ranges::replace(key, '\\', '/');
        files_.insert_or_assign(std::move(key), std::move(contents));
        return ok();
    }

    files::SourceFileMap files_;
    int64_t total_ = 0;
};

// ---- the two requests ----

std::string artifactBody(const files::SourceFileMap& sourceFiles) {
    // An estimate to avoid regrowing the string: contents get an eighth more for escapes, and each
    // entry 8 bytes for punctuation. A 7-byte key with 800 bytes of contents adds 7 + 800 + 100 +
    // 8 = 915. Going over it only costs a reallocation.
    size_t reserve = 96;
    for (const auto& [key, contents] : sourceFiles) reserve += key.size() + contents.size() + contents.size() / 8 + 8;
    std::string out;
    out.reserve(reserve);
    json::JsonWriter w(out);
    w.beginObject();
    w.key("build_mode");
    w.string("native");
    w.key("source_files");
    w.beginObject();
    for (const auto& [key, contents] : sourceFiles) {
        w.key(key);
        w.string(contents);
    }
    w.endObject();
    w.key("source_type");
    w.string("code");
    w.endObject();
    return out;
}

// Refers to the artifact by its id; the files are not sent a second time.
std::string draftBody(const std::string& artifactID) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    w.key("artifact_id");
    w.string(artifactID);
    w.key("source_type");
    w.string("code");
    w.key("step");
    w.string("deploy");
    w.endObject();
    return out;
}

// The id of a workflowArtifactResponse or deployDraftResponse answer.
Result<std::string> decodeID(std::string_view body, std::string_view goType) {
    // Stays empty unless the reader sets it, so callers must refuse a blank id themselves.
    std::string id;
    VK_TRY(json::decodeRecordBody(body, goType, [&id](const json::FieldReader& r) { return r.text("id", id); }));
    return id;
}

}  // namespace

// Matches substrings, so "redeploy this repo" qualifies. "draft " needs its blank: "deploy draft
// 12 from here" is turned away, while "deploy this repo as a draft" still qualifies, because
// trimming leaves nothing after "draft".
bool shouldUseCurrentFolderDeployAssist(std::string_view prompt) {
    const std::string p = text::toLower(text::trimSpace(prompt));
    if (p.empty() || p.find("deploy") == std::string::npos) return false;
    // A prompt that already names a draft, the rewritten one included.
    if (p.find("draft ") != std::string::npos) return false;
    return std::ranges::any_of(kFolderPhrases, [&p](std::string_view phrase) {
        return p.find(phrase) != std::string::npos;
    });
}

// True means go on, false means the user declined, and an error means that no answer could be had.
// With autoYes neither stream is touched.
Result<bool> shouldProceedWithDeployAssist(bool interactive, bool autoYes, std::istream& in, std::ostream& out) {
    if (autoYes) return true;
    if (!interactive)
        return fail("deploy assist needs confirmation in non-interactive mode; rerun with "
                    "'velkarion copilot chat --yes \"...\"'");
    // The question has no line end, so it is flushed to be visible before the read waits.
    out << kConfirmQuestion << std::flush;

    // A stream that has already ended or given up reads as the end of input.
    if (in.bad()) return files::systemError("read", "/dev/stdin", EIO);
    // Reached only once a broken stream has been reported as an error. A missing buffer counts as
    // a no, since the loop reads through it directly.
    if (!in.good() || in.rdbuf() == nullptr) return false;
    std::string line;
    bool sawAny = false;
    // Read byte by byte and no further than the line feed, so the following lines stay in the
    // stream for whoever reads it next.
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        // Kept as an int until the end test is done; as a char, the byte 0xFF could be mistaken
        // for the end of input.
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            break;
        }
        sawAny = true;
        if (c == '\n') break;
        // 65535 bytes and a line feed are accepted; one more byte before the line feed fails. The
        // failbit makes a later call on this stream read it as ended.
        if (line.size() + 1 >= kMaxAnswerLine) {
            in.setstate(std::ios::failbit);
            return fail("bufio.Scanner: token too long");
        }
        line.push_back(static_cast<char>(c));
    }
    // A last "y" without a line feed still counts as an answer, because a byte was seen.
    if (!sawAny) return false;  // the input ended: no
    if (line.ends_with('\r')) line.pop_back();
    const std::string answer = text::toLower(text::trimSpace(line));
    // Anything else, an empty line included, is a no, as the capital N in the question promises.
    return answer == "y" || answer == "yes";
}

// Gives the complete map or an error, not a partial map. An empty map is a success here, and the
// caller refuses it.
Result<files::SourceFileMap> collectLocalSourceFiles(const std::string& projectDir) {
    SourceCollection collection;
    // The project directory is entered whatever its name.
    VK_TRY(files::walkFolder(projectDir, [&collection](const files::WalkEntry& entry) { return collection.visit(entry); }));
    return collection.take();
}

// Each run of characters outside a-z and 0-9 becomes one hyphen, and hyphens at the ends go: "My
// App_v2!" gives "my-app-v2". The result can be empty, which callers must handle.
std::string sanitizeAgentName(std::string_view input) {
    const std::string lower = text::toLower(text::trimSpace(input));
    std::string name;
    name.reserve(lower.size());
    bool inRun = false;  // inside a run of other characters
    for (size_t i = 0; i < lower.size();) {
        const auto r = text::utf8::decode(lower, i);
        i += r.size;
        if ((r.value >= 'a' && r.value <= 'z') || (r.value >= '0' && r.value <= '9')) {
            name.push_back(static_cast<char>(r.value));
            inRun = false;
        } else if (!inRun) {
            name.push_back('-');
            inRun = true;
        }
    }
    name = trimHyphens(name);
    // The cut can fall right after a hyphen, hence the second trim: 62 letters, a hyphen and more
    // text end as the 62 letters.
    if (name.size() > kMaxAgentName) name = trimHyphens(std::string_view(name).substr(0, kMaxAgentName));
    return name;
}

std::string inferAgentNameFromPromptOrDir(std::string_view prompt, std::string_view projectDir) {
    const std::string_view trimmed = text::trimSpace(prompt);
    const re2::StringPiece input(trimmed.data(), trimmed.size());
    // "as" is tried before "named" wherever they stand, so "deploy this repo named blue as green"
    // gives "green".
    for (const RE2* pattern : {&asNamePattern(), &namedNamePattern()}) {
        std::string captured;
        if (RE2::PartialMatch(input, *pattern, &captured)) {
            std::string name = sanitizeAgentName(captured);
            if (!name.empty()) return name;
        }
    }
    // Without a name in the prompt the folder supplies it: "/work/My Shop" gives "my-shop-agent",
    // and "billing-agent" is kept as it is.
    std::string base = sanitizeAgentName(files::baseName(projectDir));
    if (base.empty()) base = "agent";
    if (base.size() >= 6 && base.ends_with("-agent")) return sanitizeAgentName(base);
    // Sanitized again because the suffix can push the name past 63 characters; a base of 60
    // letters then ends in "-ag".
    return sanitizeAgentName(base + "-agent");
}

Result<DeployAssistResult> maybePrepareDeployDraftFromCurrentFolder(client::Client& client, const std::string& prompt,
                                                                    const std::string& projectDir, bool interactive,
                                                                    bool autoYes, std::istream& in, std::ostream& out) {
    std::string trimmed(text::trimSpace(prompt));
    if (!shouldUseCurrentFolderDeployAssist(trimmed)) return DeployAssistResult{std::move(trimmed), ""};

    // The consent gate: the folder walk and both requests come after it.
    VK_TRY_ASSIGN(proceed, shouldProceedWithDeployAssist(interactive, autoYes, in, out));
    if (!proceed) return DeployAssistResult{std::move(trimmed), std::string(kSkippedNotice)};

    std::string artifactRequest;
    {
        VK_TRY_ASSIGN(sourceFiles, collectLocalSourceFiles(projectDir));
        if (sourceFiles.empty()) return fail("no deployable source files found in current folder");
        artifactRequest = artifactBody(sourceFiles);
    }  // the files are released once they are encoded

    auto artifactAnswer = client.Post("/api/workflow-artifacts", std::move(artifactRequest));
    if (!artifactAnswer) return wrap("failed to create workflow artifact from local folder", artifactAnswer.error());
    auto artifactID = decodeID(*artifactAnswer, "commands.workflowArtifactResponse");
    if (!artifactID) return wrap("failed to decode workflow artifact response", artifactID.error());
    // Trimming serves only this test; the id is used further on exactly as it was received.
    if (text::trimSpace(*artifactID).empty()) return fail("workflow artifact response did not include id");

    auto draftAnswer = client.Post("/api/deploy-drafts", draftBody(*artifactID));
    // The artifact exists by now, so the message carries its id.
    if (!draftAnswer) return wrap("failed to create deploy draft from artifact " + *artifactID, draftAnswer.error());
    auto draftID = decodeID(*draftAnswer, "commands.deployDraftResponse");
    if (!draftID) return wrap("failed to decode deploy draft response", draftID.error());
    if (text::trimSpace(*draftID).empty()) return fail("deploy draft response did not include id");

    // Taken from the user's own prompt, since the rewritten one no longer holds that wording.
    const std::string agent = inferAgentNameFromPromptOrDir(trimmed, projectDir);
    // Draft "d7" from the folder "shop", with no name in the prompt, gives "deploy draft d7 as
    // shop-agent". Its "draft " keeps the prompt from qualifying for a second upload.
    return DeployAssistResult{
        .prompt = "deploy draft " + *draftID + " as " + agent,
        .notice = "Prepared local folder deploy context: artifact=" + *artifactID + " draft=" + *draftID +
                  " agent=" + agent,
    };
}

}  // namespace vk::commands::copilot
