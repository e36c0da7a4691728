/*
 * Tests parseRunnerArguments, which turns a word list into parsed arguments, a usage error with a
 * message, or a help request. The parse helper turns literal words into the vector the parser
 * takes. One test sets every flag and checks the defaults, and the other checks that each bad
 * command line gives a message containing the expected text.
 */
#include "RunnerArguments.h"

#include <gtest/gtest.h>

namespace orvik::run {
namespace {

std::variant<RunnerArguments, UsageError, HelpRequest>
parse(std::initializer_list<const char*> words) {
    return parseRunnerArguments(std::vector<std::string>(words.begin(), words.end()));
}

TEST(RunnerArgumentsTest, ParsesTheWholeInterface) {
    // read,write together compare equal to the all policy.
    auto parsed = parse({"--cols",       "100",
                         "--rows",       "30",
                         "--scrollback", "7",
                         "--option",     "enableRectangularAreaChecksum=true",
                         "--option",     "kittyClipboardPolicy=read,write",
                         "--option",     "cursorStyle=steadyBar",
                         "--option",     "initialBidiState.supportMode=explicit",
                         "--timeout",    "2.5",
                         "--input",      "keys.txt",
                         "--dump",       "cells",
                         "--cursor",     "--",
                         "sh",           "-c",
                         "--dump"});
    ASSERT_TRUE(std::holds_alternative<RunnerArguments>(parsed));
    const RunnerArguments& a = std::get<RunnerArguments>(parsed);
    EXPECT_EQ(a.options.cols, 100);
    EXPECT_EQ(a.options.rows, 30);
    EXPECT_EQ(a.options.scrollback, 7);
    EXPECT_TRUE(a.options.enableRectangularAreaChecksum);
    EXPECT_EQ(a.options.kittyClipboardPolicy.rawValue, KittyClipboardPolicy::all);
    EXPECT_EQ(a.options.cursorStyle, CursorStyle::steadyBar);
    EXPECT_EQ(a.options.initialBidiState.supportMode, BidiSupportMode::explicit_);
    EXPECT_EQ(a.timeout, 2.5);
    EXPECT_EQ(a.inputFile, "keys.txt");
    EXPECT_EQ(a.effectiveDump(), DumpFormat::cells);
    EXPECT_TRUE(a.cursor);
    EXPECT_FALSE(a.interactive);
    // Everything after -- belongs to the command, options included.
    EXPECT_EQ(a.command, (std::vector<std::string>{"sh", "-c", "--dump"}));

    // With only a command, the size is 80 by 24, there is no timeout, and the screen is dumped.
    auto plain = parse({"--", "true"});
    ASSERT_TRUE(std::holds_alternative<RunnerArguments>(plain));
    const RunnerArguments& d = std::get<RunnerArguments>(plain);
    EXPECT_EQ(d.options.cols, 80);
    EXPECT_EQ(d.options.rows, 24);
    EXPECT_FALSE(d.timeout.has_value());
    EXPECT_EQ(d.effectiveDump(), DumpFormat::screen);

    auto interactive = parse({"--interactive", "--", "zsh"});
    ASSERT_TRUE(std::holds_alternative<RunnerArguments>(interactive));
    // --interactive without --dump makes the effective dump none.
    EXPECT_EQ(std::get<RunnerArguments>(interactive).effectiveDump(), DumpFormat::none);
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"--help"})));
}

TEST(RunnerArgumentsTest, BadCommandLinesSayWhatIsWrong) {
    const struct {
        std::initializer_list<const char*> words;
        const char* message;
    } cases[] = {
        {{"--option", "noSuchOption=1", "--", "sh"}, "unknown option \"noSuchOption\""},
        {{"--option", "convertEol", "--", "sh"}, "expected NAME=VALUE"},
        {{"--option", "convertEol=yes", "--", "sh"}, "convertEol=yes: expected true or false"},
        {{"--option", "scrollback=-1", "--", "sh"}, "expected an integer from 0 to"},
        {{"--option", "tabStopWidth=8x", "--", "sh"}, "expected an integer"},
        {{"--option", "kittyGraphics.storageLimitBytesPerScreen=4294967296", "--", "sh"},
         "expected an integer from 0 to 4294967295"},
        {{"--option", "cursorStyle=bar", "--", "sh"}, "expected one of blinkBlock, steadyBlock"},
        {{"--option", "kittyClipboardPolicy=read,paste", "--", "sh"},
         "expected a comma-separated list of read, write, all"},
        {{"--cols", "0", "--", "sh"}, "--cols cols=0: expected an integer from 1 to 4096"},
        {{"--rows", "--", "sh"}, "expected an integer"},
        {{"--timeout", "soon", "--", "sh"}, "--timeout soon: expected a number of seconds"},
        {{"--timeout", "-1", "--", "sh"}, "expected a number of seconds"},
        {{"--dump", "pixels", "--", "sh"}, "expected screen, scrollback, cells or none"},
        {{"--frobnicate", "--", "sh"}, "unknown argument --frobnicate"},
        {{"sh", "-c", "true"}, "expected -- before the command sh"},
        {{"--cursor"}, "no command"},
        {{"--cursor", "--"}, "no command"},
        {{"--input"}, "--input needs a value"},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.words);
        const auto* error = std::get_if<UsageError>(&parsed);
        // ASSERT stops at the first case that parses without error, since there is no message to
        // check.
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_NE(error->message.find(c.message), std::string::npos)
            << "got: " << error->message << "\nwanted: " << c.message;
    }
}

} // namespace
} // namespace orvik::run
