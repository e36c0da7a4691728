// CSI sequences: the routing of each final byte and collect to its operation, cursor movement,
// tab stops, the scroll region and margins, window requests and the title stacks. Editing is in
// TerminalEditing.cpp, the rectangle commands in TerminalRectangles.cpp.
#include "orvik/terminal/Terminal.h"

#include "orvik/terminal/CsiRoutingTable.h"
#include "orvik/terminal/GraphicsAttributes.h"
#include "orvik/terminal/WindowManipulationCommand.h"

#include <algorithm>
#include <string>

namespace orvik {

namespace {

int parameterAt(CsiParameters parameters, size_t index) {
    // A missing parameter reads as 0, so callers treat 0 as the default.
    return index < parameters.size() ? parameters[index] : 0;
}

// n: the first parameter, or 1 when it is absent or below 1.
int countOf(CsiParameters parameters) {
    // For example, CSI A, CSI 0 A and CSI 1 A all give 1.
    return std::max(parameterAt(parameters, 0), 1);
}

std::string describeParameters(CsiParameters parameters) {
    // Separators follow the sub-parameter marks: values 1 and 4 become "[1;4]", or "[1:4]" when 4
    // is marked as a sub-parameter.
    std::string out = "[";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) {
            out += parameters.isSubParameter(i) ? ":" : ";";
        }
        out += std::to_string(parameters[i]);
    }
    return out + "]";
}

// Collect bytes as decimal numbers: they may be any byte from 0x20 to 0x3F.
std::string describeCollect(std::string_view collect) {
    std::string out = "[";
    for (size_t i = 0; i < collect.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        // For example, collect "?" is logged as "[63]".
        out += std::to_string(int(uint8_t(collect[i])));
    }
    return out + "]";
}

} // namespace

