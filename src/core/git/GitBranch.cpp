/*
 * Finds the repository for a folder by walking up toward "/" and looking for ".git". When ".git"
 * is a file, it follows that file's "gitdir:" line. `current` then reads HEAD from the git folder
 * found. Every repository file goes through `readSmallFile`, which limits the size and requires
 * UTF-8. `standardized` normalizes the paths built from relative values so they compare equal.
 */
#include "core/git/GitBranch.h"

#include "base/UniqueFd.h"
#include "base/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quarn {

namespace {

// Once `begin` is found, `end` is found too, so the length cannot underflow. Text made only of
// `what` gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view what) {
    const size_t begin = text.find_first_not_of(what);
    if (begin == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(what);
    return text.substr(begin, end - begin + 1);
}

constexpr std::string_view kWhitespaceAndLineEnds = " \t\n\r\v\f";

// Lines break at either CR or LF, so CRLF produces no empty line between them. The loop runs while
// start <= size so that a last line with no line end is included.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

// A ".git" file: "gitdir: <path>", the path relative to the folder that holds the file.
std::optional<std::filesystem::path> linkedGitDirectory(const std::filesystem::path& gitFile) {
    // A missing, oversized or non-UTF-8 file makes the whole link invalid.
    const std::optional<std::string> text =
        GitBranch::readSmallFile(gitFile, GitBranch::kSmallFileLimit);
    if (!text) {
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = nonEmptyLines(*text);
    constexpr std::string_view kPrefix = "gitdir:";
    // Only the first non-empty line is read, and the prefix must appear there exactly.
    if (lines.empty() || lines.front().substr(0, kPrefix.size()) != kPrefix) {
        return std::nullopt;
    }
    // Spaces and TABs after the colon are allowed: "gitdir:  ../x" gives "../x".
    const std::string_view value = trimmed(lines.front().substr(kPrefix.size()), " \t");
    if (value.empty()) {
        return std::nullopt;
    }
    // An absolute path is returned as written. Only a relative one is joined to the file's folder
    // and normalized.
    if (value.front() == '/') {
        return std::filesystem::path(value);
    }
    // For example, /r/w/.git holding "gitdir: ../.git/worktrees/w" gives /r/.git/worktrees/w.
    return GitBranch::standardized(gitFile.parent_path() / value);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Git refuses such names; one in HEAD is not a branch we show.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

// lexically_normal keeps a trailing slash ("/a/b/" stays "/a/b/"), so this loop strips it. The
// size check keeps "/" itself intact.
std::filesystem::path GitBranch::standardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::optional<std::string> GitBranch::readSmallFile(const std::filesystem::path& path,
                                                    size_t limit) {
    base::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) {
        return std::nullopt;
    }
    struct stat info {};
    // fstat checks the file that was actually opened, not a path that may have changed since. A
    // negative size is refused before the unsigned cast.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > limit) {
        return std::nullopt;
    }
    // Read on past the size fstat gave: a file that grew beyond the limit is refused.
    std::string bytes;
    char chunk[4096];
    while (true) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        // This is written as a subtraction so that `bytes.size() + n` cannot overflow.
        // `bytes.size()` never exceeds `limit`, so the subtraction cannot wrap.
        if (static_cast<size_t>(n) > limit - bytes.size()) {
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    if (!base::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<GitRepository> GitBranch::repository(std::string_view cwd) {
    // Relative and empty folders are refused before any file-system access.
    if (cwd.empty() || cwd.front() != '/') {
        return std::nullopt;
    }
    std::filesystem::path folder = standardized(std::filesystem::path(cwd));
    while (true) {
        const std::filesystem::path dotGit = folder / ".git";
        std::error_code error;
        // With the error_code overload, a failed status is neither a directory nor existing, so
        // the walk goes on upward.
        const std::filesystem::file_status status = std::filesystem::status(dotGit, error);
        if (std::filesystem::is_directory(status)) {
            return GitRepository{dotGit, folder};
        }
        if (std::filesystem::exists(status)) {
            // A ".git" that exists but is not a folder ends the search here. An unreadable link
            // gives no repository instead of a match higher up.
            const std::optional<std::filesystem::path> linked = linkedGitDirectory(dotGit);
            if (!linked) {
                return std::nullopt;
            }
            return GitRepository{*linked, folder};
        }
        const std::filesystem::path parent = folder.parent_path();
        // The parent of "/" is "/", so the walk stops at the root.
        if (parent == folder || parent.empty()) {
            return std::nullopt;
        }
        folder = parent;
    }
}

std::optional<std::string> GitBranch::current(std::string_view cwd) {
    const std::optional<GitRepository> repository = GitBranch::repository(cwd);
    if (!repository) {
        return std::nullopt;
    }
    const std::optional<std::string> text =
        readSmallFile(repository->gitDir / "HEAD", kSmallFileLimit);
    if (!text) {
        return std::nullopt;
    }
    const std::string_view head = trimmed(*text, kWhitespaceAndLineEnds);
    constexpr std::string_view kRefPrefix = "ref: refs/heads/";
    // Only branch refs count. Any other "ref:" line is not hex of the right length either, so it
    // ends in nullopt.
    if (head.substr(0, kRefPrefix.size()) == kRefPrefix) {
        const std::string_view branch = head.substr(kRefPrefix.size());
        if (branch.empty() || hasControlCharacter(branch)) {
            return std::nullopt;
        }
        return std::string(branch);
    }
    // 40 hex digits is a SHA-1 object id and 64 is a SHA-256 one. For a detached HEAD, "3f2a9c1…"
    // shows as "3f2a9c1".
    if ((head.size() == 40 || head.size() == 64) &&
        std::all_of(head.begin(), head.end(), isHexDigit)) {
        return std::string(head.substr(0, 7));
    }
    return std::nullopt;
}

} // namespace quarn
