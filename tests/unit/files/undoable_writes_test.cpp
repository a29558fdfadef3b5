#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "files/source_files.h"
#include "files/undoable_writes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every entry below folder with a file's contents and permission bits.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string& shown = entries[fs::relative(it->path(), folder).generic_string()];
        if (it->is_directory()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        shown = std::to_string(static_cast<unsigned>(it->symlink_status().permissions())) + " " +
                std::string(std::istreambuf_iterator<char>(in), {});
    }
    return entries;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Folders made (some below one that was there), new files, a file replaced
// and a new file written twice: undone, the tree is as it was; kept, every
// write stands and nothing set aside is left.
TEST(UndoableWrites, TakesEverythingBackOrKeepsEverything) {
    vk::testing::TempDir tmp{"vk-undo"};
    const fs::path root = tmp.path();
    fs::create_directories(root / "kept");
    std::ofstream(root / "kept" / "old.txt") << "old";
    fs::permissions(root / "kept" / "old.txt", fs::perms::owner_read | fs::perms::owner_write);
    const auto at = [&](const char* rel) { return vk::files::joinPath(root.string(), rel); };
    const auto writeAll = [&](vk::files::UndoableWrites& writes) {
        ASSERT_TRUE(writes.makeDirs(at("kept/new/deeper"), 0755));
        ASSERT_TRUE(writes.writeFile(at("kept/new/deeper/a.txt"), "a", 0644));
        ASSERT_TRUE(writes.writeFile(at("kept/old.txt"), "replaced", 0644));
        ASSERT_TRUE(writes.writeFile(at("b.txt"), "first", 0644));
        ASSERT_TRUE(writes.writeFile(at("b.txt"), "second", 0644));
    };
    const auto before = tree(root);
    {
        vk::files::UndoableWrites writes;
        writeAll(writes);
        EXPECT_EQ(read(root / "kept" / "old.txt"), "replaced");
        writes.undo();
        EXPECT_EQ(tree(root), before);
    }
    {
        vk::files::UndoableWrites writes;
        writeAll(writes);
    }  // going away unkept takes everything back too
    EXPECT_EQ(tree(root), before);

    {
        vk::files::UndoableWrites writes;
        writeAll(writes);
        writes.keep();
    }
    auto after = tree(root);
    EXPECT_EQ(after.size(), before.size() + 4);  // new, new/deeper, a.txt, b.txt: nothing beside them
    EXPECT_EQ(after["kept/old.txt"], before.at("kept/old.txt").substr(0, before.at("kept/old.txt").find(' ')) + " replaced");
    EXPECT_EQ(read(root / "b.txt"), "second");
    EXPECT_EQ(read(root / "kept" / "new" / "deeper" / "a.txt"), "a");
}

}  // namespace