// First tries a short fast path. Then routeCsi sorts the final byte and the collect into one
// CsiCommand, and each case forwards to its handler or logs it.
void Terminal::dispatchCsiRouted(uint8_t final, CsiParameters parameters,
                                 std::string_view collect) noexcept {
    // Any sequence ends a UTF-8 sequence that a print run left incomplete.
    flushPendingUtf8();
    // Cursor motion full-screen programs send often goes straight to its handler.
    if (collect.empty() && _fastPathsEnabled) {
        // Only an empty collect qualifies, so private or intermediate forms of the same final
        // bytes still go through the routing table.
        switch (final) {
        case 'm':
            cmdCsiM(parameters, collect);
            return;
        case 'H':
            cmdCursorPosition(parameters);
            return;
        case 'f':
            cmdHVPosition(parameters);
            return;
        case 'A':
            cmdCursorUp(parameters);
            return;
        case 'B':
            cmdCursorDown(parameters);
            return;
        case 'C':
            cursorForward(countOf(parameters));
            return;
        default:
            break;
        }
    }
    Buffer& buffer = *_buffer;
    switch (routeCsi(final, collect)) {
    // Ignored commands are dropped silently. Unknown ones are logged, unless silentLog is set,
    // with the collect written as decimal bytes.
    case CsiCommand::ignored:
        break;
    case CsiCommand::unknown:
        if (!silentLog) {
            logInfo("Orvik: Unknown CSI Code (collect=" + describeCollect(collect) + " code=" +
                    std::string(1, char(final)) + " pars=" + describeParameters(parameters) + ")");
        }
        break;
    case CsiCommand::insertChars:
        cmdInsertChars(parameters);
        break;
    case CsiCommand::scrollLeft:
        // SL and SR shift from the left margin when margin mode is on and from column 0 otherwise;
        // the count defaults to 1.
        columnScroll(countOf(parameters), true, _modes.marginMode ? buffer.marginLeft() : 0);
        break;
    case CsiCommand::scrollRight:
        columnScroll(countOf(parameters), false, _modes.marginMode ? buffer.marginLeft() : 0);
        break;
    case CsiCommand::cursorUp:
        cmdCursorUp(parameters);
        break;
    case CsiCommand::cursorDown:
        cmdCursorDown(parameters);
        break;
    case CsiCommand::cursorForward:
        cursorForward(countOf(parameters));
        break;
    case CsiCommand::cursorBackward:
        // CUB wraps onto the previous line under the same rule as backspace: wraparound must be
        // on, together with one of the reverse-wraparound modes.
        if (_modes.wraparound && (_modes.reverseWraparound || _modes.reverseWraparoundExtended)) {
            reverseWrapBackward(countOf(parameters));
        } else {
            cursorBackward(countOf(parameters));
        }
        break;
    case CsiCommand::cursorNextLine:
        cmdCursorDown(parameters);
        // CNL and CPL move rows the way CUD and CUU do, then always go to the left margin in
        // margin mode, or to column 0 otherwise.
        buffer.setX(_modes.marginMode ? buffer.marginLeft() : 0);
        break;
    case CsiCommand::cursorPrecedingLine:
        cmdCursorUp(parameters);
        buffer.setX(_modes.marginMode ? buffer.marginLeft() : 0);
        break;
    case CsiCommand::cursorCharAbsolute:
    case CsiCommand::charPosAbsolute:
        cmdCursorCharAbsolute(parameters);
        break;
    case CsiCommand::cursorPosition:
        cmdCursorPosition(parameters);
        break;
    case CsiCommand::forwardTab:
        cmdForwardTab(parameters);
        break;
    case CsiCommand::backwardTab:
        cmdBackwardTab(parameters);
        break;
    case CsiCommand::eraseInDisplay:
        cmdEraseInDisplay(parameters, collect);
        break;
    case CsiCommand::eraseInLine:
        cmdEraseInLine(parameters, collect);
        break;
    case CsiCommand::insertLines:
        cmdInsertLines(parameters);
        break;
    case CsiCommand::deleteLines:
        cmdDeleteLines(parameters);
        break;
    case CsiCommand::deleteChars:
        cmdDeleteChars(parameters);
        break;
    case CsiCommand::graphicsAttributes:
        sendCsiReply(graphicsAttributesReply(parameters));
        break;
    case CsiCommand::scrollUp:
        cmdScrollUp(parameters);
        break;
    case CsiCommand::scrollDown:
        cmdScrollDown(parameters);
        break;
    case CsiCommand::eraseChars:
        cmdEraseChars(parameters);
        break;
    case CsiCommand::hPositionRelative:
        // HPR ignores the margins and clamps only to the last column. For example, x 75 with CSI
        // 10 a on 80 columns gives x 79.
        buffer.setX(std::min(buffer.x() + countOf(parameters), _cols - 1));
        _cursorStartsNewGrapheme = true;
        break;
    case CsiCommand::vPositionRelative:
        // VPR likewise ignores the scroll region and clamps only to the last row.
        moveToRow(std::min(buffer.y() + countOf(parameters), _rows - 1));
        break;
    case CsiCommand::repeatPrecedingCharacter:
        cmdRepeatPrecedingCharacter(parameters);
        break;
    case CsiCommand::linePosAbsolute:
        cmdLinePosAbsolute(parameters);
        break;
    case CsiCommand::hvPosition:
        cmdHVPosition(parameters);
        break;
    case CsiCommand::tabClear:
        cmdTabClear(parameters);
        break;
    case CsiCommand::unhandledP:
        if (!silentLog) {
            logInfo("Unhandled CSI " + describeCollect(collect) +
                    " with pars=" + describeParameters(parameters));
        }
        break;
    case CsiCommand::setScrollRegion:
        cmdSetScrollRegion(parameters);
        break;
    case CsiCommand::setMarginsOrSaveCursor:
        // In margin mode CSI s sets the left and right margins; otherwise it saves the cursor just
        // as ESC 7 does.
        if (_modes.marginMode) {
            cmdSetMargins(parameters);
        } else {
            cmdSaveCursor();
        }
        break;
    case CsiCommand::restoreCursor:
        cmdRestoreCursor();
        break;
    case CsiCommand::windowOptions:
        cmdWindowOptions(parameters);
        break;
    case CsiCommand::unhandledWindowCollect:
        if (!silentLog) {
            logInfo("Unhandled csiT " + describeCollect(collect));
        }
        break;
    case CsiCommand::copyRectangularArea:
        csiCopyRectangularArea(parameters);
        break;
    case CsiCommand::fillRectangularArea:
        cmdFillRectangularArea(parameters);
        break;
    case CsiCommand::selectAttributeChangeExtent:
        cmdSelectAttributeChangeExtent(parameters);
        break;
    case CsiCommand::unhandledX:
        if (!silentLog) {
            logInfo("Not implemented CSI x with collect: collect=" + describeCollect(collect) +
                    " and pars=" + describeParameters(parameters));
        }
        break;
    case CsiCommand::eraseRectangularArea:
        cmdDECERA(parameters);
        break;
    case CsiCommand::enableLocatorReporting:
        if (!silentLog) {
            logInfo("TODO: Enable Locator Reporting (DECELR)");
        }
        break;
    case CsiCommand::selectiveEraseRectangularArea:
        cmdSelectiveEraseRectangularArea(parameters);
        break;
    case CsiCommand::pushGraphicRendition:
        logInfo("CSI # { not implemented - XTPUSHSGR with " + describeParameters(parameters));
        break;
    case CsiCommand::setLinesPerScreen:
        // The resize request keeps the width and ignores a zero or missing row count; the host's
        // answer is not used.
        if (parameterAt(parameters, 0) > 0) {
            askHost(WindowManipulationCommand::resizeTerminal(_cols, parameters[0]));
        }
        break;
    case CsiCommand::insertColumns:
        // Inserting and deleting columns shift from the cursor column instead of from the margin.
        columnScroll(countOf(parameters), false, buffer.x());
        break;
    case CsiCommand::popGraphicRendition:
        logInfo("CSI # } not implemented- XTPOPSGR with " + describeParameters(parameters));
        break;
    case CsiCommand::deleteColumns:
        columnScroll(countOf(parameters), true, buffer.x());
        break;
    // Reports.
    case CsiCommand::deviceAttributes:
        cmdSendDeviceAttributes(parameters, collect);
        break;
    case CsiCommand::deviceStatusReport:
        cmdDeviceStatus(parameters, collect);
        break;
    case CsiCommand::requestAnsiMode:
    case CsiCommand::requestDecMode:
        cmdDecRqm(parameters, collect);
        break;
    case CsiCommand::xtermVersion:
        cmdXTVERSION(parameters, collect);
        break;
    case CsiCommand::requestChecksumRectangularArea:
        cmdDECRQCRA(parameters);
        break;
    // Modes and settings (TerminalModes.cpp, TerminalSgr.cpp).
    case CsiCommand::selectGraphicRendition:
        cmdCsiM(parameters, collect);
        break;
    case CsiCommand::setMode:
        cmdSetMode(parameters, collect);
        break;
    case CsiCommand::resetMode:
        cmdResetMode(parameters, collect);
        break;
    case CsiCommand::savePrivateModes:
        cmdSavePrivateModes(parameters);
        break;
    case CsiCommand::restorePrivateModes:
        cmdRestorePrivateModes(parameters);
        break;
    case CsiCommand::softReset:
        cmdSoftReset();
        break;
    case CsiCommand::setConformanceLevel:
        cmdSetConformanceLevel(parameters);
        break;
    case CsiCommand::selectCharacterProtection:
        cmdSelectCharacterProtection(parameters);
        break;
    case CsiCommand::setCursorStyle:
        cmdSetCursorStyle(parameters);
        break;
    case CsiCommand::setShiftEscape:
        cmdSetShiftEscape(parameters);
        break;
    case CsiCommand::xtermTitleModeSet:
        cmdXtermTitleModeSet(parameters);
        break;
    case CsiCommand::xtermTitleModeReset:
        cmdXtermTitleModeReset(parameters);
        break;
    case CsiCommand::selectPresentationDirection:
        cmdSelectPresentationDirection(parameters);
        break;
    case CsiCommand::selectCharacterPath:
        cmdSelectCharacterPath(parameters);
        break;
    // The keyboard protocol lives with the key encoder.
    case CsiCommand::kittyKeyboard:
        // This case does nothing here.
        break;
    }
}

