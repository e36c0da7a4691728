#pragma once
// How a Terminal is configured when it is built; resize keeps the size fields current.

#include "orvik/buffer/BidiPresentationState.h"
#include "orvik/cells/Color.h"
#include "orvik/cells/UnicodeUtil.h"
#include "orvik/terminal/CursorStyle.h"

#include <optional>
#include <string>

namespace orvik {

struct TerminalOptions {
    // At least 2 x 1; the terminal enforces it.
    int cols = 80;
    int rows = 25;
    // LF also returns the carriage (the initial line feed mode).
    bool convertEol = false;
    // Reported by DA and XTGETTCAP TN.
    std::string termName = "xterm-256color";
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    bool screenReaderMode = false;
    // Scrollback lines of the normal screen.
    int scrollback = 500;
    int tabStopWidth = 8;
    // DA advertises Sixel.
    bool enableSixelReported = true;
    // How palette entries 16-255 are derived from the installed colours.
    Ansi256PaletteStrategy ansi256PaletteStrategy = Ansi256PaletteStrategy::base16Lab;
    RegionalIndicatorWidth regionalIndicatorWidth = RegionalIndicatorWidth::wide;
    // The bidi state at start, on RIS and on DECSTR.
    BidiPresentationState initialBidiState;
    int maximumBidiParagraphRows = 500;
    bool initialBidiArrowKeySwap = false;
    // The OSC 1337 capabilities answer.
    std::optional<std::string> featureReport;
    int64_t maximumOscBytes = 0x4100000;
    bool enableOsc8Hyperlinks = true;
    bool enableRectangularAreaChecksum = false;
};

} // namespace orvik
