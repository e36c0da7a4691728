/*
 * Turns the numbers of one window request into a WindowRequest, and builds the fallback replies
 * for reports. fromParameters dispatches on the parameter count to fromOne, fromTwo or fromThree,
 * and each of these switches on the first number. Any count or number they do not match yields a
 * default WindowRequest, whose action is unhandled. ask and titles wrap a command or a title-stack
 * selection into a request, and reply formats the numbers of a fallback answer.
 */
#include "orvik/terminal/WindowManipulationCommand.h"

#include <cstdint>

namespace orvik {

namespace {

using Kind = WindowManipulationCommand::Kind;
using Action = WindowRequest::Action;

WindowRequest ask(WindowManipulationCommand command) {
    return {Action::ask, command, TitleStackSelection::both};
}
WindowRequest ask(Kind kind) {
    return ask(WindowManipulationCommand::make(kind));
}
// Selector 1 picks the icon stack and 2 the title stack; any other value, 0 included, picks both.
// The command part stays at its default.
WindowRequest titles(Action action, int selector) {
    TitleStackSelection selection = selector == 1   ? TitleStackSelection::iconOnly
                                    : selector == 2 ? TitleStackSelection::titleOnly
                                                    : TitleStackSelection::both;
    return {action, {}, selection};
}

WindowRequest fromOne(int ps, int currentCols) {
    switch (ps) {
    case 1:
        return ask(Kind::deiconifyWindow);
    case 2:
        return ask(Kind::iconifyWindow);
    case 5:
        return ask(Kind::bringToFront);
    case 6:
        return ask(Kind::sendToBack);
    case 7:
        return ask(Kind::refreshWindow);
    case 14:
        return ask(Kind::reportTextAreaPixelDimension);
    case 15:
        return ask(Kind::reportSizeOfScreenInPixels);
    case 16:
        return ask(Kind::reportCellSizeInPixels);
    case 18:
        return ask(Kind::reportTextAreaCharacters);
    case 19:
        return ask(Kind::reportScreenSizeCharacters);
    case 20:
        return {Action::replyIconLabel, {}, TitleStackSelection::both};
    case 21:
        return {Action::replyWindowTitle, {}, TitleStackSelection::both};
    default:
        // Any first number of 24 or more that no case above claims is taken as a page height. With
        // 80 current columns, CSI 30 t becomes resizeTerminal(80, 30).
        if (ps >= 24) {
            // DECSLPP: lines per page.
            return ask(WindowManipulationCommand::resizeTerminal(currentCols, ps));
        }
        return {};
    }
}

WindowRequest fromTwo(int ps, int p1) {
    switch (ps) {
    case 9: {
        constexpr Kind kinds[] = {Kind::restoreMaximizedWindow, Kind::maximizeWindow,
                                  Kind::maximizeWindowVertically, Kind::maximizeWindowHorizontally};
        // p1 indexes kinds directly, so the range check keeps it inside the four entries: 9;1
        // maximizes and 9;0 restores.
        if (p1 >= 0 && p1 <= 3) {
            return ask(kinds[p1]);
        }
        return {};
    }
    case 10: {
        constexpr Kind kinds[] = {Kind::undoFullScreen, Kind::switchToFullScreen,
                                  Kind::toggleFullScreen};
        if (p1 >= 0 && p1 <= 2) {
            return ask(kinds[p1]);
        }
        return {};
    }
    // Only 14;2 asks for the whole window in pixels; a lone 14 goes through fromOne and reports
    // the text area.
    case 14:
        if (p1 == 2) {
            return ask(Kind::reportTerminalWindowPixelDimension);
        }
        return {};
    case 22:
    case 23:
        // The second number chooses the stack through titles: 22;1 pushes the icon title only, and
        // 22;0 pushes both.
        if (p1 >= 0 && p1 <= 2) {
            return titles(ps == 22 ? Action::pushTitles : Action::popTitles, p1);
        }
        return {};
    default:
        return {};
    }
}

WindowRequest fromThree(int ps, int p1, int p2) {
    switch (ps) {
    case 3:
        return ask(WindowManipulationCommand::moveWindowTo(p1, p2));
    case 4:
        // The program sends height before width, so the arguments are swapped: 4;400;600 becomes
        // width 600 and height 400.
        return ask(WindowManipulationCommand::resizeWindowTo(p2, p1));
    case 8:
        // The same order holds for characters: 8;24;80 asks for 80 columns by 24 rows.
        return ask(WindowManipulationCommand::resizeTerminal(p2, p1));
    case 22:
    case 23:
        // With three numbers, only 0;0 is accepted, and it selects both stacks.
        if (p1 == 0 && p2 == 0) {
            return titles(ps == 22 ? Action::pushTitles : Action::popTitles, 0);
        }
        return {};
    default:
        return {};
    }
}

// Builds code;a;b followed by t; for example, reply(8, 24, 80) gives "8;24;80t".
std::string reply(int code, int64_t a, int64_t b) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of temporaries.
    std::string text = std::to_string(code);
    text += ';';
    text += std::to_string(a);
    text += ';';
    text += std::to_string(b);
    text += 't';
    return text;
}

} // namespace

WindowRequest WindowRequest::fromParameters(CsiParameters parameters, int currentCols) {
    // Zero parameters, or more than three, fall to default and stay unhandled.
    switch (parameters.size()) {
    case 1:
        return fromOne(parameters[0], currentCols);
    case 2:
        return fromTwo(parameters[0], parameters[1]);
    case 3:
        return fromThree(parameters[0], parameters[1], parameters[2]);
    default:
        return {};
    }
}

std::optional<std::string> windowReportFallback(const WindowManipulationCommand& command,
                                                const WindowReportGeometry& geometry) {
    // Products in 64 bits: a host may report any cell size.
    int64_t rows = geometry.rows;
    int64_t cols = geometry.cols;
    switch (command.kind) {
    case Kind::reportTextAreaPixelDimension:
    case Kind::reportTerminalWindowPixelDimension:
        // Both pixel reports answer with the text area, height first. With 24 rows of 16-pixel
        // cells and 80 columns of 10, the reply is "4;384;800t".
        return reply(4, rows * geometry.cellHeight, cols * geometry.cellWidth);
    case Kind::reportSizeOfScreenInPixels:
        // The screen-size report multiplies by the host's cell size rather than the recorded one.
        return reply(5, rows * geometry.hostCellHeight, cols * geometry.hostCellWidth);
    case Kind::reportCellSizeInPixels:
        // Reply 6 gives the height and width of a single cell, not multiplied by rows or columns.
        return reply(6, geometry.cellHeight, geometry.cellWidth);
    case Kind::reportTextAreaCharacters:
        return reply(8, rows, cols);
    case Kind::reportScreenSizeCharacters:
        return reply(9, rows, cols);
    // Other kinds, the title and position reports among them, get no fallback and return nothing.
    default:
        return std::nullopt;
    }
}

} // namespace orvik
