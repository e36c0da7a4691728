// SGR decoding from the bytes a program sends: each row is fed through the real parser, so the
// colon mask and omitted parameters are exactly what the terminal will see.
#include "orvik/terminal/SgrDecoder.h"

#include "orvik/parser/EscapeSequenceParser.h"
#include "orvik/parser/RecordingReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orvik {
namespace {

using C = Attribute::Color;

// Feeds CSI <parameters> m and applies every SGR that arrives to `attribute`.
struct SgrReceiver : test::RecordingReceiver {
    // Carries the attribute across every SGR in the fed bytes, starting from whatever the caller
    // stored.
    Attribute attribute;
    // Codes the decoder reported as unknown, gathered in order across all dispatches.
    std::vector<int> unknown;

    // Only a plain CSI ... m is decoded: any other final byte, and any collected intermediate or
    // private byte, is ignored.
    void dispatchCsi(uint8_t final, CsiParameters parameters, std::string_view collect) noexcept {
        if (final != 'm' || !collect.empty()) {
            return;
        }
        // The decoder reports unknown codes in a fixed array; only the first `count` entries are
        // filled in.
        SgrUnknownCodes codes;
        SgrDecoder::apply(attribute, parameters, &codes);
        unknown.insert(unknown.end(), codes.codes.begin(), codes.codes.begin() + codes.count);
    }
};

// Names a colour by its kind, so a failing comparison can be read.
std::string colorText(const C& color) {
    switch (color.kind()) {
    case C::Kind::defaultColor:
        return "default";
    case C::Kind::defaultInvertedColor:
        return "inverted";
    case C::Kind::ansi256:
        return "ansi(" + std::to_string(color.code()) + ")";
    case C::Kind::trueColor:
        return "rgb(" + std::to_string(color.red()) + "," + std::to_string(color.green()) + "," +
               std::to_string(color.blue()) + ")";
    }
    // Reached only for a kind outside the four listed.
    return "?";
}

// Every field, so a failing row shows exactly what differs.
std::string describe(const Attribute& a) {
    // A name is printed for each set bit of rawValue, taken by bit position; only the text of a
    // failure message depends on this order.
    static constexpr const char* kStyleNames[] = {"bold",   "underline", "blink",  "inverse",
                                                  "hidden", "dim",       "italic", "crossed"};
    std::string out = "fg=" + colorText(a.fg) + " bg=" + colorText(a.bg) + " style=[";
    for (int bit = 0; bit < 8; ++bit) {
        if (a.style.rawValue & (1 << bit)) {
            out += std::string(kStyleNames[bit]) + " ";
        }
    }
    // The underline style is printed as its enumerator's number.
    out += "] ul=" + std::to_string(int(a.underlineStyle));
    out += " ulc=" + (a.underlineColor ? colorText(*a.underlineColor) : std::string("none"));
    return out;
}

// Wraps the parameters in ESC [ ... m and sends them through the real parser, so colons, empty
// fields and omitted parameters reach the decoder exactly as the terminal would deliver them.
// Starting from `start` lets a row show what a code resets and what it leaves alone.
Attribute decode(const Attribute& start, const std::string& parameters,
                 std::vector<int>* unknown = nullptr) {
    EscapeSequenceParser parser;
    SgrReceiver receiver;
    receiver.attribute = start;
    parser.parseBorrowed("\x1b[" + parameters + "m", receiver);
    if (unknown) {
        *unknown = receiver.unknown;
    }
    return receiver.attribute;
}

// Builds an attribute field by field. Anything not given keeps the default colours, no underline
// style and no underline colour.
Attribute with(CharacterStyle style, C fg = C::defaultColor(), C bg = C::defaultColor(),
               UnderlineStyle underline = UnderlineStyle::none,
               std::optional<C> underlineColor = std::nullopt) {
    Attribute a;
    a.style = style;
    a.fg = fg;
    a.bg = bg;
    a.underlineStyle = underline;
    a.underlineColor = underlineColor;
    return a;
}

const CharacterStyle kUnderline = CharacterStyle::underline;
// Something to reset or change: bold italic curly red on blue with a green underline.
const Attribute kBusy = with(CharacterStyle::bold | CharacterStyle::italic | kUnderline,
                             C::ansi256(1), C::ansi256(4), UnderlineStyle::curly, C::ansi256(2));

// One table row: its name, the attribute before, the parameter text, the attribute after, and the
// codes that must be reported as unknown.
struct SgrCase {
    const char* name;
    Attribute start;
    const char* parameters;
    Attribute expected;
    // Expected unknown codes, in the order the decoder meets them.
    std::vector<int> unknown;
};

// Later codes in a list win; for example, "37;40;90;107" sets the foreground to 7 and then to 8,
// and the background to 0 and then to 15. In "38;2;10;20" only the selector is taken, because blue
// is missing: 10 and 20 are then read as codes of their own, both unknown, and kBusy stays as it
// was. An unknown selector such as 7 in "38;7;1" takes just itself, so the 1 after it still sets
// bold.
const SgrCase kCases[] = {
    {"no parameter resets", kBusy, "", Attribute::empty, {}},
    {"lone zero resets", kBusy, "0", Attribute::empty, {}},
    {"zero mid-list resets what came before", kBusy, "1;0;3", with(CharacterStyle::italic), {}},
    {"renditions",
     Attribute::empty,
     "1;2;3;5;7;8;9",
     with(CharacterStyle::bold | CharacterStyle::dim | CharacterStyle::italic |
          CharacterStyle::blink | CharacterStyle::inverse | CharacterStyle::invisible |
          CharacterStyle::crossedOut),
     {}},
    {"22 removes bold and dim only",
     with(CharacterStyle::bold | CharacterStyle::dim | CharacterStyle::italic),
     "22",
     with(CharacterStyle::italic),
     {}},
    {"23 25 27 28 29",
     with(CharacterStyle(0xFF), C::defaultColor(), C::defaultColor(), UnderlineStyle::single),
     "23;25;27;28;29",
     with(CharacterStyle::bold | CharacterStyle::dim | kUnderline, C::defaultColor(),
          C::defaultColor(), UnderlineStyle::single),
     {}},
    {"4 is a single underline",
     Attribute::empty,
     "4",
     with(kUnderline, C::defaultColor(), C::defaultColor(), UnderlineStyle::single),
     {}},
    {"4:3 is curly",
     Attribute::empty,
     "4:3",
     with(kUnderline, C::defaultColor(), C::defaultColor(), UnderlineStyle::curly),
     {}},
    {"4:2 4:4 4:5 last wins",
     Attribute::empty,
     "4:2;4:4;4:5",
     with(kUnderline, C::defaultColor(), C::defaultColor(), UnderlineStyle::dashed),
     {}},
    {"4:0 removes underlining",
     kBusy,
     "4:0",
     with(CharacterStyle::bold | CharacterStyle::italic, C::ansi256(1), C::ansi256(4),
          UnderlineStyle::none, C::ansi256(2)),
     {}},
    {"4 after 4:3 is single again",
     Attribute::empty,
     "4:3;4",
     with(kUnderline, C::defaultColor(), C::defaultColor(), UnderlineStyle::single),
     {}},
    {"4 with an unknown shape is single",
     Attribute::empty,
     "4:9",
     with(kUnderline, C::defaultColor(), C::defaultColor(), UnderlineStyle::single),
     {}},
    {"21 is double",
     Attribute::empty,
     "21",
     with(kUnderline, C::defaultColor(), C::defaultColor(), UnderlineStyle::double_),
     {}},
    {"24 removes underlining",
     kBusy,
     "24",
     with(CharacterStyle::bold | CharacterStyle::italic, C::ansi256(1), C::ansi256(4),
          UnderlineStyle::none, C::ansi256(2)),
     {}},
    {"basic and bright colours",
     Attribute::empty,
     "37;40;90;107",
     with(CharacterStyle::none, C::ansi256(8), C::ansi256(15)),
     {}},
    {"39 49 59 restore defaults",
     kBusy,
     "39;49;59",
     with(CharacterStyle::bold | CharacterStyle::italic | kUnderline, C::defaultColor(),
          C::defaultColor(), UnderlineStyle::curly),
     {}},
    {"palette, semicolons",
     Attribute::empty,
     "38;5;200;48;5;16",
     with(CharacterStyle::none, C::ansi256(200), C::ansi256(16)),
     {}},
    {"palette index limited to 255",
     Attribute::empty,
     "38;5;300;48:5:65535",
     with(CharacterStyle::none, C::ansi256(255), C::ansi256(255)),
     {}},
    {"true colour, semicolons",
     Attribute::empty,
     "38;2;10;20;30;1",
     with(CharacterStyle::bold, C::trueColor(10, 20, 30)),
     {}},
    {"components limited to 255",
     Attribute::empty,
     "48;2;256;0;1000",
     with(CharacterStyle::none, C::defaultColor(), C::trueColor(255, 0, 255)),
     {}},
    {"missing blue: selector only, the rest are codes", kBusy, "38;2;10;20", kBusy, {10, 20}},
    {"an unknown selector takes one parameter",
     Attribute::empty,
     "38;7;1",
     with(CharacterStyle::bold),
     {}},
    {"38 at the end does nothing", kBusy, "38", kBusy, {}},
    {"colon, empty colour space",
     Attribute::empty,
     "38:2::10:20:30",
     with(CharacterStyle::none, C::trueColor(10, 20, 30)),
     {}},
    {"colon, no colour space",
     Attribute::empty,
     "38:2:10:20:30",
     with(CharacterStyle::none, C::trueColor(10, 20, 30)),
     {}},
    {"colon, colour space skipped",
     Attribute::empty,
     "48:2:1:10:20:30;1",
     with(CharacterStyle::bold, C::defaultColor(), C::trueColor(10, 20, 30)),
     {}},
    {"colon, short group consumed whole",
     kBusy,
     "38:2:10:20;22",
     with(CharacterStyle::italic | kUnderline, C::ansi256(1), C::ansi256(4), UnderlineStyle::curly,
          C::ansi256(2)),
     {}},
    {"colon, palette without index",
     kBusy,
     "38:5;9",
     with(kBusy.style | CharacterStyle::crossedOut, C::ansi256(1), C::ansi256(4),
          UnderlineStyle::curly, C::ansi256(2)),
     {}},
    {"colon, unknown selector consumed",
     Attribute::empty,
     "38:3:1:2:3;1",
     with(CharacterStyle::bold),
     {}},
    {"underline colour, both forms",
     Attribute::empty,
     "58:2::1:2:3;4:3",
     with(kUnderline, C::defaultColor(), C::defaultColor(), UnderlineStyle::curly,
          C::trueColor(1, 2, 3)),
     {}},
    {"underline palette colour",
     Attribute::empty,
     "58;5;9",
     with(CharacterStyle::none, C::defaultColor(), C::defaultColor(), UnderlineStyle::none,
          C::ansi256(9)),
     {}},
    {"unknown codes are skipped, the walk goes on",
     Attribute::empty,
     "6;10;26;53;1",
     with(CharacterStyle::bold),
     {6, 10, 26, 53}},
};

// Each row starts from its own attribute. The describe strings are compared first so that a
// failure names the field that differs. The whole Attribute is then compared to catch anything
// describe does not print, and finally the list of unknown codes.
TEST(SgrDecoderTest, Table) {
    for (const SgrCase& row : kCases) {
        std::vector<int> unknown;
        const Attribute got = decode(row.start, row.parameters, &unknown);
        EXPECT_EQ(describe(got), describe(row.expected)) << row.name << ": " << row.parameters;
        EXPECT_EQ(got, row.expected) << row.name;
        EXPECT_EQ(unknown, row.unknown) << row.name;
    }
}

// The direct read from the bytes either declines or does what the table says, with as many
// bytes after the sequence as a span may hold, so that it reads some sequences in wide steps
// and others number by number. It must take the forms painting programs send.
TEST(SgrDecoderTest, DirectReadAgreesWithTheTable) {
    // Sequences that painting programs send, with results written out by hand; they are not part
    // of the table.
    struct Painting {
        const char* parameters;
        Attribute expected;
    };
    // The last two rows check a component above 255, which is limited to 255, and empty green and
    // blue fields, which read as 0.
    const Painting painting[] = {
        {"0;1;38;5;123;48;5;46", with(CharacterStyle::bold, C::ansi256(123), C::ansi256(46))},
        {"0;4;7;38;5;1;48;5;255", with(kUnderline | CharacterStyle::inverse, C::ansi256(1),
                                       C::ansi256(255), UnderlineStyle::single)},
        {"38;2;255;128;7;48;2;0;64;64",
         with(CharacterStyle::none, C::trueColor(255, 128, 7), C::trueColor(0, 64, 64))},
        {"48;2;1;22;333", with(CharacterStyle::none, C::defaultColor(), C::trueColor(1, 22, 255))},
        {"38;2;9;;", with(CharacterStyle::none, C::trueColor(9, 0, 0))},
    };
    // Pairs of parameter text and expected attribute. For table rows the expectation is the parser
    // path's result from an empty attribute, which is what the direct read's result is compared
    // against.
    std::vector<std::pair<std::string, Attribute>> rows;
    for (const SgrCase& row : kCases) {
        rows.emplace_back(row.parameters, decode(Attribute::empty, row.parameters));
    }
    // Components past three digits or set apart by a colon, which it declines.
    for (const char* parameters : {"38;2;1;1042;7", "38;2;1234;1;2", "48;2;1;2;0999",
                                   "38;2;12;34:5", "38;2;1:2;3", "38;2;;1;2"}) {
        // These also take their expectation from the parser path; the direct read may decline
        // them, and that is allowed.
        rows.emplace_back(parameters, decode(Attribute::empty, parameters));
    }
    for (const Painting& row : painting) {
        rows.emplace_back(row.parameters, row.expected);
    }
    for (const auto& [parameters, expected] : rows) {
        // Between 0 and 16 bytes follow the final 'm', so the direct read is run with every amount
        // of room after the sequence, up to 16 bytes.
        for (size_t padding = 0; padding <= 16; ++padding) {
            const std::string bytes = parameters + "m" + std::string(padding, 'x');
            const auto* const begin = reinterpret_cast<const uint8_t*>(bytes.data());
            InternedAttributeKey key;
            const uint8_t* const after = SgrDecoder::applyBytes(begin, begin + bytes.size(), key);
            // A null result means the direct read declined, in which case the key must still equal
            // a default key.
            if (after == nullptr) {
                EXPECT_EQ(key, InternedAttributeKey{}) << parameters;
                continue;
            }
            // When it accepts, the direct read returns the byte just after the final 'm', never a
            // byte of the padding.
            EXPECT_EQ(after, begin + parameters.size() + 1) << parameters;
            EXPECT_EQ(describe(key.attribute()), describe(expected))
                << parameters << " with " << padding << " bytes after";
        }
    }
    // Unlike the other rows, the painting forms must never be declined when 16 bytes follow them.
    for (const Painting& row : painting) {
        const std::string bytes = std::string(row.parameters) + "m" + std::string(16, 'x');
        const auto* const begin = reinterpret_cast<const uint8_t*>(bytes.data());
        InternedAttributeKey key;
        EXPECT_NE(SgrDecoder::applyBytes(begin, begin + bytes.size(), key), nullptr)
            << row.parameters;
    }
}

// A parameter list at the parser's limit, ending in an incomplete colour, reads nothing past
// its end.
TEST(SgrDecoderTest, IncompleteColourAtTheParameterLimit) {
    // kMaximumCsiParameters - 2 parameters of "1", followed by the two of "38;5" or "38:2", fill
    // the list exactly to the limit. The colour is left without its value, so the only effect must
    // be the bold set by the 1s.
    std::string parameters;
    for (size_t i = 0; i + 2 < kMaximumCsiParameters; ++i) {
        parameters += "1;";
    }
    EXPECT_EQ(decode(Attribute::empty, parameters + "38;5"), with(CharacterStyle::bold));
    EXPECT_EQ(decode(Attribute::empty, parameters + "38:2"), with(CharacterStyle::bold));
}

// Picks a palette colour, a true colour or, only when allowDefault is set, the default colour. The
// modulus of 2 leaves out the default case.
C randomColor(std::mt19937& random, bool allowDefault) {
    switch (random() % (allowDefault ? 3 : 2)) {
    case 0:
        return C::ansi256(uint8_t(random()));
    case 1:
        return C::trueColor(uint8_t(random()), uint8_t(random()), uint8_t(random()));
    default:
        return C::defaultColor();
    }
}

// Reads "0;38:2::1:2:3" into parameters without the parser's limit of 24: a fully loaded
// attribute takes 26, which the parser drops, so the decoder is also checked on its own.
Attribute decodeUnlimited(const Attribute& start, const std::string& text) {
    // The list starts with one parameter of value 0. Each digit is added to the last parameter,
    // and each ';' or ':' starts a new one. A colon sets the mask bit of the parameter before it:
    // "4:3" gives values {4, 3} with bit 0 set.
    std::vector<int32_t> values{0};
    uint64_t colonMask = 0;
    for (char c : text) {
        if (c == ';' || c == ':') {
            if (c == ':') {
                colonMask |= uint64_t(1) << (values.size() - 1);
            }
            values.push_back(0);
        } else {
            values.back() = values.back() * 10 + (c - '0');
        }
    }
    Attribute attribute = start;
    // No unknown-codes output is passed, because a round trip should contain no unknown codes to
    // report.
    SgrDecoder::apply(attribute, CsiParameters(values.data(), values.size(), colonMask));
    return attribute;
}

// Any attribute SGR can produce survives the trip through the sequence DECRQSS reports.
TEST(SgrDecoderTest, SequenceRoundTrip) {
    // A fixed seed makes any failing attribute reproduce.
    std::mt19937 random(20260);
    for (int i = 0; i < 2000; ++i) {
        Attribute a;
        a.style = CharacterStyle(uint8_t(random()));
        // The underline flag in the style is then made to agree with underlineStyle, which is how
        // the decoder sets them, as the table's 4, 4:0 and 24 rows show.
        a.underlineStyle = UnderlineStyle(random() % 6);
        if (a.underlineStyle == UnderlineStyle::none) {
            a.style.remove(kUnderline);
        } else {
            a.style.insert(kUnderline);
        }
        a.fg = randomColor(random, true);
        a.bg = randomColor(random, true);
        if (random() % 2) {
            a.underlineColor = randomColor(random, false);
        }
        // The parameter text that describes this attribute.
        const std::string sequence = a.sgrParameters();
        // Decoding starts from kBusy rather than from empty, so the sequence must set every field
        // itself instead of leaving it as it was.
        EXPECT_EQ(describe(decodeUnlimited(kBusy, sequence)), describe(a)) << sequence;
        // There is one more parameter than there are separators, so this admits only sequences of
        // at most kMaximumCsiParameters parameters, the ones the parser keeps whole.
        if (std::count_if(sequence.begin(), sequence.end(), [](char c) {
                return c == ';' || c == ':';
            }) < int(kMaximumCsiParameters)) {
            EXPECT_EQ(decode(kBusy, sequence), a) << sequence;
        }
    }
}

} // namespace
} // namespace orvik
