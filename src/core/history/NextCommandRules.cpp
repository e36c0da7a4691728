/*
 * Turns a command line into a suggested follow-up. The text is split into shell words, leading
 * wrapper words and assignments are dropped by `rest`, and the remaining program picks a rule.
 * Each rule finds its positional arguments, stepping past the value flags it names, and quotes any
 * word it reuses with `ShellWords::quote`. The same word handling also decides whether a command
 * may go to an AI request and which program a line runs.
 */
#include "core/history/NextCommandRules.h"

#include "base/Utf8.h"
#include "core/editor/ShellWords.h"
#include "core/history/CommandHistory.h"

#include <algorithm>

namespace quarn {
namespace {

template <size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The name before '=' must be non-empty and only ASCII letters, digits and '_': "FOO=1" counts,
// while "=x" and "a-b=1" do not.
bool isAssignment(std::string_view word) {
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return false;
    }
    return std::all_of(word.begin(), word.begin() + static_cast<ptrdiff_t>(equals), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

std::string cdInto(std::string_view folder) {
    return "cd " + ShellWords::quote(folder);
}

// The word after the first of `flags` among `words`; absent when that flag is the last word.
template <size_t N>
std::optional<std::string> valueOfFirst(std::span<const std::string> words,
                                        const std::array<std::string_view, N>& flags) {
    // Only the first listed flag found counts: for ["-b", "x", "-b", "y"] the result is "x".
    for (size_t i = 0; i < words.size(); ++i) {
        if (isOneOf(words[i], flags)) {
            if (i + 1 < words.size()) {
                return words[i + 1];
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> suggestForGit(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    const std::string_view sub = arguments.front();
    const auto after = arguments.subspan(1);
    if (sub == "clone") {
        // One positional is the repository, so the folder comes from its name: "x/tool.git" gives
        // "cd tool". A second positional is the target folder and wins.
        const auto positional =
            NextCommandRules::positionals(after, NextCommandRules::gitCloneValueFlags);
        if (positional.size() == 1) {
            const std::string name = NextCommandRules::repositoryName(positional[0]);
            if (name.empty()) {
                return std::nullopt;
            }
            return cdInto(name);
        }
        if (positional.size() >= 2) {
            return cdInto(positional[1]);
        }
        return std::nullopt;
    }
    if (sub == "checkout" || sub == "switch") {
        // Only the flags that create a branch yield a value, so switching to an existing branch
        // suggests nothing.
        const auto branch = sub == "checkout"
                                ? valueOfFirst(after, NextCommandRules::gitCheckoutBranchFlags)
                                : valueOfFirst(after, NextCommandRules::gitSwitchBranchFlags);
        if (!branch) {
            return std::nullopt;
        }
        return "git push -u origin " + ShellWords::quote(*branch);
    }
    if (sub == "commit") {
        if (std::find(after.begin(), after.end(), "--amend") != after.end()) {
            return std::nullopt;
        }
        return "git push";
    }
    return std::nullopt;
}

std::optional<std::string> suggestForPackageManager(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    // No value flags are given, so every non-option word is positional: "npm create vite app"
    // gives [vite, app] and then "cd app".
    const auto positional = NextCommandRules::positionals(arguments.subspan(1), {});
    if (arguments.front() == "create" && positional.size() >= 2) {
        return cdInto(positional[1]); // the first is the template
    }
    if (arguments.front() == "init" && !positional.empty()) {
        return cdInto(positional[0]);
    }
    return std::nullopt;
}

std::optional<std::string> suggestForPython(std::span<const std::string> arguments) {
    // Three words at least, so that a path follows "-m venv": "python3 -m venv .venv" gives
    // "source .venv/bin/activate".
    if (arguments.size() <= 2 || arguments[0] != "-m" || arguments[1] != "venv") {
        return std::nullopt;
    }
    const auto positional = NextCommandRules::positionals(arguments.subspan(2), {});
    if (positional.empty()) {
        return std::nullopt;
    }
    return "source " + ShellWords::quote(positional[0]) + "/bin/activate";
}

} // namespace

std::optional<std::string> NextCommandRules::suggest(std::string_view command) {
    // Only the segment `lastSegment` returns is examined, so the rules see just that part of a
    // chained line.
    const std::vector<std::string> split = ShellWords::split(ShellWords::lastSegment(command));
    const std::vector<std::string> words = rest(split);
    if (words.empty()) {
        return std::nullopt;
    }
    const std::string_view program = words.front();
    const auto arguments = std::span<const std::string>(words).subspan(1);
    if (program == "mkdir") {
        // "-m 755" is stepped over as a flag and its value, so "mkdir -m 755 a b" gives "cd a".
        const auto positional = positionals(arguments, mkdirValueFlags);
        if (positional.empty()) {
            return std::nullopt;
        }
        return cdInto(positional[0]);
    }
    if (program == "git") {
        return suggestForGit(arguments);
    }
    if (program == "npm" || program == "pnpm" || program == "yarn" || program == "bun") {
        return suggestForPackageManager(arguments);
    }
    if (program == "python" || program == "python3") {
        return suggestForPython(arguments);
    }
    return std::nullopt;
}

std::vector<std::string> NextCommandRules::rest(std::span<const std::string> words) {
    size_t first = 0;
    // Skipping stops at the first ordinary word: "sudo FOO=1 time make x" gives ["make", "x"]. A
    // wrapper word after that word stays.
    while (first < words.size() &&
           (isOneOf(words[first], wrapperWords) || isAssignment(words[first]))) {
        ++first;
    }
    return {words.begin() + static_cast<ptrdiff_t>(first), words.end()};
}

std::vector<std::string>
NextCommandRules::positionals(std::span<const std::string> words,
                              std::span<const std::string_view> valueFlags) {
    std::vector<std::string> result;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A value flag at the end pushes `i` past the last word, which simply ends the loop.
        if (std::find(valueFlags.begin(), valueFlags.end(), word) != valueFlags.end()) {
            ++i; // its value
        } else if (word.starts_with('-') && word != "-") {
            continue;
        } else {
            result.push_back(word);
        }
    }
    return result;
}

bool NextCommandRules::mayAskClaude(std::string_view command) {
    if (command.empty()) {
        return false;
    }
    // A leading blank keeps a line out of the shell's history: the user meant it as private.
    const auto first = base::decodeUtf8(command);
    if (first.status == base::Utf8Status::ok && isBlankCommand(command.substr(0, first.length))) {
        return false;
    }
    const std::vector<std::string> words =
        rest(ShellWords::split(ShellWords::lastSegment(command)));
    // The program is judged after wrapper words, so "sudo ls" is refused just as "ls" is.
    return !words.empty() && !isOneOf(words.front(), claudeSkipList);
}

std::optional<std::string> NextCommandRules::realFirstWord(std::string_view command) {
    // Unlike `suggest` and `mayAskClaude`, this splits the whole line, not its last segment.
    const std::vector<std::string> words = rest(ShellWords::split(command));
    if (words.empty()) {
        return std::nullopt;
    }
    return words.front();
}

std::string NextCommandRules::repositoryName(std::string_view repository) {
    // Pieces between separators that are empty do not count, so trailing ones go first.
    while (repository.ends_with('/') || repository.ends_with(':')) {
        repository.remove_suffix(1);
    }
    const size_t cut = repository.find_last_of("/:");
    std::string_view name = cut == std::string_view::npos ? repository : repository.substr(cut + 1);
    if (name.ends_with(".git")) {
        name.remove_suffix(4);
    }
    return std::string(name);
}

} // namespace quarn
