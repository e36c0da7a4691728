/*
 * Gives one test its own new directory under $TMPDIR, or /tmp when that variable is unset, empty
 * or not absolute, and deletes the whole tree when the object is destroyed. Copying is disabled so
 * that exactly one object owns and removes each directory.
 */
#pragma once
// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace testing_support {

class TempDirectory {
public:
    TempDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/quarn-test-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the
        // directory, so pattern then holds the real path.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        _path = pattern;
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    // Owner permissions are added to the root and to every directory below it, skipping symlinks
    // so nothing outside the tree is touched, because remove_all cannot list or delete entries in
    // a directory without read, write and search rights; every error is ignored since a destructor
    // must not throw.
    ~TempDirectory() {
        std::error_code ignored;
        // Tests may leave folders without write or search permission behind.
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (auto it = std::filesystem::recursive_directory_iterator(_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(_path, ignored);
    }

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return _path / child;
    }

private:
    std::filesystem::path _path;
};

} // namespace testing_support
