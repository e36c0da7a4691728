// Reports: device attributes, device status, mode reports, the version and the rectangle
// checksum, and the reports sent without a request (focus, colour scheme, visibility, in-band
// size). Replies use 8-bit controls when the program asked for them.
#include "orvik/terminal/Terminal.h"

#include "orvik/protocols/OrvikBuildInfo.h"
#include "orvik/protocols/RectangleChecksum.h"
#include "orvik/protocols/TerminalReplies.h"
#include "orvik/terminal/ModeTables.h"
#include "orvik/terminal/RectangleOperations.h"

#include <limits>
#include <string>

namespace orvik {

namespace {

// Rebuilds the parameter list as text for log lines, joining sub-parameters with ':' and the rest
// with ';', so parameters 1, 2 with 3 as a sub-parameter print as "1;2:3".
std::string describeParameters(CsiParameters parameters) {
    std::string text;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) {
            text += parameters.isSubParameter(i) ? ':' : ';';
        }
        text += std::to_string(parameters[i]);
    }
    return text;
}

// Any overflow, in either direction, yields the int64 maximum instead of a wrapped value; used for
// the pixel sizes in the in-band size report.
int64_t saturatingProduct(int64_t a, int64_t b) {
    int64_t product;
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::numeric_limits<int64_t>::max();
    }
    return product;
}

} // namespace

// The send8bit mode chooses between 7-bit and 8-bit introducers for every reply built here.
const ReplyIntroducers& Terminal::replyControls() const {
    return replyIntroducers(_modes.send8bit);
}

// Prefixes the body with the CSI introducer, so callers pass only what follows it.
void Terminal::sendCsiReply(std::string_view body) {
    std::string reply(replyControls().csi);
    reply += body;
    sendResponse(reply);
}

// ---- Device attributes and status.

void Terminal::cmdSendDeviceAttributes(CsiParameters parameters, std::string_view collect) {
    // A nonzero first parameter is logged with its intermediates and gets no reply.
    if (parameters[0] > 0) {
        logInfo("SendDeviceAttributes got " + describeParameters(parameters) + " and " +
                std::string(collect));
        return;
    }
    if (collect.empty()) {
        sendPrimaryDeviceAttributes();
    } else if (collect == ">") {
        // The secondary attributes reply is a fixed string.
        sendCsiReply(">65;20;1c");
    }
}

void Terminal::cmdDeviceStatus(CsiParameters parameters, std::string_view collect) {
    const int request = parameters[0];
    const Buffer& buffer = *_buffer;
    // The row is 1-based and, under origin mode, counted from the scroll top, then clamped to at
    // least 1: cursor y 2 with scroll top 5 gives 2+1-5 = -2, reported as 1.
    const int row = std::max(1, buffer.y() + 1 - (_modes.originMode ? buffer.scrollTop() : 0));
    if (collect.empty()) {
        if (request == 5) {
            sendCsiReply("0n");
        } else if (request == 6) {
            // Plain CPR offsets the column by the left margin whenever origin mode is on, whatever
            // the margin mode.
            const int col =
                std::max(1, buffer.x() + 1 - (_modes.originMode ? buffer.marginLeft() : 0));
            sendCsiReply(std::to_string(row) + ";" + std::to_string(col) + "R");
        }
        return;
    }
    if (collect != "?") {
        return;
    }
    switch (request) {
    case 6: { // DECXCPR
        // DECXCPR offsets the column only when origin and margin modes are both on; the row is the
        // same as in CPR, and the trailing 1 is the page.
        const bool offset = _modes.originMode && _modes.marginMode;
        const int col = std::max(1, buffer.x() + 1 - (offset ? buffer.marginLeft() : 0));
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "?" + std::string.
        std::string reply = "?";
        reply += std::to_string(row) + ";" + std::to_string(col) + ";1R";
        sendCsiReply(reply);
        return;
    }
    case 15: // printer: none
        sendCsiReply("?10n");
        return;
    case 25: // user-defined keys: unlocked
        sendCsiReply("?21n");
        return;
    case 26: // keyboard: North American, ready, LK201
        sendCsiReply("?27;1;0;0n");
        return;
    case 55: // locator: none
        sendCsiReply("?53n");
        return;
    case 56: // locator type: none
        sendCsiReply("?57;1n");
        return;
    case 62: // macro space: none
        // This reply, unlike its neighbours, carries no '?' prefix.
        sendCsiReply("0*{");
        return;
    case 63: { // memory checksum of the (absent) macros
        // The id defaults to 0, and the checksum is always "0000", wrapped in DCS and ST.
        const int id = parameters.size() > 1 ? parameters[1] : 0;
        const ReplyIntroducers& c = replyControls();
        sendResponse(std::string(c.dcs) + std::to_string(id) + "!~0000" + std::string(c.st));
        return;
    }
    case 75: // data integrity: ready
        sendCsiReply("?70n");
        return;
    case 85: // multiple sessions: not configured
        sendCsiReply("?83n");
        return;
    // Requests 996 and 998 send the colour scheme and visibility reports regardless of whether
    // those updates are enabled.
    case 996:
        sendColorSchemeReport();
        return;
    case 998:
        sendVisibilityReport();
        return;
    // Unknown requests get no reply.
    default:
        return;
    }
}

