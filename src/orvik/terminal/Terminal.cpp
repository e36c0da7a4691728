// Construction, reset, resize, the current attribute and arena reclamation, dirty rows, cell
// access and export.
#include "orvik/terminal/Terminal.h"

#include "base/Utf8.h"
#include "orvik/parser/EscapeSequenceParser.h"

#include <algorithm>
#include <cstdio>

namespace orvik {

// Builds the terminal from normalized options, with one cell arena shared by both buffers so cells
// from either buffer use the same style and grapheme tables. The parser, palette and bidi state
// come first, then the two buffers; the normal buffer is made active and setup(false) finishes the
// state that a reset also restores.
Terminal::Terminal(std::weak_ptr<TerminalDelegate> delegate, TerminalOptions options)
    : _delegate(std::move(delegate)), _options(options.normalized()),
      _cellArena(std::make_shared<CellArena>(65535, 65535)) {
    rebuildAnsiPalette(false);
    _bidiState = _options.initialBidiState;
    _modes.bidiArrowKeySwap = _options.initialBidiArrowKeySwap;
    _parser = std::make_unique<EscapeSequenceParser>(_options.maximumOscBytes);
    _cols = _options.cols;
    _rows = _options.rows;
    _normalBuffer = std::make_unique<Buffer>(_cols, _rows, _options.tabStopWidth,
                                             _options.scrollback, _bidiState, _cellArena);
    // The alternate buffer gets std::nullopt for scrollback, unlike the normal buffer, which takes
    // the configured scrollback.
    _altBuffer = std::make_unique<Buffer>(_cols, _rows, _options.tabStopWidth, std::nullopt,
                                          _bidiState, _cellArena);
    _normalBuffer->setHost(this);
    _altBuffer->setHost(this);
    _buffer = _normalBuffer.get();
    _normalBuffer->fillViewportRows();
    setup(false);
}

Terminal::~Terminal() = default;

// Shared by construction (isReset false) and full reset (isReset true); only a reset clears buffer
// contents and tells the host about reverse colors being dropped.
void Terminal::setup(bool isReset) {
    // Zero budgets let the next full style or grapheme table try a reclamation at once.
    _styleReclamationRetryBytes = 0;
    _graphemeReclamationRetryBytes = 0;
    // Columns are clamped on both sides, rows only from below.
    _cols = std::clamp(_options.cols, kMinimumCols, kMaximumCols);
    _rows = std::max(_options.rows, kMinimumRows);

    for (Buffer* buffer : {_normalBuffer.get(), _altBuffer.get()}) {
        buffer->mousePointerShapes.clear();
        if (isReset) {
            buffer->clear();
        }
        // Buffers are resized only when their size differs from the clamped size.
        if (buffer->cols() != _cols || buffer->rows() != _rows) {
            buffer->resize(_cols, _rows);
        }
        buffer->setDefaultBidiState(_bidiState);
        buffer->softReset();
        buffer->setupTabStops(-1, _options.tabStopWidth);
        buffer->setScrollTop(0);
        buffer->setScrollBottom(_rows - 1);
    }
    _buffer = _normalBuffer.get();
    _normalBuffer->fillViewportRows();

    // The cursor's visibility survives the mode reset. Reverse colors are recorded first, because
    // afterwards the fresh modes no longer show whether they were on.
    const bool cursorHidden = _modes.cursorHidden;
    const bool hadReverseColors = _modes.reverseColors;
    _modes = TerminalModes();
    _modes.cursorHidden = cursorHidden;
    _modes.lineFeedMode = _options.convertEol;
    _modes.bidiArrowKeySwap = _options.initialBidiArrowKeySwap;
    // The buffers keep their own copies of four modes, so they are refreshed after _modes is
    // replaced.
    mirrorModesIntoBuffers();

    _gCharsets = {};
    _gLevel = 0;
    _charset = nullptr;
    _putbackLength = 0;
    _cursorStartsNewGrapheme = false;
    _printPayloadCode = 0;
    _reports.activeHyperlink.reset();
    _reports.hostCurrentDirectory.reset();
    _terminalTitleStack.clear();
    _terminalIconStack.clear();

    setCurrentAttribute(Attribute::empty);
    _userScrolling = false;

    if (auto host = delegate()) {
        // Only a reset that drops reverse colors tells the host that colors changed and redraws
        // every row.
        if (isReset && hadReverseColors) {
            host->colorChanged(*this, std::nullopt);
        }
        host->mouseModeChanged(*this);
    }
    if (isReset && hadReverseColors) {
        updateFullScreen();
    }
}

// The parser is reset first, so a half-read sequence cannot act on the new state. The synchronized
// batch is closed before setup. bufferActivated follows because setup always makes the normal
// buffer active.
void Terminal::resetToInitialState() {
    _parser->reset();
    if (_modes.allow80To132 && _cols == 132) {
        // Through resize, so the host and the program hear of the new width.
        resize(80, _rows);
    }
    _bidiState = _options.initialBidiState;
    endSynchronizedOutput();
    setCursorStyle(_defaultCursorStyle);
    setup(true);
    updateFullScreen();
    if (auto host = delegate()) {
        host->bufferActivated(*this);
    }
}

// Each setter below changes _modes and then calls this. A new buffer-side mode must be copied
// here, or the buffers keep its old value.
void Terminal::mirrorModesIntoBuffers() {
    for (Buffer* buffer : {_normalBuffer.get(), _altBuffer.get()}) {
        buffer->modes.wraparound = _modes.wraparound;
        buffer->modes.insertMode = _modes.insertMode;
        buffer->modes.marginMode = _modes.marginMode;
        buffer->modes.characterProtection = _modes.characterProtection;
    }
}

void Terminal::setWraparound(bool on) {
    _modes.wraparound = on;
    mirrorModesIntoBuffers();
}

void Terminal::setInsertMode(bool on) {
    _modes.insertMode = on;
    mirrorModesIntoBuffers();
}

void Terminal::setMarginMode(bool on) {
    _modes.marginMode = on;
    mirrorModesIntoBuffers();
}

void Terminal::setCharacterProtection(bool on) {
    _modes.characterProtection = on;
    mirrorModesIntoBuffers();
}

// Both buffers take the new default, so switching buffers keeps the same bidi state.
void Terminal::setBidiState(BidiPresentationState state) {
    _bidiState = state;
    _normalBuffer->setDefaultBidiState(state);
    _altBuffer->setDefaultBidiState(state);
}

// Any synchronized batch ends even when the clamped size turns out unchanged and the method
// returns early. _options takes the new size, so a later reset keeps it. setupTabStops gets the
// old width so it knows which columns are new.
void Terminal::resize(int cols, int rows) {
    endSynchronizedOutput();
    cols = std::clamp(cols, kMinimumCols, kMaximumCols);
    rows = std::max(rows, kMinimumRows);
    if (cols == _cols && rows == _rows) {
        return;
    }
    const int oldCols = _cols;
    _normalBuffer->resize(cols, rows);
    _altBuffer->resize(cols, rows);
    _cols = cols;
    _rows = rows;
    _options.cols = cols;
    _options.rows = rows;
    _normalBuffer->setupTabStops(oldCols);
    _altBuffer->setupTabStops(oldCols);
    updateFullScreen();
    if (auto host = delegate()) {
        host->sizeChanged(*this);
    }
    if (_modes.inBandSizeReportsEnabled) {
        reportInBandSizeIfAvailable();
    }
}

// Style reclamation is retried at once only when the history capacity actually shrank. _options
// stores 0 both for no scrollback and for a negative count.
void Terminal::changeScrollback(std::optional<int> lines) {
    const int capacity = _normalBuffer->lines().maxLength();
    _normalBuffer->changeHistorySize(lines);
    if (_normalBuffer->lines().maxLength() < capacity) {
        // Fewer lines may now hold the styles that blocked a reclamation.
        _styleReclamationRetryBytes = 0;
    }
    _options.scrollback = lines ? std::max(*lines, 0) : 0;
    updateFullScreen();
}

// Sizes of zero or less are ignored. An unchanged geometry returns before ending a batch, so
// repeated layouts with the same size do not break synchronized output.
void Terminal::updatePixelGeometry(int cellWidth, int cellHeight) {
    if (cellWidth <= 0 || cellHeight <= 0) {
        return;
    }
    const PixelGeometry geometry{_rows, _cols, cellWidth, cellHeight};
    if (_reports.pixelGeometry == geometry) {
        return;
    }
    // The view's layout changed: a batch held back for an atomic update must not hide it.
    endSynchronizedOutput();
    _reports.pixelGeometry = geometry;
    if (_modes.inBandSizeReportsEnabled) {
        reportInBandSizeIfAvailable();
    }
}

// Counts down both reclamation back-off budgets by the bytes fed, stopping at zero. For example, a
// budget of 100 fed 30 bytes becomes 70; fed 150 bytes, it becomes 0.
void Terminal::noteFedBytes(size_t count) {
    auto lower = [count](uint32_t& retry) { retry = count >= retry ? 0 : retry - uint32_t(count); };
    lower(_styleReclamationRetryBytes);
    lower(_graphemeReclamationRetryBytes);
}

// ---- Attributes and reclamation.

void Terminal::setCurrentAttribute(const InternedAttributeKey& key) {
    _curKey = key;
    _curAttrStale = true;
    // An ID of 0 for a non-empty key means the style table is full even after reclaiming.
    _curStyleID = internCurrentAttribute(key);
    if (_curStyleID == 0 && !(key == InternedAttributeKey{})) {
        // The table is full even after reclaiming: print without attributes.
        _curKey = InternedAttributeKey{};
    }
    // The erase cells depend only on the background (a reclamation rebuilds them itself), and
    // most SGR changes leave it alone.
    if (_curKey.backgroundCode() != _eraseBackgroundCode) {
        rebuildEraseCells();
    }
}

// Returns 0 without reclaiming while the style back-off budget is above zero. Otherwise it
// reclaims while keeping this attribute, then interns again.
uint16_t Terminal::internCurrentAttribute(const InternedAttributeKey& key) {
    if (auto id = _cellArena->intern(key)) {
        return *id;
    }
    const Attribute attribute = key.attribute();
    if (_styleReclamationRetryBytes > 0 || !reclaim(false, &attribute)) {
        return 0;
    }
    return _cellArena->intern(key).value_or(0);
}

// Reclamation is tried only when the grapheme table is full and its budget is zero. After
// reclaiming, the cluster is interned by itself, not joined to parent.
std::optional<uint32_t> Terminal::internCluster(PackedCell parent, std::u32string_view cluster) {
    if (auto id = _cellArena->internJoined(parent, cluster)) {
        return id;
    }
    if (_graphemeReclamationRetryBytes > 0 || !_cellArena->isGraphemeTableFull() ||
        !reclaim(true, nullptr)) {
        return std::nullopt;
    }
    return _cellArena->intern(cluster);
}

// Gathers which styles and graphemes are in use in both buffers and the erase cells. If the arena
// says a reclamation is not worth it, a back-off budget is set and it returns false. Otherwise
// live entries are copied into a fresh arena and every cell is re-encoded.
bool Terminal::reclaim(bool forGraphemes, const Attribute* keep) {
    CellArena::Usage usage(*_cellArena);
    _normalBuffer->noteUsage(usage);
    _altBuffer->noteUsage(usage);
    usage.note(_currentEraseBlankCell);
    if (_currentEraseSpaceCell) {
        usage.note(*_currentEraseSpaceCell);
    }
    const bool worthIt = forGraphemes ? _cellArena->canReclaimGraphemes(usage)
                                      : _cellArena->canReclaimAttributes(usage);
    if (!worthIt) {
        // The line count times columns is taken in 64 bits, so a large scrollback cannot overflow
        // int. For example, 10000 lines of 500 columns gives 5000000.
        uint64_t largest =
            std::max(uint64_t(_normalBuffer->lineCount()) * uint64_t(_normalBuffer->cols()),
                     uint64_t(_altBuffer->lineCount()) * uint64_t(_altBuffer->cols()));
        uint32_t& retry =
            forGraphemes ? _graphemeReclamationRetryBytes : _styleReclamationRetryBytes;
        retry = CellArena::reclamationRetryBytes(largest);
        return false;
    }
    // The kept attribute and the erase attribute are interned before transcoding, so they get
    // entries in the fresh arena.
    std::shared_ptr<CellArena> fresh = _cellArena->makeEmptyCopy();
    if (keep) {
        (void)fresh->intern(*keep);
    }
    (void)fresh->intern(currentEraseAttribute());
    CellArena::Transcoder transcode(*fresh, *_cellArena);
    _normalBuffer->adoptArena(fresh, transcode);
    _altBuffer->adoptArena(fresh, transcode);
    // The arena is swapped only after both buffers have adopted the fresh one. The current style
    // ID, the erase cells and every row are then rebuilt, since the old IDs mean nothing in it.
    _cellArena = std::move(fresh);
    _curStyleID = _cellArena->intern(_curKey).value_or(0);
    rebuildEraseCells();
    updateFullScreen();
    return true;
}

// Records the background the erase cells were built for. A blank that needs no arena entry is
// preferred; if packing fails, an empty PackedCell is used. The space cell is dropped and rebuilt
// on its next use.
void Terminal::rebuildEraseCells() {
    const uint32_t bg = _curKey.backgroundCode();
    _eraseBackgroundCode = bg;
    if (const std::optional<PackedCell> blank = selfContainedEraseBlank(bg)) {
        _currentEraseBlankCell = *blank;
    } else {
        _currentEraseBlankCell =
            _cellArena->pack(currentEraseAttribute(), U'\0', WidthState::narrow)
                .value_or(PackedCell());
    }
    _currentEraseSpaceCell.reset();
}

// Built on first use after each rebuild and then cached.
PackedCell Terminal::currentEraseSpaceCell() const {
    if (!_currentEraseSpaceCell) {
        _currentEraseSpaceCell = _cellArena->pack(currentEraseAttribute(), U' ', WidthState::narrow)
                                     .value_or(PackedCell());
    }
    return *_currentEraseSpaceCell;
}

// Each title-stack entry counts its string object plus its capacity.
size_t Terminal::allocatedBytes() const {
    size_t bytes = _normalBuffer->lines().allocatedBytes() + _altBuffer->lines().allocatedBytes() +
                   _cellArena->allocatedBytes() + _parser->oscBufferCapacity() +
                   _parser->apcBufferCapacity() + _parser->dcsHandlerHeldBytes() +
                   _reports.terminalTitle.capacity() + _reports.iconTitle.capacity();
    for (const TitleStack* stack : {&_terminalTitleStack, &_terminalIconStack}) {
        for (const std::string& title : stack->entries()) {
            bytes += sizeof(title) + title.capacity();
        }
    }
    return bytes;
}

// Returns a description of the first broken rule, in a fixed order, or nullptr when all hold.
// Every line is walked, scrollback included. Lines that are not materialized skip the arena check
// but still have their cells checked.
const char* Terminal::brokenInvariant() const {
    if (!_cellArena->invariantsHold()) {
        return "the arena's tables";
    }
    if (_buffer != _normalBuffer.get() && _buffer != _altBuffer.get()) {
        return "the active buffer";
    }
    for (const Buffer* buffer : {_normalBuffer.get(), _altBuffer.get()}) {
        if (buffer->cols() != _cols || buffer->rows() != _rows) {
            return "a buffer's size";
        }
        if (!buffer->invariantsHold()) {
            return "a buffer's cursor, region, margins or ring";
        }
        if (buffer->cellArena() != _cellArena) {
            return "a buffer's arena";
        }
        for (int i = 0; i < buffer->lineCount(); ++i) {
            const BufferLine& line = buffer->lines().peek(i);
            if (line.isMaterialized() && line.arena() != _cellArena) {
                return "a line's arena";
            }
            if (!line.invariantsHold()) {
                return "a line's cells";
            }
        }
    }
    if (_curStyleID >= _cellArena->attributeCount() ||
        !_cellArena->isValidCell(_currentEraseBlankCell) ||
        (_currentEraseSpaceCell && !_cellArena->isValidCell(*_currentEraseSpaceCell))) {
        return "the current style";
    }
    return nullptr;
}

// ---- Dirty rows.

void Terminal::refresh(int startRow, int endRow) {
    // Each end is clamped into the screen and marked separately. For example, refresh(-5, 999)
    // with 24 rows marks rows 0 and 23.
    updateRange(std::clamp(startRow, 0, _rows - 1));
    updateRange(std::clamp(endRow, 0, _rows - 1));
}

void Terminal::updateFullScreen() {
    refresh(0, _rows - 1);
}

// Merges the explicitly marked rows with rows whose contents changed since the last
// clearUpdateRange. For example, marked rows 2..4 and changed rows 7..9 give 2..9. It clears
// nothing.
std::optional<RowRange> Terminal::getUpdateRange() {
    std::optional<RowRange> range;
    if (_refreshEnd >= 0) {
        range = RowRange{std::max(_refreshStart, 0), std::min(_refreshEnd, _rows - 1)};
    }
    if (auto changed = _lineChanges.changedScreenRows(*_buffer, _rows)) {
        range = range ? RowRange{std::min(range->startY, changed->startY),
                                 std::max(range->endY, changed->endY)}
                      : *changed;
    }
    return range;
}

std::optional<RowRange> Terminal::getScrollInvariantUpdateRange() const {
    if (_scrollInvariantRefreshEnd < 0) {
        return std::nullopt;
    }
    int start = std::max(_scrollInvariantRefreshStart, 0);
    int end = std::min(_scrollInvariantRefreshEnd, _rows - 1);
    // After clamping, the range can be empty; that is reported as nullopt.
    if (start > end) {
        return std::nullopt;
    }
    return RowRange{start, end};
}

// Recording the line states here makes the next getUpdateRange report only changes made after this
// call.
void Terminal::clearUpdateRange() {
    _refreshStart = kClean;
    _refreshEnd = -1;
    _scrollInvariantRefreshStart = kClean;
    _scrollInvariantRefreshEnd = -1;
    _lineChanges.record(*_buffer, _rows);
}

// ---- Cell access.

BufferLine* Terminal::getLine(int row) {
    int absolute = _buffer->yDisp() + row;
    if (row < 0 || absolute >= _buffer->lineCount()) {
        return nullptr;
    }
    return &_buffer->line(absolute);
}

BufferLine* Terminal::getScrollInvariantLine(int row) {
    if (row < 0 || row >= _buffer->lineCount()) {
        return nullptr;
    }
    return &_buffer->line(row);
}

CharData Terminal::getCharData(int col, int row) {
    return _buffer->getCharInViewport({col, row});
}

std::u32string Terminal::getCharacter(int col, int row) {
    return getCharData(col, row).getCharacter();
}

std::string Terminal::getText(int col, int row) {
    return getCharData(col, row).getText();
}

// Walks every line of the chosen buffer, scrollback included, and ends each line, the last one
// too, with a newline. A line that is not materialized yields only its newline.
std::vector<uint8_t> Terminal::getBufferAsData(BufferKind kind, TextEncoding encoding) {
    const Buffer& source = kind == BufferKind::normal ? *_normalBuffer : *_altBuffer;
    std::vector<uint8_t> out;
    auto put = [&](char32_t c) {
        switch (encoding) {
        case TextEncoding::utf8: {
            std::string bytes;
            base::appendUtf8(bytes, c);
            out.insert(out.end(), bytes.begin(), bytes.end());
            break;
        }
        case TextEncoding::utf16LittleEndian: {
            std::u16string units;
            base::appendUtf16(units, c);
            for (char16_t unit : units) {
                // The low byte comes first. For example, U+20AC is written as 0xAC followed by
                // 0x20.
                out.push_back(uint8_t(unit & 0xFF));
                out.push_back(uint8_t(unit >> 8));
            }
            break;
        }
        case TextEncoding::ascii:
            // A character the encoding cannot hold is replaced, never the whole line dropped.
            out.push_back(c < 0x80 ? uint8_t(c) : uint8_t('?'));
            break;
        case TextEncoding::isoLatin1:
            // Code points below 0x100 are written as the same byte value; others become '?'.
            out.push_back(c < 0x100 ? uint8_t(c) : uint8_t('?'));
            break;
        }
    };
    for (int row = 0; row < source.lineCount(); ++row) {
        const BufferLine& line = source.lines().peek(row);
        if (line.isMaterialized()) {
            for (char32_t c : base::utf8ToUtf32(line.translateToString(true))) {
                put(c);
            }
        }
        put(U'\n');
    }
    return out;
}

void Terminal::logInfo(std::string_view message) const {
    if (!silentLog) {
        // The precision field stops printf at the view's length, so the message need not end in a
        // null byte.
        std::printf("Info: %.*s\n", int(message.size()), message.data());
    }
}

void Terminal::sendResponse(std::string_view bytes) {
    // When delegate() yields no host, the response is dropped.
    if (auto host = delegate()) {
        host->send(*this, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
}

} // namespace orvik
