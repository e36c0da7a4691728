// The terminal on arbitrary bytes: it must never crash, its buffers must keep their invariants
// through feeds and resizes, and feeding the same bytes whole or cut in two (with the fast paths
// on one side only) must leave the same screen, attributes, cursor and wrap causes.
//
// The first three bytes choose the size, the scrollback and the print options; the fourth
// where to cut; the rest is the stream. A resize to a size taken from the stream follows.
#include "orvik/terminal/Terminal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace orvik;

std::string dump(Terminal& terminal) {
    Buffer& buffer = terminal.buffer();
    std::string out = std::to_string(buffer.x()) + "," + std::to_string(buffer.y()) +
                      (buffer.pendingWrap() ? "+" : "") + " " + std::to_string(buffer.yBase()) +
                      "\n";
    for (int i = 0; i < buffer.lineCount(); ++i) {
        const BufferLine& line = buffer.lines().peek(i);
        out += char('0' + int(line.wrapCause()));
        if (line.isMaterialized()) {
            for (PackedCell cell : line.cells()) {
                out += buffer.cellArena()->text(cell);
                if (cell.rawValue & (PackedCell::kAttributeMask | PackedCell::kKindMask)) {
                    out += buffer.cellArena()->attribute(cell).sgrParameters();
                }
                out += CellShape::isWideLeftHalf(cell) ? "<" : "|";
            }
        }
        out += '\n';
    }
    return out;
}

// Held while a terminal is used, as the I/O thread holds it: the synchronized-output time-out
// takes it from the timer thread. Released before the terminal goes away.
struct Hold {
    explicit Hold(Terminal& terminal) : lock(terminal.lock()) { lock.lock(); }
    ~Hold() { lock.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    TerminalLock& lock;
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "terminal_feed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    TerminalOptions options;
    options.cols = 2 + data[0] % 40;
    options.rows = 1 + data[1] % 12;
    options.scrollback = (data[2] & 1) ? 20 : 0;
    options.regionalIndicatorWidth =
        (data[2] & 2) ? RegionalIndicatorWidth::narrow : RegionalIndicatorWidth::wide;
    const bool fast = (data[2] & 4) == 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 4), size - 4);
    const size_t cut = stream.empty() ? 0 : data[3] % (stream.size() + 1);

    Terminal whole({}, options);
    Hold holdWhole(whole);
    whole.setFastPathsEnabledForTesting(fast);
    whole.feed(stream);
    check(whole.buffer().invariantsHold(), "a buffer invariant broke");

    Terminal pieces({}, options);
    Hold holdPieces(pieces);
    pieces.setFastPathsEnabledForTesting(!fast);
    pieces.feed(stream.substr(0, cut));
    pieces.feed(stream.substr(cut));
    check(dump(whole) == dump(pieces), "cutting the stream changed the result");

    // Resize both ways and keep printing.
    const int cols = 2 + (stream.empty() ? 0 : uint8_t(stream.back()) % 50);
    const int rows = 1 + (stream.empty() ? 0 : uint8_t(stream.front()) % 15);
    whole.resize(cols, rows);
    check(whole.buffer().invariantsHold(), "a buffer invariant broke");
    whole.feed(stream);
    whole.resize(options.cols, options.rows);
    check(whole.buffer().invariantsHold(), "a buffer invariant broke");
    check(whole.normalBuffer().invariantsHold() && whole.altBuffer().invariantsHold(),
          "an inactive buffer's invariant broke");
    return 0;
}