// ---- Mode reports.

ModeReport Terminal::ansiModeState(int mode) const {
    // When the table has no live mode for this number, its fixed report is used, or notRecognized
    // if there is none.
    const AnsiModeInfo info = findAnsiMode(mode);
    if (!info.mode) {
        return info.fixedReport.value_or(ModeReport::notRecognized);
    }
    switch (*info.mode) {
    case AnsiMode::keyboardAction:
        return modeReport(_modes.keyboardActionMode);
    case AnsiMode::insert:
        return modeReport(_modes.insertMode);
    case AnsiMode::bidiSupport:
        return modeReport(_bidiState.supportMode == BidiSupportMode::implicit);
    case AnsiMode::sendReceive:
        return modeReport(_modes.sendReceiveMode);
    case AnsiMode::lineFeed:
        return modeReport(_modes.lineFeedMode);
    }
    // Reached only for an enum value the switch does not list.
    return ModeReport::notRecognized;
}

ModeReport Terminal::decPrivateModeState(int mode) const {
    const DecPrivateModeInfo* info = findDecPrivateMode(mode);
    if (!info) {
        return ModeReport::notRecognized;
    }
    // A fixed report in the table wins over any live state.
    if (info->fixedReport) {
        return *info->fixedReport;
    }
    using M = DecPrivateMode;
    if (info->mode == M::kittyPasteEvents) {
        // Reported only once the Kitty clipboard is allowed both ways and the host can do both;
        // until that protocol is wired in, the mode is not available.
        return ModeReport::notRecognized;
    }
    // The modes XTSAVE can save answer from the same reading, so the two never disagree.
    if (std::optional<bool> value = readDECPrivateMode(mode)) {
        return modeReport(*value);
    }
    switch (info->mode) {
    case M::applicationCursorKeys:
        return modeReport(_modes.applicationCursor);
    case M::columnMode:
        // Set is reported only when the buffer is exactly 132 columns wide.
        return modeReport(_buffer->cols() == 132);
    case M::smoothScroll:
        return modeReport(_modes.smoothScroll);
    case M::reverseVideo:
        return modeReport(_modes.reverseColors);
    case M::origin:
        return modeReport(_modes.originMode);
    case M::x10Mouse:
        return modeReport(_modes.mouseMode == MouseMode::x10);
    case M::cursorBlink:
        return modeReport(_modes.cursorBlink);
    case M::textCursorEnable:
        return modeReport(!_modes.cursorHidden);
    case M::allow80To132:
        return modeReport(_modes.allow80To132);
    case M::reverseWraparound:
        return modeReport(_modes.reverseWraparound);
    case M::alternateScreen:
        return modeReport(isAltBufferActive());
    case M::numericKeypad:
        return modeReport(_modes.applicationKeypad);
    case M::leftRightMargins:
        return modeReport(_modes.marginMode);
    case M::noClearOnColumnChange:
        return modeReport(_modes.noClearOnColumnChange);
    case M::vt200Mouse:
        return modeReport(_modes.mouseMode == MouseMode::vt200);
    case M::buttonEventMouse:
        return modeReport(_modes.mouseMode == MouseMode::buttonEventTracking);
    case M::anyEventMouse:
        return modeReport(_modes.mouseMode == MouseMode::anyEvent);
    case M::focusEvents:
        return modeReport(_modes.sendFocus);
    case M::utf8Mouse:
        return modeReport(_modes.mouseProtocol == MouseProtocolEncoding::utf8);
    case M::sgrMouse:
        return modeReport(_modes.mouseProtocol == MouseProtocolEncoding::sgr);
    case M::alternateScroll:
        return modeReport(_modes.alternateScrollMode);
    case M::urxvtMouse:
        return modeReport(_modes.mouseProtocol == MouseProtocolEncoding::urxvt);
    case M::sgrPixelMouse:
        return modeReport(_modes.mouseProtocol == MouseProtocolEncoding::sgrPixel);
    case M::reverseWraparoundExtended:
        return modeReport(_modes.reverseWraparoundExtended);
    default:
        return ModeReport::notRecognized;
    }
}

void Terminal::cmdDecRqm(CsiParameters parameters, std::string_view collect) {
    // Under vt100 or vt200 conformance, DECRQM gets no reply.
    if (_modes.conformance == TerminalConformance::vt100 ||
        _modes.conformance == TerminalConformance::vt200) {
        return;
    }
    const int mode = parameters[0];
    // "$" asks about an ANSI mode and "?$" about a DEC private one; both reply mode;state$y with
    // the state as its integer, and any other intermediate is ignored.
    if (collect == "$") {
        const ModeReport state = ansiModeState(mode);
        sendCsiReply(std::to_string(mode) + ";" + std::to_string(int(state)) + "$y");
    } else if (collect == "?$") {
        const ModeReport state = decPrivateModeState(mode);
        std::string reply = "?";
        reply += std::to_string(mode) + ";" + std::to_string(int(state)) + "$y";
        sendCsiReply(reply);
    }
}

