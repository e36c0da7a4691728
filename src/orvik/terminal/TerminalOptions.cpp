/*
 * Produces the stored form of a TerminalOptions value, with sizes clamped into range and the Kitty
 * clipboard limits replaced by what their accessors enforce.
 */
#include "orvik/terminal/TerminalOptions.h"

#include <algorithm>

namespace orvik {

TerminalOptions TerminalOptions::normalized() const {
    TerminalOptions options = *this;
    // Cols 1 becomes 2 and cols 70000 becomes 65535, but rows has only a lower bound.
    options.cols = std::clamp(cols, minimumCols, maximumCols);
    options.rows = std::max(rows, minimumRows);
    options.scrollback = std::max(scrollback, 0);
    options.maximumBidiParagraphRows = std::max(maximumBidiParagraphRows, 1);
    options.storedKittyClipboardWriteLimitBytes = kittyClipboardWriteLimitBytes();
    options.storedKittyClipboardMaximumRepresentations = kittyClipboardMaximumRepresentations();
    options.storedKittyClipboardMaximumAliases = kittyClipboardMaximumAliases();
    return options;
}

} // namespace orvik
