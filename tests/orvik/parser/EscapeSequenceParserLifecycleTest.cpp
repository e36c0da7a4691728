// Resets and nested feeds from inside handlers, buffer limits and release, DCS handler
// selection, and the parse-error diagnostic.
#include "orvik/parser/EscapeSequenceParser.h"
#include "orvik/parser/RecordingReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik::test {
namespace {

#define ESC "\x1b"
#define BEL "\x07"

using Events = std::vector<std::string>;

TEST(EscapeSequenceParserReentrancy, ResetInsideAFeedContinuesFromGroundAndKeepsWhatFollows) {
    EscapeSequenceParser parser;
    RecordingReceiver sink;
    // The hook runs after each recorded event, so the reset happens inside a receiver call while
    // parseBorrowed is still running.
    sink.afterEvent = [&](const std::string& event) {
        if (event == "esc |c") {
            parser.reset(); // what RIS does
        }
    };
    // The sequence left open at the end of the first span must survive into the second.
    parser.parseBorrowed("a" ESC "cb" ESC "[38;2", sink);
    EXPECT_EQ(parser.currentState(), ParserState::csiParam);
    // Once the feed has returned, the flag reads false again, yet the serial keeps the one reset
    // made inside it.
    EXPECT_FALSE(parser.didResetDuringParse());
    EXPECT_EQ(parser.resetSerial(), 1u);
    parser.parseBorrowed(";1;2;3m", sink);
    // The ESC c record comes before the reset, b prints from ground, and the CSI split across the
    // two feeds joins into one dispatch carrying all five parameters.
    EXPECT_EQ(sink.events, (Events{R"(print "a")", "esc |c", R"(print "b")", "csi |38;2;1;2;3|m"}));
}

TEST(EscapeSequenceParserReentrancy, ResetFromAnOscHandlerLeavesGround) {
    EscapeSequenceParser parser;
    RecordingReceiver sink;
    sink.afterEvent = [&](const std::string& event) {
        if (event.rfind("osc", 0) == 0) {
            parser.reset();
        }
    };
    // Without the reset the ESC would leave the parser in escape; the reset wins.
    parser.parseBorrowed(ESC "]0;x" ESC, sink);
    EXPECT_EQ(parser.currentState(), ParserState::ground);
    parser.parseBorrowed("y", sink);
    // The OSC is reported with the esc terminator before any backslash arrives, and because the
    // reset left ground, y is printed rather than taken as the final byte of an escape.
    EXPECT_EQ(sink.events, (Events{R"(osc 0 "x" esc)", R"(print "y")"}));
}

TEST(EscapeSequenceParserReentrancy, ResetFromADcsPutDropsTheHandlerAfterItReturns) {
    EscapeSequenceParser parser;
    RecordingReceiver sink;
    sink.afterEvent = [&](const std::string& event) {
        if (event.rfind("dcs-put", 0) == 0) {
            parser.reset(); // destroys nothing under the running put (AddressSanitizer checks)
        }
    };
    parser.parseBorrowed(ESC "P$qab\x9c"
                             "z",
                         sink);
    EXPECT_FALSE(parser.hasActiveDcsHandler());
    // The reset drops the handler, so the DCS ends with dcs-drop instead of dcs-unhook, and the
    // 0x9C that would have ended it is read in ground as text together with z.
    EXPECT_EQ(sink.events, (Events{"dcs-hook decrqss $|0|q", R"(dcs-put "ab")", "dcs-drop",
                                   R"(print "\x9cz")"}));
}

// A handler that feeds the terminal again must not pull the payload it was given from under
// itself.
struct NestingReceiver : RecordingReceiver {
    EscapeSequenceParser* parser = nullptr;
    std::string nested;
    void dispatchOsc(int64_t number, std::string_view data, OscTerminator terminator) noexcept {
        RecordingReceiver::dispatchOsc(number, data, terminator);
        if (!nested.empty()) {
            // Moving the text out and clearing it first means the inner OSC 2, which calls this
            // method again, finds nothing to feed and does not recurse.
            const std::string feed = std::move(nested);
            nested.clear();
            parser->parseBorrowed(feed, *this);
            // Recorded after the inner feed returns, this shows that the outer payload view still
            // reads its bytes although the parser buffered another string in between.
            record("outer payload still " + quotedBytes(data));
        }
    }
};

TEST(EscapeSequenceParserReentrancy, NestedFeedFromAnOscHandler) {
    EscapeSequenceParser parser;
    NestingReceiver sink;
    sink.parser = &parser;
    // The inner feed ends with an open CSI, and the outer input's remaining 5m completes it as CSI
    // 5 m, so parser state carries out of the nested feed.
    sink.nested = ESC "]2;inner-title-long-enough-to-allocate" BEL ESC "[";
    parser.parseBorrowed(ESC "]0;outer-title-long-enough-to-allocate" BEL "5mx", sink);
    EXPECT_EQ(sink.events, (Events{R"(osc 0 "outer-title-long-enough-to-allocate" bel)",
                                   R"(osc 2 "inner-title-long-enough-to-allocate" bel)",
                                   R"(outer payload still "outer-title-long-enough-to-allocate")",
                                   "csi |5|m", R"(print "x")"}));
    // Zero after the outermost feed returns, so every nested entry was unwound.
    EXPECT_EQ(parser.parseDepth(), 0);
}

TEST(EscapeSequenceParser, ResetDropsEverythingInProgress) {
    EscapeSequenceParser parser;
    RecordingReceiver sink;
    parser.parseBorrowed(ESC "]0;half a title", sink);
    // The fourteen bytes are "0;" plus "half a title", so the OSC buffer holds the number and its
    // semicolon as well as the text.
    EXPECT_EQ(parser.oscBufferSize(), 14u);
    parser.reset();
    EXPECT_EQ(parser.currentState(), ParserState::ground);
    EXPECT_EQ(parser.oscBufferSize(), 0u);
    parser.parseBorrowed(ESC "P$q", sink);
    EXPECT_TRUE(parser.hasActiveDcsHandler());
    parser.reset();
    EXPECT_FALSE(parser.hasActiveDcsHandler());
    parser.parseBorrowed(ESC "[?1;2", sink);
    parser.reset();
    EXPECT_EQ(parser.collectLength(), 0u);
    // After a reset the parameters hold a single 0, the same shape an empty CSI is dispatched
    // with.
    EXPECT_EQ(parser.parameters().size(), 1u);
    EXPECT_EQ(parser.parameters()[0], 0);
    EXPECT_EQ(parser.resetSerial(), 0u); // only resets during a parse are counted
    // With no ESC before it this is plain text: the bracket and title print and BEL executes,
    // which shows the earlier OSC prefix was discarded.
    parser.parseBorrowed("]0;t" BEL, sink);
    EXPECT_EQ(sink.events,
              (Events{"dcs-hook decrqss $|0|q", "dcs-drop", R"(print "]0;t")", "exec 0x07"}));
}

