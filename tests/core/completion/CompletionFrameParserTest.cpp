/*
 * Tests the parser that picks completion frames out of raw terminal output. A record is RS, fields
 * joined by US, then LF. READY gives a ready event, BEGIN opens a frame, C adds a word with an
 * optional description, and END gives the frame's candidates. Every table case is fed whole and
 * then one byte at a time and must give the same events, so partial records must carry across feed
 * calls. Other tests cover descriptions left absent, an oversized record dropping its frame, and
 * limits on the candidate count and on total word bytes.
 */
#include "core/completion/CompletionFrameParser.h"

#include <gtest/gtest.h>

namespace {

using quarn::Completion;
using quarn::CompletionFrameEvent;
using quarn::CompletionFrameParser;

// Joins describe() of each event with " | ", the form used in the events column.
std::string describeAll(const std::vector<CompletionFrameEvent>& events) {
    std::string text;
    for (const auto& event : events) {
        text += (text.empty() ? "" : " | ") + quarn::describe(event);
    }
    return text;
}

// One record: RS, the fields joined by US, LF.
std::string rec(std::initializer_list<std::string_view> fields) {
    std::string out = "\x1e";
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        out += (field == fields.begin() ? "" : "\x1f") + std::string(*field);
    }
    return out + "\n";
}

// Records with no fields after the type, shared by every case.
const std::string kBegin = rec({"BEGIN"});
const std::string kEnd = rec({"END"});
const std::string kReady = rec({"READY"});

struct FrameCase {
    const char* name;
    std::string bytes;
    std::string events; // describeAll of the result
};

const FrameCase kCases[] = {
    {"ready", kReady, "ready"},
    {"a frame with a description", kBegin + rec({"C", "ab"}) + rec({"C", "cd", "the cd"}) + kEnd,
     "candidates(ab, cd -- the cd)"},
    {"empty frame", kBegin + kEnd, "candidates()"},
    {"terminal noise around records is skipped",
     "ls /us\x1b[K\r\n" + kBegin + "prompt% " + rec({"C", "/usr/"}) + "\x1b]0;t\x07" + kEnd,
     "candidates(/usr/)"},
    {"one CR before the LF is dropped",
     "\x1e"
     "BEGIN\r\n" +
         rec({"C", "a", "d\r"}) + rec({"C", "b\r\r"}) +
         "\x1e"
         "END\r\n",
     "candidates(a -- d, b\r)"},
    {"RS restarts a record",
     kBegin +
         "\x1e"
         "C\x1fgarbage" +
         rec({"C", "kept"}) + "\x1eRE" + kEnd,
     "candidates(kept)"},
    {"percent escapes of either case; others stay literal",
     kBegin + rec({"C", "%4a%4A%20%zz%4"}) + rec({"C", "%"}) + rec({"C", "a%25b", "%e2%9c%93"}) +
         kEnd,
     "candidates(JJ %zz%4, %, a%b -- \xe2\x9c\x93)"},
    {"percent-encoded separators are text", kBegin + rec({"C", "a%1fb%0ac"}) + kEnd,
     "candidates(a\x1f"
     "b\nc)"},
    {"invalid UTF-8 is repaired", kBegin + rec({"C", "%ff%c3"}) + kEnd,
     "candidates(\xef\xbf\xbd\xef\xbf\xbd)"},
    {"duplicate words keep the first",
     kBegin + rec({"C", "a", "first"}) + rec({"C", "b"}) + rec({"C", "a", "second"}) + kEnd,
     "candidates(a -- first, b)"},
    {"empty words, empty descriptions and bare C are ignored",
     kBegin + rec({"C", ""}) + rec({"C"}) + rec({"C", "a", ""}) + kEnd, "candidates(a)"},
    {"C before BEGIN is ignored", rec({"C", "early"}) + kBegin + rec({"C", "on time"}) + kEnd,
     "candidates(on time)"},
    {"END without BEGIN emits nothing", kEnd, ""},
    {"READY inside a frame drops the frame",
     kBegin + rec({"C", "a"}) + kReady + rec({"C", "b"}) + kEnd, "ready"},
    {"a second BEGIN starts afresh", kBegin + rec({"C", "a"}) + kBegin + rec({"C", "a"}) + kEnd,
     "candidates(a)"},
    {"unknown types are ignored", rec({"HELLO", "x"}) + kBegin + rec({"Z", "a"}) + kEnd,
     "candidates()"},
    {"several events in one chunk", kReady + kBegin + kEnd + kReady,
     "ready | candidates() | ready"},
};

