#pragma once
// Turns the byte stream a child program writes into calls on the terminal: printable runs, C0
// and C1 controls, ESC and CSI sequences with their parameters, and the string controls OSC,
// DCS, APC, SOS and PM. A table-driven VT500-style state machine with fast paths for long
// printable runs, decimal parameters, whole CSI sequences inside one span, and string payloads.
//
// One parser belongs to one terminal and runs on the thread that feeds it, under the terminal
// lock; it keeps no locks of its own. Its state carries over between calls, so a sequence may
// be split at any byte. Nothing the child sends makes it fail, block or grow without bound:
// malformed sequences are dropped, parameters clamped, payloads capped.

#include "orvik/parser/ByteRunScanner.h"
#include "orvik/parser/CsiParameters.h"
#include "orvik/parser/DcsHandler.h"
#include "orvik/parser/EscapeSequenceReceiver.h"
#include "orvik/parser/TransitionTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvik {

// True when the payload ends inside a UTF-8 sequence, so that a following byte 0x80-0x9F is a
// continuation byte rather than a C1 control.
constexpr bool stringExpectsUtf8Continuation(std::string_view payload) noexcept {
    const size_t n = payload.size();
    auto at = [&](size_t fromEnd) { return uint8_t(payload[n - fromEnd]); };
    auto continuation = [](uint8_t b) { return b >= 0x80 && b <= 0xBF; };
    if (n >= 1 && at(1) >= 0xC2 && at(1) <= 0xF4) {
        return true;
    }
    if (n >= 2 && continuation(at(1)) && at(2) >= 0xE0 && at(2) <= 0xF4) {
        return true;
    }
    return n >= 3 && continuation(at(1)) && continuation(at(2)) && at(3) >= 0xF0 && at(3) <= 0xF4;
}

// OSC 7501 (program status) and OSC 7577 (program resume) are strictly framed: their payload
// may hold control bytes and C1 bytes, and only ESC backslash, BEL (or 0x9C for 7501) end them.
enum class StrictOscKind : uint8_t { none, programStatus, programResume };

class EscapeSequenceParser {
public:
    static constexpr int64_t kDefaultMaximumOscBytes = 0x4100000;
    static constexpr size_t kMaximumApcBytes = 0x4100000;
    static constexpr size_t kProgramStatusOscLimit = 4092;
    static constexpr size_t kProgramResumeOscLimit = 8197;
    // Buffers that grew beyond this are released when their string ends instead of being kept
    // for the next one.
    static constexpr size_t kRetainedBufferCapacity = 1 << 20;

    using OscHandler = std::function<void(std::string_view payload)>;
    using DcsHandlerFactory = std::function<std::unique_ptr<DcsHandler>(
        std::string_view collect, uint8_t final, CsiParameters parameters)>;

    // A negative OSC cap is taken as 0. The APC cap is fixed in the terminal; tests lower it.
    explicit EscapeSequenceParser(int64_t maximumOscBytes = kDefaultMaximumOscBytes,
                                  size_t maximumApcBytes = kMaximumApcBytes) noexcept;
    EscapeSequenceParser(const EscapeSequenceParser&) = delete;
    EscapeSequenceParser& operator=(const EscapeSequenceParser&) = delete;

    // Consumes the whole span; every effect goes to `receiver`. The span is borrowed for the
    // duration of the call only.
    template <EscapeSequenceReceiver R>
    void parseBorrowed(std::string_view bytes, R& receiver) noexcept;

    // Back to ground: drops the OSC, APC, collect and parameter state and the active DCS handler
    // (without unhook). Safe from inside a receiver call; the running parse then continues the
    // rest of its span from the reset state.
    void reset() noexcept;

    // Host overrides by OSC number, consulted by the terminal's dispatchOsc after it has
    // published the event; each receives the data after the first ';'.
    std::unordered_map<int64_t, OscHandler> oscHandlers;
    const OscHandler* findOscHandler(int64_t number) const noexcept;

    // Consulted at every DCS hook before the built-in requests.
    DcsHandlerFactory dcsHandlerFactory;

    // Tests and the fuzzer compare the whole-sequence fast path with the table alone.
    void setFastPathsEnabled(bool enabled) noexcept { _fastPathsEnabled = enabled; }

    ParserState currentState() const noexcept { return _currentState; }
    size_t maximumOscBytes() const noexcept { return _maximumOscBytes; }
    size_t maximumApcBytes() const noexcept { return _maximumApcBytes; }
    int parseDepth() const noexcept { return _parseDepth; }
    bool didResetDuringParse() const noexcept { return _didResetDuringParse; }
    uint64_t resetSerial() const noexcept { return _resetSerial; }

    // For diagnostics, the fuzzer and tests: sizes of what the parser holds.
    size_t oscBufferSize() const noexcept { return _osc.size(); }
    size_t oscBufferCapacity() const noexcept { return _osc.capacity(); }
    size_t apcBufferSize() const noexcept { return _apc.size(); }
    size_t apcBufferCapacity() const noexcept { return _apc.capacity(); }
    size_t collectLength() const noexcept { return _collectLength; }
    CsiParameters parameters() const noexcept { return CsiParameters(_pars); }
    bool hasActiveDcsHandler() const noexcept { return _activeDcsHandler != nullptr; }
    size_t dcsHandlerHeldBytes() const noexcept {
        return _activeDcsHandler ? _activeDcsHandler->heldBytes() : 0;
    }

private:
    struct PreparedOsc {
        int64_t number;
        size_t dataOffset;
    };

