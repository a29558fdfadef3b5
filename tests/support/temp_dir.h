// The one temporary folder of the tests: a fresh directory of the test's own
// below the system's temporary folder (a new name, readable only by the user:
// mkdtemp, or on Windows a random name below the user's own temporary
// folder, created only if it did not exist), removed with everything in it when the object goes away, also
// below folders a test made unreadable. Header-only and without gtest, so
// the unit, command, end-to-end and fuzz programs all use it. A folder that
// cannot be made or a file that cannot be written or read throws: the test
// fails, and nothing goes on with a missing folder.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vk::testing {

class TempDir {
public:
    // prefix: the first part of the folder's name ("vk-config" makes
    // /tmp/vk-config-XXXXXX).
    explicit TempDir(std::string_view prefix = "vk-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / std::string(prefix)).string() + "-XXXXXX";
#ifdef _WIN32
        // No mkdtemp: random names until one is new (create_directory says
        // false for a folder that was already there). The path is written
        // with forward slashes (C:/Users/...), which Windows takes as well:
        // a path the program joins with "/" then reads the same as the
        // test's own, and a quoted one has no escapes.
        pattern = std::filesystem::path(pattern).generic_string();
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            char suffix[7];
            std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xffffff));
            std::string name = pattern.substr(0, pattern.size() - 6) + suffix;
            std::error_code ec;
            if (std::filesystem::create_directory(name, ec)) {
                path_ = std::move(name);
                break;
            }
            if (ec || attempt == 100)
                throw std::system_error(ec, "cannot create a temporary folder " + name);
        }
#else
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder " + pattern);
        path_ = std::move(pattern);
#endif
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Folders a test made unreadable or read-only must be opened up again
        // before what is in them can be removed.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of relative below the folder.
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes a file below the folder, parents created, bytes as given;
    // returns its path.
    std::string write(const std::string& relative, std::string_view contents) const {
        const std::string target = file(relative);
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (!out) throw std::runtime_error("cannot write " + target);
        return target;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(file(relative), std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file(relative));
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& relative) const {
        std::error_code ec;
        return std::filesystem::exists(file(relative), ec);
    }

private:
    std::string path_;
};

}  // namespace vk::testing
