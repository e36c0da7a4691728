#pragma once
// A tab's branch lookups: what to look up after a change of the tab's folder or a finished
// command, the lookup itself (run on a background task), and which result may still be
// applied when it comes back on the main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

struct GitBranchLookup {
    std::optional<std::string> name;  // the bare branch name ("Copy Branch")
    std::optional<std::string> label; // the status label, or the name when git gave none

    static constexpr std::chrono::milliseconds statusTimeout{1500};

    // Blocking: the branch from the repository's files, then `git status` when it is safe.
    static GitBranchLookup run(std::string_view cwd,
                               std::chrono::milliseconds timeout = statusTimeout);

    bool operator==(const GitBranchLookup&) const = default;
};

// Main thread only. Every new (folder, finished-command count) pair gets a new generation, and
// only the result of the newest request is applied: a slow lookup for an earlier state can
// never overwrite a later one, even for the same folder.
class GitLookupGate {
public:
    struct Ticket {
        std::string cwd;
        uint64_t generation = 0;
    };

    // Absent when this pair was the last one asked for, or when `cwd` is empty (nothing to
    // look up; the pair is still recorded).
    std::optional<Ticket> request(std::string_view cwd, size_t finishedCommands);
    bool isCurrent(const Ticket& ticket) const { return ticket.generation == _generation; }

private:
    std::optional<std::pair<std::string, size_t>> _last;
    uint64_t _generation = 0;
};

} // namespace quarn
