#pragma once
// What the escape-sequence parser calls: the interface the terminal implements. The parser is a
// template on its receiver, so each call is a direct (inlinable) call, never a virtual one.
//
// Every view handed over (print runs, collect bytes, parameters, payloads) borrows the parser's
// or the caller's bytes and is valid only until the call returns. Every call is noexcept: bytes
// from a child never throw. A call may feed the terminal again or reset the parser; the parser
// then continues from whatever state that left.

#include "orvik/parser/CsiParameters.h"
#include "orvik/parser/DcsHandler.h"
#include "orvik/parser/TransitionTable.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvik {

inline constexpr size_t kMaximumCollectBytes = 4;

enum class OscTerminator : uint8_t {
    bel, // 0x07
    esc, // ESC, normally the start of ESC backslash
    st,  // the 8-bit string terminator 0x9C
};

// What the parser knew when it met a byte it could not place. Deliberately holds no payload
// bytes: an OSC or APC string can carry the shell-integration nonce or clipboard data.
struct ParsingState {
    size_t position = 0; // index of the byte in the span being parsed
    uint8_t code = 0;
    ParserState currentState = ParserState::ground;
    size_t oscLength = 0;
    bool oscLimitExceeded = false;
    size_t apcLength = 0;
    bool apcLimitExceeded = false;
    std::array<uint8_t, kMaximumCollectBytes> collect{}; // intermediates only, 0x20-0x3F
    uint8_t collectLength = 0;
    CsiParameterStorage parameters;
};

// One line, e.g. "position=3 code=0x3a state=csiEntry osc=0 apc=0 collect=[] parameters=[0]".
std::string describe(const ParsingState& state);

template <class R>
concept EscapeSequenceReceiver = requires(R& r, std::string_view bytes, uint8_t byte,
                                          CsiParameters parameters, int64_t number,
                                          OscTerminator terminator, DcsKind kind,
                                          const ParsingState& error) {
    // A run of bytes >= 0x20 (0x7F and 0x80-0xFF included, UTF-8 not decoded) to print.
    { r.handlePrintBorrowed(bytes) }
    noexcept;
    // LF, VT and FF.
    { r.cmdLineFeedBasic() }
    noexcept;
    // Every other C0 control, and C1 controls met outside text.
    { r.dispatchExecute(byte) }
    noexcept;
    // (collect, final)
    { r.dispatchEsc(bytes, byte) }
    noexcept;
    // (final, parameters, collect); the private marker, if any, is the first collect byte.
    { r.dispatchCsi(byte, parameters, bytes) }
    noexcept;
    // (number, data after the first ';', terminator). The terminal publishes the event, then
    // consults the parser's oscHandlers, then its own table.
    { r.dispatchOsc(number, bytes, terminator) }
    noexcept;
    // (command byte, content after it)
    { r.dispatchApc(byte, bytes) }
    noexcept;
    // Asked for a built-in DCS request not claimed by dcsHandlerFactory: (kind, collect, final,
    // parameters) -> the handler, or null to discard the string.
    { r.dispatchDcs(kind, bytes, byte, parameters) }
    noexcept->std::convertible_to<std::unique_ptr<DcsHandler>>;
    // A malformed sequence was dropped. The terminal logs describe(error) unless silentLog.
    { r.parseError(error) }
    noexcept;
};

// Optional shortcuts for bulk text, which a receiver may offer beside the calls above; the
// parser uses them only with its fast paths on, and they must leave the same state as the calls
// they stand for.
template <class R>
concept GroundTextReceiver = requires(R& r, const uint8_t* bytes) {
    // Prints the leading printable ASCII (0x20-0x7E) of [bytes, end) as handlePrintBorrowed
    // would print it at the start of a run, and returns how many bytes it took; 0 leaves the
    // run to handlePrintBorrowed. The parser guarantees that bytes[0] is printable ASCII.
    { r.printAsciiFromGround(bytes, bytes) }
    noexcept->std::convertible_to<size_t>;
    // CR then LF: dispatchExecute(0x0D) followed by cmdLineFeedBasic().
    { r.carriageReturnLineFeed() }
    noexcept;
};

// An optional shortcut for SGR, which busy screens send before nearly every cell: the receiver
// reads the parameter bytes itself, without the parser converting them first.
template <class R>
concept SgrBytesReceiver = requires(R& r, const uint8_t* bytes) {
    // `bytes` is just after "ESC [" (no private marker). When the receiver reads the sequence
    // up to its final byte, it acts exactly as dispatchCsi('m', its parameters, "") and returns
    // the byte after the final one; otherwise it returns null and has changed nothing.
    { r.applySgrBytes(bytes, bytes) }
    noexcept->std::convertible_to<const uint8_t*>;
};

// An optional shortcut for cells painted one by one, each after a CUP or an SGR, as busy
// screens are drawn: the receiver goes from one cell to the next in a loop of its own. Both
// calls go on through what follows, as the parser would, for as long as it is a character the
// parser hands to handlePrintCharacter, a CUP that the short parse reads ("ESC [", up to two
// numbers, 'H', all within the eight bytes after the "[") or an SGR sequence, and return the
// byte after the last thing they took.
template <class R>
concept CellPaintingReceiver = requires(R& r, const uint8_t* bytes, int32_t n) {
    // A CUP whose parameters were read as `row` and `col` (0 when absent) ends just before
    // `bytes`. Either the receiver returns null having changed nothing, or it acts exactly as
    // dispatchCsi('H', those parameters, "") and goes on.
    { r.paintAtCursorPositions(n, n, bytes, bytes) }
    noexcept->std::convertible_to<const uint8_t*>;
    // The character at `bytes`, which the parser would hand to handlePrintCharacter: printed
    // as that would, and on.
    { r.paintCellsFrom(bytes, bytes) }
    noexcept->std::convertible_to<const uint8_t*>;
};

} // namespace orvik