TEST(CompletionFrameParser, DecodesRecordsWhereverTheOutputIsCut) {
    for (const auto& c : kCases) {
        CompletionFrameParser whole;
        // All bytes in one call.
        EXPECT_EQ(describeAll(whole.feed(c.bytes)), c.events) << c.name;

        // Byte by byte, the same events in the same order.
        CompletionFrameParser split;
        std::vector<CompletionFrameEvent> events;
        // One byte per call: a record cut at any point must be finished by a later call.
        for (const char byte : c.bytes) {
            for (auto& event : split.feed(std::string_view(&byte, 1))) {
                events.push_back(std::move(event));
            }
        }
        EXPECT_EQ(describeAll(events), c.events) << c.name << " (byte by byte)";
    }
}

TEST(CompletionFrameParser, KeepsDescriptionsAbsentRatherThanEmpty) {
    // A fourth field is ignored. "a" with no description keeps nullopt, not an empty string.
    CompletionFrameParser parser;
    const auto events =
        parser.feed(kBegin + rec({"C", "a"}) + rec({"C", "b", "desc", "ignored"}) + kEnd);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], CompletionFrameEvent::candidates(
                             {Completion{"a", std::nullopt}, Completion{"b", "desc"}}));
}

TEST(CompletionFrameParser, DropsAnOversizedRecordWithItsFrame) {
    CompletionFrameParser parser;
    // A frame is open with candidate "a" in it.
    EXPECT_TRUE(parser.feed(kBegin + rec({"C", "a"})).empty());
    // Fed in pieces, so that the limit is crossed inside one call and not at its edge.
    const std::string huge = "\x1e"
                             "C\x1f" +
                             std::string(CompletionFrameParser::kMaxRecordBytes, 'x');
    // Pieces of 5000 bytes. huge is three bytes longer than the limit, so the limit is crossed
    // partway through some piece.
    for (size_t at = 0; at < huge.size(); at += 5000) {
        EXPECT_TRUE(parser.feed(std::string_view(huge).substr(at, 5000)).empty());
        // The buffered record never grows past the limit, however much of the line arrives.
        EXPECT_LE(parser.record().size(), CompletionFrameParser::kMaxRecordBytes);
    }
    // Going over the limit also dropped the open frame.
    EXPECT_FALSE(parser.frame().has_value());
    // The rest of the long line and the orphaned END mean nothing; the next frame works.
    EXPECT_TRUE(parser.feed("xxxx\n" + kEnd).empty());
    EXPECT_EQ(describeAll(parser.feed(kBegin + rec({"C", "b"}) + kEnd)), "candidates(b)");

    // A record of exactly the limit is still whole.
    const std::string word(CompletionFrameParser::kMaxRecordBytes - 2, 'y');
    const auto events = parser.feed(kBegin + rec({"C", word}) + kEnd);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], CompletionFrameEvent::candidates({Completion{word, std::nullopt}}));
}

TEST(CompletionFrameParser, BoundsTheCandidatesOfOneFrame) {
    // Many short words: cut at the candidate limit.
    std::string many = kBegin;
    // Fifty words more than the limit. Only the first kMaxCandidates are kept, in arrival order.
    for (size_t i = 0; i < CompletionFrameParser::kMaxCandidates + 50; ++i) {
        many += rec({"C", std::to_string(i)});
    }
    CompletionFrameParser parser;
    auto events = parser.feed(many + kEnd);
    ASSERT_EQ(events.size(), 1u);
    const auto& kept = std::get<CompletionFrameEvent::Candidates>(events[0].value).completions;
    ASSERT_EQ(kept.size(), CompletionFrameParser::kMaxCandidates);
    EXPECT_EQ(kept.front().word, "0");
    // Words are numbered from 0, so the last one kept is kMaxCandidates - 1.
    EXPECT_EQ(kept.back().word, std::to_string(CompletionFrameParser::kMaxCandidates - 1));

    // Few long words: cut at the byte limit.
    const std::string longWord(60'000, 'w');
    std::string wide = kBegin;
    // Twenty more words than fit in kMaxFrameBytes. Each word is 60,000 bytes plus its index
    // digits.
    const size_t count = CompletionFrameParser::kMaxFrameBytes / longWord.size() + 20;
    for (size_t i = 0; i < count; ++i) {
        wide += rec({"C", std::to_string(i) + longWord});
    }
    events = parser.feed(wide + kEnd);
    ASSERT_EQ(events.size(), 1u);
    size_t bytes = 0;
    for (const auto& c : std::get<CompletionFrameEvent::Candidates>(events[0].value).completions) {
        bytes += c.word.size();
    }
    // Only word bytes are counted. The kept words stay under the limit but within two words of it,
    // so the cut falls near the limit rather than far below it.
    EXPECT_LE(bytes, CompletionFrameParser::kMaxFrameBytes);
    EXPECT_GT(bytes, CompletionFrameParser::kMaxFrameBytes - 2 * longWord.size());
}

} // namespace
