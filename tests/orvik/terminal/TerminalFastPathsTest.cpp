// The terminal's fast paths (whole CSI sequences read at once, SGR and cursor positioning
// dispatched directly, single characters between sequences, bulk lines of text) against the
// general route: the same random streams, fed whole and cut at every boundary, must leave the
// same cells, the same attributes and the same cursor.
#include "TerminalTestSupport.h"

#include "orvik/buffer/AsciiScan.h"
#include "orvik/buffer/LineChangeTracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvik {
namespace {

using testing::smallOptions;

// Wider than the screen and longer than a batch of cells.
const std::string kLongWideRun = [] {
    std::string run;
    for (int i = 0; i < 70; ++i) {
        run += i % 7 == 0 ? "\xe2\x94\x80" : "\xe4\xb8\xad";
    }
    return run;
}();

// Text, SGR in both forms with every kind of colour, cursor motion, controls and sequences
// that are cut short or carry something unexpected, as a full-screen program's output looks.
std::string randomScreenStream(std::mt19937& random, size_t pieces) {
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    auto number = [&](uint32_t limit) { return std::to_string(below(limit)); };
    static const std::string kSgr[] = {
        "0", "1", "2", "3", "4", "4:3", "4:0", "5", "7", "8", "9", "21", "22", "23", "24", "25",
        "27", "28", "29", "39", "49", "59", "", "38;5", "38;2;1;2", "48", "38:2:1:2:3", "58", "99",
        "65", "1234567", "123456789", "4:", "38:2::9:8:7",
        // Forms the direct SGR read takes, declines, or must read as the general route does:
        // leading zeros, the underline colour, clamped components, selectors that name no
        // colour, codes just past the known ones, empty parameters.
        "05", "038;5;9", "58;5;3", "58;2;1;2;3", "38;5;999", "48;2;300;0;999", "38;7", "108", "100",
        "107", "6", "38;5;", "48;2;;;", "0;", "1000", "38;2;1;2;3:4",
        // A colon among the components, which the read of all three declines.
        "38;2;12;34:5", "38;2;1:2;3", "48;2;0999;1;2"};
    static const std::string kText[] = {
        "a", "xyz", "\xc3\xa9", "\xe4\xb8\xad", "e\xcc\x81", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
        "\xe2\x80\x8d", "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8", "\xe2\x94\x80", "\xe2",
        // Runs of scalars that join nothing, lone ASCII between them, and what joins or
        // breaks such a run.
        "\xe4\xb8\xad \xe4\xb8\xad", "\xe2\x94\x8c\xe2\x94\x80x\xe2\x94\x90 ", kLongWideRun,
        "\xd0\xbf\xd1\x80\xd0\xb8 ok", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",
        "\xe2\x9d\xa4\xef\xb8\x8f", "\xf0\x9f\x98\x80\xef\xb8\x8e",
        "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
        "\xd8\x80", "\xc2\x85", "\x7f", "\xe2\x80\x8b\xcc\x81"};
    // Modes the print routes must respect: insert, wraparound, margins, protection, character
    // sets, semantic zones and hyperlinks.
    static const std::string kModes[] = {"\x1b[4h",
                                         "\x1b[4l",
                                         "\x1b[?7l",
                                         "\x1b[?7h",
                                         "\x1b[?69h\x1b[3;12s",
                                         "\x1b[?69l",
                                         "\x1b[1\"q",
                                         "\x1b[0\"q",
                                         "\x1b(0",
                                         "\x1b(B",
                                         "\x1b]133;A\x07",
                                         "\x1b]133;C\x07",
                                         "\x1b]8;;http://a\x07",
                                         "\x1b]8;;\x07"};
    std::string out;
    // An SGR sequence: half hold only what painting programs send (known renditions and
    // complete colours, components past 255 included), which the direct SGR read takes whole;
    // the rest mix in what it leaves to the general route.
    auto sgr = [&] {
        out += "\x1b[";
        const size_t count = below(9);
        const bool painting = below(2) == 0;
        // Painting programs start with a reset and one-digit styles ("0;4;7;"), a run that
        // may be longer than the direct read takes at once; a '6' in it is a code the
        // general route must log.
        if (below(2) == 0) {
            const std::string_view digits = painting ? "012345789" : "0123456789";
            for (size_t n = 1 + below(6); n > 0; --n) {
                out += digits[below(uint32_t(digits.size()))];
                out += ';';
            }
        }
        static const std::string kRenditions[] = {"0",  "1",  "2",  "3",  "4",  "5",  "7",
                                                  "8",  "9",  "21", "22", "23", "24", "25",
                                                  "27", "28", "29", "39", "49", "59", ""};
        for (size_t n = 0; n < count; ++n) {
            if (n > 0) {
                out += ';';
            }
            if (painting) {
                // Few values, so that attributes repeat and are found already interned;
                // now and then one of four digits, which the direct read declines.
                auto component = [&] {
                    const uint32_t kind = below(16);
                    return kind == 0  ? std::to_string(1000 + below(200))
                           : kind < 8 ? number(300)
                                      : number(3);
                };
                const std::string target = std::to_string(3 + below(3)) + "8;";
                switch (below(5)) {
                case 0:
                    out += target + "5;" + component();
                    break;
                case 1:
                    out += target + "2;" + component() + ";" + component() + ";" + component();
                    break;
                case 2:
                    out += std::to_string(30 + 10 * below(2) + 60 * below(2) + below(8));
                    break;
                default:
                    out += kRenditions[below(std::size(kRenditions))];
                    break;
                }
                continue;
            }
            switch (below(6)) {
            case 0:
                out += "38;5;" + number(300);
                break;
            case 1:
                out += "48;2;" + number(260) + ";" + number(256) + ";" + number(256);
                break;
            case 2:
                out += std::to_string(30 + below(80));
                break;
            default:
                out += kSgr[below(std::size(kSgr))];
                break;
            }
        }
        out += below(20) == 0 ? " m" : "m";
    };
    for (size_t i = 0; i < pieces; ++i) {
        switch (below(14)) {
        case 0:
        case 1:
        case 2:
            sgr();
            break;
        case 3:
        case 4:
            out += "\x1b[" + number(30) + ";" + number(90) + (below(4) == 0 ? "f" : "H");
            break;
        case 5:
            out += "\x1b[" + (below(3) == 0 ? std::string() : number(12)) + char('A' + below(4));
            break;
        case 6:
            out += std::string("\r\n\b\t\x1b[K\x1b[2J\x1b[?6h\x1b[?6l\x1b[3;20r\x1b[r")
                       .substr(below(20), 1 + below(6));
            break;
        case 7:
            // A sequence with a control inside, cut short by text, or with more parameters
            // than a sequence may have (dropped whole) or exactly as many.
            switch (below(4)) {
            case 0:
                out += "\x1b[1\n;31m";
                break;
            case 1:
                out += "\x1b[38;5";
                break;
            default: {
                // 23 to 26 parameters.
                out += "\x1b[0;38;5;3";
                const size_t more = 19 + below(4);
                for (size_t n = 0; n < more; ++n) {
                    out += ";1";
                }
                out += 'm';
                break;
            }
            }
            break;
        case 8:
            out += kModes[below(std::size(kModes))];
            break;
        case 9: {
            // Cells painted one by one: positioned or coloured, one character each (the
            // sequence path and the terminal's painting loop take the next sequence and
            // character themselves), now and then none or two characters, the last column or
            // a sequence they do not take.
            static const std::string kPositions[] = {
                "H",        "5H",     ";7H",   "3;H",  "0;0H",  "0007;0021H", "00002;3H",
                "2;00003H", "1;2;3H", "?2;3H", "2;3f", "4;5 H", "99999;1H"};
            const size_t cells = 1 + below(below(4) == 0 ? 40 : 12);
            for (size_t n = 0; n < cells; ++n) {
                switch (below(6)) {
                case 0:
                    out += "\x1b[" + number(8) + ";" + std::to_string(20 + below(5)) + "H";
                    break;
                case 1:
                    if (below(2) == 0) {
                        out += "\x1b[3" + number(8) + "m";
                    } else {
                        sgr();
                    }
                    break;
                case 2:
                    out += below(3) == 0 ? "\x1b[?25l" : "\x1b[C";
                    break;
                case 3:
                    out += "\x1b[" + kPositions[below(std::size(kPositions))];
                    break;
                default:
                    out += "\x1b[" + number(8) + ";" + number(24) + "H";
                    break;
                }
                switch (below(16)) {
                case 0:
                    break;
                case 1:
                    out += "\xc3\xa9";
                    break;
                case 2:
                    out += "\x7f";
                    break;
                default:
                    out += char(0x21 + below(94));
                    break;
                }
                if (below(8) == 0) {
                    // Another character, or a mark that joins the one before.
                    static const std::string kSecond[] = {"z", "\xc3\xa9", "\xcc\x81"};
                    out += kSecond[below(std::size(kSecond))];
                }
            }
            break;
        }
        default:
            out += kText[below(std::size(kText))];
            break;
        }
    }
    return out;
}

// Cells with their attributes, the cursor and the current attribute.
std::string screenWithAttributes(Terminal& terminal) {
    std::string out = testing::stateDump(terminal);
    Buffer& buffer = terminal.buffer();
    for (int row = 0; row < terminal.rows(); ++row) {
        const BufferLine& line = buffer.screenLine(row);
        // The cells a renderer draws and a reflow keeps.
        out += "used " + std::to_string(line.usedStart()) + "-" + std::to_string(line.usedEnd()) +
               ": ";
        for (int col = 0; col < line.count(); ++col) {
            const PackedCell cell = line.cell(col);
            out += terminal.cellArena()->attribute(cell).sgrParameters();
            out += cell.hasCharacter() ? "*" : "";
            out += cell.isProtected() ? "p" : "";
            out += std::to_string(cell.semanticContentCode()) + "/" +
                   std::to_string(cell.payloadCode());
            out += ' ';
        }
        out += '\n';
    }
    out += "current " + terminal.currentAttribute().sgrParameters() + " erase " +
           terminal.currentEraseAttribute().sgrParameters() + " blank " +
           terminal.cellArena()->attribute(terminal.currentEraseBlankCell()).sgrParameters() + "\n";
    if (const char* broken = terminal.brokenInvariant()) {
        out += std::string("broken ") + broken + "\n";
    }
    return out;
}

TEST(TerminalFastPaths, SameScreenAsTheGeneralRoute) {
    // Cells painted one by one where what follows depends on the painting loops' state: a
    // mark joining the last cell across a cut or after a colour change, the last column's
    // pending wrap, wide characters under the cursor, origin mode with a region and margins.
    static const std::string kPaintedCells[] = {
        "\r\x1b[002;03Hx\xcc\x81",
        "\x1b[2;3H\x1b[1mx\x1b[0m\xcc\x81\x1b[3;4H\x1b[32my\x1b[0mz",
        "\x1b[2;23Hx\x1b[3;23Hy\x1b[4;22Hzw\x1b[5;23Hv\x1b[1mab",
        "\x1b[1;22H\x1b[1mx\x1b[2my\x1b[3mz\x1b[4mw\x1b[5;5H\x1b[?25lv\x1b[6mu",
        "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2Hx\x1b[1;3Hy\x1b[1;1Hz\x1b[1;4Hw",
        "\x1b[2;5r\x1b[?6h\x1b[?69h\x1b[3;10s\x1b[1;1Hx\x1b[9;30Hy\x1b[Hz\x1b[?6l\x1b[1;11Hw",
    };
    std::mt19937 random(1214);
    for (int round = 0; round < 8 + int(std::size(kPaintedCells)); ++round) {
        const std::string stream = round >= 8 ? kPaintedCells[round - 8]
                                              : randomScreenStream(random, round < 6 ? 60 : 2000);
        auto feed = [&](bool fast, size_t cut) {
            Terminal terminal({}, smallOptions(23, 7, 10));
            terminal.setFastPathsEnabledForTesting(fast);
            testing::run(terminal, std::string_view(stream).substr(0, cut));
            testing::run(terminal, std::string_view(stream).substr(cut));
            return screenWithAttributes(terminal);
        };
        const std::string reference = feed(false, stream.size());
        ASSERT_EQ(feed(true, stream.size()), reference) << "round " << round;
        const size_t stride = stream.size() > 1000 ? 37 : 1;
        for (size_t cut = 1; cut < stream.size(); cut += stride) {
            ASSERT_EQ(feed(true, cut), reference) << "round " << round << ", cut at " << cut;
        }
    }
}

// Log output as bulk text takes it (lines of printable ASCII ending in CR LF, some wider than
// the screen, some exactly as wide, some cut by the end of a chunk), with now and then what must
// stop it or change what it writes: modes for a line, a region, margins, wide characters and
// marks, colours, links, prompt marks, the other screen, bare controls. It ends in plain lines,
// so that the last screen and scrollback are bulk text's.
std::string randomLogStream(std::mt19937& random, size_t pieces, int cols) {
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    // Each with what undoes it, if anything: the text between is printed in that state.
    static const std::pair<std::string, std::string> kInterruptions[] = {
        {"\x1b[4h", "\x1b[4l"},   // insert mode
        {"\x1b[?7l", "\x1b[?7h"}, // no wraparound
        {"\x1b[1\"q", "\x1b[0\"q"},
        {"\x1bV", "\x1bW"},
        {"\x1b(0", "\x1b(B"},
        {"\x1b]8;;https://example.com/\x1b\\", "\x1b]8;;\x1b\\"},
        {"\x1b]133;A\x07", "\x1b]133;C\x07"},
        {"\x1b]133;D;0\x07", ""},
        {"\x1b[20h", "\x1b[20l"},
        {"\x1b[?69h\x1b[3;15s", "\x1b[?69l"},
        {"\x1b[2;5r", "\x1b[r"},
        {"\x1b[?6h\x1b[2;6r", "\x1b[?6l\x1b[r"},
        {"\x1b[?1049h", "\x1b[?1049l"},
        {"\x1b[44m", ""},
        {"\x1b[1;32m", "\x1b[0m"},
        {"\x1b[?2026h", "\x1b[?2026l"},
        {"\xe4\xb8\xad\xe6\x96\x87", ""},
        {"e\xcc\x81", ""},
        {"\xe2\x80\x8d", ""},
        {"\xe2", ""},
        {"\x1b[H", ""},
        {"\x1b[7;20H", ""},
        {"\x1b[2J", ""},
        {"\x1b[3J", ""},
        {"\r", ""},
        {"\n", ""},
        {"\t", ""},
        {"\b", ""},
        {"\r\n\r\n", ""},
    };
    std::string out;
    // On a screen wide enough for the vector route, text also ends at, just before and just
    // after the edges of its 32-byte blocks.
    static const uint32_t kBlockEdges[] = {1, 3, 4, 5, 31, 32, 33, 63, 64, 65};
    auto line = [&] {
        uint32_t length =
            below(6) == 0 ? uint32_t(cols) * (1 + below(2)) : below(uint32_t(3 * cols));
        if (cols > 64 && below(4) == 0) {
            length = kBlockEdges[below(std::size(kBlockEdges))];
        }
        for (uint32_t n = 0; n < length; ++n) {
            out += char(0x20 + below(95));
        }
        if (below(6) != 0) {
            out += "\r\n";
        }
    };
    for (size_t i = 0; i < pieces; ++i) {
        if (below(8) == 0) {
            const auto& [start, undo] = kInterruptions[below(std::size(kInterruptions))];
            out += start;
            line();
            out += undo;
        }
        line();
    }
    for (int i = 0; i < 20; ++i) {
        line();
    }
    return out;
}

// Runs the portable forms of the ASCII route while it lives, on machines with AVX2 too.
class PortableAsciiRoute {
public:
    explicit PortableAsciiRoute(bool portable) {
#if ORVIK_ASCII_AVX2
        ascii_avx2::setEnabledForTesting(!portable);
#else
        (void)portable;
#endif
    }
    ~PortableAsciiRoute() {
#if ORVIK_ASCII_AVX2
        ascii_avx2::setEnabledForTesting(true);
#endif
    }
    PortableAsciiRoute(const PortableAsciiRoute&) = delete;
    PortableAsciiRoute& operator=(const PortableAsciiRoute&) = delete;
};

// Bulk text, the parser's CR LF step and the line loop against the general route, with the
// dirty rows and scroll notices they leave; on a full scrollback, with a selection and with
// the view scrolled back. 23 columns are narrower than a vector block, 80 are not; at 80 the
// portable row writer runs as well as the vector one.
TEST(TerminalFastPaths, LogOutputAsTheGeneralRoute) {
    std::mt19937 random(1612);
    for (const auto& [cols, portable] : {std::pair{23, false}, {80, false}, {80, true}}) {
        const PortableAsciiRoute route(portable);
        for (int round = 0; round < 9; ++round) {
            const std::string stream = randomLogStream(random, round < 6 ? 12 : 400, cols);
            auto feed = [&](bool fast, size_t cut) {
                Terminal terminal({}, smallOptions(cols, 7, 10));
                terminal.setFastPathsEnabledForTesting(fast);
                terminal.setActiveSelectionCount(round % 3 == 1 ? 1 : 0);
                terminal.setUserScrolling(round % 3 == 2);
                std::string notices;
                terminal.setScrollObserver(
                    [&](int yDisp) { notices += std::to_string(yDisp) + " "; });
                // The rows each piece marked dirty, as a renderer collects them between frames.
                std::string dirty;
                for (std::string_view piece : {std::string_view(stream).substr(0, cut),
                                               std::string_view(stream).substr(cut)}) {
                    testing::run(terminal, piece);
                    auto range = [](std::optional<RowRange> r) {
                        return r ? std::to_string(r->startY) + "-" + std::to_string(r->endY)
                                 : "none";
                    };
                    dirty += range(terminal.getUpdateRange()) + " view " +
                             range(terminal.getScrollInvariantUpdateRange()) + ", ";
                    terminal.clearUpdateRange();
                }
                return screenWithAttributes(terminal) + "dirty " + dirty + "notices " + notices +
                       "\n";
            };
            const size_t stride = cols == 23 ? (round < 6 ? 1 : 29) : (round < 6 ? 5 : 151);
            for (size_t cut = 0; cut <= stream.size(); cut += stride) {
                ASSERT_EQ(feed(true, cut), feed(false, cut))
                    << cols << " columns" << (portable ? ", portable" : "") << ", round " << round
                    << ", cut at " << cut;
            }
        }
    }
}

// The rows a renderer is told to redraw, and the rows whose lines changed, read after every
// piece of a stream, as a renderer does between frames.
TEST(TerminalFastPaths, SameDirtyRowsAsTheGeneralRoute) {
    std::mt19937 random(1215);
    for (int round = 0; round < 6; ++round) {
        const std::string stream = randomScreenStream(random, 400);
        std::vector<size_t> cuts;
        for (size_t at = 0; at < stream.size(); at += 1 + random() % 40) {
            cuts.push_back(at);
        }
        cuts.push_back(stream.size());
        auto feed = [&](bool fast) {
            Terminal terminal({}, smallOptions(23, 7, 10));
            terminal.setFastPathsEnabledForTesting(fast);
            std::string out;
            auto range = [](std::optional<RowRange> rows) {
                return rows ? std::to_string(rows->startY) + "-" + std::to_string(rows->endY)
                            : std::string("none");
            };
            LineChangeTracker lines;
            for (size_t i = 1; i < cuts.size(); ++i) {
                lines.record(terminal.buffer(), terminal.rows());
                testing::run(terminal,
                             std::string_view(stream).substr(cuts[i - 1], cuts[i] - cuts[i - 1]));
                out += range(terminal.getUpdateRange()) + " " +
                       range(terminal.getScrollInvariantUpdateRange()) + " lines " +
                       range(lines.changedScreenRows(terminal.buffer(), terminal.rows())) + "\n";
                terminal.clearUpdateRange();
            }
            return out;
        };
        ASSERT_EQ(feed(true), feed(false)) << "round " << round;
    }
}

} // namespace
} // namespace orvik
