#pragma once
// Copies of a terminal's state that can be read without its lock: the cells of a region of a
// buffer, and the modes that decide how the user's input must be encoded. Tests, the headless
// runner's dumps and its redraw read these; they are taken under the terminal lock and own
// everything they hold.

#include "orvik/cells/Attribute.h"
#include "orvik/terminal/CursorStyle.h"
#include "orvik/terminal/MouseMode.h"
#include "orvik/terminal/Terminal.h"

#include <string>
#include <vector>

namespace orvik {

struct SnapshotCell {
    // The grapheme cluster; empty for a cell nothing was printed in.
    std::string text;
    // 1, 2 for the left half of a wide character, 0 for its right half.
    int width = 1;
    Attribute attribute;

    // Nothing visible: no character (or a space) with the default attribute.
    bool isBlank() const { return (text.empty() || text == " ") && attribute == Attribute::empty; }
    bool operator==(const SnapshotCell&) const = default;
};

struct SnapshotRow {
    std::vector<SnapshotCell> cells;
    // The line continues on the next one (it ran over the right edge).
    bool wrapped = false;

    // The characters of the row with trailing blanks removed; the right halves of wide
    // characters add nothing.
    std::string text() const;
    bool operator==(const SnapshotRow&) const = default;
};

enum class TerminalContentRegion {
    // The rows in view.
    screen,
    // Every line from the oldest line of scrollback to the bottom of the screen.
    scrollbackAndScreen,
};

struct TerminalContentSnapshot {
    Terminal::BufferKind buffer = Terminal::BufferKind::normal;
    int cols = 0;
    // Absolute row of the buffer that rows[0] is.
    int firstRow = 0;
    std::vector<SnapshotRow> rows;
    // The cursor, counted from rows[0]; visible is false while the program hides it or the
    // buffer is not the active one.
    int cursorRow = 0;
    int cursorCol = 0;
    bool cursorVisible = true;
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
};

// What a keyboard and mouse encoder needs to know to speak to the program.
struct TerminalInputStateSnapshot {
    bool alternateScreenActive = false;
    bool applicationCursor = false;
    bool applicationKeypad = false;
    bool bracketedPasteMode = false;
    bool sendFocus = false;
    bool lineFeedMode = false;
    MouseMode mouseMode = MouseMode::off;
    MouseProtocolEncoding mouseProtocol = MouseProtocolEncoding::x10;

    bool operator==(const TerminalInputStateSnapshot&) const = default;
};

// Both under the terminal lock.
TerminalContentSnapshot makeTerminalContentSnapshot(Terminal& terminal,
                                                    TerminalContentRegion region,
                                                    Terminal::BufferKind buffer);
TerminalInputStateSnapshot makeTerminalInputStateSnapshot(const Terminal& terminal);

} // namespace orvik
