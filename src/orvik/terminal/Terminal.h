#pragma once
// The terminal engine's state machine: the parser hands it printable runs, controls and
// sequences, and it changes its buffers, cursor and modes accordingly. One class over several
// source files by area: TerminalPrint.cpp (printing text), TerminalControls.cpp (C0/C1 and ESC,
// cursor, tabs, saved cursor, reset), TerminalScroll.cpp (line feeds and scrolling),
// Terminal.cpp (construction, resize, dirty rows, cell access, export).
//
// Every member runs under lock() on the thread that feeds the terminal; host callbacks are made
// from there with the lock held. Bytes from the program never throw and never fail: malformed
// input is dropped or repaired.

#include "orvik/buffer/Buffer.h"
#include "orvik/buffer/LineChangeTracker.h"
#include "orvik/cells/Attribute.h"
#include "orvik/cells/CellArena.h"
#include "orvik/io/IOTimerQueue.h"
#include "orvik/io/TerminalLock.h"
#include "orvik/parser/EscapeSequenceReceiver.h"
#include "orvik/terminal/CharacterSets.h"
#include "orvik/terminal/CursorStyle.h"
#include "orvik/terminal/MouseMode.h"
#include "orvik/terminal/SynchronizedOutput.h"
#include "orvik/terminal/TerminalDelegate.h"
#include "orvik/terminal/TerminalModes.h"
#include "orvik/terminal/TerminalOptions.h"
#include "orvik/terminal/TerminalReportState.h"
#include "orvik/terminal/TitleStack.h"
#include "orvik/terminal/WindowManipulationCommand.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {

class EscapeSequenceParser;
enum class ModeReport : uint8_t;
struct ReplyIntroducers;
struct RectangleFrame;

class Terminal final : private BufferHost {
public:
    static constexpr int kMinimumCols = TerminalOptions::minimumCols;
    static constexpr int kMinimumRows = TerminalOptions::minimumRows;
    static constexpr int kMaximumCols = TerminalOptions::maximumCols;

    enum class BufferKind : uint8_t { normal, alternate };
    enum class TextEncoding : uint8_t { utf8, utf16LittleEndian, ascii, isoLatin1 };

