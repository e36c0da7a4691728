#pragma once
// Window requests (CSI … t): what a program asks of the window around the terminal, the form
// in which the host receives it, and the replies the engine builds itself when the host has
// no answer for a report.

#include "orvik/parser/CsiParameters.h"
#include "orvik/terminal/TitleStack.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

// A request handed to the host's windowCommand. Sizes and positions are the program's numbers,
// unchecked: the host decides what it honours.
struct WindowManipulationCommand {
    enum class Kind : uint8_t {
        moveWindowTo,   // x, y
        resizeWindowTo, // width, height (pixels)
        resizeTo,       // cols, rows
        resizeTerminal, // cols, rows
        resizeToLines,  // lines
        deiconifyWindow,
        iconifyWindow,
        bringToFront,
        sendToBack,
        refreshWindow,
        restoreMaximizedWindow,
        maximizeWindow,
        maximizeWindowVertically,
        maximizeWindowHorizontally,
        undoFullScreen,
        switchToFullScreen,
        toggleFullScreen,
        // Reports from here on: the host may answer with the reply bytes.
        reportTerminalState,
        reportTerminalPosition,
        reportTextAreaPosition,
        reportTextAreaPixelDimension,
        reportTerminalWindowPixelDimension,
        reportSizeOfScreenInPixels,
        reportCellSizeInPixels,
        reportTextAreaCharacters,
        reportScreenSizeCharacters,
        reportIconLabel,
        reportWindowTitle,
    };

    Kind kind = Kind::refreshWindow;
    // The two numbers of the cases that carry any; see the accessors.
    int first = 0;
    int second = 0;

    static constexpr WindowManipulationCommand make(Kind kind) { return {kind, 0, 0}; }
    static constexpr WindowManipulationCommand moveWindowTo(int x, int y) {
        return {Kind::moveWindowTo, x, y};
    }
    static constexpr WindowManipulationCommand resizeWindowTo(int width, int height) {
        return {Kind::resizeWindowTo, width, height};
    }
    static constexpr WindowManipulationCommand resizeTo(int cols, int rows) {
        return {Kind::resizeTo, cols, rows};
    }
    static constexpr WindowManipulationCommand resizeTerminal(int cols, int rows) {
        return {Kind::resizeTerminal, cols, rows};
    }
    static constexpr WindowManipulationCommand resizeTo(int lines) {
        return {Kind::resizeToLines, lines, 0};
    }

    // moveWindowTo
    constexpr int x() const { return first; }
    constexpr int y() const { return second; }
    // resizeWindowTo
    constexpr int width() const { return first; }
    constexpr int height() const { return second; }
    // resizeTo, resizeTerminal
    constexpr int cols() const { return first; }
    constexpr int rows() const { return second; }
    // resizeToLines
    constexpr int lines() const { return first; }

    constexpr bool isReport() const { return kind >= Kind::reportTerminalState; }

    constexpr bool operator==(const WindowManipulationCommand&) const = default;
};

// What one `CSI Ps ; … t` (no collect) asks the terminal to do. The parameter list is matched
// whole: a row of the request table with two numbers does not match three.
struct WindowRequest {
    enum class Action : uint8_t {
        // Call the host's windowCommand with `command`.
        ask,
        // Reply OSC L ST / OSC l ST at once: the label and title are never disclosed, since a
        // program could plant text there and read it back as if typed.
        replyIconLabel,
        replyWindowTitle,
        pushTitles,
        popTitles,
        // Logged and otherwise ignored.
        unhandled,
    };

    Action action = Action::unhandled;
    WindowManipulationCommand command;
    // For pushTitles and popTitles.
    TitleStackSelection titles = TitleStackSelection::both;

    // `currentCols` fills in the width of a request that only names a height (DECSLPP).
    static WindowRequest fromParameters(CsiParameters parameters, int currentCols);

    constexpr bool operator==(const WindowRequest&) const = default;
};

// The sizes the fallback replies report.
struct WindowReportGeometry {
    int rows = 0;
    int cols = 0;
    // The recorded pixel geometry's cell, else the host's cell size, else 10 x 16.
    int cellWidth = 10;
    int cellHeight = 16;
    // Always the host's cell size, else 10 x 16 (the screen-size report).
    int hostCellWidth = 10;
    int hostCellHeight = 16;
};

// The reply the engine builds when the host answers a report with nothing: the text after
// the CSI introducer, e.g. "4;384;640t". Nothing for commands without a fallback.
std::optional<std::string> windowReportFallback(const WindowManipulationCommand& command,
                                                const WindowReportGeometry& geometry);

} // namespace orvik