// ---- Cursor movement.

void Terminal::moveToRow(int row) {
    Buffer& buffer = *_buffer;
    // Nothing is clamped here, so callers bound the row first. updateRows marks the old row and
    // the new row so that both redraw.
    const int oldRow = buffer.y();
    buffer.setY(row);
    updateRows(oldRow, buffer.y());
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdCursorUp(CsiParameters parameters) {
    const Buffer& buffer = *_buffer;
    // CUU stops at the scroll top only when the cursor starts at or below it. For example, with
    // scroll top 5 and CSI 10 A, y 8 gives 5 and y 3 gives 0.
    const int floor = buffer.y() >= buffer.scrollTop() ? buffer.scrollTop() : 0;
    moveToRow(std::max(buffer.y() - countOf(parameters), floor));
}

void Terminal::cmdCursorDown(CsiParameters parameters) {
    const Buffer& buffer = *_buffer;
    // CUD mirrors this rule: the scroll bottom stops the cursor only when it starts at or above
    // that row.
    const int limit = buffer.y() <= buffer.scrollBottom() ? buffer.scrollBottom() : _rows - 1;
    moveToRow(std::min(buffer.y() + countOf(parameters), limit));
}

void Terminal::cmdCursorCharAbsolute(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    const int n = countOf(parameters);
    // With both origin and margin mode on, the column counts from the left margin and stops at the
    // right margin. For example, with margins 10..40, CHA 5 gives x 14 and CHA 50 gives x 40.
    if (_modes.originMode && _modes.marginMode) {
        buffer.setX(std::min(buffer.marginLeft() + n - 1, buffer.marginRight()));
    } else {
        buffer.setX(std::min(n - 1, _cols - 1));
    }
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdLinePosAbsolute(CsiParameters parameters) {
    const Buffer& buffer = *_buffer;
    const int n = countOf(parameters);
    // In origin mode VPA counts from the scroll top and stops at the scroll bottom.
    if (_modes.originMode) {
        moveToRow(std::min(buffer.scrollTop() + n - 1, buffer.scrollBottom()));
    } else {
        moveToRow(std::min(n - 1, _rows - 1));
    }
}

void Terminal::cmdHVPosition(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    // Unlike CUP, the row is only kept on the screen: in origin mode it may leave the region.
    const int rowOrigin = _modes.originMode ? buffer.scrollTop() : 0;
    const int colOrigin = _modes.originMode && _modes.marginMode ? buffer.marginLeft() : 0;
    // For example, in origin mode with scroll top 5 on 24 rows, CSI 30;1 f gives row min(34, 23) =
    // 23.
    const int row = std::min(rowOrigin + countOf(parameters) - 1, _rows - 1);
    // A column of 0 or a missing column counts as 1.
    const int col = std::min(colOrigin + std::max(parameterAt(parameters, 1), 1) - 1, _cols - 1);
    buffer.setX(col);
    moveToRow(row);
}

void Terminal::cmdForwardTab(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    // The count is bounded by the width so that a huge parameter cannot loop for long; the lower
    // bound of 1 keeps the clamp valid on a one-column screen.
    const int count = std::clamp(parameterAt(parameters, 0), 1, std::max(_cols - 1, 1));
    for (int i = 0; i < count; ++i) {
        buffer.setX(buffer.nextTabStop(_modes.marginMode));
    }
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdBackwardTab(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    const int count = std::clamp(parameterAt(parameters, 0), 1, _cols);
    for (int i = 0; i < count; ++i) {
        buffer.setX(buffer.previousTabStop());
    }
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdTabClear(CsiParameters parameters) {
    // Parameter 0 clears the stop at the cursor column, 3 clears every stop, and any other value
    // is ignored.
    switch (parameterAt(parameters, 0)) {
    case 0:
        _buffer->setTabStop(_buffer->x(), false);
        break;
    case 3:
        _buffer->clearAllTabStops();
        break;
    default:
        break;
    }
}

// ---- Scroll region and margins.

void Terminal::cmdSetScrollRegion(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    // The top defaults to row 0. A bottom of 0, or one past the screen, means the last row; for
    // example, CSI 5;30 r on 24 rows gives 4..23.
    const int top = std::max(parameterAt(parameters, 0) - 1, 0);
    const int p2 = parameterAt(parameters, 1);
    const int bottom = p2 != 0 && p2 <= _rows ? p2 - 1 : _rows - 1;
    // A one-row or inverted region is rejected, yet the cursor goes home either way.
    if (top < bottom) {
        buffer.setScrollTop(top);
        buffer.setScrollBottom(bottom);
    }
    setCursor(0, 0);
}

void Terminal::cmdSetMargins(CsiParameters parameters) {
    // The left margin defaults to column 0, and a right value of 0 or one not below the width
    // means the last column. For example, CSI 10;80 s on 80 columns gives 9..79. Unlike DECSTBM,
    // this does not move the cursor.
    const int left = std::max(parameterAt(parameters, 0), 1) - 1;
    const int p2 = parameterAt(parameters, 1);
    const int right = p2 != 0 && p2 < _cols ? p2 - 1 : _cols - 1;
    if (left < right) {
        _buffer->setMargins(left, right);
    }
}

// ---- Window requests and titles.

std::optional<std::string> Terminal::askHost(const WindowManipulationCommand& command) {
    // Returns the host's answer, or nullopt when there is no delegate.
    if (auto host = delegate()) {
        return host->windowCommand(*this, command);
    }
    return std::nullopt;
}

void Terminal::cmdWindowOptions(CsiParameters parameters) {
    auto host = delegate();
    // Without a host nothing happens at all, not even a change to the title stacks.
    if (!host) {
        return;
    }
    const WindowRequest request = WindowRequest::fromParameters(parameters, _cols);
    switch (request.action) {
    case WindowRequest::Action::ask: {
        std::optional<std::string> answer = host->windowCommand(*this, request.command);
        // The answer is sent only for report commands. When the host gives none, a fallback built
        // from the geometry is sent as a CSI reply, if one can be made.
        if (!request.command.isReport()) {
            break;
        }
        if (answer) {
            // The host's answer goes out as raw bytes, with no CSI added, unlike the fallback,
            // which goes through sendCsiReply.
            host->send(*this,
                       std::span(reinterpret_cast<const uint8_t*>(answer->data()), answer->size()));
        } else if (auto fallback =
                       windowReportFallback(request.command, windowReportGeometry(*host))) {
            sendCsiReply(*fallback);
        }
        break;
    }
    case WindowRequest::Action::replyIconLabel:
        // The icon label is answered with an OSC reply tagged "L" and the window title with one
        // tagged "l".
        sendOscReply("L");
        break;
    case WindowRequest::Action::replyWindowTitle:
        sendOscReply("l");
        break;
    case WindowRequest::Action::pushTitles:
        // Any selection except iconOnly touches the title stack, and any selection except
        // titleOnly touches the icon stack, so a selection that is neither touches both stacks.
        if (request.titles != TitleStackSelection::iconOnly) {
            _terminalTitleStack.push(terminalTitle());
        }
        if (request.titles != TitleStackSelection::titleOnly) {
            _terminalIconStack.push(iconTitle());
        }
        break;
    case WindowRequest::Action::popTitles:
        if (request.titles != TitleStackSelection::iconOnly) {
            // Popping an empty stack leaves the title unchanged.
            if (std::optional<std::string> title = _terminalTitleStack.pop()) {
                setTitle(*title);
            }
        }
        if (request.titles != TitleStackSelection::titleOnly) {
            if (std::optional<std::string> title = _terminalIconStack.pop()) {
                setIconTitle(*title);
            }
        }
        break;
    case WindowRequest::Action::unhandled:
        if (!silentLog) {
            logInfo("Unhandled Window command: " + describeParameters(parameters));
        }
        break;
    }
}

WindowReportGeometry Terminal::windowReportGeometry(TerminalDelegate& host) {
    WindowReportGeometry geometry;
    geometry.rows = _rows;
    geometry.cols = _cols;
    std::optional<CellPixelSize> cell = host.cellSizeInPixels(*this);
    // The host's cell size is used only if both of its sides are at least 1; otherwise the host
    // fields keep their default values.
    if (cell && cell->width >= 1 && cell->height >= 1) {
        geometry.hostCellWidth = cell->width;
        geometry.hostCellHeight = cell->height;
    }
    // The recorded geometry describes the cells the view draws; the host's cell size stands in
    // until a resize records one.
    const std::optional<PixelGeometry>& recorded = pixelGeometry();
    if (recorded && recorded->cellWidth >= 1 && recorded->cellHeight >= 1) {
        geometry.cellWidth = recorded->cellWidth;
        geometry.cellHeight = recorded->cellHeight;
    } else {
        // When neither source is valid, the cell size copies whatever the host fields hold.
        geometry.cellWidth = geometry.hostCellWidth;
        geometry.cellHeight = geometry.hostCellHeight;
    }
    return geometry;
}

} // namespace orvik