    explicit Terminal(std::weak_ptr<TerminalDelegate> delegate = {}, TerminalOptions options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    TerminalLock& lock() { return _lock; }
    const TerminalOptions& options() const { return _options; }
    std::shared_ptr<TerminalDelegate> delegate() const { return _delegate.lock(); }

    // ---- Feeding. The bytes are borrowed for the call; a feed may come back in through a
    // host callback (the nesting is counted, and the scroll notification waits for the
    // outermost feed to end).

    void feed(std::span<const uint8_t> bytes) noexcept;
    void feed(std::string_view text) noexcept;
    void parse(std::string_view bytes) noexcept;
    EscapeSequenceParser& parser() { return *_parser; }

    // ---- Parser receiver (called by the parser).

    // A run of bytes >= 0x20 to print: 0x7F and 0x80-0xFF included, UTF-8 not yet decoded.
    void handlePrintBorrowed(std::string_view bytes) noexcept;
    // Bulk text from the ground state: the leading printable ASCII of [bytes, end) as
    // handlePrintBorrowed would print it; returns the bytes taken (0: use handlePrintBorrowed).
    size_t printAsciiFromGround(const uint8_t* bytes, const uint8_t* end) noexcept;
    // One printable ASCII byte (0x20-0x7E) between two sequences, as the parser's whole-sequence
    // path meets it: exactly handlePrintBorrowed of that byte, with the common case inline.
    void handlePrintCharacter(uint8_t byte) noexcept {
        if (!_reports.activeHyperlink && printFastPathsOpen()) {
            _printPayloadCode = 0;
            if (printCellQuickly(byte)) {
                return;
            }
        }
        handlePrintBorrowed(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    }
    // LF, VT and FF.
    void cmdLineFeedBasic() noexcept;
    // CR LF, as dispatchExecute(0x0D) then cmdLineFeedBasic().
    void carriageReturnLineFeed() noexcept;
    void dispatchExecute(uint8_t code) noexcept;
    void dispatchEsc(std::string_view collect, uint8_t final) noexcept;
    // Inline for the two sequences full-screen programs send for nearly every cell they paint,
    // CUP and SGR: they reach their handlers without the routing table. The rest is routed.
    void dispatchCsi(uint8_t final, CsiParameters parameters, std::string_view collect) noexcept {
        if (collect.empty() && _fastPathsEnabled && _putbackLength == 0) {
            if (final == 'H') {
                cmdCursorPosition(parameters);
                return;
            }
            if (final == 'm') {
                cmdCsiM(parameters);
                return;
            }
        }
        dispatchCsiRouted(final, parameters, collect);
    }
    // Cells painted one by one after CUP or SGR (see CellPaintingReceiver). From a CUP: where
    // the run ends, or null, with nothing changed, when the terminal leaves the CUP to
    // dispatchCsi. From a character: where the run ends, at least the character taken.
    const uint8_t* paintAtCursorPositions(int32_t row, int32_t col, const uint8_t* bytes,
                                          const uint8_t* end) noexcept;
    const uint8_t* paintCellsFrom(const uint8_t* bytes, const uint8_t* end) noexcept;
    // SGR straight from the bytes after "ESC [" (see SgrBytesReceiver): the byte after the
    // final 'm', or null, with nothing changed, for a sequence the direct read leaves alone.
    const uint8_t* applySgrBytes(const uint8_t* bytes, const uint8_t* end) noexcept;
    void dispatchOsc(int64_t number, std::string_view data, OscTerminator terminator) noexcept;
    void dispatchApc(uint8_t command, std::string_view content) noexcept;
    std::unique_ptr<DcsHandler> dispatchDcs(DcsKind kind, std::string_view collect, uint8_t final,
                                            CsiParameters parameters) noexcept;
    void parseError(const ParsingState& error) noexcept;

    // ---- Controls and cursor primitives.

    void cmdBackspace();
    void cmdTab();
    void cmdCarriageReturn();
    void cmdIndex();
    void reverseIndex();
    void cmdTabSet();
    // Invokes G0-G3 into GL.
    void setgLevel(int level);
    void setgCharset(int slot, const CharacterSetMap* map);
    // SCS: the intermediate names the slot, the final the set.
    void selectCharset(std::string_view collect, uint8_t final);
    void cmdSaveCursor();
    void cmdRestoreCursor();
    void setLineRenderMode(RenderLineMode mode);
    void cmdScreenAlignmentPattern();
    void resetToInitialState();
    // Moves the cells of every row of the scroll region left or right between `at` and the
    // right margin (DECBI, DECFI, SL, SR, DECIC, DECDC).
    void columnScroll(int count, bool toLeft, int at);
    void cursorForward(int count);
    void cursorBackward(int count);
    void reverseWrapBackward(int count);
    void restrictCursor();
    // Where CUP sends the cursor, in one form for both modes (origin mode counts from the scroll
    // region and margins), so that a run of positions reads the mode once. Row and column are
    // counted from 0 and never negative.
    struct CursorAddressing {
        int rowOffset;
        int rowLimit;
        int colOffset;
        int colLimit;
        int row(int r) const { return std::min(r + rowOffset, rowLimit); }
        int col(int c) const { return std::min(c + colOffset, colLimit); }
    };
    CursorAddressing cursorAddressing() const {
        const Buffer& buffer = *_buffer;
        const bool origin = _modes.originMode;
        return {origin ? buffer.scrollTop() : 0, origin ? buffer.scrollBottom() : _rows - 1,
                origin && _modes.marginMode ? buffer.marginLeft() : 0, _cols - 1};
    }
    // CUP.
    void setCursor(int col, int row) {
        const CursorAddressing addressing = cursorAddressing();
        Buffer& buffer = *_buffer;
        const int oldRow = buffer.y();
        row = addressing.row(row);
        buffer.setX(addressing.col(col));
        buffer.setY(row);
        updateRows(oldRow, row);
        _cursorStartsNewGrapheme = true;
    }
    void setup(bool isReset);

    // ---- Scrolling.

    // Scrolls the active buffer's region up one line; the new bottom line gets `wrapCause`.
    void scroll(WrapCause wrapCause = WrapCause::none);
    // Called once per outermost feed in which the view scrolled (or at once outside a feed)
    // with the new top row of the view.
    void setScrollObserver(std::function<void(int yDisp)> observer) {
        _scrollObserver = std::move(observer);
    }
    // The host scrolled the view away from the bottom: keep it on its text while output runs.
    void setUserScrolling(bool scrolling) { _userScrolling = scrolling; }
    bool userScrolling() const { return _userScrolling; }
    // Live selections forbid reusing lines in place while scrolling.
    void setActiveSelectionCount(int count) { _activeSelectionCount = count; }

    // ---- Modes mirrored into both buffers.

    TerminalModes& modes() { return _modes; }
    const TerminalModes& modes() const { return _modes; }
    void setWraparound(bool on);
    void setInsertMode(bool on);
    void setMarginMode(bool on);
    void setCharacterProtection(bool on);
    void setOriginMode(bool on) { _modes.originMode = on; }

    // ---- SGR, modes and settings (TerminalSgr.cpp, TerminalModes.cpp).

    // SGR; a sequence with any collect is ignored.
    void cmdCsiM(CsiParameters parameters, std::string_view collect = {});
    // SM/RM (no collect) and DECSET/DECRST (collect "?"), each parameter in order.
    void cmdSetMode(CsiParameters parameters, std::string_view collect);
    void cmdResetMode(CsiParameters parameters, std::string_view collect);
    void setMode(int mode, std::string_view collect);
    void resetMode(int mode, std::string_view collect);
    // The DEC private modes XTSAVE can save (and a few accepted without effect); false for
    // every other mode, which setMode/resetMode then handle.
    bool applyDECPrivateMode(int mode, bool value);
    // The value of a mode XTSAVE can save; nothing for any other mode.
    std::optional<bool> readDECPrivateMode(int mode) const;
    void cmdSavePrivateModes(CsiParameters parameters);          // XTSAVE
    void cmdRestorePrivateModes(CsiParameters parameters);       // XTRESTORE
    void cmdSoftReset();                                         // DECSTR
    void cmdSetConformanceLevel(CsiParameters parameters);       // DECSCL
    void cmdSetCursorStyle(CsiParameters parameters);            // DECSCUSR
    void cmdSelectCharacterProtection(CsiParameters parameters); // DECSCA
    void cmdSetShiftEscape(CsiParameters parameters);            // XTSHIFTESCAPE
    void cmdXtermTitleModeSet(CsiParameters parameters);
    void cmdXtermTitleModeReset(CsiParameters parameters);
    void cmdSelectPresentationDirection(CsiParameters parameters); // SPD
    void cmdSelectCharacterPath(CsiParameters parameters);         // SCP

    // The current cursor style lives in the options; DECSCUSR changes it. The configured style
    // is kept apart: DECSCUSR 0 and RIS return to it.
    CursorStyle cursorStyle() const { return _options.cursorStyle; }
    void setCursorStyle(CursorStyle style);
    CursorStyle defaultCursorStyle() const { return _defaultCursorStyle; }
    // The user changed the configured style: it becomes the current one too.
    void setDefaultCursorStyle(CursorStyle style);

    void setMouseMode(MouseMode mode);
    // DECCOLM: only while mode 40 allows it.
    void changeColumnMode(int columns);
    // Switching screens: nothing when that screen is already active. The alternate screen
    // takes the cursor of the normal one and is filled with blank rows when it has none.
    void activateAltBuffer(const std::optional<Attribute>& fillAttribute = std::nullopt,
                           bool clearAltPointerShapes = false);
    void activateNormalBuffer(bool clearAlt);

    // Synchronized output (mode 2026); its one watchdog ends a batch the program never ends.
    const SynchronizedOutput& synchronizedOutput() const { return _synchronizedOutput; }
    void beginSynchronizedOutput();
    void endSynchronizedOutput();
    void applySynchronizedOutputWatchdog(bool active, uint64_t generation);
    void setSynchronizedOutputTimeoutSeconds(double seconds) {
        _synchronizedOutput.setTimeoutSeconds(seconds);
    }
    // The watchdog normally runs on the shared engine timer thread; tests pass a manual clock.
    void setTimerExecutor(base::Executor& executor) { _synchronizedOutput.setExecutor(executor); }

    // ---- Attributes.

    const Attribute& currentAttribute() const {
        if (_curAttrStale) {
            _curAttr = _curKey.attribute();
            _curAttrStale = false;
        }
        return _curAttr;
    }
    uint16_t currentStyleID() const { return _curStyleID; }
    // Interns the attribute (reclaiming the style table when it is full) and rebuilds the
    // erase cells from its background.
    void setCurrentAttribute(const Attribute& attribute) {
        setCurrentAttribute(InternedAttributeKey::from(attribute));
    }
    void setCurrentAttribute(const InternedAttributeKey& key);
    // Attribute::empty with the current background.
    Attribute currentEraseAttribute() const {
        Attribute attribute;
        attribute.bg = InternedAttributeKey::color(_eraseBackgroundCode)
                           .value_or(Attribute::Color::defaultColor());
        return attribute;
    }
    PackedCell currentEraseBlankCell() const { return _currentEraseBlankCell; }
    PackedCell currentEraseSpaceCell() const;
    const std::shared_ptr<CellArena>& cellArena() const { return _cellArena; }
    CharData makeCharData(const Attribute& attribute, char32_t code, int size = 1) const {
        return CharData(attribute, code, size);
    }
    BidiPresentationState bidiState() const { return _bidiState; }
    void setBidiState(BidiPresentationState state);

    // ---- Size, buffers and cells.

    int cols() const { return _cols; }
    int rows() const { return _rows; }
    void resize(int cols, int rows);
    // The normal screen keeps `lines` of history; none turns its history off.
    void changeScrollback(std::optional<int> lines);
    // The view's cell size in pixels, for the in-band size report; non-positive values are
    // ignored.
    void updatePixelGeometry(int cellWidth, int cellHeight);
    Buffer& buffer() { return *_buffer; }
    const Buffer& buffer() const { return *_buffer; }
    Buffer& normalBuffer() { return *_normalBuffer; }
    Buffer& altBuffer() { return *_altBuffer; }
    bool isAltBufferActive() const { return _buffer == _altBuffer.get(); }

    // Rows count from the top of the view (yDisp) unless the name says otherwise.
    BufferLine* getLine(int row);
    // `row` is an absolute row of the active buffer.
    BufferLine* getScrollInvariantLine(int row);
    CharData getCharData(int col, int row);
    std::u32string getCharacter(int col, int row);
    std::string getText(int col, int row);
    int bufferLineCount() const { return _buffer->lineCount(); }
    int cursorBufferRow() const { return _buffer->yBase() + _buffer->y(); }
    // (x, y) of the cursor on the screen.
    std::pair<int, int> getCursorLocation() const { return {_buffer->x(), _buffer->y()}; }
    int getTopVisibleRow() const { return _buffer->yDisp(); }
    bool cursorStartsNewGrapheme() const { return _cursorStartsNewGrapheme; }

    // Every line of a buffer (scrollback included) as text, trailing blanks trimmed, each
    // followed by a line feed. Characters the encoding cannot hold become '?'.
    std::vector<uint8_t> getBufferAsData(BufferKind kind, TextEncoding encoding);

    // ---- Dirty rows (screen rows).

    std::optional<RowRange> getUpdateRange();
    // The same counted from the top of the view; rows that only scrolled are not in it.
    std::optional<RowRange> getScrollInvariantUpdateRange() const;
    void clearUpdateRange();
    void updateFullScreen();
    void refresh(int startRow, int endRow);
    // Both rows at once, when nothing scrolls between them: the cursor's rows before and after
    // a move or a print.
    void updateRows(int row, int otherRow) {
        const int low = std::min(row, otherRow);
        const int high = std::max(row, otherRow);
        _refreshStart = std::min(_refreshStart, low);
        _refreshEnd = std::max(_refreshEnd, high);
        const int viewOffset = _buffer->yBase() - _buffer->yDisp();
        _scrollInvariantRefreshStart = std::min(_scrollInvariantRefreshStart, low + viewOffset);
        _scrollInvariantRefreshEnd = std::max(_scrollInvariantRefreshEnd, high + viewOffset);
    }
    // Widens the dirty range to a screen row. Inline: the print path calls it for every run.
    void updateRange(int row, bool scrolling = false) {
        _refreshStart = std::min(_refreshStart, row);
        _refreshEnd = std::max(_refreshEnd, row);
        if (!scrolling) {
            const int viewRow = row + _buffer->yBase() - _buffer->yDisp();
            _scrollInvariantRefreshStart = std::min(_scrollInvariantRefreshStart, viewRow);
            _scrollInvariantRefreshEnd = std::max(_scrollInvariantRefreshEnd, viewRow);
        }
    }

    // ---- Reports, OSC commands and the host (TerminalReports.cpp, TerminalOsc.cpp,
    // TerminalColors.cpp, TerminalDcs.cpp).

    // DA, DSR, DECRQM, XTVERSION, DECRQCRA.
    void cmdSendDeviceAttributes(CsiParameters parameters, std::string_view collect);
    void cmdDeviceStatus(CsiParameters parameters, std::string_view collect);
    void cmdDecRqm(CsiParameters parameters, std::string_view collect);
    void cmdXTVERSION(CsiParameters parameters, std::string_view collect);
    void cmdDECRQCRA(CsiParameters parameters);
    // What DECRQM answers for a mode.
    ModeReport ansiModeState(int mode) const;
    ModeReport decPrivateModeState(int mode) const;

    // Reports sent without a request. Setting mode 1004, 2033 or 2048 sends the matching
    // report once; the setters send it while the mode is on.
    void setTerminalFocus(bool focused);
    bool reportedFocusState() const { return _reports.reportedFocusState; }
    void sendFocusReport();
    void setTerminalVisibility(TerminalVisibility visibility);
    TerminalVisibility reportedVisibility() const { return _reports.reportedVisibility; }
    void sendVisibilityReport();
    void updateColorScheme(TerminalColorScheme scheme, bool notify);
    void notifyColorScheme();
    TerminalColorScheme colorScheme() const { return _reports.colorScheme; }
    void sendColorSchemeReport();
    void reportInBandSizeIfAvailable();
    const std::optional<PixelGeometry>& pixelGeometry() const { return _reports.pixelGeometry; }
    void setPixelGeometry(std::optional<PixelGeometry> geometry) {
        _reports.pixelGeometry = geometry;
    }

    // Titles (OSC 0/1/2): stored, and the host is told.
    void setTitle(std::string_view title);
    void setIconTitle(std::string_view title);
    const std::string& terminalTitle() const { return _reports.terminalTitle; }
    const std::string& iconTitle() const { return _reports.iconTitle; }

    // The dynamic colours and the palette. Every setter tells the host.
    Color foregroundColor() const { return _reports.colors.foregroundColor; }
    Color backgroundColor() const { return _reports.colors.backgroundColor; }
    std::optional<Color> cursorColor() const { return _reports.colors.cursorColor; }
    void setForegroundColor(Color color);
    void setBackgroundColor(Color color);
    void setCursorColor(std::optional<Color> color);
    const std::array<Color, 256>& ansiColors() const { return _reports.colors.ansiColors; }
    const std::array<Color, 256>& defaultAnsiColors() const {
        return _reports.colors.defaultAnsiColors;
    }
    const std::array<Color, 16>& installedColors() const { return _reports.colors.installedColors; }
    // Missing entries are taken from the built-in colours; the palette is rebuilt.
    void setInstalledColors(std::span<const Color> installed);
    // The live palette back to its defaults (OSC 104 without indices).
    void resetAllColors();

    // OSC 7 and OSC 6 as the program sent them: data, never a command.
    const std::optional<std::string>& hostCurrentDirectory() const {
        return _reports.hostCurrentDirectory;
    }
    const std::optional<std::string>& hostCurrentDocument() const {
        return _reports.hostCurrentDocument;
    }

    // OSC 8: the link newly printed cells receive, resolved to an atom code on first use.
    const std::optional<ActiveHyperlink>& activeHyperlink() const {
        return _reports.activeHyperlink;
    }
    void endHyperlink() { _reports.activeHyperlink.reset(); }
    std::optional<uint16_t> resolveActiveHyperlink();
    const PayloadState& payloads() const { return _reports.payloads; }

    // Replaces the built-in handling of one OSC number; the handler gets the payload.
    void registerOscHandler(int64_t code, std::function<void(std::string_view)> handler);
    // Observes OSC sequences (all numbers when `codes` is absent) on a thread of their own;
    // callable from any thread.
    [[nodiscard]] TerminalOscObservation
    observeOscEvents(std::optional<std::set<int64_t>> codes,
                     TerminalOscEventDispatcher::Handler handler);

    // ---- CSI commands (TerminalCsi.cpp, TerminalEditing.cpp, TerminalRectangles.cpp). A count
    // n is the first parameter, or 1 when it is absent or below 1.

    // Cursor movement: CUU, CUD, CHA/HPA, CUP, HVP, VPA, CHT, CBT, TBC.
    void cmdCursorUp(CsiParameters parameters);
    void cmdCursorDown(CsiParameters parameters);
    void cmdCursorCharAbsolute(CsiParameters parameters);
    void cmdCursorPosition(CsiParameters parameters) {
        const int row = std::max(parameters.size() > 0 ? parameters[0] : 0, 1) - 1;
        const int col = std::max(parameters.size() > 1 ? parameters[1] : 0, 1) - 1;
        setCursor(col, row);
    }
    void cmdHVPosition(CsiParameters parameters);
    void cmdLinePosAbsolute(CsiParameters parameters);
    void cmdForwardTab(CsiParameters parameters);
    void cmdBackwardTab(CsiParameters parameters);
    void cmdTabClear(CsiParameters parameters);
    // Editing: ICH, DCH, ECH, IL, DL, SU, SD; ED and EL (selective with collect "?" or ISO
    // protection); REP.
    void cmdInsertChars(CsiParameters parameters);
    void cmdDeleteChars(CsiParameters parameters);
    void cmdEraseChars(CsiParameters parameters);
    void cmdInsertLines(CsiParameters parameters);
    void cmdDeleteLines(CsiParameters parameters);
    void cmdScrollUp(CsiParameters parameters);
    void cmdScrollDown(CsiParameters parameters);
    void cmdEraseInDisplay(CsiParameters parameters, std::string_view collect = {});
    void cmdEraseInLine(CsiParameters parameters, std::string_view collect = {});
    void cmdRepeatPrecedingCharacter(CsiParameters parameters);
    // DECSTBM (homes the cursor) and DECSLRM (does not).
    void cmdSetScrollRegion(CsiParameters parameters);
    void cmdSetMargins(CsiParameters parameters);
    // CSI ... t: window requests, their fallback reports and the title stacks.
    void cmdWindowOptions(CsiParameters parameters);
    const TitleStack& terminalTitleStack() const { return _terminalTitleStack; }
    const TitleStack& terminalIconStack() const { return _terminalIconStack; }
    // Rectangles: DECFRA, DECERA, DECSERA, DECCRA, DECSACE.
    void cmdFillRectangularArea(CsiParameters parameters);
    void cmdDECERA(CsiParameters parameters);
    void cmdSelectiveEraseRectangularArea(CsiParameters parameters);
    void csiCopyRectangularArea(CsiParameters parameters);
    void cmdSelectAttributeChangeExtent(CsiParameters parameters);

    // ---- Diagnostics and tests.

    bool silentLog = true;
    // Tests compare the fast paths (whole CSI sequences, their direct dispatch, the print
    // routes) with the general ones.
    void setFastPathsEnabledForTesting(bool enabled);
    // The bytes of an incomplete UTF-8 sequence waiting for the next print run.
    std::string_view pendingUtf8Bytes() const {
        return {reinterpret_cast<const char*>(_putback.data()), _putbackLength};
    }
    uint32_t styleReclamationRetryBytes() const { return _styleReclamationRetryBytes; }
    uint32_t graphemeReclamationRetryBytes() const { return _graphemeReclamationRetryBytes; }
    // Lowers the reclamation back-off by the bytes of one top-level feed.
    void noteFedBytes(size_t count);
    // Approximately the heap the terminal holds for the program's output: both buffers' lines,
    // the arena's tables, the parser's string buffers, an open DCS request and the titles.
    // O(lines).
    size_t allocatedBytes() const;
    // The first engine invariant that does not hold, named, or null when all hold: both
    // buffers' cursor, region, margins and ring; the arena's tables within capacity; every
    // stored cell valid in the current arena. O(cells): for tests and fuzzing.
    const char* brokenInvariant() const;

private:
    // BufferHost: a wrap on the bottom margin.
    void scrollUpForWrap(Buffer& buffer, WrapCause cause) override;

    // Every CSI sequence but the two dispatchCsi settles inline.
    void dispatchCsiRouted(uint8_t final, CsiParameters parameters,
                           std::string_view collect) noexcept;

    // Print path.
    // Most cells before the cursor hold a narrow scalar below U+0400: no joiner and no
    // prepended mark (the first is U+0600), so nothing joins them. Anything else is left to
    // previousCellInvitesJoin.
    static bool joinsNothingQuickly(PackedCell previous) {
        constexpr uint64_t kMayInvite =
            PackedCell::kKindMask | (uint64_t(0xFFFC00) << PackedCell::kContentShift) |
            (uint64_t(WidthState::zeroWidth) << PackedCell::kWidthShift);
        return (previous.rawValue & kMayInvite) == 0;
    }
    // What the loops of paintAtCursorPositions and paintCellsFrom need, none of which CUP or
    // SGR changes: the conditions of dispatchCsi's inline CUP and of handlePrintCharacter's
    // quick route, and a screen as large as the terminal, so that the buffer's own clamps do
    // nothing.
    bool cellPaintingOpen() const {
        return printFastPathsOpen() && !_reports.activeHyperlink && !_buffer->modes.insertMode &&
               _buffer->rows() == _rows && _buffer->cols() == _cols;
    }
    // A printable ASCII byte into the cell at the cursor in the common case (see
    // Buffer::insertNarrowCellQuickly), with the current style and _printPayloadCode. False,
    // having done nothing, in any other case.
    bool printCellQuickly(uint8_t byte) {
        const bool startsNewGrapheme = _cursorStartsNewGrapheme;
        auto joinsNothing = [startsNewGrapheme](PackedCell previous) {
            return startsNewGrapheme || joinsNothingQuickly(previous);
        };
        const int row = _buffer->y();
        if (!_buffer->insertNarrowCellQuickly(
                PackedCell::makeScalar(byte, _curStyleID, WidthState::narrow, _printPayloadCode),
                joinsNothing)) {
            return false;
        }
        updateRange(row);
        _cursorStartsNewGrapheme = false;
        return true;
    }
    size_t printGeneral(const uint8_t* bytes, size_t length);
    // The ASCII route: the leading printable ASCII written by the buffer, with its dirty rows;
    // returns the bytes taken (0 when the buffer takes none).
    size_t printAsciiRun(const uint8_t* bytes, size_t length);
    size_t printScalarRun(const uint8_t* bytes, size_t length);
    void printScalar(char32_t scalar);
    void insertCell(PackedCell cell);
    std::optional<int> joinTargetColumn();
    bool shouldJoin(std::u32string_view cluster, char32_t scalar) const;
    enum class JoinOutcome : uint8_t {
        unchanged, // the cluster is full, or the cluster table is
        joined,    // the cell at `col` holds `existing` and `scalar`, as wide as before
        widened,   // the same, and it became two columns wide: the cursor may have moved
    };
    // Joins `scalar` to the cell at `col`, whose scalars are `existing`.
    JoinOutcome joinInto(int col, std::u32string_view existing, char32_t scalar);
    bool previousCellInvitesJoin();
    // Whether the last scalar of a cell that holds a character is a joiner or prepended mark.
    bool cellInvitesJoin(PackedCell cell) const;
    uint16_t printPayloadCode() const { return _printPayloadCode; }
    // The fast print routes apply: enabled, no character set translating the bytes, and no
    // UTF-8 sequence held from the last read.
    bool printFastPathsOpen() const {
        return _fastPathsEnabled && !_charset && _putbackLength == 0;
    }
    void flushPendingUtf8() {
        if (_putbackLength > 0) {
            flushPendingUtf8Bytes();
        }
    }
    void flushPendingUtf8Bytes();

    // Arena reclamation when a table is full.
    uint16_t internCurrentAttribute(const InternedAttributeKey& key);
    // `cluster` is the content of `parent` with one scalar appended.
    std::optional<uint32_t> internCluster(PackedCell parent, std::u32string_view cluster);
    bool reclaim(bool forGraphemes, const Attribute* keep);
    void rebuildEraseCells();

    // Controls.
    void lineFeed(bool clearWrapAndBidi);
    void scrollDown();
    void sendResponse(std::string_view bytes);
    void sendPrimaryDeviceAttributes();
    void logInfo(std::string_view message) const;
    // Inside a feed only notes that the view scrolled: the outermost feed tells the observer.
    void notifyScrolled() {
        if (_parseDepth > 0) {
            _hasPendingScrollNotification = true;
            return;
        }
        tellScrollObserver();
    }
    void tellScrollObserver();
    void mirrorModesIntoBuffers();

    // Reports and OSC commands.
    const ReplyIntroducers& replyControls() const;
    void sendCsiReply(std::string_view body);
    void sendOscReply(std::string_view body);
    void oscChangeOrQueryColorIndex(std::string_view data);
    void oscResetColor(std::string_view data);
    void oscSetColors(std::string_view data, int startAt);
    void oscResetDynamicColor(bool foreground);
    void oscSetHostLocation(std::string_view data, bool directory);
    void oscClipboard(std::string_view data);
    void oscNotificationITerm2(std::string_view data);
    void oscITerm(std::string_view data);
    void rebuildAnsiPalette(bool notify);
    void markUsedPayloadCodes(AtomCodeSet& used) const;
    void answerSettingRequest(std::string_view request, bool tooLong);
    void answerCapabilityRequest(std::string_view request, bool tooLong);

    // CSI commands.
    void moveToRow(int row);
    bool cursorOutsideMargins() const;
    // The line below the cursor no longer continues text that ran over the edge unchanged.
    void softenNextLineWrap();
    void eraseInLineSpan(int row, int start, int end, bool clearWrap);
    void resetRowsToBlank(int first, int last);
    RectangleFrame rectangleFrame() const;
    std::optional<std::string> askHost(const WindowManipulationCommand& command);
    WindowReportGeometry windowReportGeometry(TerminalDelegate& host);

    // Modes.
    void setDecPrivateMode(int mode, bool value);
    void setAnsiMode(int mode, bool value);
    void switchScreen(int mode, bool value);
    void applyBidiState(BidiPresentationState state);
    void setReverseColors(bool on);
    void setCursorHidden(bool hidden);
    void setMouseShiftCapture(bool on);
    void onSynchronizedOutputTimeout(uint64_t generation);

    TerminalLock _lock;
    std::unique_ptr<EscapeSequenceParser> _parser;
    std::weak_ptr<TerminalDelegate> _delegate;
    TerminalOptions _options;
    int _cols = 80;
    int _rows = 25;
    std::shared_ptr<CellArena> _cellArena;
    std::unique_ptr<Buffer> _normalBuffer;
    std::unique_ptr<Buffer> _altBuffer;
    Buffer* _buffer = nullptr;
    TerminalModes _modes;
    BidiPresentationState _bidiState;

    // The erase blank of a palette or RGB background, which the cell holds itself (as pack
    // makes it); empty for the other backgrounds, whose blank the arena makes.
    static std::optional<PackedCell> selfContainedEraseBlank(uint32_t bg) noexcept {
        using K = InternedAttributeKey;
        switch (uint8_t(bg)) {
        case K::kTagAnsi256:
            return PackedCell::makePaletteBlank(uint8_t(bg >> 8));
        case K::kTagTrueColor:
            return PackedCell::makeTrueColorBlank(uint8_t(bg >> 8), uint8_t(bg >> 16),
                                                  uint8_t(bg >> 24));
        default:
            return std::nullopt;
        }
    }
    // setCurrentAttribute's common case after SGR, inline: an attribute already interned, and
    // the background unchanged or one the erase blank cell holds itself (a palette or RGB
    // colour, as rebuildEraseCells makes it). False, with nothing changed, for the rest.
    bool setInternedAttributeQuickly(const InternedAttributeKey& key) noexcept {
        const uint16_t id = _cellArena->internedID(key);
        if (id == 0) {
            return false;
        }
        const uint32_t bg = key.backgroundCode();
        if (bg != _eraseBackgroundCode) {
            const std::optional<PackedCell> blank = selfContainedEraseBlank(bg);
            if (!blank) {
                return false;
            }
            _currentEraseBlankCell = *blank;
            _eraseBackgroundCode = bg;
            _currentEraseSpaceCell.reset();
        }
        _curKey = key;
        _curAttrStale = true;
        _curStyleID = id;
        return true;
    }

    // SGR edits the current attribute in its interned form; the Attribute is decoded from it
    // only when someone asks.
    InternedAttributeKey _curKey;
    mutable Attribute _curAttr;
    mutable bool _curAttrStale = false;
    uint16_t _curStyleID = 0;
    // The erase cells follow this background code.
    uint32_t _eraseBackgroundCode = InternedAttributeKey::kTagDefault;
    PackedCell _currentEraseBlankCell;
    // Made on first use: nothing on the print path needs it, and a program may change the
    // background with every cell.
    mutable std::optional<PackedCell> _currentEraseSpaceCell;
    uint16_t _printPayloadCode = 0;

    const CharacterSetMap* _charset = nullptr;
    std::array<const CharacterSetMap*, 4> _gCharsets{};
    int _gLevel = 0;
    bool _cursorStartsNewGrapheme = false;
    std::array<uint8_t, 4> _putback{};
    uint8_t _putbackLength = 0;
    bool _fastPathsEnabled = true;

    int _refreshStart = kClean;
    int _refreshEnd = -1;
    int _scrollInvariantRefreshStart = kClean;
    int _scrollInvariantRefreshEnd = -1;
    LineChangeTracker _lineChanges;

    int _parseDepth = 0;
    bool _hasPendingScrollNotification = false;
    bool _userScrolling = false;
    int _activeSelectionCount = 0;
    std::function<void(int)> _scrollObserver;
    uint32_t _styleReclamationRetryBytes = 0;
    uint32_t _graphemeReclamationRetryBytes = 0;

    TerminalReportState _reports;
    // CSI 22 t / CSI 23 t.
    TitleStack _terminalTitleStack;
    TitleStack _terminalIconStack;

    CursorStyle _defaultCursorStyle = _options.cursorStyle;
    // Last, so it is destroyed first: its destructor waits for a running time-out, which may
    // still use everything above.
    SynchronizedOutput _synchronizedOutput{IOTimerQueue::shared(), [this](uint64_t generation) {
                                               onSynchronizedOutputTimeout(generation);
                                           }};

    static constexpr int kClean = 0x7FFFFFFF;
};

} // namespace orvik
