/*
 * Table tests for the window-manipulation layer, where each row feeds one parameter list or
 * command and compares the whole result, printing the input on failure. Parameter lists are
 * matched in full against window requests, with a row width passed in for requests that give only
 * a row count. Size reports are formatted from a geometry when no host answer is used. A bounded
 * title stack is filled past its capacity and emptied. Graphics-attribute probes are answered from
 * fixed limits.
 */
#include "orvik/terminal/WindowManipulationCommand.h"
#include "orvik/terminal/GraphicsAttributes.h"
#include "orvik/terminal/TitleStack.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvik {
namespace {

using Kind = WindowManipulationCommand::Kind;
using Action = WindowRequest::Action;
using Command = WindowManipulationCommand;

CsiParameters view(const std::vector<int32_t>& values) {
    return CsiParameters(values.data(), values.size(), 0);
}

// Expected value for a row that hands a command on: the ask action with the both selection, which
// fromParameters also gives for every command row in the table.
WindowRequest askFor(Command command) {
    return {Action::ask, command, TitleStackSelection::both};
}
WindowRequest askFor(Kind kind) {
    return askFor(Command::make(kind));
}
// Expected value for a title push or pop: no command, only the action and which titles the stack
// entry covers.
WindowRequest titles(Action action, TitleStackSelection selection) {
    return {Action(action), {}, selection};
}

TEST(WindowRequest, MatchesTheWholeParameterList) {
    struct Case {
        std::vector<int32_t> parameters;
        WindowRequest expected;
    };
    // A default-constructed request is what every list that matches no row is expected to produce.
    const WindowRequest unhandled;
    const Case cases[] = {
        {{1}, askFor(Kind::deiconifyWindow)},
        {{2}, askFor(Kind::iconifyWindow)},
        {{3, 10, 20}, askFor(Command::moveWindowTo(10, 20))},
        // Height first, then width.
        {{4, 300, 600}, askFor(Command::resizeWindowTo(600, 300))},
        {{8, 30, 100}, askFor(Command::resizeTerminal(100, 30))},
        {{5}, askFor(Kind::bringToFront)},
        {{6}, askFor(Kind::sendToBack)},
        {{7}, askFor(Kind::refreshWindow)},
        {{9, 0}, askFor(Kind::restoreMaximizedWindow)},
        {{9, 3}, askFor(Kind::maximizeWindowHorizontally)},
        {{9, 4}, unhandled},
        {{10, 2}, askFor(Kind::toggleFullScreen)},
        {{10, 3}, unhandled},
        {{14}, askFor(Kind::reportTextAreaPixelDimension)},
        {{14, 2}, askFor(Kind::reportTerminalWindowPixelDimension)},
        {{14, 1}, unhandled},
        {{15}, askFor(Kind::reportSizeOfScreenInPixels)},
        {{16}, askFor(Kind::reportCellSizeInPixels)},
        {{18}, askFor(Kind::reportTextAreaCharacters)},
        {{19}, askFor(Kind::reportScreenSizeCharacters)},
        {{20}, {Action::replyIconLabel, {}, TitleStackSelection::both}},
        {{21}, {Action::replyWindowTitle, {}, TitleStackSelection::both}},
        {{22, 0}, titles(Action::pushTitles, TitleStackSelection::both)},
        {{22, 0, 0}, titles(Action::pushTitles, TitleStackSelection::both)},
        {{22, 1}, titles(Action::pushTitles, TitleStackSelection::iconOnly)},
        {{22, 2}, titles(Action::pushTitles, TitleStackSelection::titleOnly)},
        {{22, 3}, unhandled},
        {{22, 1, 0}, unhandled},
        {{23, 0}, titles(Action::popTitles, TitleStackSelection::both)},
        {{23, 0, 0}, titles(Action::popTitles, TitleStackSelection::both)},
        {{23, 1}, titles(Action::popTitles, TitleStackSelection::iconOnly)},
        {{23, 2}, titles(Action::popTitles, TitleStackSelection::titleOnly)},
        // DECSLPP keeps the width.
        {{24}, askFor(Command::resizeTerminal(80, 24))},
        {{60}, askFor(Command::resizeTerminal(80, 60))},
        {{23}, unhandled},
        {{0}, unhandled},
        {{11}, unhandled},
        // A row with fewer numbers does not match more.
        {{1, 0}, unhandled},
        {{3, 10}, unhandled},
        {{3, 10, 20, 30}, unhandled},
        {{14, 2, 0}, unhandled},
    };
    // The 80 passed here is the width kept by a bare row count, so {24} becomes resizeTerminal(80,
    // 24) and {60} becomes resizeTerminal(80, 60).
    for (const Case& test : cases) {
        WindowRequest request = WindowRequest::fromParameters(view(test.parameters), 80);
        // Renders the list for failure messages, e.g. {22, 1, 0} as "22;1;0;".
        std::string shown;
        for (int32_t value : test.parameters) {
            shown += std::to_string(value) + ';';
        }
        EXPECT_EQ(request, test.expected) << shown;
        // Only ask requests carry a command, and among them the first parameters 14 to 23 are
        // reports: 14, 15, 16, 18 and 19 here, while 1 to 10 and 24 or 60 are not.
        if (request.action == Action::ask) {
            EXPECT_EQ(request.command.isReport(),
                      test.parameters[0] >= 14 && test.parameters[0] < 24)
                << shown;
        }
    }
}

TEST(WindowRequest, FallbackReplies) {
    WindowReportGeometry geometry{.rows = 24,
                                  .cols = 80,
                                  .cellWidth = 8,
                                  .cellHeight = 16,
                                  .hostCellWidth = 9,
                                  .hostCellHeight = 18};
    struct Case {
        Command command;
        std::optional<std::string> expected;
    };
    // The terminal cell is 8 wide and 16 high and the host cell 9 by 18, so the replies tell them
    // apart: the text area is 24 x 16 = 384 by 80 x 8 = 640, the screen 24 x 18 = 432 by 80 x 9 =
    // 720, and the cell size reply puts height before width.
    const Case cases[] = {
        {Command::make(Kind::reportTextAreaPixelDimension), "4;384;640t"},
        {Command::make(Kind::reportTerminalWindowPixelDimension), "4;384;640t"},
        // The screen size always uses the host's cell.
        {Command::make(Kind::reportSizeOfScreenInPixels), "5;432;720t"},
        {Command::make(Kind::reportCellSizeInPixels), "6;16;8t"},
        {Command::make(Kind::reportTextAreaCharacters), "8;24;80t"},
        {Command::make(Kind::reportScreenSizeCharacters), "9;24;80t"},
        {Command::make(Kind::reportWindowTitle), std::nullopt},
        {Command::make(Kind::reportTerminalState), std::nullopt},
        {Command::resizeTerminal(80, 24), std::nullopt},
    };
    // Commands that are not pixel or character size reports, such as the title report, the state
    // report and a resize, yield nullopt.
    for (const Case& test : cases) {
        EXPECT_EQ(windowReportFallback(test.command, geometry), test.expected)
            << int(test.command.kind);
    }

    // Whatever cell size a host reports, the products do not overflow.
    geometry.rows = 65535;
    // With 65535 rows this height gives 65535 x 2147483647 = 140735340806145, far past 32 bits, so
    // the reply shows the full product.
    geometry.cellHeight = 0x7FFFFFFF;
    EXPECT_EQ(windowReportFallback(Command::make(Kind::reportTextAreaPixelDimension), geometry),
              "4;140735340806145;640t");
}

// Seventy pushes into a stack holding 64 drop the six oldest, leaving "title 6" at the front;
// after two pops and one push the size is 64 - 2 + 1 = 63.
TEST(TitleStack, KeepsTheNewestSixtyFourAndPopsNewestFirst) {
    TitleStack stack;
    EXPECT_EQ(stack.pop(), std::nullopt);
    for (int i = 0; i < 70; ++i) {
        stack.push("title " + std::to_string(i));
    }
    EXPECT_EQ(stack.size(), TitleStack::kCapacity);
    EXPECT_EQ(stack.entries().front(), "title 6");
    EXPECT_EQ(stack.pop(), "title 69");
    EXPECT_EQ(stack.pop(), "title 68");
    stack.push("again");
    EXPECT_EQ(stack.size(), 63u);
    EXPECT_EQ(stack.pop(), "again");
    // Pops until the stack reports nullopt, which must leave it empty.
    while (stack.pop()) {
    }
    EXPECT_TRUE(stack.empty());
}

// Parameters are item, action and an optional value; known item and action pairs reply with status
// 0 and the fixed limits even for a set, an unknown action on a known item gets status 2, and an
// unknown item gets status 1 with no values.
TEST(GraphicsAttributes, AnswersSixelProbesFromTheFixedLimits) {
    struct Case {
        std::vector<int32_t> parameters;
        const char* expected;
    };
    const Case cases[] = {
        {{1, 1}, "?1;0;1024S"},
        {{1, 4}, "?1;0;1024S"},
        // A set is clamped to the fixed value.
        {{1, 3, 4096}, "?1;0;1024S"},
        {{2, 1}, "?2;0;4096;4096S"},
        {{2, 2}, "?2;0;4096;4096S"},
        {{2, 5}, "?2;2S"},
        {{1, 0}, "?1;2S"},
        {{3, 1}, "?3;1S"},
        {{0}, "?0;1S"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(graphicsAttributesReply(view(test.parameters)), test.expected)
            << test.parameters[0];
    }
}

} // namespace
} // namespace orvik
