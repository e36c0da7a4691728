#pragma once
// Fixed rules for the command that naturally follows a successful one (cd into the folder a
// command just made, push the commit or branch just made, activate a new virtual
// environment), the wrapper words in front of a command, and the commands never worth an AI
// request. Pure functions.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct NextCommandRules {
    // Words that run the command after them (leading environment assignments are skipped too).
    static constexpr std::array<std::string_view, 5> wrapperWords = {"sudo", "time", "noglob",
                                                                     "nocorrect", "command"};
    // Commands whose use says nothing an AI answer could help with.
    static constexpr std::array<std::string_view, 18> claudeSkipList = {
        "cd",   "ls",   "ll",   "la",   "pwd",     "clear", "exit", "cat",   "less",
        "more", "head", "tail", "echo", "history", "open",  "man",  "which", "type"};
    // Options that take the next word as their value.
    static constexpr std::array<std::string_view, 10> gitCloneValueFlags = {
        "--depth",     "-b", "--branch", "-o", "--origin",
        "--reference", "-c", "--config", "-j", "--jobs"};
    static constexpr std::array<std::string_view, 1> mkdirValueFlags = {"-m"};
    // Options that create the branch named by the next word.
    static constexpr std::array<std::string_view, 2> gitCheckoutBranchFlags = {"-b", "-B"};
    static constexpr std::array<std::string_view, 3> gitSwitchBranchFlags = {"-c", "-C",
                                                                             "--create"};

    // The complete command line that usually follows `command` once it has succeeded, with
    // every word taken from it quoted for the shell; absent when no rule applies.
    static std::optional<std::string> suggest(std::string_view command);

    // `words` from the first one that is neither a wrapper word nor an assignment (NAME=value).
    static std::vector<std::string> rest(std::span<const std::string> words);

    // The positional arguments among `words`: options are skipped, and a value flag together
    // with the word after it. "-" alone is a positional; "--" is skipped like any option.
    static std::vector<std::string> positionals(std::span<const std::string> words,
                                                std::span<const std::string_view> valueFlags);

    // False for a command kept out of the shell's history (a leading blank), and for one whose
    // last command is empty or a program on `claudeSkipList`.
    static bool mayAskClaude(std::string_view command);

    // The program `command` runs once wrapper words and assignments are skipped.
    static std::optional<std::string> realFirstWord(std::string_view command);

    // The folder name `git clone` makes for `repository`; empty when it has none.
    static std::string repositoryName(std::string_view repository);
};

} // namespace quarn
