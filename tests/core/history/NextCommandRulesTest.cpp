/*
 * Checks NextCommandRules, which maps a finished command line to a suggested follow-up command,
 * along with its helpers for skipping command prefixes, picking positional words and naming a
 * cloned repository. Each test is a table of inputs and expected outputs. The suggest table covers
 * mkdir, git clone, branch creation, commit, project scaffolding and venv creation. It shows that
 * quoting is kept, that a command after && still counts while one followed by ; or | does not, and
 * that text inside quotes is not split.
 */
#include "core/history/NextCommandRules.h"

#include <gtest/gtest.h>

namespace {

using quarn::NextCommandRules;
using Words = std::vector<std::string>;

TEST(NextCommandRules, Suggest) {
    // Example: "mkdir -m 700 d" gives "cd d" because -m takes 700 as its value, while "mkdir -m
    // 700" leaves no directory and gives nothing. A git clone with a second positional uses it as
    // the folder, otherwise the repository name. "--amend" anywhere in a commit cancels the push
    // suggestion.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"mkdir -p a/b", "cd a/b"},
        {"mkdir -m 700 d", "cd d"},
        {"mkdir -m 700", std::nullopt},
        {"mkdir 'my dir' other", "cd 'my dir'"},
        {"mkdir", std::nullopt},
        {"git clone https://example.com/team/repo.git/", "cd repo"},
        {"git clone --depth 1 git@example.com:team/tool.git", "cd tool"},
        {"git clone -b main host:repo", "cd repo"},
        {"git clone ssh://host/", "cd host"},
        {"git clone .git", std::nullopt},
        {"git clone url mydir", "cd mydir"},
        {"git clone url 'my dir' extra", "cd 'my dir'"},
        {"git clone", std::nullopt},
        {"git checkout -b feature/x", "git push -u origin feature/x"},
        {"git checkout -B fix main", "git push -u origin fix"},
        {"git checkout main", std::nullopt},
        {"git checkout -b", std::nullopt},
        {"git switch -c 'my branch'", "git push -u origin 'my branch'"},
        {"git switch --create x", "git push -u origin x"},
        {"git switch -b x", std::nullopt},
        {"git commit -m msg", "git push"},
        {"git commit --amend", std::nullopt},
        {"git commit -m x --amend", std::nullopt},
        {"git", std::nullopt},
        {"git status", std::nullopt},
        {"sudo FOO=1 git commit", "git push"},
        {"npm create vite app", "cd app"},
        {"pnpm create vite@latest app -- --template react", "cd app"},
        {"npm create vite", std::nullopt},
        {"yarn init proj", "cd proj"},
        {"bun init", std::nullopt},
        {"python3 -m venv .venv", "source .venv/bin/activate"},
        {"python -m venv --clear 'my env'", "source 'my env'/bin/activate"},
        {"python3 -m venv", std::nullopt},
        {"python3 -m pip install x", std::nullopt},
        {"make && git commit -m x", "git push"},
        {"git commit -m x; ls", std::nullopt},
        {"mkdir d | cat", std::nullopt},
        {"echo 'a; mkdir x'", std::nullopt},
        {"cd src", std::nullopt},
        {"ls", std::nullopt},
        {"", std::nullopt},
        {"sudo", std::nullopt},
    };
    for (const auto& [command, expected] : cases) {
        EXPECT_EQ(NextCommandRules::suggest(command), expected) << command;
    }
}

TEST(NextCommandRules, RestPositionalsAndRepositoryNames) {
    // rest drops leading wrapper words and NAME=value assignments. "=x" and "a-b=1" are not valid
    // names, so they stop the skipping. Words after the real command are kept even if they are
    // wrappers, as the last "sudo" shows.
    const std::pair<Words, Words> rests[] = {
        {{"sudo", "FOO=1", "git", "commit"}, {"git", "commit"}},
        {{"time", "noglob", "nocorrect", "command", "ls", "sudo"}, {"ls", "sudo"}},
        {{"A_1=x", "=x", "y"}, {"=x", "y"}},
        {{"a-b=1", "ls"}, {"a-b=1", "ls"}},
        {{"sudo", "X="}, {}},
        {{}, {}},
    };
    for (const auto& [words, expected] : rests) {
        EXPECT_EQ(NextCommandRules::rest(words), expected);
    }

    // Flags listed here take the next word as their value, so "700" is skipped and "--depth"
    // swallows "-x". Other dashed words are dropped, a lone "-" counts as positional and "--"
    // itself is dropped. A value flag at the end, as "-m" in the second call, simply has nothing
    // to take.
    const std::string_view flags[] = {"-m", "--depth"};
    EXPECT_EQ(NextCommandRules::positionals(
                  Words{"-p", "a", "-m", "700", "-", "--", "b", "--depth", "-x", "-v"}, flags),
              (Words{"a", "-", "b"}));
    EXPECT_EQ(NextCommandRules::positionals(Words{"x", "-m"}, flags), (Words{"x"}));

    // The name is the last segment of the path, with trailing slashes and one ".git" suffix
    // removed and ':' also separating segments. "host:/" falls back to "host", while "/" and
    // ".git" leave nothing.
    const std::pair<std::string, std::string> names[] = {
        {"https://host/a/repo.git", "repo"},
        {"repo.git///", "repo"},
        {"host:repo", "repo"},
        {"git@host:team/repo", "repo"},
        {"host:/", "host"},
        {"/", ""},
        {".git", ""},
        {"a.git.git", "a.git"},
    };
    for (const auto& [repository, name] : names) {
        EXPECT_EQ(NextCommandRules::repositoryName(repository), name) << repository;
    }
}

TEST(NextCommandRules, MayAskClaudeAndRealFirstWord) {
    // Leading white space rules a command out, as do the listed common commands, even behind sudo,
    // and a line that is only an assignment. Only the last command of an && chain decides, so "cd
    // x && cargo build" qualifies. "lsblk" shows that words are compared whole.
    const std::pair<std::string, bool> asks[] = {
        {"", false},
        {" deploy", false}, // kept out of history on purpose
        {"\tdeploy", false},
        {"ls -la", false},
        {"sudo cat f", false},
        {"make && cd x", false},
        {"FOO=1", false},
        {"cargo build", true},
        {"cd x && cargo build", true},
        {"lsblk", true},
    };
    for (const auto& [command, expected] : asks) {
        EXPECT_EQ(NextCommandRules::mayAskClaude(command), expected) << "'" << command << "'";
    }

    // realFirstWord skips wrappers and assignments as rest does and removes quotes. With no
    // command word left it gives nullopt.
    EXPECT_EQ(NextCommandRules::realFirstWord("sudo FOO=1 git push"), "git");
    EXPECT_EQ(NextCommandRules::realFirstWord("'vim' x"), "vim");
    EXPECT_EQ(NextCommandRules::realFirstWord("sudo"), std::nullopt);
    EXPECT_EQ(NextCommandRules::realFirstWord(""), std::nullopt);
}

} // namespace
