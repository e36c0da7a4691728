#pragma once
// Finds the git repository that holds a folder and reads its current branch straight from the
// repository's files, without running any program: the branch shows even for a repository
// whose configuration is not trusted. Blocking file reads: call it off the main thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct GitRepository {
    std::filesystem::path gitDir;
    std::filesystem::path workTree;

    bool operator==(const GitRepository&) const = default;
};

struct GitBranch {
    // Every repository file we read is this small; anything larger is not what git writes.
    static constexpr size_t kSmallFileLimit = 4096;

    // The branch name, or the first 7 digits of the commit when HEAD is detached.
    static std::optional<std::string> current(std::string_view cwd);

    // The nearest folder at or above `cwd` with a ".git" folder, or a ".git" file (a linked
    // worktree or a submodule) naming one. `cwd` must be absolute.
    static std::optional<GitRepository> repository(std::string_view cwd);

    // The text of a regular file (not a link, device or pipe) of at most `limit` bytes, when
    // it is valid UTF-8. The open never blocks and never follows a link in the last place.
    static std::optional<std::string> readSmallFile(const std::filesystem::path& path,
                                                    size_t limit);

    // "path" without "." and ".." parts or a trailing slash.
    static std::filesystem::path standardized(const std::filesystem::path& path);
};

} // namespace quarn
