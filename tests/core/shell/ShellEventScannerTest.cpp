/*
 * Checks ShellEventScanner against hand-built escape streams. Each stream is fed whole, cut once
 * at every offset, and one byte at a time, and every run must yield the same events at the same
 * end offsets in the whole stream. Each run uses a fresh scanner, so a cut only passes if the
 * scanner carries partial sequences across calls. The cases cover OSC 133 marks, OSC 7 folders,
 * OSC 1337 histfile, nonce checks, alternate-screen modes, cancellation and overflow. The last
 * tests bound memory and parse file URLs directly.
 */
#include "core/shell/ShellEventScanner.h"
#include "ShellEventPrinter.h"

#include <gtest/gtest.h>

namespace {

using quarn::ShellEvent;
using quarn::ShellEventScanner;

// The nonce every trusted sequence must carry as its quarn= field. It has 32 hex digits, like the
// nonces makeNonce produces.
const std::string N = "0123456789abcdef0123456789abcdef";

// BEL ends the OSC by default. Passing "\x1b\\" uses the string terminator instead.
std::string osc(const std::string& text, const std::string& terminator = "\a") {
    return "\x1b]" + text + terminator;
}

// Pairs an event with the offset just past its sequence, so the tests also catch an event reported
// at the wrong place.
struct Expected {
    ShellEvent event;
    size_t end; // offset in the whole stream
    bool operator==(const Expected&) const = default;
};

// gtest finds this PrintTo by argument-dependent lookup, so a failing comparison prints each event
// together with its offset.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << quarn::describe(e.event) << "@" << e.end;
}

// Feeds `stream` cut at `cuts` (ascending offsets) and maps each end back into the stream.
std::vector<Expected> feed(const std::optional<std::string>& nonce, const std::string& stream,
                           const std::vector<size_t>& cuts) {
    ShellEventScanner scanner(nonce);
    std::vector<Expected> events;
    // start is the current chunk's offset in the stream. The stream size is appended as the last
    // bound, so the tail after the final cut is fed too.
    size_t start = 0;
    std::vector<size_t> bounds = cuts;
    bounds.push_back(stream.size());
    for (size_t bound : bounds) {
        const std::string_view chunk(stream.data() + start, bound - start);
        for (const auto& marked : scanner.scanWithOffsets(chunk)) {
            // A reported end lies after the first byte of the chunk just scanned and within it, so
            // adding start gives a whole-stream offset. For example, a cut at 5 and an end of 3 in
            // the second chunk maps to 8.
            EXPECT_GT(marked.end, 0u);
            EXPECT_LE(marked.end, chunk.size());
            events.push_back({marked.event, start + marked.end});
        }
        start = bound;
    }
    return events;
}

// Whole, in every two-way split, and byte by byte: always the same events and offsets.
void expectEverySplit(const std::optional<std::string>& nonce, const std::string& stream,
                      const std::vector<Expected>& expected, const std::string& name) {
    EXPECT_EQ(feed(nonce, stream, {}), expected) << name;
    // Cuts at 0 and at the stream size feed an empty chunk first or last, so empty input is
    // exercised as well.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        const auto got = feed(nonce, stream, {cut});
        if (got != expected) {
            // Only the first failing cut is reported, so one bad case does not produce a failure
            // for every offset.
            ADD_FAILURE() << name << ": split at " << cut;
            return;
        }
    }
    std::vector<size_t> everyByte;
    // Cuts at 1 to size-1 make every chunk a single byte.
    for (size_t i = 1; i < stream.size(); ++i) {
        everyByte.push_back(i);
    }
    EXPECT_EQ(feed(nonce, stream, everyByte), expected) << name << ": byte by byte";
}

struct Case {
    std::string name;
    std::string stream;
    std::vector<ShellEvent> events; // each ends where the next piece of `ends` says
    std::vector<size_t> ends = {};  // empty: every event ends at the end of the stream
};

// Turns a case into expected pairs. For example, "47 and 1047" has ends {6, 14}: "\x1b[?47h" is 6
// bytes and "\x1b[?1047l" adds 8.
std::vector<Expected> expectedOf(const Case& c) {
    std::vector<Expected> out;
    for (size_t i = 0; i < c.events.size(); ++i) {
        out.push_back({c.events[i], c.ends.empty() ? c.stream.size() : c.ends[i]});
    }
    return out;
}

