// The parser's observable behaviour: bytes in, receiver calls out. Every row is also fed cut at
// each byte boundary and byte by byte, which must not change a single call: sequences split
// across reads are the normal case for a terminal.
#include "orvik/parser/EscapeSequenceParser.h"
#include "orvik/parser/RecordingReceiver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvik::test {
namespace {

#define ESC "\x1b"
#define BEL "\x07"

// One table row holds the input bytes, the expected receiver records, and the OSC and APC caps the
// parser is built with, which default to the parser's own.
struct ParserCase {
    std::string name;
    std::string input;
    std::vector<std::string> expected;
    // Signed, because the parser constructor accepts negative OSC caps.
    int64_t maximumOscBytes = EscapeSequenceParser::kDefaultMaximumOscBytes;
    size_t maximumApcBytes = EscapeSequenceParser::kMaximumApcBytes;
};

// Each span gets its own exact-size heap copy, so AddressSanitizer catches a read past the end
// of a span even when more bytes follow in the original input.
std::vector<std::string> run(const ParserCase& c, const std::vector<std::string_view>& spans) {
    RecordingReceiver sink;
    {
        // A fresh parser for each run, so no state carries from one cut variant to the next. The
        // sink lives outside the scope so its records survive the parser.
        EscapeSequenceParser parser(c.maximumOscBytes, c.maximumApcBytes);
        for (const std::string_view span : spans) {
            const std::vector<char> copy(span.begin(), span.end());
            parser.parseBorrowed(std::string_view(copy.data(), copy.size()), sink);
        }
    }
    return sink.events;
}

// Every cut for short inputs; for long ones the ends and a stride through the middle.
std::vector<size_t> cutPoints(size_t size) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i < size; ++i) {
        // Inputs of up to 600 bytes get every cut. Longer ones get cuts 1 to 79, the last 79
        // positions and multiples of 97; a 1000-byte input, for example, gets 1 to 79, 97 through
        // 873 in steps of 97, and 921 to 999 (970 falls in that last range).
        if (size <= 600 || i < 80 || i + 80 > size || i % 97 == 0) {
            cuts.push_back(i);
        }
    }
    return cuts;
}

void expectSameWhateverTheCuts(const ParserCase& c) {
    SCOPED_TRACE(c.name);
    const std::string_view input = c.input;
    // The whole input runs first, then two spans per cut, then one byte per span, and all three
    // must give exactly the expected records.
    EXPECT_EQ(run(c, {input}), c.expected);
    for (const size_t cut : cutPoints(input.size())) {
        const auto events = run(c, {input.substr(0, cut), input.substr(cut)});
        if (events != c.expected) {
            ADD_FAILURE() << "cut at byte " << cut;
            EXPECT_EQ(events, c.expected);
            // Stops at the first failing cut, so one broken split gives a single report with its
            // position instead of one report per cut.
            break;
        }
    }
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < input.size(); ++i) {
        bytes.push_back(input.substr(i, 1));
    }
    EXPECT_EQ(run(c, bytes), c.expected) << "byte by byte";
}

std::string params(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        // params(3) yields 1;2;3, the counted parameter text used by the 24-parameter and
        // 25-parameter rows.
        s += (i ? ";" : "") + std::to_string(i + 1);
    }
    return s;
}

std::string csiEvent(const std::string& parameterText, char final) {
    // Builds the record for a CSI with no collect bytes; csiEvent("1;2", 'H') gives csi |1;2|H.
    return "csi |" + parameterText + "|" + final;
}

void runTable(const std::vector<ParserCase>& cases) {
    for (const auto& c : cases) {
        expectSameWhateverTheCuts(c);
    }
}

TEST(EscapeSequenceParser, TextAndControls) {
    // LF, VT and FF are all recorded as lf while CR is executed, and text between controls is
    // flushed as separate print records.
    runTable({
        {"text, C0 controls and the line-feed family",
         "ab" BEL "c\r\nd\ve\f",
         {R"(print "ab")", "exec 0x07", R"(print "c")", "exec 0x0d", "lf", R"(print "d")", "lf",
          R"(print "e")", "lf"}},
        // In text a C1 byte is never a control: in UTF-8 it is part of a character.
        {"C1 bytes, DEL and UTF-8 in text are printed",
         "a\x9b"
         "1m\x7f\xc3\xa9\x9c\x9dz",
         {R"(print "a\x9b1m\x7f\xc3\xa9\x9c\x9dz")"}},
        {"CAN and SUB in text are executed",
         "a\x18"
         "b\x1a"
         "c",
         {R"(print "a")", "exec 0x18", R"(print "b")", "exec 0x1a", R"(print "c")"}},
    });
}

