// The project state loader. Input: the bytes of .velkarion/state.json; a
// first byte from 1 to 8 instead chooses a hostile data folder (a pipe, a
// folder or links in place of the files or of the folder, files killed
// saves left) and the rest are the bytes of the file that is there.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "commands/copilot/project_state.h"
#include "fuzz_support.h"

using namespace vk;
namespace fs = std::filesystem;

namespace {

using namespace vk::commands::copilot;

// LLVMFuzzerTestOneInput casts an input byte straight to this type and takes
// kFolderLinkedToNothing as the upper bound. The values must stay without gaps and that one must
// stay last, or a byte could name no layout.
enum Layout : uint8_t {
    kPlain = 0,
    kStatePipe = 1,
    kStateLinkedOut = 2,
    kMemoryLinkedOut = 3,
    kFolderLinkedOut = 4,
    kStateIsAFolder = 5,
    kStateLinkedToNothing = 6,
    kKilledSavesLeftFiles = 7,
    kFolderLinkedToNothing = 8,
};

// A file that cannot be opened gives an empty text, not an error.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything below a folder, path to contents ("<dir>" for folders), links
// not followed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // An error ends the walk with what was gathered so far, and a folder that does not exist gives
    // an empty map.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto rel = fs::relative(it->path(), dir).string();
        // The link test comes first because is_directory follows links and would report a link to
        // a folder as a folder.
        if (it->is_symlink()) out[rel] = "<link " + fs::read_symlink(it->path()).string() + ">";
        else if (it->is_directory()) out[rel] = "<dir>";
        else out[rel] = readWhole(it->path());
    }
    return out;
}

// Success gives an empty text, so comparing with an expected message also fails when the call
// wrongly succeeded.
std::string messageOf(const Status& s) { return s ? std::string() : s.error().message; }

// What the loader accepts saves and loads back unchanged; the state file's
// text is a fixed point.
void roundTrip(const fs::path& project, std::string_view bytes) {
    // Loads through the file and decodes the same bytes directly, so that the two results can be
    // held against each other.
    auto loaded = LoadProjectState(project.string());
    const auto decoded = decodeProjectState(bytes);
    fuzz::require(loaded.has_value() == decoded.has_value(), "the loader reads the file as the decoder reads its text");
    if (!loaded) {
        fuzz::require(loaded.error().message == "failed to parse project state: " + decoded.error().message,
                      "a bad state file is named as such", loaded.error().message);
        return;
    }
    const std::string text = encodeProjectState(*loaded);
    // With the whole project gone, the save has to make the folder and the file itself, and the
    // modes checked below are the ones it gives them.
    fs::remove_all(project);
    auto saved = SaveProjectState(project.string(), *loaded);
    fuzz::require(saved.has_value(), "a loaded state saves", messageOf(saved));
    fuzz::require(fuzz::modeOf((project / ".velkarion").string()) == 0700 &&
                      fuzz::modeOf((project / ".velkarion" / "state.json").string()) == 0600,
                  "the state is private to its owner");
    auto again = LoadProjectState(project.string());
    fuzz::require(again.has_value(), "a saved state loads", again ? "" : again.error().message);
    // A state with a zero UpdatedAt need not come back with the same text, so only one that
    // carries a time is compared.
    if (!loaded->UpdatedAt.isZero()) {
        fuzz::require(encodeProjectState(*again) == text, "a state loads back as saved",
                      text + "\n" + encodeProjectState(*again));
    }
    // This check goes from text to text without a save, so it holds for a zero UpdatedAt as well.
    const auto reread = decodeProjectState(text);
    fuzz::require(reread.has_value() && encodeProjectState(*reread) == text, "the state file's text is a fixed point",
                  text);
}

