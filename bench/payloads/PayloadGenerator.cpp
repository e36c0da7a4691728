/*
 * Builds benchmark terminal output deterministically: generatePayload seeds a splitmix64 generator
 * from the request's seed and kind, writes a reset prefix, then appends whole lines or frames of
 * the chosen kind until the string reaches the requested size. Helpers append decimal numbers,
 * cursor-position sequences and random printable characters straight onto the output string. The
 * generator is the only state; it is passed by reference, so helpers draw from one sequence in a
 * fixed order, and reordering any call changes every later byte.
 */
#include "payloads/PayloadGenerator.h"

#include <algorithm>
#include <charconv>

namespace orvik::bench {

namespace {

// splitmix64: tiny, and the same sequence everywhere (the standard distributions are not).
class Random {
public:
    // Each next() advances the state by a fixed constant and mixes the result, so the sequence
    // depends only on the seed.
    explicit Random(uint64_t seed) : _state(seed) {}
    uint64_t next() {
        uint64_t z = (_state += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, bound) for bounds this small.
    uint32_t below(uint32_t bound) { return uint32_t(next() % bound); }

private:
    uint64_t _state;
};

// Twelve characters hold the ten digits of a 32-bit unsigned, so the to_chars error is not
// checked.
void appendNumber(std::string& out, unsigned value) {
    char digits[12];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

// Zero-pads on the left only; a longer number is kept whole, e.g. 7 at width 2 gives "07", 123 at
// width 2 gives "123".
void appendPadded(std::string& out, unsigned value, int width) {
    std::string digits;
    appendNumber(digits, value);
    out.append(size_t(std::max(0, width - int(digits.size()))), '0');
    out += digits;
}

// CUP is one-based, row first: appendCup(out, 3, 1) appends "\x1B[3;1H".
void appendCup(std::string& out, int row, int col) {
    out += "\x1B[";
    appendNumber(out, unsigned(row));
    out += ';';
    appendNumber(out, unsigned(col));
    out += 'H';
}

// The index is drawn below the view's size, which excludes the literal's terminating nul.
char printableAscii(Random& random) {
    static constexpr std::string_view kChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;-_/()[]{}<>=+*#%&";
    return kChars[random.below(uint32_t(kChars.size()))];
}

constexpr std::string_view kLogWords[] = {
    "request",  "completed", "user",   "session", "cache",   "miss",     "hit",   "upstream",
    "timeout",  "retrying",  "GET",    "POST",    "/api/v1", "/items",   "200",   "404",
    "500",      "connected", "to",     "db",      "pool",    "size=16",  "in",    "ms",
    "accepted", "closing",   "worker", "queue",   "depth",   "flushed",  "bytes", "checkpoint",
    "shard",    "leader",    "lease",  "renewed", "for",     "snapshot", "taken", "compaction",
};
// INFO fills three of the six slots, so about half the lines are INFO; every level is five
// characters wide, so the worker tag lines up.
constexpr std::string_view kLogLevels[] = {"INFO ", "DEBUG", "WARN ", "ERROR", "INFO ", "INFO "};

// Log lines of 20-120 characters: about a third wrap at 80 columns, none at 200.
void appendLogLine(std::string& out, Random& random, unsigned lineNumber) {
    // The line's length is measured from start, so only this line's bytes count toward it.
    const size_t start = out.size();
    // Length is 20 to 120 bytes inclusive, before the CR LF.
    const size_t length = 20 + random.below(101);
    out += "2024-05-";
    appendPadded(out, 1 + lineNumber / 86400 % 28, 2);
    out += 'T';
    appendPadded(out, lineNumber / 3600 % 24, 2);
    out += ':';
    appendPadded(out, lineNumber / 60 % 60, 2);
    out += ':';
    appendPadded(out, lineNumber % 60, 2);
    out += '.';
    appendPadded(out, random.below(1000), 3);
    out += ' ';
    out += kLogLevels[random.below(std::size(kLogLevels))];
    out += " [w-";
    appendNumber(out, random.below(16));
    out += "] ";
    // Tokens are added until the line reaches its length; the resize then cuts mid-token. A short
    // length can also cut into the timestamp prefix.
    while (out.size() - start < length) {
        // About one token in six is an 8-hex-digit id.
        if (random.below(6) == 0) {
            out += "id=";
            for (int i = 0; i < 8; ++i) {
                out += "0123456789abcdef"[random.below(16)];
            }
        } else {
            out += kLogWords[random.below(std::size(kLogWords))];
        }
        out += ' ';
    }
    out.resize(start + length);
    out += "\r\n";
}

struct UnicodePiece {
    std::string_view text;
    int columns;
};

// What multilingual output holds; each piece with the columns it takes.
constexpr UnicodePiece kUnicodePieces[] = {
    {"世界", 4},
    {"日本語", 6},
    {"中文字符", 8},
    {"東京都", 6},
    {"こんにちは", 10},
    {"カタカナ", 8},
    {"한국어", 6},
    {"안녕하세요", 10},
    {"👨‍👩‍👧‍👦", 2}, // family: a ZWJ sequence
    {"👩🏽‍💻", 2},           // skin tone and ZWJ
    {"🏳️‍🌈", 2},            // variation selector and ZWJ
    {"🧑‍🚀", 2},
    {"🇺🇸", 2}, // flags: regional indicator pairs
    {"🇩🇪", 2},
    {"🇯🇵", 2},
    {"🇧🇷🇫🇷", 4},
    {"😀", 2},
    {"🚀", 2},
    {"👍🏽", 2},
    {"e\xCC\x81t\xC3\xA9", 3}, // e + combining acute, then a precomposed é
    {"a\xCC\x88\xCC\xA3", 1},  // two combining marks
    {"n\xCC\x83o\xCC\x82\xCC\x80", 2},
    {"A\xCC\x8A", 1},
    {"┌──┬──┐", 7}, // box drawing
    {"│ ├─┼─┤ │", 9},
    {"└──┴──┘", 7},
    {"═══╬═══", 7},
    {"Grüße", 5},
    {"привет", 6},
    {"Ελληνικά", 8},
    {"नमस्ते", 4}, // Devanagari with a conjunct
    {"status", 6},
    {"ok", 2},
    {"value=42", 8},
};

void appendUnicodeLine(std::string& out, Random& random) {
    // The target width is 20 to 75 columns.
    const int target = 20 + int(random.below(56));
    int columns = 0;
    while (columns < target) {
        const UnicodePiece& piece = kUnicodePieces[random.below(std::size(kUnicodePieces))];
        out += piece.text;
        out += ' ';
        // Each piece counts its declared width plus the space. The loop stops at the first piece
        // that reaches the target, so a line may run past it by that piece's width.
        columns += piece.columns + 1;
    }
    out += "\r\n";
}

// Every cell: reset, a style, a 256-colour foreground and one of 16 backgrounds. 16,384
// attribute combinations: more than any attribute cache holds, as a heavy program would.
void appendSgrFrame(std::string& out, Random& random, int cols, int rows) {
    // Each style ends in ';' so it splices in before 38;5.
    static constexpr std::string_view kStyles[] = {"", "1;", "3;", "4;7;"};
    for (int row = 1; row <= rows; ++row) {
        appendCup(out, row, 1);
        for (int col = 0; col < cols; ++col) {
            // Each cell resets first, so no style carries over from the previous cell.
            out += "\x1B[0;";
            out += kStyles[random.below(std::size(kStyles))];
            out += "38;5;";
            appendNumber(out, random.below(256));
            out += ";48;5;";
            // 16 + 15k for k from 0 to 15 gives indices 16 to 241; with 256 foregrounds and 4
            // styles that is 16,384 combinations.
            appendNumber(out, 16 + 15 * random.below(16));
            out += 'm';
            out += printableAscii(random);
        }
    }
    // The frame ends on default attributes, so the next feed starts from the same state.
    out += "\x1B[0m";
}

// One lap of the border, clockwise from the top left corner.
void appendBorderLap(std::string& out, Random& random, int cols, int rows) {
    // Every character gets its own CUP, even when it is next to the previous one.
    auto put = [&](int row, int col) {
        appendCup(out, row, col);
        out += printableAscii(random);
    };
    for (int col = 1; col <= cols; ++col) {
        put(1, col);
    }
    for (int row = 2; row <= rows; ++row) {
        put(row, cols);
    }
    // The four runs cover every border cell once: at 80x24 that is 80 + 23 + 79 + 22 = 204 moves.
    for (int col = cols - 1; col >= 1; --col) {
        put(rows, col);
    }
    for (int row = rows - 1; row >= 2; --row) {
        put(row, 1);
    }
}

void appendRegionLine(std::string& out, Random& random, int cols) {
    // Length is 10 to cols-1. The max(1, ...) keeps the bound nonzero on narrow screens, where the
    // line is 10 characters and wraps.
    const int length = 10 + int(random.below(uint32_t(std::max(1, cols - 10))));
    for (int i = 0; i < length; ++i) {
        // About one character in seven is a space.
        out += random.below(7) == 0 ? ' ' : printableAscii(random);
    }
    out += "\r\n";
}

// A gradient: red follows the column, green the line (64 steps), blue mixes them; the
// background is the complement. About cols x 64 distinct attributes.
void appendTrueColorLine(std::string& out, Random& random, int cols, unsigned line) {
    // Green steps by 4 from 0 to 252 and repeats every 64 lines.
    const unsigned green = (line % 64) * 4;
    for (int col = 0; col < cols; ++col) {
        // Red runs from 0 at the first column to 255 at the last: at 80 columns, column 40 gives
        // 40*255/79 = 129.
        const unsigned red = unsigned(col) * 255 / unsigned(std::max(1, cols - 1));
        // Blue stays within 0 to 255.
        const unsigned blue = (red ^ green) & 0xFF;
        out += "\x1B[38;2;";
        // Each component is followed by ';', so "48;2;" follows directly.
        for (unsigned c : {red, green, blue}) {
            appendNumber(out, c);
            out += ';';
        }
        out += "48;2;";
        appendNumber(out, 255 - red);
        out += ';';
        appendNumber(out, 255 - green);
        out += ';';
        appendNumber(out, 64);
        out += 'm';
        out += printableAscii(random);
    }
    out += "\x1B[0m\r\n";
}

} // namespace

// These names form the file names and the values --kind accepts.
std::string_view payloadName(PayloadKind kind) {
    switch (kind) {
    case PayloadKind::plainText:
        return "plain";
    case PayloadKind::denseSgr:
        return "sgr";
    case PayloadKind::unicodeText:
        return "unicode";
    case PayloadKind::cursorMotion:
        return "cursor";
    case PayloadKind::regionScroll:
        return "region";
    case PayloadKind::trueColor:
        return "truecolor";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Compares against each kind's name; an unknown name gives nullopt.
std::optional<PayloadKind> payloadKindNamed(std::string_view name) {
    for (PayloadKind kind : kAllPayloadKinds) {
        if (payloadName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string generatePayload(const PayloadRequest& request) {
    // The floors keep the region case valid: with 3 rows the region is row 2 to row 2.
    const int cols = std::max(request.cols, 2);
    const int rows = std::max(request.rows, 3);
    // The kind goes into the top byte, so kinds sharing a seed still get different sequences.
    Random random(request.seed ^ (uint64_t(request.kind) << 56));
    std::string out;
    // The extra room is for the last line or frame, which runs past the requested size.
    out.reserve(request.bytes + 65536);
    // Every payload starts from a known state: default attributes, cursor home, no region.
    out += "\x1B[0m\x1B[r\x1B[H\x1B[2J";
    switch (request.kind) {
    case PayloadKind::plainText:
        // The size is checked only between lines, so the payload ends on a whole line.
        for (unsigned line = 0; out.size() < request.bytes; ++line) {
            appendLogLine(out, random, line);
        }
        break;
    case PayloadKind::denseSgr:
        while (out.size() < request.bytes) {
            // Each frame homes first; its rows are then placed with CUP.
            out += "\x1B[H";
            appendSgrFrame(out, random, cols, rows);
        }
        break;
    case PayloadKind::unicodeText:
        while (out.size() < request.bytes) {
            appendUnicodeLine(out, random);
        }
        break;
    case PayloadKind::cursorMotion:
        while (out.size() < request.bytes) {
            appendBorderLap(out, random, cols, rows);
        }
        break;
    case PayloadKind::regionScroll:
        // DECSTBM leaves the top and bottom rows out: 24 rows gives "\x1B[2;23r". The cursor
        // starts on the region's last row, so each CR LF scrolls the region.
        out += "\x1B[2;";
        appendNumber(out, unsigned(rows - 1));
        out += 'r';
        appendCup(out, rows - 1, 1);
        while (out.size() < request.bytes) {
            appendRegionLine(out, random, cols);
        }
        // Clears the region so none is left set for whatever is fed next.
        out += "\x1B[r";
        break;
    case PayloadKind::trueColor:
        // The line counter drives the green gradient.
        for (unsigned line = 0; out.size() < request.bytes; ++line) {
            appendTrueColorLine(out, random, cols, line);
        }
        break;
    }
    return out;
}

} // namespace orvik::bench
