/*
 * Checks ZshHistory::parse, which turns the bytes of a zsh history file into a list of command
 * strings. A table of small cases covers line continuation, metafied bytes, the extended
 * time-stamp prefix and the dropping of entries that are not valid UTF-8. Fixed samples of a plain
 * and an extended file must parse to the same list. When zsh is installed, 300 random commands are
 * written by zsh itself and read back; the expected list is those that are valid UTF-8.
 */
#include "core/history/ZshHistory.h"

#include "base/ProcessRun.h"
#include "base/Utf8.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using quarn::ZshHistory;
using Entries = std::vector<std::string>;

struct ParseCase {
    const char* name;
    std::string data;
    Entries expected;
};

// A line ending in a backslash joins the next one with a kept line break, so "echo a\\\necho b" is
// one entry of two lines. The extended prefix ends at the first semicolon only. When the prefix
// does not match (a non-digit time, no digits or no semicolon), the whole line is the entry.
// Validity is checked per entry after unmetafying, so a bad multi-line entry is dropped whole
// while its neighbours stay.
const ParseCase kParseCases[] = {
    {"one entry per line", "ls\npwd\n", {"ls", "pwd"}},
    {"no final line break", "ls\npwd", {"ls", "pwd"}},
    {"empty lines give nothing", "\nls\n\n\npwd\n\n", {"ls", "pwd"}},
    {"backslash continues the entry", "echo a\\\necho b\n", {"echo a\necho b"}},
    {"continued empty line", "a\\\n\\\nb\n", {"a\n\nb"}},
    {"continuation at the end of the data", "echo a\\\n", {"echo a\n"}},
    {"metafied byte", "\xe2\x83\xa2\xac 5\n", {"€ 5"}},
    {"metafied NUL", "a\x83 b\n", {std::string("a\0b", 3)}},
    {"trailing marker dropped", "ls\x83\npwd\n", {"ls", "pwd"}},
    {"marker before a line break does not take it", "a\x83\nb\n", {"a", "b"}},
    {"extended prefix", ": 17:0;ls -la\n", {"ls -la"}},
    {"extended, up to the first semicolon", ": 17:0;a;b\n", {"a;b"}},
    {"not a time stamp", ": x:0;ls\n", {": x:0;ls"}},
    {"no digits", ": ;ls\n", {": ;ls"}},
    {"no semicolon", ": 17:0\n", {": 17:0"}},
    {"extended multi-line entry",
     ": 1700000000:3;for i in 1 2\\\ndo echo $i\\\ndone\n: 1700000004:0;pwd\n",
     {"for i in 1 2\ndo echo $i\ndone", "pwd"}},
    {"invalid UTF-8 entry dropped alone", "ls\necho \xff\xfe\npwd\n", {"ls", "pwd"}},
    {"invalid after unmetafying", "ls\necho \x83\xa3\x82\npwd\n", {"ls", "pwd"}},
    {"invalid multi-line entry dropped whole", "a\ncat \\\n\xc3\\\nz\nb\n", {"a", "b"}},
    {"UTF-8 kept", "echo 日本 é\n", {"echo 日本 é"}},
    {"empty data", "", {}},
};

TEST(ZshHistory, Parse) {
    for (const auto& c : kParseCases) {
        EXPECT_EQ(ZshHistory::parse(c.data), c.expected) << c.name;
    }
}

// Written by zsh 5.9 with `print -rs` of each command, then `fc -W`, once without and once
// with EXTENDED_HISTORY. The fourth command was "echo \x83\x82", which is not UTF-8; zsh
// ends a command that ends in a backslash with a space.
const std::string kZshPlain = "ls -la\n"
                              "for i in 1 2\\\n"
                              "do echo $i\\\n"
                              "done\n"
                              "echo \xe6\x83\xb7\xa5\xe6\x83\xbc\xac \xc3\xa9\n"
                              "echo \x83\xa3\x82\n"
                              "printf 'a\\\n"
                              "\\\n"
                              "b'\n"
                              "echo \\ \n"
                              "x\ty\n";
