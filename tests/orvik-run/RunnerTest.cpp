// The runner end to end: the built tool on real children, its dumps compared with golden text.

#include "Runner.h"
#include "RunnerTestSupport.h"

#include <gtest/gtest.h>

namespace orvik::run {
namespace {

using testing_support::TempDirectory;

TEST(RunnerTest, DumpsMatchTheirGoldenText) {
    // Draws with cursor movement, a wide character, an erase and SGR, and leaves two blank
    // cells with a background colour.
    const std::string draw = "printf 'plain text   \\033[2;3Hmoved\\033[1;31mred\\033[0m"
                             "\\033[3;1Hwide:\\346\\274\\242!\\033[4;1Hgone\\033[4;2H\\033[K"
                             "\\033[5;2H\\033[44m  \\033[0m\\033[5;5H'";
    const struct {
        const char* golden;
        std::vector<std::string> options;
    } cases[] = {
        {"draw-screen.txt", {"--cols", "20", "--rows", "5"}},
        {"draw-cursor.txt", {"--cols", "20", "--rows", "5", "--dump", "screen", "--cursor"}},
        {"draw-none.txt", {"--cols", "20", "--rows", "5", "--dump", "none"}},
        {"draw-cells.txt", {"--cols", "20", "--rows", "5", "--dump", "cells", "--cursor"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--", "/bin/sh", "-c", draw});
        const auto outcome = runTool(arguments);
        EXPECT_EQ(outcome.status, 0) << c.golden << "\n" << outcome.err;
        expectGolden(c.golden, outcome.out);
    }
}

TEST(RunnerTest, ScrollbackDumpStartsAtTheOldestLine) {
    const auto outcome =
        runTool({"--cols", "10", "--rows", "3", "--scrollback", "4", "--dump", "scrollback", "--",
                 "/bin/sh", "-c", "for i in 1 2 3 4 5 6 7 8; do echo line$i; done"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Four lines of history above the three rows of the screen.
    EXPECT_EQ(outcome.out, "line3\nline4\nline5\nline6\nline7\nline8\n\n");
}

TEST(RunnerTest, ExitStatusesTellWhatHappened) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* stderrText;
    } cases[] = {
        {{"--", "/bin/sh", "-c", "exit 7"}, 7, ""},
        {{"--", "sh", "-c", "exit 0"}, 0, ""}, // found through PATH
        {{"--", "orvik-no-such-command"}, 127, "orvik-no-such-command: command not found"},
        {{"--", "/nonexistent/program"}, 127, ""},
        {{"--option", "bogus=1", "--", "true"}, 2, "unknown option \"bogus\""},
        {{"--option", "enableRectangularAreaChecksum=maybe", "--", "true"},
         2,
         "expected true or false"},
        {{"--input", "/nonexistent/input", "--", "true"}, 2, "cannot read /nonexistent/input"},
        {{"--", "/bin/sh", "-c", "kill -KILL $$"}, 1, "was ended by a signal"},
    };
    for (const auto& c : cases) {
        const auto outcome = runTool(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments.back() << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.stderrText), std::string::npos) << c.arguments.back() << "\n"
                                                                     << outcome.err;
    }
}

TEST(RunnerTest, ATimeOutPrintsTheScreenAndExits124) {
    const auto outcome =
        runTool({"--cols", "20", "--rows", "3", "--timeout", "1", "--", "/bin/sh", "-c",
                 "echo started; trap '' HUP TERM; while :; do sleep 1; done"});
    EXPECT_EQ(outcome.status, kExitTimedOut) << outcome.err;
    // Every row is printed, whatever the child managed to write by then.
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 3) << outcome.out;
}

TEST(RunnerTest, InputIsTypedIntoTheCommand) {
    TempDirectory temp;
    const auto keys = temp / "keys";
    writeFile(keys, "first\rsecond\r");
    const auto outcome = runTool({"--cols", "30", "--rows", "4", "--input", keys.string(), "--",
                                  "/bin/sh", "-c", "read a; read b; echo \"[$a][$b]\""});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The terminal echoes the keys as they are typed, before the shell reads them.
    EXPECT_EQ(outcome.out, "first\nsecond\n[first][second]\n\n");
}

TEST(RunnerTest, OptionsReachTheTerminal) {
    // With the checksum enabled, DECRQCRA answers with a real checksum instead of 0000; the
    // child prints the answer with ESC made visible.
    const char* script =
        "stty -echo -icanon min 1 time 0; printf 'A\\033[1;1;1;1;1;1*y';"
        "r=; while :; do c=$(dd bs=1 count=1 2>/dev/null); r=\"$r$c\";"
        " [ \"$c\" = '\\' ] && break; done; printf '\\r%s\\n' \"$r\" | tr '\\033' E";
    std::string answers[2];
    for (int enabled = 0; enabled < 2; ++enabled) {
        const auto outcome =
            runTool({"--cols", "20", "--rows", "2", "--timeout", "30", "--option",
                     std::string("enableRectangularAreaChecksum=") + (enabled ? "true" : "false"),
                     "--", "/bin/sh", "-c", script});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        answers[enabled] = outcome.out.substr(0, outcome.out.find('\n'));
    }
    EXPECT_EQ(answers[0], "EP1!~0000E\\");
    EXPECT_EQ(answers[1].substr(0, 5), "EP1!~");
    EXPECT_EQ(answers[1].size(), answers[0].size());
    EXPECT_NE(answers[1], answers[0]);
}

} // namespace
} // namespace orvik::run