    template <class R>
    void tableStep(const uint8_t*& p, const uint8_t* begin, const uint8_t* end, ParserState& state,
                   R& r) noexcept;
    template <class R>
    bool tryFastCsi(const uint8_t*& p, const uint8_t* begin, const uint8_t* end, ParserState& state,
                    R& r) noexcept;
    template <class R>
    [[gnu::always_inline]] inline bool takeWholeCsi(const uint8_t*& p, const uint8_t* begin,
                                                    const uint8_t* end, ParserState& state,
                                                    R& r) noexcept;
    template <class R>
    [[gnu::always_inline]] inline void
    printCharacterAfterSequence(const uint8_t*& p, const uint8_t* end, ParserState& state,
                                R& r) noexcept;
    template <class R>
    bool oscStep(const uint8_t*& p, const uint8_t* end, ParserState& state, R& r) noexcept;
    template <class R>
    bool apcStep(const uint8_t*& p, const uint8_t* end, ParserState& state, R& r) noexcept;
    bool dcsStep(const uint8_t*& p, const uint8_t* end, ParserState& state) noexcept;
    template <class R>
    void finishOsc(OscTerminator terminator, ParserState next, ParserState& state, R& r) noexcept;
    template <class R>
    void finishApc(ParserState next, ParserState& state, R& r) noexcept;
    template <class R>
    void hookDcs(uint8_t final, ParserState& state, R& r) noexcept;
    template <class R>
    void reportError(size_t position, uint8_t code, ParserState& state, R& r) noexcept;

    const uint8_t* foldDigits(const uint8_t* p, const uint8_t* end) noexcept;
    void applyParam(uint8_t byte) noexcept;
    void collectByte(uint8_t byte) noexcept;
    // Run at every ESC, so inline and branch-free in the common case.
    void clearSequence() noexcept {
        _pars.clear();
        _parameterLimitExceeded = false;
        _collectLength = 0;
        _collectLimitExceeded = false;
    }
    void clearOsc() noexcept {
        _osc.clear();
        if (_osc.capacity() > kRetainedBufferCapacity) [[unlikely]] {
            std::vector<char>().swap(_osc);
        }
        _oscLimitExceeded = false;
        _oscIgnoredPrefixBytes = false;
        _oscStartedWithC1 = false;
        _oscStrict = StrictOscKind::none;
    }
    void clearApc() noexcept {
        _apc.clear();
        if (_apc.capacity() > kRetainedBufferCapacity) [[unlikely]] {
            std::vector<char>().swap(_apc);
        }
        _apcLimitExceeded = false;
    }
    // ESC from any state that does not end a string with it: take a whole CSI sequence at once
    // if possible, else forget the sequence in progress and go on byte by byte. The whole-
    // sequence path reads none of the state cleared here, so only the byte-wise route pays for
    // clearing it.
    template <class R>
    void enterEscape(const uint8_t*& p, const uint8_t* begin, const uint8_t* end,
                     ParserState& state, R& r) noexcept {
        if (!_fastPathsEnabled || !tryFastCsi(p, begin, end, state, r)) {
            escapeByteWise(p, state);
        }
    }
    void escapeByteWise(const uint8_t*& p, ParserState& state) noexcept {
        clearSequence();
        clearOsc();
        clearApc();
        state = ParserState::escape;
        ++p;
    }
    void appendOsc(const uint8_t* from, const uint8_t* to);
    void keepStrictOscTail(const uint8_t* from, const uint8_t* to);
    void appendApc(const uint8_t* from, const uint8_t* to);
    bool strictOscEscapeAllowed() const noexcept;
    std::optional<PreparedOsc> prepareOscDispatch(OscTerminator terminator) const noexcept;
    void putDcs(const uint8_t* from, const uint8_t* to, ParserState& state) noexcept;
    void unhookDcs(ParserState next, ParserState& state) noexcept;
    void dropDcsHandler() noexcept;
    std::string_view collectView() const noexcept {
        return {reinterpret_cast<const char*>(_collect.data()), _collectLength};
    }

    ParserState _currentState = ParserState::ground;
    bool _fastPathsEnabled = true;

    std::vector<char> _osc;
    bool _oscLimitExceeded = false;
    bool _oscIgnoredPrefixBytes = false;
    bool _oscStartedWithC1 = false;
    StrictOscKind _oscStrict = StrictOscKind::none;

    std::vector<char> _apc;
    bool _apcLimitExceeded = false;

    CsiParameterStorage _pars;
    bool _parameterLimitExceeded = false;
    std::array<uint8_t, kMaximumCollectBytes> _collect{};
    uint8_t _collectLength = 0;
    bool _collectLimitExceeded = false;