// ---- Version and checksum.

void Terminal::cmdXTVERSION(CsiParameters parameters, std::string_view collect) {
    // Only the exact request with a '>' intermediate and a single 0 parameter is answered.
    if (collect != ">" || parameters.size() != 1 || parameters[0] != 0) {
        return;
    }
    const ReplyIntroducers& c = replyControls();
    sendResponse(std::string(c.dcs) + ">|" + xtVersionIdentity(OrvikBuildInfo::current()) +
                 std::string(c.st));
}

void Terminal::cmdDECRQCRA(CsiParameters parameters) {
    // The id defaults to 1 when there are no parameters, unlike the macro checksum report, which
    // defaults to 0.
    const int id = parameters.size() > 0 ? parameters[0] : 1;
    // "0000" is sent whenever the checksum option is off, there is no host, the host does not
    // trust the process, fewer than three parameters are given, or the rectangle is rejected.
    std::string checksum = "0000";
    auto host = delegate();
    if (_options.enableRectangularAreaChecksum && host && host->isProcessTrusted(*this) &&
        parameters.size() >= 3) {
        const RectangleFrame frame{_rows, _cols, _modes.originMode, _buffer->scrollTop(),
                                   _buffer->marginLeft()};
        // Coordinates begin at parameter 2, after the id and the page.
        if (auto area = getRectangleFromRequest(parameters, 2, frame)) {
            RectangleChecksum sum;
            for (int row = area->top; row <= area->bottom; ++row) {
                const BufferLine& line = _buffer->screenLine(row);
                const CellArena& arena = *line.arena();
                for (int col = area->left; col <= area->right; ++col) {
                    // Columns past the line's stored count are summed as a default-constructed
                    // cell, so a short line checksums as if padded to the right edge.
                    sum.add(col < line.count() ? line.cell(col) : PackedCell(), arena);
                }
            }
            checksum = sum.text();
        }
    }
    const ReplyIntroducers& c = replyControls();
    sendResponse(std::string(c.dcs) + std::to_string(id) + "!~" + checksum + std::string(c.st));
}

// ---- Reports without a request.

void Terminal::setTerminalFocus(bool focused) {
    // The state is stored even while focus reports are off, so later reports and sendFocusReport
    // use it.
    _reports.reportedFocusState = focused;
    if (_modes.sendFocus) {
        sendFocusReport();
    }
}

void Terminal::sendFocusReport() {
    sendCsiReply(_reports.reportedFocusState ? "I" : "O");
}

void Terminal::setTerminalVisibility(TerminalVisibility visibility) {
    // Setting the same visibility again sends nothing.
    if (_reports.reportedVisibility == visibility) {
        return;
    }
    _reports.reportedVisibility = visibility;
    if (_modes.visibilityReportsEnabled) {
        sendVisibilityReport();
    }
}

void Terminal::sendVisibilityReport() {
    // The number sent is the enum value, 1 or 2.
    sendCsiReply("?999;" + std::to_string(int(_reports.reportedVisibility)) + "n");
}

// With notify false, only the stored scheme changes and nothing is sent.
void Terminal::updateColorScheme(TerminalColorScheme scheme, bool notify) {
    _reports.colorScheme = scheme;
    if (notify) {
        notifyColorScheme();
    }
}

void Terminal::notifyColorScheme() {
    if (_modes.colorSchemeUpdatesEnabled) {
        sendColorSchemeReport();
    }
}

void Terminal::sendColorSchemeReport() {
    // 1 stands for dark and 2 for light.
    sendCsiReply(_reports.colorScheme == TerminalColorScheme::dark ? "?997;1n" : "?997;2n");
}

void Terminal::reportInBandSizeIfAvailable() {
    // The cell size is asked of the host once and cached; without a host or with a width or height
    // under 1, nothing is cached or sent.
    if (!_reports.pixelGeometry) {
        auto host = delegate();
        auto cell = host ? host->cellSizeInPixels(*this) : std::nullopt;
        if (!cell || cell->width < 1 || cell->height < 1) {
            return;
        }
        _reports.pixelGeometry = PixelGeometry{_rows, _cols, cell->width, cell->height};
    }
    const PixelGeometry& geometry = *_reports.pixelGeometry;
    // Rows and columns are read fresh each time, while the cell size comes from the cache: 24
    // rows, 80 columns and 10x20 cells send CSI 48;24;80;480;800t.
    sendCsiReply("48;" + std::to_string(_rows) + ";" + std::to_string(_cols) + ";" +
                 std::to_string(saturatingProduct(_rows, geometry.cellHeight)) + ";" +
                 std::to_string(saturatingProduct(_cols, geometry.cellWidth)) + "t");
}

} // namespace orvik