TEST(EscapeSequenceParserLimits, PayloadBuffersNeverHoldMoreThanTheirCap) {
    // Caps of 1000 OSC bytes and 3000 APC bytes; ten 700-byte chunks make 7000 bytes, past both
    // caps.
    EscapeSequenceParser parser(1000, 3000);
    RecordingReceiver sink;
    const std::string chunk(700, 'x');
    parser.parseBorrowed(ESC "]0;", sink);
    for (int i = 0; i < 10; ++i) {
        parser.parseBorrowed(chunk, sink);
        EXPECT_LE(parser.oscBufferSize(), 1000u);
        EXPECT_LE(parser.oscBufferCapacity(), 1000u);
    }
    parser.parseBorrowed(BEL ESC "_G", sink);
    for (int i = 0; i < 10; ++i) {
        parser.parseBorrowed(chunk, sink);
        EXPECT_LE(parser.apcBufferSize(), 3000u);
        EXPECT_LE(parser.apcBufferCapacity(), 3000u);
    }
    parser.parseBorrowed(BEL, sink);
    // Neither string is dispatched once it is over its cap, so the closing BELs leave no records.
    EXPECT_TRUE(sink.events.empty());
}

TEST(EscapeSequenceParserLimits, LargeBuffersAreReleasedWhenTheStringEnds) {
    EscapeSequenceParser parser;
    RecordingReceiver sink;
    const std::string big(3 << 20, 'x');
    parser.parseBorrowed(ESC "]52;c;" + big + BEL, sink);
    EXPECT_LE(parser.oscBufferCapacity(), EscapeSequenceParser::kRetainedBufferCapacity);
    parser.parseBorrowed(ESC "_G" + big + ESC "\\", sink);
    EXPECT_LE(parser.apcBufferCapacity(), EscapeSequenceParser::kRetainedBufferCapacity);
    // Three records: the OSC, the APC, and the ESC backslash that ended the APC, reported as an
    // escape.
    ASSERT_EQ(sink.events.size(), 3u);
    // The record is the payload plus 15 characters: osc 52 and the opening quote (8), c; (2), the
    // closing quote (1) and " bel" (4).
    EXPECT_EQ(sink.events[0].size(), big.size() + 15); // osc 52 "c;...x" bel
}

TEST(EscapeSequenceParserLimits, NegativeOscCapIsZero) {
    // A negative cap is clamped to zero.
    EscapeSequenceParser parser(-5);
    EXPECT_EQ(parser.maximumOscBytes(), 0u);
}

TEST(EscapeSequenceParserDcs, FactoryIsAskedFirst) {
    EscapeSequenceParser parser;
    RecordingReceiver sink;
    parser.dcsHandlerFactory = [&](std::string_view collect, uint8_t final,
                                   CsiParameters) -> std::unique_ptr<DcsHandler> {
        // The factory takes final p or collect $ itself. Returning null leaves the sequence to
        // builtin routing, which is why +q still reaches xtgettcap.
        if (final == 'p' || collect == "$") {
            return std::make_unique<RecordingDcsHandler>(sink, "factory");
        }
        return nullptr;
    };
    parser.parseBorrowed(ESC "P$qm\x9c" ESC "P1pab\x9c" ESC "P+qx\x9c", sink);
    EXPECT_EQ(sink.events, (Events{"dcs-hook factory $|0|q", R"(dcs-put "m")", "dcs-unhook",
                                   "dcs-hook factory |1|p", R"(dcs-put "ab")", "dcs-unhook",
                                   "dcs-hook xtgettcap +|0|q", R"(dcs-put "x")", "dcs-unhook"}));
}