const std::string kZshExtended = ": 1797191562:0;ls -la\n"
                                 ": 1797191562:0;for i in 1 2\\\n"
                                 "do echo $i\\\n"
                                 "done\n"
                                 ": 1797191562:0;echo \xe6\x83\xb7\xa5\xe6\x83\xbc\xac \xc3\xa9\n"
                                 ": 1797191562:0;echo \x83\xa3\x82\n"
                                 ": 1797191562:0;printf 'a\\\n"
                                 "\\\n"
                                 "b'\n"
                                 ": 1797191562:0;echo \\ \n"
                                 ": 1797191562:0;x\ty\n";

TEST(ZshHistory, ReadsFilesWrittenByZsh) {
    const Entries expected = {"ls -la",      "for i in 1 2\ndo echo $i\ndone",
                              "echo 日本 é", "printf 'a\n\nb'",
                              "echo \\ ",    "x\ty"};
    EXPECT_EQ(ZshHistory::parse(kZshPlain), expected);
    EXPECT_EQ(ZshHistory::parse(kZshExtended), expected);
}

// Random commands with line breaks, backslashes, quotes and characters whose UTF-8 bytes zsh
// metafies, some not UTF-8 at all, written by the zsh on this machine and read back.
TEST(ZshHistory, ReadsBackWhatZshWrites) {
    // A fixed path, so machines without zsh there skip rather than fail.
    const char* zsh = "/usr/bin/zsh";
    if (!std::filesystem::exists(zsh)) {
        GTEST_SKIP() << "zsh is not installed";
    }
    // Some pieces are not valid UTF-8 on their own, so some commands become invalid. Line breaks
    // and backslashes exercise continuation.
    const std::vector<std::string> pieces = {"a",    "b",    " ", "\t", "\n", "\\",
                                             "'",    "\"",   ";", "é",  "日", "\xe2\x80\x83",
                                             "\x83", "\x9b", "$"};
    // A fixed seed makes the commands the same on every run, so the size asserts below stay
    // stable.
    std::mt19937 random(17);
    Entries commands;
    for (int i = 0; i < 300; ++i) {
        std::string command = "c" + std::to_string(i); // never blank, never a time stamp
        const int length = static_cast<int>(random() % 12);
        for (int j = 0; j < length; ++j) {
            command += pieces[random() % pieces.size()];
        }
        // Without this, the space zsh appends would make the read-back differ from the command.
        if (command.back() == '\\') {
            command += 'z'; // zsh adds a space after a final backslash
        }
        commands.push_back(command);
    }
    // Commands are separated by NUL because they may contain line breaks; this matches read -d ''
    // in the script.
    std::string input;
    for (const auto& command : commands) {
        input += command + '\0';
    }
    Entries expected;
    for (const auto& command : commands) {
        if (base::isValidUtf8(command)) {
            expected.push_back(command);
        }
    }
    // Both bounds must hold, so the run checks many valid commands and at least one dropped
    // command.
    ASSERT_GT(expected.size(), 100u);
    ASSERT_LT(expected.size(), commands.size());

    testing_support::TempDirectory folder;
    base::ProcessRun run;
    run.executable = zsh;
    // -f skips startup files. The script adds each command to history, writes the plain file, then
    // turns on extended history and writes again. "zsh" fills $0, so the two paths become $1 and
    // $2.
    run.arguments = {"-f",
                     "-i",
                     "-c",
                     "HISTSIZE=1000; SAVEHIST=1000;"
                     "while IFS= read -r -d '' c; do print -rs -- \"$c\"; done;"
                     "fc -W \"$1\"; setopt extended_history; fc -W \"$2\"",
                     "zsh",
                     (folder / "plain").string(),
                     (folder / "extended").string()};
    // A UTF-8 locale, and a HOME that does not exist so the run does not depend on the user's home
    // folder.
    run.environment = std::vector<std::string>{"LANG=C.UTF-8", "HOME=/nonexistent"};
    run.input = input;
    const auto result = run.result(std::chrono::seconds(20));
    const auto* outcome = std::get_if<base::ProcessRun::Outcome>(&result);
    ASSERT_NE(outcome, nullptr);
    ASSERT_EQ(outcome->status, 0) << outcome->err;
    for (const char* name : {"plain", "extended"}) {
        std::ifstream file(folder / name, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(file)), {});
        // Each file must give exactly the valid commands, in order.
        EXPECT_EQ(ZshHistory::parse(data), expected) << name;
    }
}

} // namespace
