// A temporary folder tree for the deploy-assist tests: a named root below a
// fresh temporary folder, removed with everything in it when the object goes
// away.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace vk::testing {

class TempTree {
public:
    // name: the last element of the tree's root ("My Service"), below a
    // fresh temporary directory.
    explicit TempTree(const std::string& name = "project") : root_(std::filesystem::path(top_.path()) / name) {
#ifndef _WIN32
        // Readable by everyone, so an unprivileged child can walk it.
        ::chmod(top_.path().c_str(), 0755);
#endif
        std::filesystem::create_directories(root_);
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
#ifdef _WIN32
        // Windows makes links to folders and links to files differently.
        std::error_code ec;
        const auto pointedAt = (root_ / relative).parent_path() / target;
        if (std::filesystem::is_directory(pointedAt))
            std::filesystem::create_directory_symlink(target, root_ / relative, ec);
        else
            std::filesystem::create_symlink(target, root_ / relative, ec);
        ASSERT_FALSE(ec) << relative << ": " << ec.message();
#else
        ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
#endif
    }

private:
    TempDir top_{"vk-assist"};  // removed with everything in it, unreadable folders too
    std::filesystem::path root_;
};

}  // namespace vk::testing
