#pragma once
// Draws the engine's screen on the terminal orvik-run itself runs in, sending only what changed
// since the last frame: each changed row is rewritten from its first to its last changed cell,
// with colours and attributes as SGR. It also mirrors the input modes (cursor keys, keypad,
// bracketed paste, focus and mouse reporting), so that the outer terminal encodes keys and the
// mouse the way the program inside expects.

#include "orvik/headless/TerminalSnapshots.h"

#include <optional>
#include <string>
#include <vector>

namespace orvik::run {

class ScreenPainter {
public:
    // The outer terminal's size: nothing is drawn beyond it.
    void setOuterSize(int cols, int rows);
    // Forgets what the outer screen shows: the next frame clears it and draws everything.
    void invalidate();

    // The bytes that bring the outer screen from the last frame to this one.
    std::string paint(const TerminalContentSnapshot& screen,
                      const TerminalInputStateSnapshot& input);

    // Enters the alternate screen of the outer terminal.
    static std::string begin();
    // Returns the outer terminal to how it was: modes off, cursor shown, normal screen.
    std::string end() const;

private:
    void paintRow(std::string& out, int rowIndex, const SnapshotRow& row);
    void setAttribute(std::string& out, const Attribute& attribute);
    void paintModes(std::string& out, const TerminalInputStateSnapshot& input);

    int _outerCols = 80;
    int _outerRows = 24;
    std::vector<SnapshotRow> _shown;
    // The SGR state of the outer terminal; absent when unknown.
    std::optional<Attribute> _attribute;
    std::optional<TerminalInputStateSnapshot> _modes;
    std::optional<CursorStyle> _cursorStyle;
    std::optional<bool> _cursorVisible;
    int _cursorRow = -1;
    int _cursorCol = -1;
};

} // namespace orvik::run