    std::unique_ptr<DcsHandler> _activeDcsHandler;
    // Changes whenever the active handler is dropped or replaced, so that a handler moved out
    // for a call is not put back when the call reset the parser or started another DCS.
    uint64_t _dcsGeneration = 0;

    size_t _maximumOscBytes;
    size_t _maximumApcBytes;

    int _parseDepth = 0;
    bool _didResetDuringParse = false;
    uint64_t _resetSerial = 0;
    // Counts parse calls, so a dispatch can tell whether a handler fed the terminal again.
    uint64_t _feedSerial = 0;
};

// ---------------------------------------------------------------------------------------------
// The hot loop. Only `state` lives in a local; every receiver call is bracketed by storing it
// into _currentState and reloading it afterwards, so a handler that resets the parser or feeds
// the terminal again is seen at once, and the rest of the span continues from that state.

template <EscapeSequenceReceiver R>
void EscapeSequenceParser::parseBorrowed(std::string_view input, R& r) noexcept {
    const auto* const begin = reinterpret_cast<const uint8_t*>(input.data());
    const auto* const end = begin + input.size();
    const uint8_t* p = begin;
    ++_parseDepth;
    ++_feedSerial;
    ParserState state = _currentState;

    while (p < end) {
        switch (state) {
        case ParserState::ground:
            if (*p >= 0x20) {
                if constexpr (GroundTextReceiver<R>) {
                    // Bulk text: the receiver finds where the printable ASCII ends while it
                    // writes it, so the run is read once, and the CR LF that ends nearly every
                    // line goes over in one call instead of two trips through this switch.
                    if (*p <= 0x7E && _fastPathsEnabled) {
                        _currentState = ParserState::ground;
                        const size_t used = r.printAsciiFromGround(p, end);
                        state = _currentState;
                        if (used > 0) {
                            p += used;
                            if (end - p >= 2 && p[0] == 0x0D && p[1] == 0x0A &&
                                state == ParserState::ground) {
                                p += 2;
                                r.carriageReturnLineFeed();
                                state = _currentState;
                            }
                            continue;
                        }
                    }
                }
                const uint8_t* const stop = ByteRunScanner::firstC0Byte(p, end);
                _currentState = ParserState::ground;
                r.handlePrintBorrowed(
                    std::string_view(reinterpret_cast<const char*>(p), size_t(stop - p)));
                state = _currentState;
                p = stop;
                continue;
            }
            if (*p == 0x1B) {
                enterEscape(p, begin, end, state, r);
                continue;
            }
            if (*p >= 0x0A && *p <= 0x0C) {
                ++p;
                _currentState = ParserState::ground;
                r.cmdLineFeedBasic();
                state = _currentState;
                continue;
            }
            if (*p == 0x0D) {
                if constexpr (GroundTextReceiver<R>) {
                    if (end - p >= 2 && p[1] == 0x0A && _fastPathsEnabled) {
                        p += 2;
                        _currentState = ParserState::ground;
                        r.carriageReturnLineFeed();
                        state = _currentState;
                        continue;
                    }
                }
                // CR ends nearly every line: executed at once, as the table would.
                ++p;
                _currentState = ParserState::ground;
                r.dispatchExecute(0x0D);
                state = _currentState;
                continue;
            }
            break;
        case ParserState::csiParam:
            if (*p >= '0' && *p <= '9') {
                p = foldDigits(p, end);
                continue;
            }
            break;
        case ParserState::oscString:
            if (oscStep(p, end, state, r)) {
                continue;
            }
            break;
        case ParserState::apcString:
            if (apcStep(p, end, state, r)) {
                continue;
            }
            break;
        case ParserState::dcsPassthrough:
            if (dcsStep(p, end, state)) {
                continue;
            }
            break;
        case ParserState::strictOscEscape:
            if (*p == '\\') {
                ++p;
                finishOsc(OscTerminator::esc, ParserState::ground, state, r);
            } else {
                // Not a string terminator: the OSC is discarded and this byte is read again
                // as the first byte after ESC.
                clearOsc();
                clearSequence();
                state = ParserState::escape;
            }
            continue;
        default:
            break;
        }
        tableStep(p, begin, end, state, r);
    }

    _currentState = state;
    if (--_parseDepth == 0) {
        _didResetDuringParse = false;
    }
}

