/*
 * Checks how EnglishDetector sorts typed lines into plain-English requests and shell commands.
 * Also checks FixTrigger's rule for when a failed command should ask for a fix on its own. Both
 * tests are tables: each row gives an input and the expected answer, and a failing row prints its
 * input.
 */
#include "core/suggest/EnglishDetector.h"
#include "core/suggest/FixTrigger.h"

#include <gtest/gtest.h>

namespace {

using quarn::Block;
using quarn::EnglishDetector;
using quarn::FixTrigger;
using quarn::LineKind;

TEST(EnglishDetector, ClassifyInput) {
    constexpr auto english = LineKind::english;
    constexpr auto command = LineKind::command;
    // A line is a command if it has only two words, an option, shell characters such as $ or ~, a
    // path, or a question mark that is not at the end. A line break of any kind also makes it a
    // command, including U+2028 and CR. Empty and blank lines count as commands.
    const std::pair<std::u16string_view, LineKind> cases[] = {
        {u"how do I list files", english},
        {u"what is this?", english},
        {u"  what is this?  \n", english}, // white space around is trimmed first
        {u"show me everything?", english}, // a question, without any listed word
        {u"kill the process on port 3000", english},
        {u"Find THE biggest Files.", english}, // case and punctuation around words
        {u"git status", command},              // two words
        {u"ls -la /tmp", command},             // an option
        {u"echo $HOME now", command},          // shell syntax
        {u"copy it to ~ please", command},
        {u"list files in /tmp", command},
        {u"is it? really", command}, // a question mark inside
        {u"docker compose up", command},
        {u"how do I\nlist files", command}, // two lines
        {u"list all\u2028the files", command},
        {u"list all\rthe files", command},
        {u"", command},
        {u" \t\n", command},
        {u"\u3000make\u00A0a new folder\u3000", english}, // Unicode spaces separate words
    };
    for (const auto& [text, expected] : cases) {
        // The UTF-16 text is narrowed one code unit at a time for the failure message, so the
        // message is readable only for ASCII rows.
        EXPECT_EQ(EnglishDetector::classifyInput(text), expected)
            << std::string(text.begin(), text.end());
    }
    // `classify` judges the words alone: the same two lines read as a request.
    EXPECT_EQ(EnglishDetector::classify(u"how do I\nlist files"), english);
}

TEST(FixTrigger, AsksOnlyForRealFailuresTypedInTheEditorAndOnScreen) {
    struct Case {
        std::optional<int> exitCode;
        bool fromInputEditor, visible, expected;
    };
    // Exit codes 0, 130 and 148 are not counted as failures, while 1, 127 and -1 are. A block with
    // no exit code is still running. The line must also come from the input editor and the block
    // must be visible.
    const Case cases[] = {
        {1, true, true, true},
        {127, true, true, true},
        {-1, true, true, true},
        {0, true, true, false},
        {130, true, true, false},
        {148, true, true, false},
        {std::nullopt, true, true, false}, // still running
        {1, false, true, false},
        {1, true, false, false},
    };
    for (const auto& c : cases) {
        Block block;
        block.exitCode = c.exitCode;
        // Only blocks that have an exit code are given an end time, equal to their start.
        if (c.exitCode) {
            block.endedAt = block.startedAt;
        }
        EXPECT_EQ(FixTrigger::shouldAutoAsk(block, c.fromInputEditor, c.visible), c.expected)
            << c.exitCode.value_or(-999) << " " << c.fromInputEditor << c.visible;
        // failed() sees only the block, so it is compared only in rows where the editor and
        // visibility conditions already hold.
        if (c.fromInputEditor && c.visible) {
            EXPECT_EQ(FixTrigger::failed(block), c.expected) << "the fix hint uses the same rule";
        }
    }
}

} // namespace
