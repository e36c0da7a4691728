/*
 * Checks how RestoredOutput::render turns saved lines and a closing time into terminal text. Each
 * visible line is cleaned of controls, wrapped in dim SGR and ended with CRLF, and a dimmed
 * "reopened" footer follows. When no line is visible, the result is empty and has no footer.
 */
#include "core/session/RestoredOutput.h"

#include <gtest/gtest.h>

namespace {

using quarn::RestoredOutput;

TEST(RestoredOutput, RendersDimmedLinesAndAFooter) {
    // The SGR codes, TAB and BEL in the second line all disappear, so it renders as "ab". The
    // three empty or blank entries produce no output lines.
    const std::vector<std::string> lines = {"$ ls", "\x1b[31ma\x1b[0m\tb\x07", "", "  ", ""};
    EXPECT_EQ(RestoredOutput::render(lines, "14:05"),
              "\x1b[2m$ ls\x1b[0m\r\n"
              "\x1b[2mab\x1b[0m\r\n"
              "\x1b[2m── reopened · closed 14:05 ──\x1b[0m\r\n");
}

TEST(RestoredOutput, NothingVisibleGivesNothing) {
    EXPECT_EQ(RestoredOutput::render({}, "14:05"), "");
    // A line holding only white space, a bare SGR reset or a C0 control counts as invisible, so
    // none of them brings out the footer either.
    EXPECT_EQ(RestoredOutput::render({"", " \t", "\x1b[0m", "\x01"}, "14:05"), "");
}

TEST(RestoredOutput, NoControlSurvivesCleaning) {
    // ESC plus one character, C1 controls (U+009B is a CSI) and DEL are all removed.
    const std::string rendered = RestoredOutput::render({"a\x1b"
                                                         "cb\xC2\x9B"
                                                         "2Jc\x7f"
                                                         "d\x1b"},
                                                        "t\x1b[2J");
    // In the line, ESC takes only one following character with it, so "2J" after the C1 CSI
    // survives. In the footer, the time "t\x1b[2J" is cut down to just "t".
    EXPECT_EQ(rendered, "\x1b[2mab2Jcd\x1b[0m\r\n\x1b[2m── reopened · closed t ──\x1b[0m\r\n");
}

TEST(RestoredOutput, KeepsTheLastThousandLines) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1500; ++i) {
        lines.push_back(std::to_string(i));
    }
    const std::string rendered = RestoredOutput::render(lines, "t");
    EXPECT_EQ(rendered.rfind("\x1b[2m500\x1b[0m\r\n", 0), 0u);
    EXPECT_EQ(rendered.find("\x1b[2m499\x1b"), std::string::npos);
    EXPECT_NE(rendered.find("\x1b[2m1499\x1b[0m\r\n\x1b[2m── reopened"), std::string::npos);
}

} // namespace
