/*
 * Table-driven tests for SuggestionSanitizer::clean, which takes a list of suggestions and a
 * maximum count and returns the cleaned survivors in order. A command comes back trimmed of
 * backticks and white space, or it is dropped for length, line breaks, tabs, invisible or
 * unassigned characters, or being empty. Reasons lose such characters and are cut at 100
 * characters, and only surviving items count toward the maximum.
 */
#include "ai/SuggestionSanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quarn::Suggestion;
using quarn::SuggestionSanitizer::clean;

// Joins piece to itself times times; zero or a negative count gives an empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// "e" + U+0301: two scalars, one character on screen.
const std::string kAcuteE = "e\u0301";

struct CommandCase {
    const char* name;
    std::string command;
    std::optional<std::string> expected; // absent: dropped
};

// Each entry is cleaned alone with a maximum of 3. The 500 and 501 pairs show that the length
// limit counts characters on screen: 500 combined characters are 1000 scalars and are still kept.
const CommandCase kCommandCases[] = {
    {"code fence with a space inside", "```ls -la ```", "ls -la"},
    {"surrounding white space and line ends", " \n\tgit status \u00A0\n", "git status"},
    {"single backticks", "`pwd`", "pwd"},
    {"500 combined characters", repeat(kAcuteE, 500), repeat(kAcuteE, 500)},
    {"501 combined characters", repeat(kAcuteE, 501), std::nullopt},
    {"500 plain characters", repeat("a", 500), repeat("a", 500)},
    {"501 plain characters", repeat("a", 501), std::nullopt},
    {"tab inside", "ls\t-la", std::nullopt},
    {"two lines", "cd /tmp\nrm -rf x", std::nullopt},
    {"line separator", "ls\u2028rm", std::nullopt},
    {"zero-width joiner", "rm\u200D -rf", std::nullopt},
    {"right-to-left override", "ls \u202Etxt.exe", std::nullopt},
    {"private use", "ls \uE000", std::nullopt},
    {"unassigned", "ls \u0378", std::nullopt},
    {"empty", "", std::nullopt},
    {"only backticks and spaces", "``` ```", std::nullopt},
    {"non-Latin text is fine", "echo \u65E5\u672C \U0001F600", "echo \u65E5\u672C \U0001F600"},
};

TEST(SuggestionSanitizer, CleansOrDropsEachCommand) {
    for (const auto& c : kCommandCases) {
        // A one-item list with a placeholder reason, so the result has either 0 or 1 entries.
        const auto kept = clean({{c.command, "why"}}, 3);
        if (c.expected) {
            ASSERT_EQ(kept.size(), 1u) << c.name;
            EXPECT_EQ(kept[0].command, *c.expected) << c.name;
        } else {
            EXPECT_TRUE(kept.empty()) << c.name;
        }
    }
}

TEST(SuggestionSanitizer, CleansReasons) {
    // 150 characters with a zero-width joiner: the joiner goes and the reason is cut at 100.
    const std::string why = "  " + repeat("a", 70) + "\u200D" + repeat("b", 80) + "\n";
    EXPECT_EQ(clean({{"ls", why}}, 1).at(0).why, repeat("a", 70) + repeat("b", 30));
    // Cut by characters, never inside one.
    EXPECT_EQ(clean({{"ls", repeat(kAcuteE, 101)}}, 1).at(0).why, repeat(kAcuteE, 100));
    // The line separator and the tab are removed, not replaced by a space, so the words join up.
    EXPECT_EQ(clean({{"ls", "line\u2028two\tthree"}}, 1).at(0).why, "linetwothree");
}

TEST(SuggestionSanitizer, KeepsTheFirstMaxSurvivorsInOrder) {
    const std::vector<Suggestion> three = {{"one", "1"}, {"two", "2"}, {"three", "3"}};
    // With a maximum of 1 only the first item is kept, and a maximum above the list size returns
    // the list unchanged.
    EXPECT_EQ(clean(three, 1), (std::vector<Suggestion>{{"one", "1"}}));
    EXPECT_EQ(clean(three, 5), three);
    // Dropped items do not use up the quota.
    EXPECT_EQ(clean({{"bad\nline", "x"}, {"two", "2"}, {"three", "3"}}, 1),
              (std::vector<Suggestion>{{"two", "2"}}));
}

} // namespace