TEST(EscapeSequenceParser, EscSequences) {
    // After ESC, a C0 control executes and the sequence continues, and ESC again restarts it. An
    // 8-bit CSI or a C1 control takes effect. A non-ASCII byte is an error and the byte after it
    // prints from ground. At most four intermediates are kept.
    runTable({
        {"RIS", ESC "c", {"esc |c"}},
        {"designation with an intermediate", ESC "(0", {"esc (|0"}},
        {"C0 inside ESC is executed, DEL ignored",
         ESC BEL "\x7f"
                 "c",
         {"exec 0x07", "esc |c"}},
        {"ST on its own", ESC "\\", {R"(esc |\)"}},
        {"ESC ESC starts over", ESC ESC "[A", {"csi |0|A"}},
        {"8-bit CSI after ESC",
         ESC "\x9b"
             "2J",
         {"csi |2|J"}},
        {"C1 control after ESC", ESC "\x85", {"exec 0x85"}},
        {"non-ASCII after ESC is an error",
         ESC "\xc3\xa9",
         {"error escape 0xc3", R"(print "\xa9")"}},
        {"four intermediates fit", ESC "((((0", {"esc ((((|0"}},
        {"a fifth intermediate drops the sequence", ESC "(((((0x", {R"(print "x")"}},
    });
}

TEST(EscapeSequenceParser, CsiSequences) {
    // Values saturate at 65535: 99999 and 65536 both give 65535. In the long row, 666666 and the
    // longer runs saturate, 0000000001 reads as 1, and the trailing semicolon adds a 0. Beyond 24
    // parameters or four collect bytes, the sequence is dropped silently.
    runTable({
        {"colon sub-parameters", ESC "[38:2:10:20:30m", {csiEvent("38:2:10:20:30", 'm')}},
        {"semicolon parameters", ESC "[38;2;10;20;30m", {csiEvent("38;2;10;20;30", 'm')}},
        {"values saturate at 65535",
         ESC "[99999A" ESC "[65535B" ESC "[65536C" ESC "[6553;0D",
         {csiEvent("65535", 'A'), csiEvent("65535", 'B'), csiEvent("65535", 'C'),
          csiEvent("6553;0", 'D')}},
        {"numbers of every length, up to and past the eight-byte scan",
         ESC "[1;22;333;4444;55555;666666;7777777;88888888;999999999;0000000001;m",
         {csiEvent("1;22;333;4444;55555;65535;65535;65535;65535;1;0", 'm')}},
        {"omitted parameters are 0",
         ESC "[m" ESC "[;m",
         {csiEvent("0", 'm'), csiEvent("0;0", 'm')}},
        {"24 parameters are dispatched", ESC "[" + params(24) + "m", {csiEvent(params(24), 'm')}},
        {"25 parameters drop the whole sequence", ESC "[" + params(25) + "mx", {R"(print "x")"}},
        {"a colon directly after CSI is an error",
         ESC "[:1m",
         {"error csiEntry 0x3a", R"(print "1m")"}},
        {"private marker", ESC "[?1049h" ESC "[>c", {"csi ?|1049|h", "csi >|0|c"}},
        {"a colon after the private marker is a separator", ESC "[?:1m", {"csi ?|0:1|m"}},
        {"private marker after a parameter is ignored", ESC "[1?hx", {R"(print "x")"}},
        {"parameter after an intermediate is ignored", ESC "[1$2px", {R"(print "x")"}},
        {"intermediates", ESC "[2 q" ESC "[?2004$p", {"csi  |2|q", "csi ?$|2004|p"}},
        {"C0 inside CSI is executed and DEL ignored",
         ESC "[1\b;\x7f"
             "2H",
         {"exec 0x08", csiEvent("1;2", 'H')}},
        {"ESC restarts, CAN cancels",
         ESC "[12" ESC "[3m" ESC "[4\x18x",
         {csiEvent("3", 'm'), "exec 0x18", R"(print "x")"}},
        {"8-bit CSI inside CSI restarts",
         ESC "[5\x9b"
             "6m",
         {csiEvent("6", 'm')}},
        {"non-ASCII inside CSI is an error",
         ESC "[1\xe9m",
         {"error csiParam 0xe9", R"(print "m")"}},
        {"non-ASCII inside an ignored CSI is skipped", ESC "[1?\xe9mx", {R"(print "x")"}},
        {"collect up to four bytes", ESC "[?1$$$p", {"csi ?$$$|1|p"}},
        {"more collect bytes drop the sequence", ESC "[1$$$$$px", {R"(print "x")"}},
    });
}