TEST(EscapeSequenceParserDcs, BuiltinRouting) {
    // Routing matches the whole collect string together with the final byte: an empty collect with
    // q is sixel, while $+ or an unknown final gives none.
    EXPECT_EQ(builtinDcsKind("$", 'q'), DcsKind::decrqss);
    EXPECT_EQ(builtinDcsKind("+", 'q'), DcsKind::xtgettcap);
    EXPECT_EQ(builtinDcsKind("", 'q'), DcsKind::sixel);
    EXPECT_EQ(builtinDcsKind("", 'x'), DcsKind::none);
    EXPECT_EQ(builtinDcsKind("$", 'r'), DcsKind::none);
    EXPECT_EQ(builtinDcsKind("$+", 'q'), DcsKind::none);
}

TEST(EscapeSequenceParserDcs, PayloadCollectorKeepsItsLimitAndNotesMore) {
    // The appends of m and ab keep only ma, so this limit allows two bytes. The dropped b sets the
    // flag, and clear resets both the bytes and the flag.
    DcsPayloadCollector collector(kDecrqssPayloadLimit);
    collector.append("m");
    EXPECT_FALSE(collector.limitExceeded());
    collector.append("ab");
    EXPECT_EQ(collector.bytes(), "ma");
    EXPECT_TRUE(collector.limitExceeded());
    collector.clear();
    EXPECT_EQ(collector.bytes(), "");
    EXPECT_FALSE(collector.limitExceeded());
}

TEST(EscapeSequenceParser, OscHandlerLookup) {
    EscapeSequenceParser parser;
    std::string seen;
    parser.oscHandlers[1337] = [&](std::string_view payload) { seen = payload; };
    // A stored null handler is reported the same way as a number with no entry.
    parser.oscHandlers[52] = nullptr;
    ASSERT_NE(parser.findOscHandler(1337), nullptr);
    (*parser.findOscHandler(1337))("File=x");
    EXPECT_EQ(seen, "File=x");
    EXPECT_EQ(parser.findOscHandler(52), nullptr);
    EXPECT_EQ(parser.findOscHandler(7), nullptr);
}

TEST(Utf8Continuation, RecognisesAnUnfinishedSequenceAtTheEnd) {
    struct Case {
        std::string_view payload;
        bool expected;
    };
    // A lead byte at the end, or a lead byte followed by too few continuation bytes, expects more.
    // 0xC1 and 0xF5 are not lead bytes, and complete characters or stray continuation bytes expect
    // nothing.
    const Case cases[] = {
        {"", false},
        {"abc", false},
        {"a\xc2", true},
        {"a\xdf", true},
        {"a\xc1", false}, // never a lead byte
        {"a\xf4", true},
        {"a\xf5", false},
        {"\xe2\x82", true},
        {"\xe2\x82\xac", false},
        {"\xf0\x9f\x98", true},
        {"\xf0\x9f\x98\x80", false},
        {"a\x82", false}, // a stray continuation byte
        {"\xc3\xa9\x82", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringExpectsUtf8Continuation(c.payload), c.expected) << quotedBytes(c.payload);
    }
}

TEST(ParseError, DiagnosticShowsStateAndLengthsButNeverPayloadBytes) {
    ParsingState state;
    state.position = 3;
    state.code = 0x3A;
    state.currentState = ParserState::csiEntry;
    state.oscLength = 12;
    state.apcLength = 4096;
    state.apcLimitExceeded = true;
    state.collect = {'?', '$'};
    state.collectLength = 2;
    state.parameters.values = {38, 2, 10};
    state.parameters.count = 3;
    state.parameters.colonMask = 0b11;
    // The code prints in lowercase hex, and the exceeded APC limit adds a plus. Collect bytes
    // print as decimal values (63 and 36), and colonMask 0b11 makes the first two separators
    // colons, which gives 38:2:10.
    EXPECT_EQ(describe(state), "position=3 code=0x3a state=csiEntry osc=12 apc=4096+ "
                               "collect=[63,36] parameters=[38:2:10]");

    // Whatever the stream, an error report carries no string payload.
    EscapeSequenceParser parser;
    RecordingReceiver sink;
    // Payloads holding SECRET are interleaved with bytes that raise errors: a colon right after
    // CSI, a non-ASCII byte after ESC, and one in DCS parameters.
    parser.parseBorrowed(ESC "]0;SECRET\x85" ESC "[:" ESC "_GSECRET\x85" ESC "\xe9" ESC
                             "]7501;SECRET\x85\x9b:" ESC "P\xe9",
                         sink);
    EXPECT_GE(sink.errors.size(), 3u);
    for (const std::string& line : sink.errors) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

} // namespace
} // namespace orvik::test