template <class R>
void EscapeSequenceParser::tableStep(const uint8_t*& p, const uint8_t* begin, const uint8_t* end,
                                     ParserState& state, R& r) noexcept {
    const uint8_t b = *p;
    const uint8_t entry = kTransitionTable.entry(state, b);
    const ParserState next = TransitionTable::nextOf(entry);
    switch (TransitionTable::actionOf(entry)) {
    case ParserAction::ignore:
        state = next;
        ++p;
        return;
    case ParserAction::error:
        if (b >= 0xA0 && (state == ParserState::ground || state == ParserState::csiIgnore ||
                          state == ParserState::dcsIgnore)) {
            ++p;
            return;
        }
        reportError(size_t(p - begin), b, state, r);
        ++p;
        return;
    case ParserAction::print:
        _currentState = ParserState::ground;
        r.handlePrintBorrowed(std::string_view(reinterpret_cast<const char*>(p), 1));
        state = _currentState;
        ++p;
        return;
    case ParserAction::execute:
        ++p;
        _currentState = next;
        if (b >= 0x0A && b <= 0x0C) {
            r.cmdLineFeedBasic();
        } else {
            r.dispatchExecute(b);
        }
        state = _currentState;
        return;
    case ParserAction::stringStart:
        if (next == ParserState::oscString) {
            clearOsc();
            _oscStartedWithC1 = b == 0x9D;
        } else {
            clearApc();
        }
        state = next;
        ++p;
        return;
    case ParserAction::csiDispatch: {
        ++p;
        state = ParserState::ground;
        if (_parameterLimitExceeded || _collectLimitExceeded) {
            return;
        }
        // Copies, so that a handler feeding the terminal again cannot change what it reads.
        const CsiParameterStorage pars = _pars;
        const auto collect = _collect;
        const size_t collectLength = _collectLength;
        _currentState = ParserState::ground;
        r.dispatchCsi(
            b, CsiParameters(pars),
            std::string_view(reinterpret_cast<const char*>(collect.data()), collectLength));
        state = _currentState;
        return;
    }
    case ParserAction::param:
        applyParam(b);
        state = next;
        ++p;
        return;
    case ParserAction::collect:
        collectByte(b);
        state = next;
        ++p;
        return;
    case ParserAction::escDispatch: {
        ++p;
        state = ParserState::ground;
        if (_collectLimitExceeded) {
            return;
        }
        const auto collect = _collect;
        const size_t collectLength = _collectLength;
        _currentState = ParserState::ground;
        r.dispatchEsc(
            std::string_view(reinterpret_cast<const char*>(collect.data()), collectLength), b);
        state = _currentState;
        return;
    }
    case ParserAction::clear:
        if (b == 0x1B) {
            enterEscape(p, begin, end, state, r);
            return;
        }
        clearSequence();
        clearOsc();
        clearApc();
        state = next;
        ++p;
        return;
    case ParserAction::dcsHook:
        ++p;
        hookDcs(b, state, r);
        return;
    case ParserAction::stringPut:
    case ParserAction::stringEnd:
    case ParserAction::dcsPut:
    case ParserAction::dcsUnhook:
        // The string states settle these bytes before the table is consulted.
        state = next;
        ++p;
        return;
    }
}

namespace csifast {

// Bytes the wide parameter scan reads after its start: four 16-byte blocks.
inline constexpr ptrdiff_t kWideScanBytes = 64;

// The value of the first `digits` bytes (0-4, all ASCII digits) of the word, in 32 bits: the
// eight-byte conversion costs twice as much, and most parameters are this short.
inline uint32_t shortDecimalValue(uint64_t word, unsigned digits) noexcept {
    // Shifted up so that the number ends in the top byte; no digits shift everything out.
    uint32_t v = uint32_t(uint64_t(uint32_t(word) ^ 0x30303030) << (8 * (4 - digits)));
    v &= 0x0F0F0F0F;
    v = ((v * 2561) >> 8) & 0x00FF00FF;
    return (v * 6553601) >> 16;
}

// Cursor addressing and other short sequences: at most two numbers and the final byte, all
// within `word`, the eight bytes after "ESC [" and any private marker. Fills `values` and
// `count` and returns the offset of the final byte; -1 for any other shape (a colon, a third
// parameter, an intermediate, a control, a longer sequence), which the full parse then reads
// afresh.
inline int shortParameters(uint64_t word, int32_t* values, size_t& count) noexcept {
    // The shape first, the numbers only once it is known: longer sequences give up early.
    const unsigned first = ByteRunScanner::leadingDigitCount(word);
    if (first >= 7) {
        return -1;
    }
    unsigned at = first;
    uint64_t rest = 0;
    unsigned second = 0;
    uint8_t c = uint8_t(word >> (8 * at));
    if (c == ';') {
        // Bytes shifted in from above read as non-digits: a second number that runs to the end
        // of the word is caught by the bound below.
        rest = word >> (8 * (at + 1));
        second = ByteRunScanner::leadingDigitCount(rest);
        at += 1 + second;
        if (at >= 8) {
            return -1;
        }
        c = uint8_t(word >> (8 * at));
        count = 2;
    } else {
        count = 1;
    }
    if (c < 0x40 || c > 0x7E) {
        return -1;
    }
    auto number = [](uint64_t digitsWord, unsigned digits) {
        return digits <= 4 ? int32_t(shortDecimalValue(digitsWord, digits))
                           : int32_t(std::min(ByteRunScanner::decimalValue(digitsWord, digits),
                                              uint32_t(kMaximumCsiParameterValue)));
    };
    values[0] = number(word, first);
    values[1] = number(rest, second);
    return int(at);
}

// The parameters of a CUP in the short form painting programs send ("row;colH", "rowH" or
// "H" at the start of `word`, the eight bytes after "ESC ["), numbers of at most four digits:
// the offset of the 'H', with `row` and `col` as the short parse reads them (0 when absent),
// or -1 for any other shape.
inline int cursorPositionParameters(uint64_t word, int32_t& row, int32_t& col) noexcept {
    const uint64_t t = word ^ 0x3030303030303030;
    const uint64_t nonDigits = (t | (t + 0x7676767676767676)) & 0x8080808080808080;
    if (nonDigits == 0) {
        return -1;
    }
    const unsigned first = unsigned(__builtin_ctzll(nonDigits)) >> 3;
    const uint8_t c = uint8_t(word >> (8 * first));
    if (first > 4) {
        return -1;
    }
    row = int32_t(shortDecimalValue(word, first));
    if (c == 'H') {
        col = 0;
        return int(first);
    }
    if (c != ';') {
        return -1;
    }
    // The ';' carries nothing into the byte above it, so the next flag is the next non-digit.
    const uint64_t rest = nonDigits & (nonDigits - 1);
    if (rest == 0) {
        return -1;
    }
    const unsigned stop = unsigned(__builtin_ctzll(rest)) >> 3;
    const unsigned digits = stop - first - 1;
    if (uint8_t(word >> (8 * stop)) != 'H' || digits > 4) {
        return -1;
    }
    col = int32_t(shortDecimalValue(word >> (8 * (first + 1)), digits));
    return int(stop);
}

#if defined(__SSE2__)
// Each byte of a block as a digit value (0-9, or anything for other bytes) and a mask of the
// bytes that are digits.
inline __m128i digitValues(const uint8_t* at, __m128i& isDigit) noexcept {
    const __m128i d =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8('0'));
    isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(9)), _mm_setzero_si128());
    return d;
}

