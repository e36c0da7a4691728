/*
 * Checks BlockOutputRecorder, which takes each chunk of terminal output together with the shell
 * events a ShellEventScanner found in it. It returns the text printed between a start and an end
 * event, keyed by the end event's index within that chunk. The recorder keeps its state across
 * chunks and must be fed the same chunks in order as the scanner. It drops escape sequences, keeps
 * only a bounded tail of long output, and must stay within the buffer limit it reports.
 */
#include "core/session/BlockOutputRecorder.h"

#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace {

using quarn::BlockOutputRecorder;
using quarn::ShellEvent;
using quarn::ShellEventScanner;

const std::string kStart = "\x1b]133;C\x07";
const std::string kEnd = "\x1b]133;D;0\x07";

// Runs each chunk through a scanner and the recorder, as the session does.
struct Feeder {
    ShellEventScanner scanner{std::nullopt};
    BlockOutputRecorder recorder;
    size_t maxBuffered = 0;

    std::map<size_t, std::string> feed(std::string_view chunk) {
        auto events = scanner.scanWithOffsets(chunk);
        auto outputs = recorder.outputs(chunk, events);
        // Keeps the peak buffer use over every chunk, checked later against maxBufferedBytes.
        maxBuffered = std::max(maxBuffered, recorder.bufferedBytes());
        return outputs;
    }
};

TEST(BlockOutputRecorder, CapturesFromStartToEndAcrossChunks) {
    Feeder f;
    // Prompt text before the start and after the end is not output.
    EXPECT_TRUE(f.feed("$ ls\r\n\x1b]133;C").empty());
    EXPECT_FALSE(f.recorder.capturing());
    EXPECT_TRUE(f.feed("\x07"
                       "a.txt  \x1b]8;;file:")
                    .empty()); // start completes here
    EXPECT_TRUE(f.recorder.capturing());
    // A hyperlink sequence split across chunks leaves only its visible text, and \r\n becomes \n.
    EXPECT_TRUE(f.feed("///x\x1b\\b.txt\x1b]8;;\x1b\\\r\n").empty());
    const auto outputs = f.feed("\x1b]133;D;0\x07\x1b]133;A\x07$ ");
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs.at(0), "a.txt  b.txt\n");
    EXPECT_FALSE(f.recorder.capturing());
}

TEST(BlockOutputRecorder, OutputsAreKeyedByTheEndEventsIndex) {
    Feeder f;
    // Each marker is one event, indexes 0 to 7 in order, with the end events at 2 and 5; those
    // indexes become the keys.
    const std::string chunk = "\x1b]133;A\x07" + kStart + "one\n" + kEnd + "\x1b]133;A\x07" +
                              kStart + "two\n" + kEnd + "\x1b]133;A\x07" + kStart + "three";
    const auto outputs = f.feed(chunk);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs.at(2), "one\n");
    EXPECT_EQ(outputs.at(5), "two\n");
    // finish hands over the capture still open at the end and clears it, so a second call gives
    // nothing.
    EXPECT_EQ(f.recorder.finish(), "three");
    EXPECT_EQ(f.recorder.finish(), std::nullopt);

    // feed keeps the last one.
    BlockOutputRecorder recorder;
    ShellEventScanner scanner{std::nullopt};
    const std::string again = kStart + "x\n" + kEnd + kStart + "y\n" + kEnd;
    // feed returns only the last output completed in the chunk.
    EXPECT_EQ(recorder.feed(again, scanner.scanWithOffsets(again)), "y\n");
}

TEST(BlockOutputRecorder, LargeOutputKeepsItsTailCutAtACharacter) {
    Feeder f;
    f.feed(kStart);
    // 100 kB of three-byte characters in chunks that split them, lines of 10 characters.
    std::string output;
    // Each line is 7 three-byte characters, then a number and a line break. Chunks of 4097 bytes,
    // not a multiple of 3, split characters.
    for (int i = 0; i < 3500; ++i) {
        output += "日本語テキスト" + std::to_string(i % 1000) + "\n";
    }
    for (size_t at = 0; at < output.size(); at += 4097) {
        EXPECT_TRUE(f.feed(std::string_view(output).substr(at, 4097)).empty());
    }
    const auto outputs = f.feed(kEnd);
    ASSERT_EQ(outputs.size(), 1u);
    const std::string& tail = outputs.at(0);
    // The kept tail is at most 8192 bytes and, being cut at a character boundary, at most 3 bytes
    // shorter.
    EXPECT_LE(tail.size(), 8192u);
    EXPECT_GT(tail.size(), 8192u - 4);
    EXPECT_TRUE(base::isValidUtf8(tail));
    EXPECT_EQ(tail.find("\xEF\xBF\xBD"), std::string::npos); // no broken character at the cut
    EXPECT_EQ(tail, output.substr(output.size() - tail.size()));
    EXPECT_LE(f.maxBuffered, f.recorder.maxBufferedBytes());
}

TEST(BlockOutputRecorder, ImagePayloadsLongerThanTheBufferLeaveNoText) {
    Feeder f;
    // Bytes between the image sequence's start and its terminator are dropped, even across 50
    // chunks.
    f.feed(kStart + "before\n\x1b_Ga=T,f=100;");
    // A 200 kB Base64 payload would fill the kept bytes ten times over.
    const std::string payload(4096, 'Q');
    for (int i = 0; i < 50; ++i) {
        f.feed(payload);
    }
    const auto outputs = f.feed("\x1b\\after\n" + kEnd);
    // Text on both sides of the image survives.
    EXPECT_EQ(outputs.at(0), "before\nafter\n");
    EXPECT_LE(f.maxBuffered, f.recorder.maxBufferedBytes());
}

TEST(BlockOutputRecorder, EndOffsetsPastTheChunkAreClamped) {
    BlockOutputRecorder recorder;
    const std::string chunk = "abc";
    // The end offset of 99 lies past the 3-byte chunk and is taken as the chunk's end, so all of
    // "abc" is captured under key 1.
    const std::vector<ShellEventScanner::MarkedEvent> events = {{ShellEvent::commandStart(), 0},
                                                                {ShellEvent::commandEnd(0), 99}};
    EXPECT_EQ(recorder.outputs(chunk, events).at(1), "abc");
}

} // namespace
