// The mode set: ANSI modes (SM/RM), DEC private modes (DECSET/DECRST) with their effects, saving
// and restoring private modes (XTSAVE/XTRESTORE), the screens, column mode, synchronized output,
// soft reset, the conformance level, cursor styles, character protection, shift escape, the
// xterm title modes and the presentation direction.
#include "orvik/terminal/Terminal.h"

#include "orvik/terminal/ModeTables.h"

#include <algorithm>

namespace orvik {

namespace {

// An omitted parameter reads as 0, and so does a missing one.
int32_t firstParameter(CsiParameters parameters) {
    return parameters.empty() ? 0 : parameters[0];
}

} // namespace

// ---- SM / RM and DECSET / DECRST.

void Terminal::cmdSetMode(CsiParameters parameters, std::string_view collect) {
    // Each parameter is applied in order with the same intermediates, so CSI ? 1049;2004 h sets
    // both modes.
    for (int32_t mode : parameters) {
        setMode(mode, collect);
    }
}

void Terminal::cmdResetMode(CsiParameters parameters, std::string_view collect) {
    for (int32_t mode : parameters) {
        resetMode(mode, collect);
    }
}

// "?" first tries the table-driven applyDECPrivateMode. Only modes it does not take (unknown, or
// not flagged applied) reach the switch in setDecPrivateMode. Other intermediates are only logged.
void Terminal::setMode(int mode, std::string_view collect) {
    if (collect.empty()) {
        setAnsiMode(mode, true);
    } else if (collect == "?") {
        if (!applyDECPrivateMode(mode, true)) {
            setDecPrivateMode(mode, true);
        }
    } else if (!silentLog) {
        logInfo("Unhandled setMode (SM) with " + std::to_string(mode) + " and " +
                std::string(collect));
    }
}

// Same routing as setMode, but unknown intermediates are dropped without a log line.
void Terminal::resetMode(int mode, std::string_view collect) {
    if (collect.empty()) {
        setAnsiMode(mode, false);
    } else if (collect == "?") {
        if (!applyDECPrivateMode(mode, false)) {
            setDecPrivateMode(mode, false);
        }
    }
}

// A number the ANSI table does not know is logged and ignored.
void Terminal::setAnsiMode(int mode, bool value) {
    const AnsiModeInfo info = findAnsiMode(mode);
    if (!info.mode) {
        if (!silentLog) {
            logInfo(std::string("Unhandled verbatim ") + (value ? "setMode" : "resetMode") +
                    " with " + std::to_string(mode) + " and ");
        }
        return;
    }
    switch (*info.mode) {
    case AnsiMode::keyboardAction:
        _modes.keyboardActionMode = value;
        break;
    case AnsiMode::insert:
        // The buffers derive bulkInsertBlocked from insert mode and protection, so the ASCII
        // fast path can never overwrite while inserting.
        setInsertMode(value);
        break;
    // Set selects implicit bidi and reset selects explicit. applyBidiState also stamps the cursor
    // paragraph and redraws.
    case AnsiMode::bidiSupport: {
        BidiPresentationState state = _bidiState;
        state.supportMode = value ? BidiSupportMode::implicit : BidiSupportMode::explicit_;
        applyBidiState(state);
        break;
    }
    case AnsiMode::sendReceive:
        _modes.sendReceiveMode = value;
        break;
    case AnsiMode::lineFeed:
        _modes.lineFeedMode = value;
        break;
    }
}

// Returns true once the mode table claims the mode, even when the value has no effect. False tells
// the caller to try setDecPrivateMode.
bool Terminal::applyDECPrivateMode(int mode, bool value) {
    const DecPrivateModeInfo* info = findDecPrivateMode(mode);
    if (!info || !info->applied) {
        return false;
    }
    // Report-only modes are kept as membership in a set: present means set. Nothing else reacts to
    // them, but readDECPrivateMode reports them back.
    if (info->reportedOnly) {
        if (value) {
            _modes.reportedOnlyDecModes.insert(mode);
        } else {
            _modes.reportedOnlyDecModes.erase(mode);
        }
        return true;
    }
    using M = DecPrivateMode;
    switch (info->mode) {
    case M::autoWrap:
        setWraparound(value);
        break;
    case M::moreFix:
        _modes.moreFix = value;
        break;
    case M::backarrowKey:
        _modes.backarrowKeyMode = value;
        break;
    case M::bidiArrowKeySwap:
        _modes.bidiArrowKeySwap = value;
        break;
    case M::bracketedPaste:
        _modes.bracketedPasteMode = value;
        break;
    case M::synchronizedOutput:
        if (value) {
            beginSynchronizedOutput();
        } else {
            endSynchronizedOutput();
        }
        break;
    case M::colorSchemeUpdates:
        _modes.colorSchemeUpdatesEnabled = value;
        break;
    case M::visibilityReports:
        _modes.visibilityReportsEnabled = value;
        if (value) {
            // The program learns the current state at once, not at the next change.
            sendVisibilityReport();
        }
        break;
    // On enabling, a size report goes out at once when one is available.
    case M::inBandSizeReports:
        _modes.inBandSizeReportsEnabled = value;
        if (value) {
            reportInBandSizeIfAvailable();
        }
        break;
    case M::bidiBoxMirroring: {
        BidiPresentationState state = _bidiState;
        state.boxMirroring = value;
        applyBidiState(state);
        break;
    }
    case M::bidiAutodetect: {
        BidiPresentationState state = _bidiState;
        state.autodetectDirection = value;
        applyBidiState(state);
        break;
    }
    case M::kittyPasteEvents:
        _modes.kittyPasteEventsEnabled = value;
        break;
    default:
        // Accepted without effect (DECHCCM, DECECM, grapheme clusters).
        break;
    }
    return true;
}

// Returns nullopt for unknown modes and for modes not flagged saveable. XTSAVE and XTRESTORE skip
// any mode given that answer.
std::optional<bool> Terminal::readDECPrivateMode(int mode) const {
    const DecPrivateModeInfo* info = findDecPrivateMode(mode);
    if (!info || !info->saveable) {
        return std::nullopt;
    }
    if (info->reportedOnly) {
        return _modes.reportedOnlyDecModes.count(mode) > 0;
    }
    using M = DecPrivateMode;
    switch (info->mode) {
    case M::autoWrap:
        return _modes.wraparound;
    case M::moreFix:
        return _modes.moreFix;
    case M::backarrowKey:
        return _modes.backarrowKeyMode;
    case M::bidiArrowKeySwap:
        return _modes.bidiArrowKeySwap;
    case M::bracketedPaste:
        return _modes.bracketedPasteMode;
    case M::synchronizedOutput:
        return _synchronizedOutput.active();
    case M::colorSchemeUpdates:
        return _modes.colorSchemeUpdatesEnabled;
    case M::visibilityReports:
        return _modes.visibilityReportsEnabled;
    case M::inBandSizeReports:
        return _modes.inBandSizeReportsEnabled;
    case M::bidiBoxMirroring:
        return _bidiState.boxMirroring;
    case M::bidiAutodetect:
        return _bidiState.autodetectDirection;
    case M::kittyPasteEvents:
        return _modes.kittyPasteEventsEnabled;
    default:
        return std::nullopt;
    }
}

// The raw number is cast to the enum, so numbers without a case reach the log below.
void Terminal::setDecPrivateMode(int mode, bool value) {
    using M = DecPrivateMode;
    switch (M(mode)) {
    case M::applicationCursorKeys:
        _modes.applicationCursor = value;
        return;
    case M::ansi:
        if (value) {
            // DECANM set clears the charset designated to each of the four G slots.
            for (int slot = 0; slot < 4; ++slot) {
                setgCharset(slot, nullptr);
            }
            return;
        }
        break; // DECANM reset (VT52 mode) is not supported
    case M::columnMode:
        // Set means 132 columns and reset means 80. changeColumnMode ignores both unless
        // allow80To132 is on.
        changeColumnMode(value ? 132 : 80);
        return;
    case M::smoothScroll:
        _modes.smoothScroll = value;
        return;
    case M::reverseVideo:
        setReverseColors(value);
        return;
    case M::origin:
        // The cursor stays where it is; the next CUP counts from the region.
        setOriginMode(value);
        return;
    case M::x10Mouse:
        setMouseMode(value ? MouseMode::x10 : MouseMode::off);
        return;
    case M::cursorBlink:
        _modes.cursorBlink = value;
        return;
    case M::textCursorEnable:
        setCursorHidden(!value);
        return;
    case M::allow80To132:
        _modes.allow80To132 = value;
        return;
    case M::reverseWraparound:
        _modes.reverseWraparound = value;
        return;
    case M::alternateScreen:
    case M::alternateScreenClear:
    case M::alternateScreenSaveCursor:
        // All three alternate-screen variants go to switchScreen, which tells them apart.
        switchScreen(mode, value);
        return;
    // These two are accepted without effect and without a log line.
    case M::regisLocator:
    case M::eightBitInput:
        return;
    case M::numericKeypad:
        _modes.applicationKeypad = value;
        return;
    case M::leftRightMargins:
        // Left/right margins can be enabled only at VT400 or VT500 conformance: after DECSCL 61
        // the set is ignored silently. Reset also puts the margins back to 0.._cols - 1.
        if (value) {
            if (_modes.conformance == TerminalConformance::vt400 ||
                _modes.conformance == TerminalConformance::vt500) {
                setMarginMode(true);
            }
        } else {
            setMarginMode(false);
            _buffer->setMargins(0, _cols - 1);
        }
        return;
    case M::noClearOnColumnChange:
        _modes.noClearOnColumnChange = value;
        return;
    case M::vt200Mouse:
        setMouseMode(value ? MouseMode::vt200 : MouseMode::off);
        return;
    case M::buttonEventMouse:
        setMouseMode(value ? MouseMode::buttonEventTracking : MouseMode::off);
        return;
    case M::anyEventMouse:
        setMouseMode(value ? MouseMode::anyEvent : MouseMode::off);
        return;
    case M::focusEvents:
        _modes.sendFocus = value;
        // On enabling, the program gets a focus report at once.
        if (value) {
            sendFocusReport();
        }
        return;
    case M::utf8Mouse:
        // Resetting any mouse encoding returns to x10, whichever encoding was active. For example,
        // setting SGR then resetting UTF-8 leaves x10.
        _modes.mouseProtocol = value ? MouseProtocolEncoding::utf8 : MouseProtocolEncoding::x10;
        return;
    case M::sgrMouse:
        _modes.mouseProtocol = value ? MouseProtocolEncoding::sgr : MouseProtocolEncoding::x10;
        return;
    case M::alternateScroll:
        _modes.alternateScrollMode = value;
        return;
    case M::urxvtMouse:
        _modes.mouseProtocol = value ? MouseProtocolEncoding::urxvt : MouseProtocolEncoding::x10;
        return;
    case M::sgrPixelMouse:
        _modes.mouseProtocol = value ? MouseProtocolEncoding::sgrPixel : MouseProtocolEncoding::x10;
        return;
    case M::reverseWraparoundExtended:
        _modes.reverseWraparoundExtended = value;
        return;
    case M::saveCursor:
        // Set saves the cursor and reset restores it.
        if (value) {
            cmdSaveCursor();
        } else {
            cmdRestoreCursor();
        }
        return;
    default:
        break;
    }
    // Reached by unknown numbers and by DECANM reset.
    if (!silentLog) {
        logInfo(value ? "Unhandled DEC Private Mode Set (DECSET) with " + std::to_string(mode)
                      : "Unhandled DEC Private Mode Reset (DECRST) with " + std::to_string(mode));
    }
}

// Only an actual change redraws. colorChanged with no index tells the host that every colour may
// look different.
void Terminal::setReverseColors(bool on) {
    if (_modes.reverseColors == on) {
        return;
    }
    _modes.reverseColors = on;
    updateFullScreen();
    if (auto host = delegate()) {
        host->colorChanged(*this, std::nullopt);
    }
}

// The host hears showCursor or hideCursor only on an actual change.
void Terminal::setCursorHidden(bool hidden) {
    if (_modes.cursorHidden == hidden) {
        return;
    }
    _modes.cursorHidden = hidden;
    if (auto host = delegate()) {
        if (hidden) {
            host->hideCursor(*this);
        } else {
            host->showCursor(*this);
        }
    }
}

// The mode is stored even while mouse changes are deferred. Only the host notification is held
// back then.
void Terminal::setMouseMode(MouseMode mode) {
    if (_modes.mouseMode == mode) {
        return;
    }
    _modes.mouseMode = mode;
    if (!_modes.mouseModeChangesDeferred) {
        if (auto host = delegate()) {
            host->mouseModeChanged(*this);
        }
    }
}

void Terminal::setMouseShiftCapture(bool on) {
    if (_modes.mouseShiftCapture == on) {
        return;
    }
    _modes.mouseShiftCapture = on;
    if (!_modes.mouseModeChangesDeferred) {
        if (auto host = delegate()) {
            host->mouseModeChanged(*this);
        }
    }
}

// The new state goes into both buffers for the lines they create, and onto the paragraph the
// cursor is in, so the text being written is presented with it at once.
void Terminal::applyBidiState(BidiPresentationState state) {
    setBidiState(state);
    Buffer& buffer = *_buffer;
    // Walks from the cursor's ring line back over wrapped lines to the paragraph's first line,
    // then forward through the lines wrapped onto it. For example, with rows 10 to 12 in one
    // paragraph and the cursor on 12, rows 10, 11 and 12 all get the state.
    int row = buffer.yBase() + buffer.y();
    if (row < buffer.lineCount()) {
        while (row > 0 && buffer.line(row).isWrapped()) {
            --row;
        }
        buffer.line(row).setBidiState(state);
        for (++row; row < buffer.lineCount() && buffer.line(row).isWrapped(); ++row) {
            buffer.line(row).setBidiState(state);
        }
    }
    updateFullScreen();
}

// ---- Screens.

void Terminal::switchScreen(int mode, bool value) {
    using M = DecPrivateMode;
    // alternateScreen leaves the alternate content on exit, alternateScreenClear clears it on
    // exit, and the save-cursor variant saves on entry and restores on exit.
    switch (M(mode)) {
    case M::alternateScreen:
        if (value) {
            activateAltBuffer(std::nullopt, false);
        } else {
            activateNormalBuffer(false);
        }
        break;
    case M::alternateScreenClear:
        if (value) {
            activateAltBuffer(std::nullopt, false);
        } else {
            activateNormalBuffer(true);
        }
        break;
    default:
        if (value) {
            // The save happens while the normal buffer is still active, and the restore only after
            // the normal buffer is active again. The cursor therefore round-trips on the normal
            // screen.
            cmdSaveCursor();
            if (!isAltBufferActive()) {
                // Entered from the normal screen, the alternate screen starts blank even when
                // mode 47 left text on it.
                _altBuffer->clear();
            }
            activateAltBuffer(std::nullopt, true);
        } else {
            activateNormalBuffer(true);
            cmdRestoreCursor();
        }
        break;
    }
    // The redraw, the forced visible cursor and bufferActivated happen even when the activate call
    // returned early because that screen was already active.
    updateFullScreen();
    setCursorHidden(false);
    if (auto host = delegate()) {
        host->bufferActivated(*this);
    }
}

namespace {

std::optional<PointerShape> topPointerShape(const Buffer& buffer) {
    // The active pointer shape is the top of the buffer's stack, or none when the stack is empty.
    return buffer.mousePointerShapes.empty() ? std::nullopt : buffer.mousePointerShapes.back();
}

} // namespace

void Terminal::activateAltBuffer(const std::optional<Attribute>& fillAttribute,
                                 bool clearAltPointerShapes) {
    // Entering an already active alternate screen changes nothing, not even the pointer shapes.
    if (isAltBufferActive()) {
        return;
    }
    const std::optional<PointerShape> shapeBefore = topPointerShape(*_buffer);
    Buffer& normal = *_normalBuffer;
    Buffer& alt = *_altBuffer;
    if (clearAltPointerShapes) {
        alt.mousePointerShapes.clear();
    }
    // The alternate buffer is brought to the current grid size before the normal cursor position
    // and pending wrap are copied into it. An alternate buffer with no lines yet gets viewport
    // rows filled with `fillAttribute`.
    if (alt.cols() != _cols || alt.rows() != _rows) {
        alt.resize(_cols, _rows);
    }
    alt.setX(normal.x());
    alt.setY(normal.y());
    alt.setPendingWrap(normal.pendingWrap());
    if (alt.lineCount() == 0) {
        alt.fillViewportRows(fillAttribute);
    }
    _buffer = &alt;
    // The host hears of a pointer change only when the top shape differs across the switch.
    if (topPointerShape(alt) != shapeBefore) {
        if (auto host = delegate()) {
            host->mousePointerShapeChanged(*this);
        }
    }
}

void Terminal::activateNormalBuffer(bool clearAlt) {
    if (!isAltBufferActive()) {
        return;
    }
    const std::optional<PointerShape> shapeBefore = topPointerShape(*_buffer);
    Buffer& normal = *_normalBuffer;
    Buffer& alt = *_altBuffer;
    // The mirror of activateAltBuffer: the cursor goes back from the alternate buffer before that
    // buffer is optionally cleared along with its pointer shapes.
    if (normal.cols() != _cols || normal.rows() != _rows) {
        normal.resize(_cols, _rows);
    }
    normal.setX(alt.x());
    normal.setY(alt.y());
    normal.setPendingWrap(alt.pendingWrap());
    if (clearAlt) {
        alt.clear();
        alt.mousePointerShapes.clear();
    }
    _buffer = &normal;
    if (topPointerShape(normal) != shapeBefore) {
        if (auto host = delegate()) {
            host->mousePointerShapeChanged(*this);
        }
    }
}

// ---- Column mode.

void Terminal::changeColumnMode(int columns) {
    // Without allow80To132, DECCOLM changes nothing at all, not even the cursor.
    if (!_modes.allow80To132) {
        return;
    }
    // Computed before resize, which updates _cols.
    const bool sizeChanges = columns != _cols;
    resize(columns, _rows);
    setMarginMode(false);
    // Both buffers get the full scroll region and full margins, not only the active one. The
    // cursor is homed on the active buffer alone.
    for (Buffer* buffer : {_normalBuffer.get(), _altBuffer.get()}) {
        buffer->setScrollTop(0);
        buffer->setScrollBottom(_rows - 1);
        buffer->setMargins(0, _cols - 1);
    }
    _buffer->setX(0);
    _buffer->setY(0);
    _buffer->setPendingWrap(false);
    // The screen is cleared unless noClearOnColumnChange is set and conformance is VT500.
    if (!(_modes.noClearOnColumnChange && _modes.conformance == TerminalConformance::vt500)) {
        for (int row = 0; row < _rows; ++row) {
            // A fresh line: the current background does not colour a new page.
            if (_buffer->screenLine(row).recycle(PackedCell(), WrapCause::none, _bidiState)) {
                _buffer->lines().adjustLinesWithImages(-1);
            }
        }
    }
    updateFullScreen();
    if (!sizeChanges) {
        // resize told the host when the size moved.
        if (auto host = delegate()) {
            host->sizeChanged(*this);
        }
    }
}

// ---- Synchronized output.

void Terminal::beginSynchronizedOutput() {
    // The host is told only when begin() reports a change. noteChange runs either way and learns
    // whether this happens inside a parse; the outermost parse call flushes the watchdog on
    // return.
    if (_synchronizedOutput.begin()) {
        if (auto host = delegate()) {
            host->synchronizedOutputChanged(*this, true);
        }
    }
    _synchronizedOutput.noteChange(_parseDepth > 0);
}

void Terminal::endSynchronizedOutput() {
    // An end that changes nothing returns before noteChange. A real end redraws everything so the
    // held-back changes appear.
    if (!_synchronizedOutput.end()) {
        return;
    }
    updateFullScreen();
    if (auto host = delegate()) {
        host->synchronizedOutputChanged(*this, false);
    }
    _synchronizedOutput.noteChange(_parseDepth > 0);
}

void Terminal::applySynchronizedOutputWatchdog(bool active, uint64_t generation) {
    _synchronizedOutput.applyWatchdog(active, generation);
}

// On the timer thread: the terminal lock first, like every other writer.
void Terminal::onSynchronizedOutputTimeout(uint64_t generation) {
    _lock.withLock([&] {
        // Output ends only when expire accepts this timer's generation.
        if (_synchronizedOutput.expire(generation)) {
            endSynchronizedOutput();
        }
    });
}

// ---- XTSAVE / XTRESTORE.

void Terminal::cmdSavePrivateModes(CsiParameters parameters) {
    // Modes readDECPrivateMode does not know are skipped without a trace.
    for (int32_t mode : parameters) {
        if (std::optional<bool> value = readDECPrivateMode(mode)) {
            _modes.savedPrivateModes.save(mode, *value);
        }
    }
}

void Terminal::cmdRestorePrivateModes(CsiParameters parameters) {
    for (int32_t mode : parameters) {
        // Only modes readDECPrivateMode knows are restored. A saved value wins; otherwise the
        // table's restore default applies. For fromOptions, any mode other than the two named
        // takes the autodetect option.
        if (!readDECPrivateMode(mode)) {
            continue;
        }
        std::optional<bool> value = _modes.savedPrivateModes.saved(mode);
        if (!value) {
            switch (findDecPrivateMode(mode)->restoreDefault) {
            case RestoreDefault::on:
                value = true;
                break;
            case RestoreDefault::off:
                value = false;
                break;
            case RestoreDefault::fromOptions:
                if (mode == int(DecPrivateMode::bidiArrowKeySwap)) {
                    value = _options.initialBidiArrowKeySwap;
                } else if (mode == int(DecPrivateMode::bidiBoxMirroring)) {
                    value = _options.initialBidiState.boxMirroring;
                } else {
                    value = _options.initialBidiState.autodetectDirection;
                }
                break;
            }
        }
        // The value goes through applyDECPrivateMode, so side effects such as immediate reports
        // happen on restore too.
        applyDECPrivateMode(mode, *value);
    }
}

// ---- DECSTR.

void Terminal::cmdSoftReset() {
    // The saved values of the three bidi modes are dropped, so a later XTRESTORE of them falls
    // back to the options.
    applyBidiState(_options.initialBidiState);
    _modes.bidiArrowKeySwap = _options.initialBidiArrowKeySwap;
    for (DecPrivateMode mode : {DecPrivateMode::bidiArrowKeySwap, DecPrivateMode::bidiBoxMirroring,
                                DecPrivateMode::bidiAutodetect}) {
        _modes.savedPrivateModes.erase(int(mode));
    }

    // These fields are written directly, bypassing the setters. No host callback fires for them
    // except the showCursor at the end, which is sent even when the cursor was already visible.
    _modes.cursorHidden = false;
    _modes.insertMode = false;
    _modes.keyboardActionMode = false;
    _modes.sendReceiveMode = true;
    _modes.backarrowKeyMode = false;
    _modes.originMode = false;
    _modes.marginMode = false;
    _modes.reverseWraparound = false;
    _modes.reverseWraparoundExtended = false;
    _modes.wraparound = true;
    _modes.applicationKeypad = false;
    _modes.applicationCursor = false;

    // Only the active buffer's scroll region is reset.
    _buffer->setScrollTop(0);
    _buffer->setScrollBottom(_rows - 1);
    setCurrentAttribute(Attribute::empty);

    // Insert mode and protection off in the buffers too, so the ASCII fast path may write again.
    _modes.characterProtectionMode = CharacterProtectionMode::off;
    _modes.characterProtection = false;
    mirrorModesIntoBuffers();
    _buffer->softReset();

    setgLevel(0);
    // VT500 conformance here means a later left/right margin set is accepted again.
    _modes.conformance = TerminalConformance::vt500;
    endHyperlink();
    // Line feed mode goes back to the convertEol option rather than off.
    _modes.lineFeedMode = _options.convertEol;
    resetAllColors();

    if (auto host = delegate()) {
        host->showCursor(*this);
    }
}

// ---- DECSCL.

void Terminal::cmdSetConformanceLevel(CsiParameters parameters) {
    // A lone 0 or no parameter returns. For example, CSI 61;1 " p sets VT100 and always 7-bit,
    // returning before the second parameter. CSI 62;1 " p sets VT200 with 7-bit replies. 65 or any
    // other value means VT500.
    if (parameters.size() <= 1 && firstParameter(parameters) == 0) {
        return; // no parameters
    }
    switch (parameters[0]) {
    case 61:
        _modes.conformance = TerminalConformance::vt100;
        _modes.send8bit = false;
        return;
    case 62:
        _modes.conformance = TerminalConformance::vt200;
        break;
    case 63:
        _modes.conformance = TerminalConformance::vt300;
        break;
    case 64:
        _modes.conformance = TerminalConformance::vt400;
        break;
    default:
        _modes.conformance = TerminalConformance::vt500;
        break;
    }
    if (parameters.size() >= 2) {
        // A second parameter of 0 or 2 selects 8-bit replies, and any other value selects 7-bit.
        // With one parameter the reply width is unchanged.
        _modes.send8bit = parameters[1] == 0 || parameters[1] == 2;
    }
}

// ---- Cursor style, protection, shift escape, titles, direction.

void Terminal::cmdSetCursorStyle(CsiParameters parameters) {
    // The default cursor style is passed for the values that mean the default. An unmapped value
    // leaves the style as it is.
    if (auto style = cursorStyleForDecscusr(firstParameter(parameters), _defaultCursorStyle)) {
        setCursorStyle(*style);
    }
}

void Terminal::setCursorStyle(CursorStyle style) {
    // The style in _options is also what DECRQSS reports. The host hears only of actual changes.
    if (_options.cursorStyle == style) {
        return;
    }
    _options.cursorStyle = style;
    if (auto host = delegate()) {
        host->cursorStyleChanged(*this, style);
    }
}

// The default is stored before being applied, so later DECSCUSR requests for the default use it.
void Terminal::setDefaultCursorStyle(CursorStyle style) {
    _defaultCursorStyle = style;
    setCursorStyle(style);
}

void Terminal::cmdSelectCharacterProtection(CsiParameters parameters) {
    const int32_t value = firstParameter(parameters);
    // Values above 2 are ignored. 1 protects and 0 or 2 unprotect. Any accepted value switches
    // protection to DEC mode, even from ISO.
    if (value > 2) {
        return;
    }
    _modes.characterProtectionMode = CharacterProtectionMode::dec;
    setCharacterProtection(value == 1);
}

void Terminal::cmdSetShiftEscape(CsiParameters parameters) {
    // 0 releases shift to local use and 1 sends it to the program. Other values are ignored.
    switch (firstParameter(parameters)) {
    case 0:
        setMouseShiftCapture(false);
        break;
    case 1:
        setMouseShiftCapture(true);
        break;
    default:
        break;
    }
}

namespace {

// Parameters 0 to 3 map to the four flags. Any other value yields null, which both title commands
// skip while still processing the rest of the list.
bool* xtermTitleFlag(TerminalModes& modes, int32_t parameter) {
    switch (parameter) {
    case 0:
        return &modes.xtermTitleSetHex;
    case 1:
        return &modes.xtermTitleQueryHex;
    case 2:
        return &modes.xtermTitleSetUtf;
    case 3:
        return &modes.xtermTitleQueryUtf;
    default:
        return nullptr;
    }
}

} // namespace

void Terminal::cmdXtermTitleModeSet(CsiParameters parameters) {
    for (int32_t parameter : parameters) {
        if (bool* flag = xtermTitleFlag(_modes, parameter)) {
            *flag = true;
        }
    }
}

void Terminal::cmdXtermTitleModeReset(CsiParameters parameters) {
    for (int32_t parameter : parameters) {
        if (bool* flag = xtermTitleFlag(_modes, parameter)) {
            *flag = false;
        }
    }
}

void Terminal::cmdSelectPresentationDirection(CsiParameters parameters) {
    BidiPresentationState state = _bidiState;
    // 0 falls back to left-to-right and 3 to right-to-left. Any other value returns before any
    // state changes.
    switch (firstParameter(parameters)) {
    case 0:
        state.fallbackDirection = BidiDirection::leftToRight;
        break;
    case 3:
        state.fallbackDirection = BidiDirection::rightToLeft;
        break;
    default:
        return;
    }
    applyBidiState(state);
}

void Terminal::cmdSelectCharacterPath(CsiParameters parameters) {
    BidiPresentationState state = _bidiState;
    // 0 restores the configured fallback direction, 1 selects left-to-right and 2 right-to-left.
    // Other values are ignored.
    switch (firstParameter(parameters)) {
    case 0:
        state.fallbackDirection = _options.initialBidiState.fallbackDirection;
        break;
    case 1:
        state.fallbackDirection = BidiDirection::leftToRight;
        break;
    case 2:
        state.fallbackDirection = BidiDirection::rightToLeft;
        break;
    default:
        return;
    }
    applyBidiState(state);
}

} // namespace orvik