// The parameters of a CSI sequence from `q` (after ESC [ and any private marker) up to the first
// byte that is neither a digit nor a separator, found by classifying 16 bytes at a time. The
// numbers are converted in the same pass: each digit gets the value of the number it would end
// (its own value plus ten times the digit before and a hundred times the one before that), so a
// parameter is read where its separator mask puts it, without a branch per digit.
// False when that byte is not within 64 bytes, a number has four digits or more, or there are
// too many parameters: the byte-wise parse decides those. Needs kWideScanBytes after `q` and
// eight bytes of the span before it.
inline bool parseParametersWide(const uint8_t*& q, int32_t* values, size_t& count,
                                uint64_t& colonMask) noexcept {
    // Indexed by position + 1, so that an empty parameter (ending right after the start or
    // another separator) reads the zero of a non-digit or of the first slot.
    alignas(16) uint8_t tensAndUnits[16 * 4 + 16];
    alignas(16) uint8_t hundreds[16 * 4 + 16];
    tensAndUnits[15] = 0;
    hundreds[15] = 0;
    uint64_t separators = 0;
    uint64_t colons = 0;
    uint64_t others = 0;
    uint64_t longNumbers = 0;
    for (int block = 0; block < 4 && others == 0; ++block) {
        const uint8_t* const b = q + 16 * block;
        __m128i digit;
        __m128i digitBefore;
        __m128i digitTwoBefore;
        __m128i digitThreeBefore;
        const __m128i units = digitValues(b, digit);
        const __m128i tens = digitValues(b - 1, digitBefore);
        const __m128i hundredsDigit = digitValues(b - 2, digitTwoBefore);
        digitValues(b - 3, digitThreeBefore);
        const __m128i twoDigits = _mm_and_si128(digit, digitBefore);
        const __m128i threeDigits = _mm_and_si128(twoDigits, digitTwoBefore);
        // The tens digit is at most 9, so shifting 16-bit lanes cannot carry across bytes.
        const __m128i t = _mm_and_si128(tens, twoDigits);
        const __m128i tensValue = _mm_add_epi8(_mm_slli_epi16(t, 3), _mm_add_epi8(t, t));
        _mm_store_si128(reinterpret_cast<__m128i*>(tensAndUnits + 16 + 16 * block),
                        _mm_add_epi8(_mm_and_si128(units, digit), tensValue));
        _mm_store_si128(reinterpret_cast<__m128i*>(hundreds + 16 + 16 * block),
                        _mm_and_si128(hundredsDigit, threeDigits));
        const int shift = 16 * block;
        longNumbers |=
            uint64_t(unsigned(_mm_movemask_epi8(_mm_and_si128(threeDigits, digitThreeBefore))))
            << shift;

        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
        const __m128i separator = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), colon);
        separators |= uint64_t(unsigned(_mm_movemask_epi8(separator))) << shift;
        colons |= uint64_t(unsigned(_mm_movemask_epi8(colon))) << shift;
        others |= uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(digit, separator))) ^ 0xFFFF)
                  << shift;
    }
    if (others == 0) {
        return false;
    }
    const unsigned stop = unsigned(__builtin_ctzll(others));
    const uint64_t beforeStop = (uint64_t(1) << stop) - 1;
    // Four digits in a row: numbers that long are the byte-wise parse's.
    if ((longNumbers & beforeStop) != 0) {
        return false;
    }
    // Every parameter ends at a separator or at the stop byte: its value is at the byte
    // before, slot `at` of the tables.
    uint64_t ends = (separators & beforeStop) | (uint64_t(1) << stop);
    const uint8_t* const lastTwo = tensAndUnits + 15;
    const uint8_t* const first = hundreds + 15;
    size_t n = 0;
    do {
        const unsigned at = unsigned(__builtin_ctzll(ends));
        ends &= ends - 1;
        if (n == kMaximumCsiParameters) {
            return false;
        }
        values[n++] = int32_t(lastTwo[at]) + 100 * int32_t(first[at]);
    } while (ends != 0);
    colons &= beforeStop;
    uint64_t mask = 0;
    // Sub-parameters are rare: their separators are numbered only when there are any.
    for (unsigned i = 0; colons != 0; ++i, separators &= separators - 1) {
        if (separators & colons & (0 - separators)) {
            mask |= uint64_t(1) << i;
            colons &= colons - 1;
        }
    }
    colonMask = mask;
    count = n;
    q += stop;
    return true;
}
#endif

} // namespace csifast

