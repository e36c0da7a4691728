#pragma once
// How a Terminal is configured when it is built; resize keeps the size fields current. A
// default-constructed value holds the defaults; normalized() applies the limits the terminal
// stores the options with.

#include "orvik/buffer/BidiPresentationState.h"
#include "orvik/cells/Color.h"
#include "orvik/cells/UnicodeUtil.h"
#include "orvik/protocols/InlineImageConfiguration.h"
#include "orvik/protocols/KittyClipboardHost.h"
#include "orvik/protocols/KittyGraphicsConfiguration.h"
#include "orvik/terminal/CursorStyle.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

struct TerminalOptions {
    // A write limit below this would refuse ordinary copies of a screenful of text or a
    // small image.
    static constexpr int64_t minimumKittyClipboardWriteLimitBytes = 0x4000000; // 64 MiB

    static constexpr int minimumCols = 2;
    static constexpr int minimumRows = 1;
    // A line holds at most this many cells.
    static constexpr int maximumCols = 0xFFFF;

    // At least minimumCols x minimumRows, at most maximumCols wide; the terminal enforces it.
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
    KittyGraphicsConfiguration kittyGraphics;
    InlineImageConfiguration inlineImages;
    // How palette entries 16-255 are derived from the installed colours.
    Ansi256PaletteStrategy ansi256PaletteStrategy = Ansi256PaletteStrategy::base16Lab;
    RegionalIndicatorWidth regionalIndicatorWidth = RegionalIndicatorWidth::wide;
    // The bidi state at start, on RIS and on DECSTR.
    BidiPresentationState initialBidiState;
    // At least 1.
    int maximumBidiParagraphRows = 500;
    bool initialBidiArrowKeySwap = false;
    // The OSC 1337 capabilities answer.
    std::optional<std::string> featureReport;
    int64_t maximumOscBytes = 0x4100000;
    bool enableOsc8Hyperlinks = true;
    bool enableRectangularAreaChecksum = false;
    KittyClipboardPolicy kittyClipboardPolicy;
    // As configured; the accessors below give the limits in force.
    int64_t storedKittyClipboardWriteLimitBytes = minimumKittyClipboardWriteLimitBytes;
    int32_t storedKittyClipboardMaximumRepresentations = 256;
    int32_t storedKittyClipboardMaximumAliases = 256;

    int64_t kittyClipboardWriteLimitBytes() const {
        return std::max(storedKittyClipboardWriteLimitBytes, minimumKittyClipboardWriteLimitBytes);
    }
    int32_t kittyClipboardMaximumRepresentations() const {
        return std::max(storedKittyClipboardMaximumRepresentations, int32_t(1));
    }
    int32_t kittyClipboardMaximumAliases() const {
        return std::max(storedKittyClipboardMaximumAliases, int32_t(0));
    }
    uint32_t kittyImageCacheLimitBytes() const { return kittyGraphics.storageLimitBytesPerScreen; }

    // The same options with every limit applied, as the terminal keeps them.
    TerminalOptions normalized() const;

    bool operator==(const TerminalOptions&) const = default;
};

} // namespace orvik