// Builds one layout, records what lies outside the project, then loads, saves and resets, and
// compares the outside again at the end.
void projectState(Layout layout, std::string_view bytes) {
    const fs::path project = fs::path(fuzz::scratchDir()) / "project";
    const fs::path outside = fs::path(fuzz::scratchDir()) / "outside";
    const fs::path data = project / ".velkarion";
    const std::string state = (data / "state.json").string(), memory = (data / "memory.md").string();
    // Leftovers must go first: mkfifo and the link calls fail when their path already exists.
    fs::remove_all(project);
    fs::remove_all(outside);
    fs::create_directories(project);
    // These are the targets of the links. They hold the input's own bytes, so a loader that
    // followed a link could read a state there and would return no refusal.
    fuzz::writeWhole((outside / "victim").string(), bytes);
    fuzz::writeWhole((outside / "folder" / "state.json").string(), bytes);
    fuzz::writeWhole((outside / "folder" / "memory.md").string(), "theirs\n");

    switch (layout) {
    case kPlain: fuzz::writeWhole(state, bytes); break;
    case kStatePipe:
        fs::create_directories(data);
        fuzz::require(mkfifo(state.c_str(), 0600) == 0, "a pipe can be made");
        break;
    case kStateLinkedOut:
        fs::create_directories(data);
        fs::create_symlink(outside / "victim", state);
        break;
    case kMemoryLinkedOut:
        // The state file is written before the link is made, since the link needs the data folder
        // to exist.
        fuzz::writeWhole(state, bytes);
        fs::create_symlink(outside / "victim", memory);
        break;
    case kFolderLinkedOut: fs::create_directory_symlink(outside / "folder", data); break;
    case kStateIsAFolder:
        // The inner folder keeps the state folder from being empty; an empty one could be removed
        // by a plain remove, and the reset is expected to fail here.
        fs::create_directories(fs::path(state) / "inner");
        fuzz::writeWhole(memory, bytes);
        break;
    case kStateLinkedToNothing:
        fs::create_directories(data);
        // Nothing exists at the target, so a save that followed the link would create it and the
        // last snapshot would differ.
        fs::create_symlink(outside / "created", state);
        break;
    case kKilledSavesLeftFiles:
        fuzz::writeWhole(state, bytes);
        fuzz::writeWhole((data / ".state.json.tmp-abcdefghij").string(), bytes);
        fuzz::writeWhole((data / ".memory.md.tmp-0123456789").string(), bytes);
        break;
    case kFolderLinkedToNothing: fs::create_directory_symlink(outside / "created", data); break;
    }
    // Taken once the layout stands and before the program's code runs, so that a later difference
    // comes from the calls under test.
    const auto outsideBefore = snapshot(outside);

    // The plain layout ends here, as roundTrip does its own saves; the kPlain label in the switch
    // below is not reached.
    if (layout == kPlain) {
        roundTrip(project, bytes);
        return;
    }
    const std::string refused = "refusing to follow symbolic link ";
    // The load runs before the saves, which could replace the file it is meant to read.
    auto load = LoadProjectState(project.string());
    const std::string loadError = load ? std::string() : load.error().message;
    const Status saveState = SaveProjectState(project.string(), {.SessionID = "s-1"});
    const Status saveMemory = SaveProjectMemory(project.string(), {.Goal = "g"});
    switch (layout) {
    case kPlain:
    case kKilledSavesLeftFiles:
        fuzz::require(saveState.has_value() && saveMemory.has_value(), "a plain data folder saves",
                      messageOf(saveState) + messageOf(saveMemory));
        // Bytes that are no valid state may fail to load here, so the load goes unchecked; the
        // saves must work regardless, and no leftover name may remain after both.
        for (const auto& entry : fs::directory_iterator(data))
            fuzz::require(entry.path().filename().string().find(".tmp-") == std::string::npos,
                          "saves clear what killed saves left", entry.path().string());
        break;
    case kStatePipe:
        // Opening a pipe for reading waits for a writer, and there is none, so a loader that
        // simply opened it would hang.
        fuzz::require(loadError == "failed to read project state: read " + state + ": not a regular file (named pipe)",
                      "a pipe as the state file is refused at once", loadError);
        fuzz::require(messageOf(saveState) == "failed to write project state: refusing to replace " + state +
                              ": not a regular file (named pipe)" &&
                          fs::is_fifo(state),
                      "a pipe as the state file is never replaced", messageOf(saveState));
        break;
    // Both links must give the same message, whether or not their target exists.
    case kStateLinkedOut:
    case kStateLinkedToNothing:
        fuzz::require(loadError == "failed to read project state: " + refused + state, "a linked state file is refused",
                      loadError);
        fuzz::require(messageOf(saveState) == "failed to write project state: " + refused + state,
                      "a linked state file is never written", messageOf(saveState));
        break;
    // The state file is a plain one in this layout, yet the link beside it must stop the load.
    case kMemoryLinkedOut:
        fuzz::require(loadError == "failed to read project state: " + refused + memory,
                      "a linked memory file stops the load", loadError);
        fuzz::require(messageOf(saveMemory) == "failed to write project memory: " + refused + memory,
                      "a linked memory file is never written", messageOf(saveMemory));
        break;
    case kFolderLinkedOut:
    case kFolderLinkedToNothing:
        fuzz::require(loadError == "failed to read project state: " + refused + data.string(),
                      "a linked data folder is refused", loadError);
        fuzz::require(messageOf(saveState) == "failed to create project state dir: " + refused + data.string() &&
                          messageOf(saveMemory) == "failed to create project memory dir: " + refused + data.string(),
                      "a linked data folder is never written", messageOf(saveState) + messageOf(saveMemory));
        break;
    case kStateIsAFolder:
        fuzz::require(loadError == "failed to read project state: read " + state + ": is a directory",
                      "a folder as the state file is named", loadError);
        fuzz::require(messageOf(saveState) == "failed to write project state: open " + state + ": is a directory",
                      "a folder as the state file is not replaced", messageOf(saveState));
        break;
    }

    // Runs after the saves, so it also meets files that they have just written.
    const Status reset = ResetProjectState(project.string());
    switch (layout) {
    case kFolderLinkedOut:
    case kFolderLinkedToNothing:
        fuzz::require(messageOf(reset) == "failed to reset project state: " + refused + data.string(),
                      "reset refuses a linked data folder", messageOf(reset));
        break;
    case kStateIsAFolder:
        fuzz::require(messageOf(reset) == "failed to reset project state: remove " + state + ": is a directory",
                      "reset says what it could not remove", messageOf(reset));
        // The state folder stays in place, but that failure must not keep the memory file from
        // being removed.
        fuzz::require(!fs::exists(memory), "reset removes what it can");
        break;
    default:
        fuzz::require(reset.has_value(), "reset removes the files, links themselves", messageOf(reset));
        // symlink_status looks at the link itself. A plain exists follows it and would report a
        // link to nothing as gone while it is still there.
        fuzz::require(!fs::exists(fs::symlink_status(state)) && !fs::exists(fs::symlink_status(memory)),
                      "reset leaves neither file");
    }
    fuzz::require(snapshot(outside) == outsideBefore, "nothing outside the project is written, created or removed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::bytesOf(data, size);
    Layout layout = kPlain;
    // A first byte outside the range stays part of the document: "{" leaves the layout plain and
    // is still read as JSON, while 3 picks kMemoryLinkedOut and is cut off.
    if (!bytes.empty() && bytes[0] >= 1 && bytes[0] <= kFolderLinkedToNothing) {
        layout = static_cast<Layout>(bytes[0]);
        bytes.remove_prefix(1);
    }
    projectState(layout, bytes);
    return 0;
}