// At ESC: when the whole of "[ marker? params intermediates final" is in the span, it is parsed
// here in one pass into locals and dispatched, with the same parameter, colon and collect rules
// as the table. Anything unusual (a control inside, too many separators, the end of the span)
// leaves everything to the table, so this path can only be faster, never different.
template <class R>
bool EscapeSequenceParser::tryFastCsi(const uint8_t*& p, const uint8_t* begin, const uint8_t* end,
                                      ParserState& state, R& r) noexcept {
    // Full-screen repaints send sequence, character, sequence, ...: the next ESC is taken here
    // at once instead of through another pass of the ground loop and enterEscape. One that is
    // not a whole CSI sequence then goes on byte by byte, as enterEscape would send it.
    for (bool took = false;; took = true) {
        if (!takeWholeCsi(p, begin, end, state, r)) {
            if (took) {
                escapeByteWise(p, state);
            }
            return took;
        }
        if (p == end || *p != 0x1B || state != ParserState::ground) {
            return true;
        }
    }
}

template <class R>
bool EscapeSequenceParser::takeWholeCsi(const uint8_t*& p, const uint8_t* begin, const uint8_t* end,
                                        ParserState& state, R& r) noexcept {
    const uint8_t* q = p + 1;
    if (q == end || *q != '[') {
        return false;
    }
    ++q;
    if (q == end) {
        return false;
    }
    std::array<uint8_t, kMaximumCollectBytes> collect;
    size_t collectLength = 0;
    bool collectLimitExceeded = false;
    if (*q >= '<' && *q <= '?') {
        collect[collectLength++] = *q++;
    } else if (*q == ':') {
        return false;
    }

    // Deliberately not zeroed: only the slots below `count` are written and read, and clearing
    // all 24 would cost more than parsing a typical sequence.
    int32_t values[kMaximumCsiParameters];
    size_t count = 1;
    uint64_t colonMask = 0;
    // The short parse takes a sequence only when its final byte (0x40-0x7E) is within these
    // eight bytes; without any byte of 0x40 or more (an SGR that paints a cell), the SGR read
    // is tried first.
    if (end - q >= 8 && (ByteRunScanner::load64(q) & 0x4040404040404040) != 0) {
        size_t shortCount = 1;
        const int at = csifast::shortParameters(ByteRunScanner::load64(q), values, shortCount);
        if (at >= 0) {
            p = q + at + 1;
            state = ParserState::ground;
            _currentState = ParserState::ground;
            if constexpr (CellPaintingReceiver<R>) {
                // Cursor addressing, mostly followed by one character: the receiver paints
                // such cells in a loop of its own, its state kept in locals.
                if (q[at] == 'H' && collectLength == 0) {
                    if (const uint8_t* const after = r.paintAtCursorPositions(
                            values[0], shortCount > 1 ? values[1] : 0, p, end)) {
                        p = after;
                        state = _currentState;
                        printCharacterAfterSequence(p, end, state, r);
                        return true;
                    }
                }
            }
            r.dispatchCsi(
                q[at], CsiParameters(values, shortCount, 0),
                std::string_view(reinterpret_cast<const char*>(collect.data()), collectLength));
            state = _currentState;
            printCharacterAfterSequence(p, end, state, r);
            return true;
        }
    }
    if constexpr (SgrBytesReceiver<R>) {
        // Longer sequences are mostly SGR: the receiver reads those without the parameter
        // scan below, and leaves everything else to it.
        if (collectLength == 0) {
            _currentState = ParserState::ground;
            if (const uint8_t* const after = r.applySgrBytes(q, end)) {
                p = after;
                state = _currentState;
                printCharacterAfterSequence(p, end, state, r);
                return true;
            }
        }
    }
#if defined(__SSE2__)
    const bool wide = end - q >= csifast::kWideScanBytes && q - begin >= 8 &&
                      csifast::parseParametersWide(q, values, count, colonMask);
#else
    const bool wide = false;
#endif
    for (; !wide;) { // one parameter per pass
        int32_t value = 0;
        if (end - q >= 8) {
            // Eight bytes at once: the digits are counted and converted without a branch per
            // digit, which numbers of varying length would keep mispredicting.
            const uint64_t word = ByteRunScanner::load64(q);
            const unsigned digits = ByteRunScanner::leadingDigitCount(word);
            if (digits == 8) {
                return false; // an unusually long number: the table's job
            }
            if (digits > 0) {
                value = int32_t(std::min(ByteRunScanner::decimalValue(word, digits),
                                         uint32_t(kMaximumCsiParameterValue)));
            }
            q += digits;
        } else {
            for (; q != end && *q >= '0' && *q <= '9'; ++q) {
                // value <= 65535, so value * 10 + 9 cannot overflow and the clamp saturates
                // exactly.
                value = std::min(value * 10 + (*q - '0'), kMaximumCsiParameterValue);
            }
            if (q == end) {
                return false;
            }
        }
        values[count - 1] = value;
        const uint8_t c = *q;
        if (c != ';' && c != ':') {
            break;
        }
        if (count == kMaximumCsiParameters) {
            return false;
        }
        if (c == ':') {
            colonMask |= uint64_t(1) << (count - 1);
        }
        ++count;
        ++q;
    }

    while (*q >= 0x20 && *q <= 0x2F) {
        if (collectLength < kMaximumCollectBytes) {
            collect[collectLength++] = *q;
        } else {
            collectLimitExceeded = true;
        }
        if (++q == end) {
            return false;
        }
    }
    const uint8_t final = *q;
    if (final < 0x40 || final > 0x7E) {
        return false;
    }
    p = q + 1;
    state = ParserState::ground;
    if (collectLimitExceeded) {
        return true;
    }
    _currentState = ParserState::ground;
    r.dispatchCsi(final, CsiParameters(values, count, colonMask),
                  std::string_view(reinterpret_cast<const char*>(collect.data()), collectLength));
    state = _currentState;
    printCharacterAfterSequence(p, end, state, r);
    return true;
}

