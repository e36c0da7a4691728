#pragma once
// The status summary of a tab's repository (branch, uncommitted changes, commits ahead and
// behind its upstream) from `git status`. Git runs only when every key of the repository's own
// configuration is a plain setting on a fixed list, and always with file-system monitors,
// optional locks, lazy fetching, prompts, the system configuration and network protocols off:
// a repository someone else made cannot make us run its commands. Blocking: call it off the
// main thread.

#include "base/Environment.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct GitStatus {
    std::string branch;
    bool dirty = false;
    int ahead = 0;
    int behind = 0;

    // "main ● ↑2 ↓1", for display; the bare branch is `branch`.
    std::string label() const;

    // Absent for every failure: no repository, no git, an untrusted configuration, an error
    // or a run that did not finish within `timeout`.
    static std::optional<GitStatus> read(std::string_view cwd, std::chrono::milliseconds timeout);

    // `git status --porcelain=v2 --branch` output.
    static std::optional<GitStatus> parse(std::string_view porcelainV2);

    // True when every configuration key (as `git config --list --name-only` prints them) is a
    // plain setting we know to be harmless.
    static bool keysAreSafe(std::span<const std::string> keys);

    // /usr/bin/git, then /usr/local/bin/git; never the search path.
    static std::optional<std::filesystem::path> gitExecutable();

    // The whole environment of a git run: a fixed base, HOME when we have it, then `extra`.
    static std::vector<std::string> environment(const base::Environment& ours,
                                                const base::Environment& extra);

    bool operator==(const GitStatus&) const = default;
};

} // namespace quarn
