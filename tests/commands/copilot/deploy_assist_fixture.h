// A temporary folder tree for the deploy-assist tests, removed with
// everything in it when the object goes away.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vk::testing {

class TempTree {
public:
    // name: the last element of the tree's root ("My Service"), below a
    // fresh temporary directory.
    explicit TempTree(const std::string& name = "project") {
        std::string pattern = (std::filesystem::temp_directory_path() / "vk-assist-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
        top_ = pattern;
        // Readable by everyone, so an unprivileged child can walk it.
        ::chmod(top_.c_str(), 0755);
        root_ = top_ / name;
        std::filesystem::create_directories(root_);
    }
    ~TempTree() {
        std::error_code ignored;
        // Directories a test made unreadable must be opened again to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 top_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(top_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::string root() const { return root_.string(); }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    // Writes a file below the root, parents created.
    void write(const std::string& relative, const std::string& contents) const {
        const auto p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
    }
    void mkdir(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }
    // A symbolic link at relative pointing at target (taken as written).
    void symlink(const std::string& target, const std::string& relative) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
    }

private:
    std::filesystem::path top_;
    std::filesystem::path root_;
};

}  // namespace vk::testing