// Full-screen programs paint one character between two sequences. When the byte after a
// sequence is such a character (printable ASCII followed by a control or the end of the span:
// a print run of one byte, as the ground state would hand it over), it goes to the receiver's
// one-character print from here, which must do exactly what handlePrintBorrowed of that byte
// does; a receiver that paints cells in a loop of its own goes on from there.
template <class R>
void EscapeSequenceParser::printCharacterAfterSequence(const uint8_t*& p, const uint8_t* end,
                                                       ParserState& state, R& r) noexcept {
    if constexpr (CellPaintingReceiver<R>) {
        if (state == ParserState::ground && p < end && *p >= 0x20 && *p <= 0x7E &&
            (p + 1 == end || p[1] < 0x20)) {
            _currentState = ParserState::ground;
            p = r.paintCellsFrom(p, end);
            state = _currentState;
        }
    } else if constexpr (requires { r.handlePrintCharacter(uint8_t()); }) {
        if (state == ParserState::ground && p < end && *p >= 0x20 && *p <= 0x7E &&
            (p + 1 == end || p[1] < 0x20)) {
            const uint8_t byte = *p++;
            _currentState = ParserState::ground;
            r.handlePrintCharacter(byte);
            state = _currentState;
        }
    }
}

// One step inside an OSC string. Returns false only for a C1 control byte that ends the string
// the way the table says (a new OSC, CSI, DCS, ...).
//
// Whether a byte 0x80-0x9F is payload is decided per byte, never by where the span was cut: it
// is payload when it continues an unfinished UTF-8 sequence or the OSC is strictly framed.
template <class R>
bool EscapeSequenceParser::oscStep(const uint8_t*& p, const uint8_t* end, ParserState& state,
                                   R& r) noexcept {
    const uint8_t b = *p;
    const bool overflowedOrdinary = _oscLimitExceeded && _oscStrict == StrictOscKind::none;
    if (b >= 0x20 && (b < 0x80 || b > 0x9F)) {
        // An ordinary OSC that overflowed keeps nothing, so only a C0 byte can matter.
        const uint8_t* const stop = overflowedOrdinary ? ByteRunScanner::firstC0Byte(p, end)
                                                       : ByteRunScanner::firstStringStop(p, end);
        appendOsc(p, stop);
        p = stop;
        return true;
    }
    if (b >= 0x80) {
        if (overflowedOrdinary) {
            ++p;
            return true;
        }
        const bool continuesUtf8 =
            stringExpectsUtf8Continuation(std::string_view(_osc.data(), _osc.size()));
        if (continuesUtf8 || (b != 0x9C && _oscStrict != StrictOscKind::none)) {
            appendOsc(p, p + 1);
            ++p;
            return true;
        }
        if (b == 0x9C) {
            ++p;
            finishOsc(OscTerminator::st, ParserState::ground, state, r);
            return true;
        }
        return false;
    }
    ++p;
    switch (b) {
    case 0x07:
        finishOsc(OscTerminator::bel, ParserState::ground, state, r);
        return true;
    case 0x18:
    case 0x1A:
        clearOsc();
        state = ParserState::ground;
        return true;
    case 0x1B:
        if (strictOscEscapeAllowed()) {
            state = ParserState::strictOscEscape;
            return true;
        }
        clearSequence();
        finishOsc(OscTerminator::esc, ParserState::escape, state, r);
        return true;
    default:
        if (_oscStrict != StrictOscKind::none) {
            appendOsc(p - 1, p);
        } else {
            _oscIgnoredPrefixBytes = true;
        }
        return true;
    }
}