TEST(ShellEventScanner, RecognisesTheIntegrationSequences) {
    // 5000 bytes push an OSC past the scanner's size limit, so the cases that use it test recovery
    // after overflow.
    const std::string huge(5000, 'x');
    const std::string prompt = osc("133;A;quarn=" + N);
    // A case with no events must produce nothing in every split. Negative statuses parse, while
    // text, empty, missing or larger-than-int statuses give an unknown code. A raw invalid byte in
    // a folder comes back as the UTF-8 replacement character. The last two CSI cases sit on either
    // side of the CSI length limit: 58 zeros still parse, 70 digits do not.
    const std::vector<Case> cases = {
        {"prompt start", osc("133;A;quarn=" + N), {ShellEvent::promptStart()}},
        {"prompt end", osc("133;B;quarn=" + N), {ShellEvent::promptEnd()}},
        {"command start, ST", osc("133;C;quarn=" + N, "\x1b\\"), {ShellEvent::commandStart()}},
        {"command end 0", osc("133;D;0;quarn=" + N), {ShellEvent::commandEnd(0)}},
        {"nonce before status", osc("133;D;quarn=" + N + ";2"), {ShellEvent::commandEnd(2)}},
        {"empty status", osc("133;D;;quarn=" + N), {ShellEvent::commandEnd(std::nullopt)}},
        {"text status", osc("133;D;x;quarn=" + N), {ShellEvent::commandEnd(std::nullopt)}},
        {"no status", osc("133;D;quarn=" + N), {ShellEvent::commandEnd(std::nullopt)}},
        {"negative status", osc("133;D;-1;quarn=" + N), {ShellEvent::commandEnd(-1)}},
        {"huge status",
         osc("133;D;99999999999;quarn=" + N),
         {ShellEvent::commandEnd(std::nullopt)}},
        {"nonce in the middle", osc("133;quarn=" + N + ";A"), {ShellEvent::promptStart()}},
        {"cwd",
         osc("7;file://host/Users/me/My%20Dir;quarn=" + N),
         {ShellEvent::cwd("/Users/me/My Dir")}},
        {"cwd without host", osc("7;file:///tmp/a%3Bb;quarn=" + N), {ShellEvent::cwd("/tmp/a;b")}},
        {"cwd bad escape", osc("7;file://h/a%zzb;quarn=" + N), {ShellEvent::cwd("/a%zzb")}},
        {"cwd without path", osc("7;file://host;quarn=" + N), {}},
        {"cwd not a file URL", osc("7;http://host/x;quarn=" + N), {}},
        {"cwd invalid UTF-8 repaired",
         osc("7;file:///caf\xc3;quarn=" + N),
         {ShellEvent::cwd("/caf\xef\xbf\xbd")}},
        {"histfile",
         osc("1337;histfile=/Users/me/.zsh_history;quarn=" + N),
         {ShellEvent::histfile("/Users/me/.zsh_history")}},
        {"histfile among fields",
         osc("1337;Foo=1;histfile=/h;quarn=" + N),
         {ShellEvent::histfile("/h")}},
        {"empty histfile", osc("1337;histfile=;quarn=" + N), {}},
        {"other 1337", osc("1337;CurrentDir=/x;quarn=" + N), {}},
        {"no nonce", osc("133;A"), {}},
        {"wrong nonce", osc("133;A;quarn=ffffffffffffffffffffffffffffffff"), {}},
        {"empty nonce", osc("133;A;quarn="), {}},
        {"first of two nonces counts",
         osc("133;A;quarn=" + N + ";quarn=bad"),
         {ShellEvent::promptStart()}},
        {"first of two nonces is wrong", osc("133;A;quarn=bad;quarn=" + N), {}},
        {"only the nonce", osc("133;quarn=" + N), {}},
        {"unknown mark", osc("133;Z;quarn=" + N), {}},
        {"title is not ours", osc("2;title;quarn=" + N), {}},
        {"no semicolon", osc("133"), {}},
        {"ESC ESC then OSC", "\x1b" + prompt, {ShellEvent::promptStart()}},
        {"overflow then recovery", osc("133;A;" + huge) + prompt, {ShellEvent::promptStart()}},
        {"overflow ended by ST",
         osc("133;A;" + huge, "\x1b\\") + prompt,
         {ShellEvent::promptStart()}},
        {"overflow cut by CSI", "\x1b]133;" + huge + "\x1b[?1049h", {ShellEvent::altScreen(true)}},
        {"CAN cancels", "\x1b]133;A;quarn=" + N + "\x18\a" + prompt, {ShellEvent::promptStart()}},
        {"SUB cancels",
         "\x1b]133;A;quarn=" + N + "\x1a\x1b\\" + prompt,
         {ShellEvent::promptStart()}},
        {"ESC abandons the OSC",
         "\x1b]133;A;quarn=" + N + "\x1b[?1049h",
         {ShellEvent::altScreen(true)}},
        {"alt screen on", "\x1b[?1049h", {ShellEvent::altScreen(true)}},
        {"alt screen off among modes", "\x1b[?1;1049l", {ShellEvent::altScreen(false)}},
        {"47 and 1047",
         "\x1b[?47h\x1b[?1047l",
         {ShellEvent::altScreen(true), ShellEvent::altScreen(false)},
         {6, 14}},
        {"empty pieces dropped", "\x1b[?;;1049h", {ShellEvent::altScreen(true)}},
        {"cursor mode", "\x1b[?25h", {}},
        {"not private", "\x1b[1049h", {}},
        {"other final", "\x1b[?1049p", {}},
        {"similar number", "\x1b[?10490h", {}},
        {"CSI overflow", "\x1b[?" + std::string(70, '1') + "1049h", {}},
        {"CSI at the limit",
         "\x1b[?" + std::string(58, '0') + ";1049h",
         {ShellEvent::altScreen(true)}},
    };
    // Every case uses N as the scanner's nonce.
    for (const auto& c : cases) {
        expectEverySplit(N, c.stream, expectedOf(c), c.name);
    }
}