TEST(EscapeSequenceParser, OscStrings) {
    // ESC backslash gives two records, the OSC with the esc terminator and the escape itself. The
    // caps in the last rows count the number and semicolon: with a cap of 8, "0;123456" is exactly
    // 8 bytes and dispatches, while "0;1234567" is 9 and is dropped.
    runTable({
        {"ended by BEL", ESC "]0;title" BEL, {R"(osc 0 "title" bel)"}},
        {"ended by ESC backslash", ESC "]0;title" ESC "\\", {R"(osc 0 "title" esc)", R"(esc |\)"}},
        {"ended by 0x9C", ESC "]0;title\x9c", {R"(osc 0 "title" st)"}},
        {"CAN and SUB cancel",
         ESC "]0;title\x18"
             "x" ESC "]0;title\x1a"
             "y",
         {R"(print "xy")"}},
        {"8-bit introducer",
         ESC "\x9d"
             "0;t" BEL,
         {R"(osc 0 "t" bel)"}},
        {"data keeps later semicolons",
         ESC "]8;id=1;http://x" BEL,
         {R"(osc 8 "id=1;http://x" bel)"}},
        {"number without data", ESC "]52" BEL, {R"(osc 52 "" bel)"}},
        {"largest number",
         ESC "]9223372036854775807;x" BEL,
         {R"(osc 9223372036854775807 "x" bel)"}},
        {"leading zeros do not overflow the number",
         ESC "]000000000000000000000000002;t" BEL,
         {R"(osc 2 "t" bel)"}},
        {"malformed numbers are not dispatched",
         ESC "]abc" BEL ESC "];x" BEL ESC "]" BEL ESC "]9223372036854775808;x" BEL ESC "]-1;x" BEL
             "z",
         {R"(print "z")"}},
        {"0x9C after a UTF-8 lead byte is payload",
         ESC "]0;ab\xc2\x9c"
             "cd" BEL,
         {R"(osc 0 "ab\xc2\x9ccd" bel)"}},
        {"C1 byte continuing UTF-8 is payload",
         ESC "]0;a\xc4\x85"
             "b\xe2\x82\xac\xf0\x9f\x98\x80" BEL,
         {R"(osc 0 "a\xc4\x85b\xe2\x82\xac\xf0\x9f\x98\x80" bel)"}},
        {"C1 control without a pending UTF-8 sequence ends the OSC",
         ESC "]0;ab\x85"
             "cd" BEL,
         {"exec 0x85", R"(print "cd")", "exec 0x07"}},
        {"8-bit OSC inside an OSC starts a new one",
         ESC "]0;a\x9d"
             "2;b" BEL,
         {R"(osc 2 "b" bel)"}},
        {"8-bit CSI inside an OSC",
         ESC "]0;a\x9b"
             "1m",
         {csiEvent("1", 'm')}},
        {"C0 controls inside an ordinary OSC are dropped",
         ESC "]0;a\x05"
             "b\r\n" BEL,
         {R"(osc 0 "ab" bel)"}},
        {"ESC ending an OSC forgets an earlier intermediate",
         ESC "(\x9d"
             "0;t" ESC "c",
         {R"(osc 0 "t" esc)", "esc |c"}},
        {"payload at the cap is dispatched", ESC "]0;123456" BEL, {R"(osc 0 "123456" bel)"}, 8},
        {"payload over the cap is not, and parsing resumes after it",
         ESC "]0;1234567" BEL "x",
         {R"(print "x")"},
         8},
        {"an overflowed OSC ignores 0x9C and C1 bytes until a C0 byte",
         ESC "]0;abcdef\x9c"
             "xy\x9b"
             "z" BEL "q",
         {R"(print "q")"},
         4},
        {"ESC ends an overflowed OSC", ESC "]0;abcdef" ESC "\\q", {R"(esc |\)", R"(print "q")"}, 4},
        {"zero cap", ESC "]0;a" BEL "q", {R"(print "q")"}, 0},
    });
}

// OSC 7501 and 7577 are framed strictly: control and C1 bytes are payload, ESC must be followed
// by the backslash, and 7577 is dispatched only when ended by ESC backslash or BEL.
TEST(EscapeSequenceParser, StrictOscStrings) {
    // These lengths match the at-cap rows below. 4087 bytes is the largest 7501 payload dispatched
    // and 8192 the largest 7577 payload, and one more byte drops either string.
    const std::string x4087(4087, 'x');
    const std::string x8192(8192, 'x');
    // The last row's general cap of 10 admits 7501;abcde (10 bytes) and drops 7501;abcdef (11
    // bytes), so the smaller cap bounds strict strings too.
    runTable({
        {"7501 ended by ESC backslash",
         ESC "]7501;a" ESC "\\x",
         {R"(osc 7501 "a" esc)", R"(print "x")"}},
        {"7501 ended by BEL and by 0x9C",
         ESC "]7501;a" BEL ESC "]7501;b\x9c",
         {R"(osc 7501 "a" bel)", R"(osc 7501 "b" st)"}},
        {"7577 ended by BEL", ESC "]7577;a" BEL, {R"(osc 7577 "a" bel)"}},
        {"7577 ended by 0x9C is not dispatched", ESC "]7577;a\x9c" BEL, {"exec 0x07"}},
        {"7577 ESC then another byte discards it and starts that escape",
         ESC "]7577;a" ESC "c" ESC "]7577;b" ESC "[1m" ESC "]7577;c" ESC "]0;t" BEL,
         {"esc |c", csiEvent("1", 'm'), R"(osc 0 "t" bel)"}},
        {"7577 begun with 0x9D is never dispatched",
         ESC "\x9d"
             "7577;a" ESC "\\" ESC "\x9d"
             "7577;a" BEL,
         {R"(esc |\)"}},
        {"7501 begun with 0x9D is",
         ESC "\x9d"
             "7501;a" ESC "\\",
         {R"(osc 7501 "a" esc)"}},
        {"controls and C1 bytes are payload",
         ESC "]7501;a\x05\x85"
             "b\x9d"
             "c\r" BEL,
         {R"(osc 7501 "a\x05\x85b\x9dc\x0d" bel)"}},
        {"0x9C after a UTF-8 lead byte is payload",
         ESC "]7501;\xc2\x9c"
             "x" BEL,
         {R"(osc 7501 "\xc2\x9cx" bel)"}},
        {"a control before the prefix is complete spoils it",
         ESC "]75\x05"
             "01;a" ESC "\\" ESC "]75\x05"
             "01;a" BEL,
         {R"(esc |\)"}},
        {"the prefix must be exactly the number and a semicolon",
         ESC "]07501;a" BEL ESC "]7501" BEL "q",
         {R"(print "q")"}},
        {"7501 at its cap",
         ESC "]7501;" + x4087 + BEL,
         {"osc 7501 " + quotedBytes(x4087) + " bel"}},
        {"7501 over its cap", ESC "]7501;" + x4087 + "x" BEL "q", {R"(print "q")"}},
        {"7577 at its cap",
         ESC "]7577;" + x8192 + BEL,
         {"osc 7577 " + quotedBytes(x8192) + " bel"}},
        {"7577 over its cap", ESC "]7577;" + x8192 + "x" BEL "q", {R"(print "q")"}},
        // After the overflow only the prefix and the last bytes are kept; they still show that
        // this 0x9C continues a UTF-8 character, so "yy" is not printed.
        {"an overflowed strict OSC still tells a UTF-8 0x9C from a terminator",
         ESC "]7501;" + x4087 + "xyz\xc2\x9c" + "yy" BEL "q",
         {R"(print "q")"}},
        {"ESC ends an overflowed strict OSC at once",
         ESC "]7501;" + x4087 + "x" ESC "\\q",
         {R"(esc |\)", R"(print "q")"}},
        {"a smaller general cap applies",
         ESC "]7501;abcde" BEL ESC "]7501;abcdef" BEL,
         {R"(osc 7501 "abcde" bel)"},
         10},
    });
}

TEST(EscapeSequenceParser, ApcStrings) {
    // With an APC cap of 4, Gabc is exactly four bytes and dispatches, while Gabcd overflows and
    // its C1 byte no longer ends it, so the command letter counts toward the cap. Unlike in an
    // OSC, 0x9C here is payload.
    runTable({
        {"ended by ESC backslash", ESC "_Gabc" ESC "\\", {R"(apc G "abc")", R"(esc |\)"}},
        {"ended by BEL", ESC "_Gabc" BEL, {R"(apc G "abc")"}},
        {"8-bit introducer",
         ESC "\x9f"
             "Gx" BEL,
         {R"(apc G "x")"}},
        {"0x9C is payload",
         ESC "_Ga\x9c"
             "b" BEL,
         {R"(apc G "a\x9cb")"}},
        {"CAN cancels, an empty APC is dropped", ESC "_Gabc\x18" ESC "_" BEL "x", {R"(print "x")"}},
        {"C1 control without a pending UTF-8 sequence ends it",
         ESC "_Ga\x85"
             "b" BEL,
         {"exec 0x85", R"(print "b")", "exec 0x07"}},
        {"C1 byte continuing UTF-8 is payload", ESC "_G\xc4\x85" BEL, {R"(apc G "\xc4\x85")"}},
        {"C0 controls are dropped",
         ESC "_Ga\x05"
             "b\n" BEL,
         {R"(apc G "ab")"}},
        {"other commands are passed on", ESC "_Qx" BEL, {R"(apc Q "x")"}},
        {"payload at the cap", ESC "_Gabc" BEL, {R"(apc G "abc")"}, 100, 4},
        {"payload over the cap is dropped, C1 bytes with it",
         ESC "_Gabcd\x85"
             "e" BEL "x",
         {R"(print "x")"},
         100,
         4},
    });
}

TEST(EscapeSequenceParser, SosAndPmStrings) {
    // SOS and PM payloads are never reported. In the first row, BEL is skipped as content and 0x9C
    // ends the string, so only x prints.
    runTable({
        {"UTF-8 text inside SOS is skipped",
         ESC "Xab\xc3\xa9"
             "c" BEL "\x9c"
             "x",
         {R"(print "x")"}},
        {"PM ended by ESC backslash", ESC "^pm" ESC "\\x", {R"(esc |\)", R"(print "x")"}},
        {"CAN ends SOS", ESC "Xa\x18x", {"exec 0x18", R"(print "x")"}},
        {"8-bit introducers",
         ESC "\x98"
             "abc\x9c" ESC "\x9e"
             "def\x9c"
             "x",
         {R"(print "x")"}},
    });
}

TEST(EscapeSequenceParser, DcsStrings) {
    // An ST ending a DCS yields two records: the unhook, and the ESC backslash escape itself.
    const std::string unhookSt[] = {"dcs-unhook", R"(esc |\)"};
    // Hook records show the builtin kind, collect, parameters and final. Unrouted requests, 25
    // parameters, five collect bytes or a colon make the string skipped. CAN, a C1 control or a
    // new introducer drop a hooked handler instead of unhooking it.
    runTable({
        {"DECRQSS",
         ESC "P$qm" ESC "\\",
         {"dcs-hook decrqss $|0|q", R"(dcs-put "m")", unhookSt[0], unhookSt[1]}},
        {"XTGETTCAP",
         ESC "P+q544e" ESC "\\",
         {"dcs-hook xtgettcap +|0|q", R"(dcs-put "544e")", unhookSt[0], unhookSt[1]}},
        {"Sixel with parameters",
         ESC "P0;1q#0;2;0;0;0\x9c",
         {"dcs-hook sixel |0;1|q", R"(dcs-put "#0;2;0;0;0")", "dcs-unhook"}},
        {"8-bit introducer",
         ESC "\x90"
             "$qm\x9c",
         {"dcs-hook decrqss $|0|q", R"(dcs-put "m")", "dcs-unhook"}},
        {"other requests are skipped silently",
         ESC "Pxabc" ESC "\\" ESC "P$rabc\x9c",
         {R"(esc |\)"}},
        {"DEL is dropped; C0, BEL and non-ASCII bytes are payload",
         ESC "P+qa\x7f"
             "b\n" BEL "\xe9\x9c",
         {"dcs-hook xtgettcap +|0|q", R"(dcs-put "ab\x0a\x07\xe9")", "dcs-unhook"}},
        {"CAN cancels without unhook",
         ESC "P$qab\x18x",
         {"dcs-hook decrqss $|0|q", R"(dcs-put "ab")", "dcs-drop", "exec 0x18", R"(print "x")"}},
        {"a C1 control cancels",
         ESC "P$qab\x85",
         {"dcs-hook decrqss $|0|q", R"(dcs-put "ab")", "dcs-drop", "exec 0x85"}},
        {"a new DCS drops the previous handler",
         ESC "P$qa\x90"
             "+qb\x9c",
         {"dcs-hook decrqss $|0|q", R"(dcs-put "a")", "dcs-drop", "dcs-hook xtgettcap +|0|q",
          R"(dcs-put "b")", "dcs-unhook"}},
        {"an OSC inside DCS data cancels it",
         ESC "P$qa\x9d"
             "0;t" BEL,
         {"dcs-hook decrqss $|0|q", R"(dcs-put "a")", "dcs-drop", R"(osc 0 "t" bel)"}},
        {"24 parameters reach the handler",
         ESC "P" + params(24) + "q\x9c",
         {"dcs-hook sixel |" + params(24) + "|q", "dcs-unhook"}},
        {"25 parameters: no handler", ESC "P" + params(25) + "qabc\x9cx", {R"(print "x")"}},
        {"more collect bytes: no handler", ESC "P$$$$$qabc\x9cx", {R"(print "x")"}},
        {"a colon sends DCS to ignore", ESC "P1:2qabc\x9cx", {R"(print "x")"}},
        {"non-ASCII in DCS parameters is an error",
         ESC "P\xe9x",
         {"error dcsEntry 0xe9", R"(print "x")"}},
        {"non-ASCII in an ignored DCS is skipped", ESC "P1:\xe9q\x9cx", {R"(print "x")"}},
    });
}

// The fast paths (whole CSI after ESC, digit runs, payload scans) only engage when enough of
// a sequence is in one span; a long mixed stream fed whole and byte by byte must agree.
TEST(EscapeSequenceParser, MixedStreamIsIndependentOfCuts) {
    // Twenty repetitions of text, SGR, CR LF, an OSC title, a cursor move and a three-byte UTF-8
    // character, so every sequence shape recurs with different numbers.
    std::string stream;
    for (int i = 0; i < 20; ++i) {
        stream += "line " + std::to_string(i) + ESC "[38;5;" + std::to_string(i * 13) +
                  "mword" ESC "[0m\r\n" ESC "]0;t" + std::to_string(i) + BEL ESC "[" +
                  std::to_string(i) + ";" + std::to_string(i * 3) + "H\xe2\x82\xac";
    }
    RecordingReceiver whole;
    EscapeSequenceParser a;
    a.parseBorrowed(stream, whole);
    RecordingReceiver singly;
    EscapeSequenceParser b;
    for (size_t i = 0; i < stream.size(); ++i) {
        // Each byte gets its own one-byte heap buffer, so a read past a span is caught, as in run.
        const std::vector<char> one(1, stream[i]);
        b.parseBorrowed(std::string_view(one.data(), 1), singly);
    }
    EXPECT_EQ(whole.events, singly.events);
    // Iteration 0 gives 38;5;0 because 0 times 13 is 0, and the cursor move is 0;0.
    const std::vector<std::string> first(whole.events.begin(), whole.events.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::string>{R"(print "line 0")", csiEvent("38;5;0", 'm'),
                                               R"(print "word")", csiEvent("0", 'm'), "exec 0x0d",
                                               "lf", R"(osc 0 "t0" bel)", csiEvent("0;0", 'H')}));
}

// Random CSI-heavy streams: numbers of every length (eight digits and more among them),
// colons, markers, intermediates, controls and text inside sequences, more parameters than fit,
// sequences longer than the wide scan's window, and the short shapes (one or two numbers) read
// from a single word. The whole-sequence path (wide scan included, which needs room on both
// sides of a sequence) must give exactly the calls of the table alone, and so must every cut
// of the stream.
std::string randomCsiStream(std::mt19937& random, size_t pieces) {
    // Draws a value in the range 0 to n minus 1 from the shared seeded generator.
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    auto number = [&]() {
        // Of nine choices: empty (an omitted parameter), up to eight digits, nine to twelve nines
        // that must saturate, up to four digits, and, five times in nine, a short value under 10
        // or under 300.
        switch (below(9)) {
        case 0:
            return std::string();
        case 1:
            return std::to_string(below(100000000));
        case 2:
            return std::string(9 + below(4), '9');
        case 3:
            // Up to four digits: the wide path converts three.
            return std::to_string(below(10000));
        default:
            return std::to_string(below(below(2) ? 10 : 300));
        }
    };
    // Bytes dropped into the middle of a sequence: LF, CR and DEL, CAN cancelling it, ESC
    // restarting it, a two-byte UTF-8 character, and a plain letter.
    static const std::string kInside[] = {"\n", "\r", "\x18", "\x1b", "\x7f", "\xc3\xa9", "x"};
    // Escapes that are not CSI sequences, met right after one (the whole-sequence path goes on
    // from one sequence to the next by itself).
    static const std::string kOtherEscapes[] = {ESC "(0",
                                                ESC "7",
                                                ESC "#8",
                                                ESC "]0;t" BEL,
                                                ESC "P$qm" ESC "\\",
                                                ESC "_Gx" ESC "\\",
                                                ESC,
                                                ESC "[",
                                                ESC "[?",
                                                "\x9b"
                                                "5m"};
    std::string out;
    for (size_t i = 0; i < pieces; ++i) {
        switch (below(8)) {
        case 0:
            out += std::string(1 + below(12), char('a' + below(26)));
            break;
        case 1:
            out += "\xe4\xb8\xad\r\n";
            break;
        case 2:
            // One character between sequences, as full-screen programs paint.
            out += char(0x20 + below(95));
            break;
        case 3:
            out += kOtherEscapes[below(std::size(kOtherEscapes))];
            break;
        // Five pieces in eight are CSI sequences.
        default: {
            out += "\x1b[";
            // One sequence in five gets a marker byte from < to ?.
            if (below(5) == 0) {
                out += char('<' + below(4));
            }
            // One sequence in ten has 20 to 29 parameters, so some exceed the 24 that fit; the
            // rest have 0 to 10.
            const size_t count = below(10) == 0 ? 20 + below(10) : below(11);
            for (size_t n = 0; n < count; ++n) {
                if (n > 0) {
                    out += below(6) == 0 ? ':' : ';';
                }
                out += number();
                if (below(80) == 0) {
                    out += kInside[below(std::size(kInside))];
                }
            }
            if (below(8) == 0) {
                // One sequence in eight gets an intermediate from 0x20 to 0x2F.
                out += char(0x20 + below(16));
            }
            // One sequence in thirty ends on a byte from 0x30 to 0x3F, which is not a final byte;
            // the rest end on 0x40 to 0x7E.
            out += below(30) == 0 ? char(0x30 + below(16)) : char(0x40 + below(63));
            break;
        }
        }
    }
    return out;
}

TEST(EscapeSequenceParser, WholeSequencePathMatchesTheTable) {
    // A fixed seed makes each stream, and so any failure, repeat exactly.
    std::mt19937 random(20261214);
    for (int round = 0; round < 12; ++round) {
        // Ten streams of 40 pieces, then two of 1500 pieces. Every piece is at least one byte, so
        // the long streams pass 600 bytes and cutPoints strides through their middle.
        const std::string stream = randomCsiStream(random, round < 10 ? 40 : 1500);
        auto parse = [&](bool fast, const std::vector<std::string_view>& spans) {
            RecordingReceiver sink;
            EscapeSequenceParser parser;
            parser.setFastPathsEnabled(fast);
            for (const std::string_view span : spans) {
                const std::vector<char> copy(span.begin(), span.end());
                parser.parseBorrowed(std::string_view(copy.data(), copy.size()), sink);
            }
            return sink.events;
        };
        const std::string_view input = stream;
        // The reference comes from the table alone, with fast paths off and the stream fed whole.
        const auto reference = parse(false, {input});
        ASSERT_EQ(parse(true, {input}), reference) << "round " << round;
        for (const size_t cut : cutPoints(input.size())) {
            // Every cut must still match with fast paths on, since a span boundary decides whether
            // enough of a sequence is present for a fast path to engage.
            ASSERT_EQ(parse(true, {input.substr(0, cut), input.substr(cut)}), reference)
                << "round " << round << ", cut at byte " << cut;
        }
    }
}

} // namespace
} // namespace orvik::test
