/*
 * Runs `git status` for a folder only after checking the repository's configuration. `read` finds
 * the repository, takes git from fixed paths, and lists the keys of each configuration file with
 * `git config --file`. Every key must pass the allow-lists here. Only then does status run, with a
 * fixed environment and the repository pinned by GIT_DIR and GIT_WORK_TREE. `run` serves both git
 * invocations and returns output only from a clean exit. `parse` turns porcelain v2 lines into
 * branch, dirty, ahead and behind.
 */
#include "core/git/GitStatus.h"

#include "base/ProcessRun.h"
#include "base/Utf8.h"
#include "core/git/GitBranch.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace quarn {

namespace {

using namespace std::chrono_literals;

// Two-part keys that are allowed. They are compared after ASCII lowercasing, so "Core.Bare"
// matches "core.bare".
constexpr std::array<std::string_view, 30> kSafeKeys{
    "core.repositoryformatversion",
    "core.filemode",
    "core.bare",
    "core.logallrefupdates",
    "core.ignorecase",
    "core.precomposeunicode",
    "core.symlinks",
    "core.autocrlf",
    "core.eol",
    "core.safecrlf",
    "core.checkstat",
    "core.trustctime",
    "core.quotepath",
    "extensions.objectformat",
    "extensions.worktreeconfig",
    "init.defaultbranch",
    "pull.rebase",
    "pull.ff",
    "push.default",
    "push.autosetupremote",
    "fetch.prune",
    "user.name",
    "user.email",
    "user.signingkey",
    "commit.gpgsign",
    "tag.gpgsign",
    "gpg.format",
    "rebase.autostash",
    "merge.ff",
    "status.showuntrackedfiles",
};

struct SubsectionKeys {
    std::string_view section;
    std::vector<std::string_view> variables;
};

// For three-part keys only the section and the variable are checked, and any subsection name is
// allowed. "remote.origin.url" passes, while "remote.origin.receivepack" does not.
const std::array<SubsectionKeys, 3> kSafeSubsectionKeys{{
    {"remote", {"url", "pushurl", "fetch", "push", "tagopt", "prune", "mirror"}},
    {"branch", {"remote", "merge", "rebase", "pushremote", "description", "vscode-merge-base"}},
    {"submodule", {"url", "active", "branch"}},
}};

// Only these fixed paths are tried. The search path is never consulted.
constexpr std::array<std::string_view, 2> kGitCandidates{"/usr/bin/git", "/usr/local/bin/git"};

// Enough for the header lines and far more changed files than anyone reads in a label.
constexpr size_t kOutputLimit = size_t{1} << 20;

// Lowercases ASCII letters only. Other bytes, such as UTF-8 in subsection names, pass through
// unchanged.
std::string lowercased(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

// Git's output ends lines with LF, so only LF splits lines here, unlike the CR-or-LF split used
// for repository files.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

// "branch.feat.x.merge" has its first dot after "branch" and its last before "merge". It therefore
// passes, because the dots in the subsection are skipped.
bool keyIsSafe(std::string_view key) {
    const std::string lowered = lowercased(key);
    if (std::find(kSafeKeys.begin(), kSafeKeys.end(), lowered) != kSafeKeys.end()) {
        return true;
    }
    const size_t firstDot = lowered.find('.');
    const size_t lastDot = lowered.rfind('.');
    // Three parts or more: section, a subsection that may itself hold dots, variable.
    if (firstDot == std::string::npos || firstDot == lastDot) {
        return false;
    }
    const std::string_view section = std::string_view(lowered).substr(0, firstDot);
    const std::string_view variable = std::string_view(lowered).substr(lastDot + 1);
    for (const SubsectionKeys& entry : kSafeSubsectionKeys) {
        // Each section appears in the table once, so the first match decides.
        if (entry.section == section) {
            return std::find(entry.variables.begin(), entry.variables.end(), variable) !=
                   entry.variables.end();
        }
    }
    return false;
}

// The output of a run that exited 0 within the timeout. Nothing for a run that was cut short,
// so that output is never taken from a child that may still be writing. Output beyond the
// limit is dropped; `whole` refuses such a run.
std::optional<std::string> run(const std::filesystem::path& git, std::vector<std::string> arguments,
                               std::string directory, const base::Environment& extra,
                               std::chrono::milliseconds timeout, bool whole) {
    base::ProcessRun process;
    process.executable = git.string();
    process.arguments = std::move(arguments);
    process.directory = std::move(directory);
    // The environment is built from scratch for every run. The extra values are applied last, so
    // they override the base.
    process.environment = GitStatus::environment(base::processEnvironment(), extra);
    process.outputLimit = kOutputLimit;
    const base::ProcessRun::Result result = process.result(timeout);
    const auto* outcome = std::get_if<base::ProcessRun::Outcome>(&result);
    // Anything other than an Outcome, a nonzero exit or death by a signal gives nothing.
    if (outcome == nullptr || outcome->status != 0 || outcome->signal != 0 ||
        (whole && outcome->truncated)) {
        return std::nullopt;
    }
    // When `whole` is false, a truncated output still reaches here and is returned.
    return base::repairUtf8(outcome->out);
}

std::optional<std::vector<std::string>> configKeys(const std::filesystem::path& file,
                                                   const std::filesystem::path& git) {
    // From "/" so that git looks at no repository while it lists the file; a listing that
    // does not fit the limit is not one we can vouch for.
    const std::optional<std::string> output =
        run(git, {"config", "--file", file.string(), "--no-includes", "--list", "--name-only"}, "/",
            {}, 1s, true);
    if (!output) {
        return std::nullopt;
    }
    std::vector<std::string> keys;
    for (const std::string_view line : nonEmptyLines(*output)) {
        keys.emplace_back(line);
    }
    return keys;
}

bool repoConfigIsSafe(const std::filesystem::path& gitDir, const std::filesystem::path& git) {
    // A linked worktree keeps its shared configuration in the folder named by "commondir", so that
    // folder is checked too.
    std::vector<std::filesystem::path> folders{gitDir};
    if (const std::optional<std::string> common =
            GitBranch::readSmallFile(gitDir / "commondir", GitBranch::kSmallFileLimit)) {
        std::string_view value = *common;
        const size_t begin = value.find_first_not_of(" \t\n\r\v\f");
        // When `begin` exists, `end` exists too. A file of white space alone adds no folder.
        const size_t end = value.find_last_not_of(" \t\n\r\v\f");
        if (begin != std::string_view::npos) {
            value = value.substr(begin, end - begin + 1);
            // An absolute path is used as written. A relative path is resolved against `gitDir`.
            folders.push_back(value.front() == '/'
                                  ? std::filesystem::path(value)
                                  : GitBranch::standardized(gitDir / std::filesystem::path(value)));
        }
    }
    for (const std::filesystem::path& folder : folders) {
        for (const char* name : {"config", "config.worktree"}) {
            const std::filesystem::path file = folder / name;
            std::error_code error;
            const bool present = std::filesystem::exists(file, error);
            // If the existence check fails, the file cannot be known to be absent, so the whole
            // repository is refused.
            if (error) {
                return false; // cannot tell what git would read
            }
            if (!present) {
                continue;
            }
            const std::optional<std::vector<std::string>> keys = configKeys(file, git);
            if (!keys || !GitStatus::keysAreSafe(*keys)) {
                return false;
            }
        }
    }
    return true;
}

// from_chars fails on empty text, on leading signs or spaces, and on values that overflow int. The
// checks on `end` refuse trailing text: "2x" is not a count.
std::optional<int> count(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// An empty list passes, as a repository with no configuration keys does.
bool GitStatus::keysAreSafe(std::span<const std::string> keys) {
    return std::all_of(keys.begin(), keys.end(),
                       [](const std::string& key) { return keyIsSafe(key); });
}

std::optional<std::filesystem::path> GitStatus::gitExecutable() {
    for (const std::string_view candidate : kGitCandidates) {
        std::error_code error;
        const std::string path(candidate);
        // is_regular_file follows symbolic links, so a link to git in one of the fixed places is
        // accepted.
        if (std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0) {
            return std::filesystem::path(path);
        }
    }
    return std::nullopt;
}

std::vector<std::string> GitStatus::environment(const base::Environment& ours,
                                                const base::Environment& extra) {
    // The base replaces the parent's environment entirely. Only HOME is copied from it, so git
    // still reads the user's own global configuration.
    base::Environment environment{
        {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
        {"LC_ALL", "C"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_OPTIONAL_LOCKS", "0"},
        {"GIT_TERMINAL_PROMPT", "0"},
    };
    if (const auto home = ours.find("HOME"); home != ours.end()) {
        environment.insert_or_assign("HOME", home->second);
    }
    for (const auto& [name, value] : extra) {
        environment.insert_or_assign(name, value);
    }
    return base::environmentEntries(environment);
}

std::optional<GitStatus> GitStatus::read(std::string_view cwd, std::chrono::milliseconds timeout) {
    if (cwd.empty()) {
        return std::nullopt;
    }
    const std::optional<GitRepository> repository = GitBranch::repository(cwd);
    if (!repository) {
        return std::nullopt;
    }
    const std::optional<std::filesystem::path> git = gitExecutable();
    // A repository whose configuration does not pass never gets git run in it.
    if (!git || !repoConfigIsSafe(repository->gitDir, *git)) {
        return std::nullopt;
    }
    const std::optional<std::string> output =
        run(*git,
            {"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "protocol.allow=never",
             "status", "--porcelain=v2", "--branch", "--untracked-files=normal",
             "--ignore-submodules=all"},
            std::string(cwd),
            {{"GIT_DIR", repository->gitDir.string()},
             {"GIT_WORK_TREE", repository->workTree.string()},
             {"GIT_NO_LAZY_FETCH", "1"}},
            timeout, false);
    if (!output) {
        return std::nullopt;
    }
    return parse(*output);
}

std::optional<GitStatus> GitStatus::parse(std::string_view porcelainV2) {
    std::optional<std::string_view> head;
    std::optional<std::string_view> oid;
    GitStatus status;
    // Each line is non-empty, so `line.front()` below is defined. In porcelain v2 every non-header
    // line is a changed, unmerged or untracked entry.
    for (const std::string_view line : nonEmptyLines(porcelainV2)) {
        constexpr std::string_view kHead = "# branch.head ";
        constexpr std::string_view kOid = "# branch.oid ";
        constexpr std::string_view kAheadBehind = "# branch.ab ";
        if (line.substr(0, kHead.size()) == kHead) {
            head = line.substr(kHead.size());
        } else if (line.substr(0, kOid.size()) == kOid) {
            oid = line.substr(kOid.size());
        } else if (line.substr(0, kAheadBehind.size()) == kAheadBehind) {
            // "# branch.ab +2 -1" gives ahead 2 and behind 1. A malformed number becomes 0 instead
            // of failing the parse.
            std::string_view rest = line.substr(kAheadBehind.size());
            while (!rest.empty()) {
                const size_t space = std::min(rest.find(' '), rest.size());
                const std::string_view token = rest.substr(0, space);
                // The last token has no space after it, so `space` equals the rest's size and
                // `min` empties the view.
                rest.remove_prefix(std::min(space + 1, rest.size()));
                if (token.size() >= 1 && token.front() == '+') {
                    status.ahead = count(token.substr(1)).value_or(0);
                } else if (token.size() >= 1 && token.front() == '-') {
                    status.behind = count(token.substr(1)).value_or(0);
                }
            }
        } else if (line.front() != '#') {
            status.dirty = true;
        }
    }
    if (!head || head->empty()) {
        return std::nullopt;
    }
    // On a detached HEAD, the first 7 characters of the commit id stand in for the branch.
    if (*head != "(detached)") {
        status.branch = std::string(*head);
        return status;
    }
    if (!oid || oid->size() < 7) {
        return std::nullopt;
    }
    status.branch = std::string(oid->substr(0, 7));
    return status;
}

std::string GitStatus::label() const {
    // Markers come in a fixed order, each with a leading space: a clean branch "dev" that is 3
    // behind gives "dev ↓3".
    std::string text = branch;
    if (dirty) {
        text += " \u25CF";
    }
    if (ahead > 0) {
        text += " \u2191" + std::to_string(ahead);
    }
    if (behind > 0) {
        text += " \u2193" + std::to_string(behind);
    }
    return text;
}

} // namespace quarn
