// C0/C1 controls, ESC sequences, cursor movement, tab stops, the saved cursor, character sets,
// line render modes and the screen alignment pattern.
#include "orvik/terminal/Terminal.h"

#include <algorithm>
#include <string>

namespace orvik {

// Any UTF-8 bytes that a print run left incomplete are flushed first, so the control acts after
// the text that came before it.
void Terminal::dispatchExecute(uint8_t code) noexcept {
    flushPendingUtf8();
    switch (code) {
    // BEL only goes to the host; with no delegate it does nothing.
    case 0x07:
        if (auto host = delegate()) {
            host->bell(*this);
        }
        break;
    case 0x08:
        cmdBackspace();
        break;
    case 0x09:
        cmdTab();
        break;
    // LF, VT and FF all take the same basic line feed.
    case 0x0A:
    case 0x0B:
    case 0x0C:
        cmdLineFeedBasic();
        break;
    case 0x0D:
        cmdCarriageReturn();
        break;
    // SO and SI switch between G1 and G0 through setgLevel, which also reloads the active map in
    // _charset.
    case 0x0E:
        setgLevel(1);
        break;
    case 0x0F:
        setgLevel(0);
        break;
    // The 8-bit C1 forms: IND moves down a line, NEL does the same and then returns the cursor to
    // the left edge, and HTS sets a tab stop at the cursor column.
    case 0x84:
        cmdIndex();
        break;
    case 0x85:
        cmdIndex();
        cmdCarriageReturn();
        break;
    case 0x88:
        cmdTabSet();
        break;
    // Unrecognised codes are only logged; the cursor and the modes stay as they were.
    default:
        logInfo("Orvik: Unknown EXECUTE code " + std::to_string(int(code)));
        break;
    }
}

// Routes first on the collected intermediate bytes and then on the final byte. Every recognised
// case returns early, so any sequence that falls out of the branches reaches the log line at the
// end.
void Terminal::dispatchEsc(std::string_view collect, uint8_t final) noexcept {
    flushPendingUtf8();
    Buffer& buffer = *_buffer;
    if (collect.empty()) {
        switch (final) {
        case '6': // DECBI
            // At the left margin the columns shift right by one, starting at the cursor column,
            // instead of the cursor moving; anywhere else the cursor steps one cell left.
            if (buffer.x() == buffer.marginLeft()) {
                columnScroll(1, false, buffer.x());
            } else {
                cursorBackward(1);
            }
            _cursorStartsNewGrapheme = true;
            return;
        case '7':
            cmdSaveCursor();
            return;
        case '8':
            cmdRestoreCursor();
            return;
        case '9': // DECFI
            // This mirrors DECBI: at the right margin the area between the margins shifts left by
            // one, starting from the left margin.
            if (buffer.x() == buffer.marginRight()) {
                columnScroll(1, true, buffer.marginLeft());
            } else {
                cursorForward(1);
            }
            _cursorStartsNewGrapheme = true;
            return;
        case '=':
            _modes.applicationKeypad = true;
            return;
        case '>':
            _modes.applicationKeypad = false;
            return;
        case 'D':
            cmdIndex();
            return;
        case 'E':
            cmdIndex();
            cmdCarriageReturn();
            return;
        case 'H':
            cmdTabSet();
            return;
        case 'M':
            reverseIndex();
            return;
        case 'V': // SPA
            // SPA and EPA both select ISO-style protection before they turn the current protection
            // flag on or off.
            _modes.characterProtectionMode = CharacterProtectionMode::iso;
            setCharacterProtection(true);
            return;
        case 'W': // EPA
            _modes.characterProtectionMode = CharacterProtectionMode::iso;
            setCharacterProtection(false);
            return;
        case 'Z':
            sendPrimaryDeviceAttributes();
            return;
        case '\\':
            // A string terminator with nothing open is accepted quietly instead of being logged.
            return;
        case 'c':
            resetToInitialState();
            return;
        case 'n':
            // LS2 and LS3 lock G2 or G3 into use through the same level switch as SO and SI.
            setgLevel(2);
            return;
        case 'o':
            setgLevel(3);
            return;
        case '~':
        case '}':
        case '|':
            // LS1R, LS2R, LS3R invoke into GR, which UTF-8 text never uses: plain text must
            // not change.
            return;
        default:
            break;
        }
    } else if (collect == " ") {
        if (final == 'F' || final == 'G') {
            // S7C1T and S8C1T: 'G' makes replies start with the single 8-bit CSI byte, as
            // sendPrimaryDeviceAttributes shows.
            _modes.send8bit = final == 'G';
            return;
        }
    } else if (collect.size() == 1 &&
               std::string_view("()*+-./").find(collect[0]) != std::string_view::npos) {
        // A single designator byte picks a G slot. Only a final byte that CharacterSets recognises
        // is accepted; any other final byte falls through to the log.
        if (CharacterSets::forFinal(final)) {
            selectCharset(collect, final);
            return;
        }
    } else if (collect == "#") {
        switch (final) {
        case '3':
            // The double-height halves and the single-width and double-width modes change only the
            // cursor's line.
            setLineRenderMode(RenderLineMode::doubledTop);
            return;
        case '4':
            setLineRenderMode(RenderLineMode::doubledDown);
            return;
        case '5':
            setLineRenderMode(RenderLineMode::single);
            return;
        case '6':
            setLineRenderMode(RenderLineMode::doubleWidth);
            return;
        case '8':
            cmdScreenAlignmentPattern();
            return;
        default:
            break;
        }
    } else if (collect == "%") {
        if (final == 'G' || final == '@') {
            // Selecting a coding system clears G0 and returns to level 0, which drops any set that
            // was designated into G0.
            setgCharset(0, nullptr);
            setgLevel(0);
            return;
        }
    }
    // For example, collect "#" with final '9' matches no case and logs "Orvik: Unknown ESC #9".
    logInfo("Orvik: Unknown ESC " + std::string(collect) + std::string(1, char(final)));
}

// ---- Cursor primitives.

void Terminal::restrictCursor() {
    Buffer& buffer = *_buffer;
    // Columns are clamped only to the screen and never to the margins; in origin mode rows stay
    // inside the scroll region.
    int x = std::clamp(buffer.x(), 0, _cols - 1);
    int y = _modes.originMode ? std::clamp(buffer.y(), buffer.scrollTop(), buffer.scrollBottom())
                              : std::clamp(buffer.y(), 0, _rows - 1);
    buffer.setX(x);
    buffer.setY(y);
    updateRange(y);
}

void Terminal::cursorForward(int count) {
    Buffer& buffer = *_buffer;
    // A count of 0 or below moves one cell, which is the CSI default.
    count = std::max(count, 1);
    int limit =
        _modes.marginMode && buffer.x() <= buffer.marginRight() ? buffer.marginRight() : _cols - 1;
    // Widening to 64 bits keeps x + count from overflowing when the count is huge, such as
    // INT_MAX.
    buffer.setX(std::min<int64_t>(int64_t(buffer.x()) + count, limit));
    _cursorStartsNewGrapheme = true;
}

void Terminal::cursorBackward(int count) {
    Buffer& buffer = *_buffer;
    count = std::max(count, 1);
    // In the same way, the left margin is a floor only while the cursor is at or right of it.
    int floor = _modes.marginMode && buffer.x() >= buffer.marginLeft() ? buffer.marginLeft() : 0;
    buffer.setX(std::max<int64_t>(int64_t(buffer.x()) - count, floor));
    _cursorStartsNewGrapheme = true;
}

void Terminal::reverseWrapBackward(int count) {
    Buffer& buffer = *_buffer;
    count = std::max(count, 1);
    const int left = _modes.marginMode ? buffer.marginLeft() : 0;
    const int right = _modes.marginMode ? buffer.marginRight() : _cols - 1;
    int x = buffer.x();
    int y = buffer.y();
    // A pending wrap uses up one step. For example, a cursor in the last column with a wrap
    // pending and a count of 1 ends with a count of 0, so the loop is skipped and the cursor does
    // not move.
    if (buffer.pendingWrap()) {
        --count; // the pending wrap is one step
    }
    while (count > 0) {
        if (x > left) {
            // The cursor jumps to the left edge in one step instead of moving cell by cell. For
            // example, x 10, left 0 and a count of 4 give x 6.
            int step = std::min(count, x - left);
            x -= step;
            count -= step;
            continue;
        }
        // At the left edge: continue at the right edge of the row above, if allowed.
        if (_modes.reverseWraparoundExtended) {
            // Extended mode wraps whether or not the row is marked as wrapped. From the scroll top
            // it jumps to the scroll bottom, and it stops only on row 0 outside that case.
            if (y == buffer.scrollTop()) {
                y = buffer.scrollBottom();
            } else if (y == 0) {
                break;
            } else {
                --y;
            }
        } else {
            // Plain reverse wraparound only follows rows marked as soft-wrapped, and it stops at
            // the scroll top or on row 0.
            const bool wrapped = buffer.screenLine(y).isWrapped();
            if (!wrapped || y == buffer.scrollTop() || y == 0) {
                break;
            }
            --y;
        }
        // Landing on the right edge of the row above uses up one step.
        x = right;
        --count;
    }
    // The old row and the new row are both marked, because the cursor may have changed rows.
    updateRange(buffer.y());
    buffer.setY(y);
    buffer.setX(x);
    updateRange(y);
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdBackspace() {
    // Reverse wraparound needs wraparound to be on as well; only then can a backspace move onto
    // the previous row.
    if (_modes.wraparound && (_modes.reverseWraparound || _modes.reverseWraparoundExtended)) {
        reverseWrapBackward(1);
        return;
    }
    // An out-of-range cursor is pulled back first, so x 80 on an 80-column screen becomes 79
    // before the step.
    restrictCursor();
    Buffer& buffer = *_buffer;
    int floor = _modes.marginMode && buffer.x() >= buffer.marginLeft() ? buffer.marginLeft() : 0;
    if (buffer.x() > floor) {
        buffer.setX(buffer.x() - 1);
    }
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdCarriageReturn() {
    Buffer& buffer = *_buffer;
    // A carriage return goes to the left margin only when the cursor is at or right of it;
    // otherwise it goes to column 0.
    buffer.setX(_modes.marginMode && buffer.x() >= buffer.marginLeft() ? buffer.marginLeft() : 0);
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdTab() {
    Buffer& buffer = *_buffer;
    if (buffer.pendingWrap()) {
        // With a wrap pending, a tab does nothing unless both moreFix and wraparound are on. In
        // that case the cursor first wraps to the next line, and the tab applies there.
        if (!(_modes.moreFix && _modes.wraparound)) {
            return;
        }
        const int row = buffer.y();
        buffer.wrapToNextLine();
        updateRange(row);
        updateRange(buffer.y());
    }
    buffer.setX(buffer.nextTabStop(_modes.marginMode));
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdTabSet() {
    _buffer->setTabStop(_buffer->x(), true);
}

// ---- Saved cursor.

void Terminal::cmdSaveCursor() {
    Buffer& buffer = *_buffer;
    // The saved state lives in the buffer in use, so each buffer keeps its own saved cursor.
    SavedCursor& saved = buffer.saved;
    saved.x = buffer.x();
    saved.y = buffer.y();
    saved.pendingWrap = buffer.pendingWrap();
    saved.attribute = currentAttribute();
    saved.charset = _charset;
    saved.originMode = _modes.originMode;
    saved.marginMode = _modes.marginMode;
    saved.characterProtection = _modes.characterProtection;
}

void Terminal::cmdRestoreCursor() {
    Buffer& buffer = *_buffer;
    // Restores from a copy of the saved state.
    const SavedCursor saved = buffer.saved;
    updateRange(buffer.y());
    // The saved position is clamped to the current size, because the screen may have shrunk since
    // the save. For example, a saved row 40 restores to row 23 on a 24-row screen.
    buffer.setX(std::clamp(saved.x, 0, _cols - 1));
    buffer.setY(std::clamp(saved.y, 0, _rows - 1));
    buffer.setPendingWrap(saved.pendingWrap);
    _modes.originMode = saved.originMode;
    setMarginMode(saved.marginMode);
    setCharacterProtection(saved.characterProtection);
    // Only the active map comes back; the G slots and the current level keep their present values.
    _charset = saved.charset;
    setCurrentAttribute(saved.attribute);
    updateRange(buffer.y());
    _cursorStartsNewGrapheme = true;
}

// ---- Character sets.

void Terminal::setgLevel(int level) {
    // A level outside 0..3 is clamped to the nearest valid level. _charset always takes the map in
    // that level's slot.
    _gLevel = std::clamp(level, 0, 3);
    _charset = _gCharsets[size_t(_gLevel)];
}

void Terminal::setgCharset(int slot, const CharacterSetMap* map) {
    if (slot < 0 || slot > 3) {
        return;
    }
    _gCharsets[size_t(slot)] = map;
    // Writing the active map too when the slot is the current level keeps _charset in step with
    // _gCharsets.
    if (slot == _gLevel) {
        _charset = map;
    }
}

void Terminal::selectCharset(std::string_view collect, uint8_t final) {
    if (collect.size() != 1) {
        setgCharset(0, nullptr);
        setgLevel(0);
        return;
    }
    int slot;
    switch (collect[0]) {
    case '(':
        slot = 0;
        break;
    case ')':
    case '-':
        slot = 1;
        break;
    case '*':
    case '.':
        slot = 2;
        break;
    case '+':
    case '/':
        slot = 3;
        break;
    default:
        return;
    }
    // A final byte that CharacterSets does not know designates null into the slot.
    setgCharset(slot, CharacterSets::forFinal(final).value_or(nullptr));
}

// ---- Line modes and DECALN.

void Terminal::setLineRenderMode(RenderLineMode mode) {
    _buffer->cursorLine().setRenderMode(mode);
    updateRange(_buffer->y());
}

void Terminal::cmdScreenAlignmentPattern() {
    Buffer& buffer = *_buffer;
    // DECALN fills every screen cell with 'E' in the current style. It also resets the scroll
    // region and the margins to the full screen and homes the cursor.
    const PackedCell e = PackedCell::makeScalar(U'E', _curStyleID);
    for (int row = 0; row < _rows; ++row) {
        BufferLine& line = buffer.screenLine(row);
        // Each row that held images lowers the buffer's count of lines with images by one, so the
        // count stays matched to the rows.
        if (line.clearImages()) {
            buffer.lines().adjustLinesWithImages(-1);
        }
        line.fill(e);
    }
    buffer.setScrollTop(0);
    buffer.setScrollBottom(_rows - 1);
    buffer.setMargins(0, _cols - 1);
    buffer.setX(0);
    buffer.setY(0);
    _cursorStartsNewGrapheme = true;
    updateFullScreen();
}

// ---- Replies.

void Terminal::sendPrimaryDeviceAttributes() {
    const std::string_view name = _options.termName;
    std::string_view body;
    // The DA1 reply depends only on the prefix of the configured terminal name, and an unknown
    // name gets no reply. For xterm, attribute 4 is added only when sixel is reported.
    if (name.starts_with("xterm")) {
        body = _options.enableSixelReported ? "?65;4;1;2;6;21;22;17;28c" : "?65;1;2;6;21;22;17;28c";
    } else if (name.starts_with("screen") || name.starts_with("rxvt-uni")) {
        body = "?1;2c";
    } else if (name.starts_with("linux")) {
        body = "?6c";
    } else {
        return;
    }
    // For example, xterm without sixel in 7-bit mode replies ESC [ ?65;1;2;6;21;22;17;28c.
    std::string reply = _modes.send8bit ? std::string("\x9B") : std::string("\x1B[");
    reply += body;
    sendResponse(reply);
}

} // namespace orvik
