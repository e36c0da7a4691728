/*
 * Runs one tab's branch lookup and decides which lookups to start and whose result to apply.
 * `GitLookupGate::request` records each new folder and command-count pair and hands out a numbered
 * ticket. `isCurrent` later accepts only the newest ticket.
 */
#include "core/git/GitBranchLookup.h"

#include "core/git/GitBranch.h"
#include "core/git/GitStatus.h"

namespace quarn {

GitBranchLookup GitBranchLookup::run(std::string_view cwd, std::chrono::milliseconds timeout) {
    GitBranchLookup lookup;
    lookup.name = GitBranch::current(cwd);
    if (lookup.name) {
        const std::optional<GitStatus> status = GitStatus::read(cwd, timeout);
        // Without a branch name, git status is skipped and both fields stay empty. Without a
        // status, the label falls back to the bare name.
        lookup.label = status ? status->label() : *lookup.name;
    }
    return lookup;
}

std::optional<GitLookupGate::Ticket> GitLookupGate::request(std::string_view cwd,
                                                            size_t finishedCommands) {
    if (_last && _last->first == cwd && _last->second == finishedCommands) {
        return std::nullopt;
    }
    _last.emplace(std::string(cwd), finishedCommands);
    // The generation advances even for an empty folder. Any ticket still pending then stops being
    // current.
    ++_generation;
    if (cwd.empty()) {
        return std::nullopt;
    }
    return Ticket{std::string(cwd), _generation};
}

} // namespace quarn