template <class R>
void EscapeSequenceParser::finishOsc(OscTerminator terminator, ParserState next, ParserState& state,
                                     R& r) noexcept {
    const std::optional<PreparedOsc> prepared = prepareOscDispatch(terminator);
    if (!prepared) {
        clearOsc();
        state = next;
        return;
    }
    // The payload is moved out for the call: a handler that feeds the terminal again may start
    // a new OSC in _osc while the view it was given stays valid.
    std::vector<char> payload;
    payload.swap(_osc);
    const uint64_t feedSerial = _feedSerial;
    const uint64_t resetSerial = _resetSerial;
    _currentState = next;
    r.dispatchOsc(prepared->number,
                  std::string_view(payload.data(), payload.size()).substr(prepared->dataOffset),
                  terminator);
    state = _currentState;
    if (feedSerial == _feedSerial && resetSerial == _resetSerial) {
        _osc.swap(payload);
        clearOsc();
    }
}

template <class R>
bool EscapeSequenceParser::apcStep(const uint8_t*& p, const uint8_t* end, ParserState& state,
                                   R& r) noexcept {
    const uint8_t b = *p;
    if (b >= 0x20 && (b < 0x80 || b > 0x9F)) {
        const uint8_t* const stop = _apcLimitExceeded ? ByteRunScanner::firstC0Byte(p, end)
                                                      : ByteRunScanner::firstStringStop(p, end);
        appendApc(p, stop);
        p = stop;
        return true;
    }
    if (b >= 0x80) {
        // 0x9C never ends an APC; other C1 bytes are payload when they continue UTF-8.
        if (b == 0x9C || _apcLimitExceeded ||
            stringExpectsUtf8Continuation(std::string_view(_apc.data(), _apc.size()))) {
            appendApc(p, p + 1);
            ++p;
            return true;
        }
        return false;
    }
    ++p;
    switch (b) {
    case 0x07:
        finishApc(ParserState::ground, state, r);
        return true;
    case 0x1B:
        // Like OSC and DCS: the backslash of ESC backslash is read as an ESC sequence, not text.
        clearSequence();
        finishApc(ParserState::escape, state, r);
        return true;
    case 0x18:
    case 0x1A:
        clearApc();
        state = ParserState::ground;
        return true;
    default:
        return true; // other C0 controls are dropped
    }
}

template <class R>
void EscapeSequenceParser::finishApc(ParserState next, ParserState& state, R& r) noexcept {
    if (_apcLimitExceeded || _apc.empty()) {
        clearApc();
        state = next;
        return;
    }
    std::vector<char> payload;
    payload.swap(_apc);
    const uint64_t feedSerial = _feedSerial;
    const uint64_t resetSerial = _resetSerial;
    _currentState = next;
    r.dispatchApc(uint8_t(payload[0]), std::string_view(payload.data() + 1, payload.size() - 1));
    state = _currentState;
    if (feedSerial == _feedSerial && resetSerial == _resetSerial) {
        _apc.swap(payload);
        clearApc();
    }
}

template <class R>
void EscapeSequenceParser::hookDcs(uint8_t final, ParserState& state, R& r) noexcept {
    dropDcsHandler();
    state = ParserState::dcsPassthrough;
    if (_parameterLimitExceeded || _collectLimitExceeded) {
        return; // no handler: the payload is discarded
    }
    const CsiParameterStorage pars = _pars;
    const auto collectBytes = _collect;
    const std::string_view collect(reinterpret_cast<const char*>(collectBytes.data()),
                                   _collectLength);
    const uint64_t generation = _dcsGeneration;
    _currentState = ParserState::dcsPassthrough;
    std::unique_ptr<DcsHandler> handler;
    if (dcsHandlerFactory) {
        handler = dcsHandlerFactory(collect, final, CsiParameters(pars));
    }
    if (!handler) {
        const DcsKind kind = builtinDcsKind(collect, final);
        if (kind != DcsKind::none) {
            handler = r.dispatchDcs(kind, collect, final, CsiParameters(pars));
        }
    }
    if (handler && generation == _dcsGeneration && _currentState == ParserState::dcsPassthrough) {
        handler->hook(collect, CsiParameters(pars), final);
        if (generation == _dcsGeneration && _currentState == ParserState::dcsPassthrough) {
            _activeDcsHandler = std::move(handler);
        }
    }
    state = _currentState;
}

template <class R>
void EscapeSequenceParser::reportError(size_t position, uint8_t code, ParserState& state,
                                       R& r) noexcept {
    ParsingState error;
    error.position = position;
    error.code = code;
    error.currentState = state;
    error.oscLength = _osc.size();
    error.oscLimitExceeded = _oscLimitExceeded;
    error.apcLength = _apc.size();
    error.apcLimitExceeded = _apcLimitExceeded;
    error.collect = _collect;
    error.collectLength = _collectLength;
    error.parameters = _pars;
    _currentState = ParserState::ground;
    r.parseError(error);
    state = _currentState;
}

} // namespace orvik