TEST(ShellEventScanner, ReportsEachEventWhereItsSequenceEnds) {
    const std::string a = osc("133;A;quarn=" + N);
    const std::string b = osc("133;B;quarn=" + N);
    const std::string c = osc("133;C;quarn=" + N, "\x1b\\");
    const std::string d = osc("133;D;1;quarn=" + N);
    const std::string cwd = osc("7;file://box/home/u;quarn=" + N);
    std::string stream;
    std::vector<Expected> expected;
    // add appends a piece and, when the piece carries an event, expects that event at the stream's
    // new length, just past the piece.
    auto add = [&](const std::string& piece, std::optional<ShellEvent> event) {
        stream += piece;
        if (event) {
            expected.push_back({*event, stream.size()});
        }
    };
    add("Last login: today\r\n", std::nullopt);
    add(cwd, ShellEvent::cwd("/home/u"));
    add(a, ShellEvent::promptStart());
    add("~ % ", std::nullopt);
    add(b, ShellEvent::promptEnd());
    add("false\r\n", std::nullopt);
    add(c, ShellEvent::commandStart());
    // A title OSC and a forged nonce sit between real marks. They must yield nothing and must not
    // shift the offsets of later events.
    add("\x1b]0;title\a", std::nullopt);
    add(osc("133;A;quarn=forged"), std::nullopt);
    add("\x1b[?1049h", ShellEvent::altScreen(true));
    add("\x1b[?1049l", ShellEvent::altScreen(false));
    add(d, ShellEvent::commandEnd(1));
    add(a, ShellEvent::promptStart());
    expectEverySplit(N, stream, expected, "session");
}

TEST(ShellEventScanner, WithoutANonceEverySequenceIsTrustedAndTheNoncePieceIgnored) {
    // With no nonce configured, the quarn= field is skipped like any other, so 3 is still read as
    // the status of D.
    const std::string stream = osc("133;A") + osc("133;D;quarn=anything;3");
    expectEverySplit(std::nullopt, stream,
                     {{ShellEvent::promptStart(), osc("133;A").size()},
                      {ShellEvent::commandEnd(3), stream.size()}},
                     "no nonce");
}

// A 1 MiB payload after an OSC and then after a CSI introducer must leave the scanner holding no
// more than its limit and reporting nothing.
TEST(ShellEventScanner, MemoryStaysBoundedOnEndlessSequences) {
    ShellEventScanner scanner(N);
    const std::string endless(1 << 20, 'x');
    EXPECT_TRUE(scanner.scan("\x1b]133;" + endless).empty());
    // The scanner sits in its overflow state instead of buffering the rest of the payload.
    EXPECT_EQ(scanner.state(), ShellEventScanner::State::oscOverflow);
    EXPECT_LE(scanner.buffer().size(), ShellEventScanner::kMaxOscBytes);
    EXPECT_TRUE(scanner.scan("\x1b[" + endless).empty());
    EXPECT_LE(scanner.buffer().size(), ShellEventScanner::kMaxCsiBytes);
    // After both endless sequences a whole OSC is still recognised, so overflow never wedges the
    // scanner.
    EXPECT_EQ(scanner.scan(osc("133;B;quarn=" + N)),
              std::vector<ShellEvent>{ShellEvent::promptEnd()});
}

TEST(ShellEventScanner, ParsesFileURLs) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file://host/Users/me/My%20Dir", "/Users/me/My Dir"},
        {"file:///tmp", "/tmp"},
        {"file://host", std::nullopt},
        {"file:/tmp", std::nullopt},
        {"FILE:///tmp", std::nullopt},
        {"file://h/caf%C3%A9", "/caf\xc3\xa9"},
        {"file://h/caf%c3%a9", "/caf\xc3\xa9"},
        {"file://h/a%2", "/a%2"},
        {"file://h/a%zz", "/a%zz"},
        {"file://h/%FF", "/%FF"}, // decodes to invalid UTF-8
        {"file://h/a%00b", "/a%00b"},
        {"file://h/100%", "/100%"},
        {"file://h/a/b%2Fc", "/a/b/c"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ShellEventScanner::parseFileURL(text), expected) << text;
    }
}

} // namespace
