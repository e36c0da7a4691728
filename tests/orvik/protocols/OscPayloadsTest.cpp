/*
 * Table-driven checks of the OSC payload helpers: text validation, clipboard requests and reply
 * bodies, notifications, progress reports, and the Capabilities reply. Each test compares a
 * parser's optional or variant result with the expected value. An empty optional or monostate
 * marks a payload that should be ignored. Reply bodies are built without the OSC introducer or
 * terminator, starting at the numeric command.
 */
#include "orvik/protocols/OscPayloads.h"
#include "orvik/protocols/ProgressReport.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik {
namespace {

// oscPayloadText returns the text when it is pure ASCII or valid UTF-8, and an empty optional
// otherwise. The empty string counts as valid.
TEST(OscPayloads, TextIsAsciiOrValidUtf8) {
    EXPECT_EQ(oscPayloadText("plain title"), "plain title");
    EXPECT_EQ(oscPayloadText("caf\xc3\xa9"), "caf\xc3\xa9");
    // A long ASCII run before the first high byte exercises the block scan.
    const std::string longAscii(200, 'a');
    EXPECT_EQ(oscPayloadText(longAscii + "\xe2\x9c\x93"), longAscii + "\xe2\x9c\x93");
    // The invalid byte sits after the fast ASCII run, so the scan must still check what follows
    // that run.
    EXPECT_FALSE(oscPayloadText(longAscii + "\xff"));
    // A two-byte lead with its continuation missing at the end of input is rejected.
    EXPECT_FALSE(oscPayloadText("\xc3"));
    // A stray continuation byte between two long ASCII runs is still caught.
    EXPECT_FALSE(oscPayloadText(std::string(70, 'b') + "\x80" + std::string(70, 'c')));
    EXPECT_EQ(oscPayloadText(""), "");
}

// A request is a selection name, ';', then either a single '?' for a query or base64 data. Padding
// is optional, as "aGk" shows. Invalid base64 or a doubled '?' rejects the whole request.
TEST(OscPayloads, ClipboardRequests) {
    struct Case {
        const char* payload;
        std::optional<ClipboardRequest> request;
    };
    const Case cases[] = {
        {"c;?", ClipboardRequest{"c", ClipboardQuery{}}},
        {";?", ClipboardRequest{"c", ClipboardQuery{}}}, // no selection means the clipboard
        {"p;?", ClipboardRequest{"p", ClipboardQuery{}}},
        {"c;aGk=", ClipboardRequest{"c", std::string("hi")}},
        {"s0;aGk", ClipboardRequest{"s0", std::string("hi")}},
        {"c;", ClipboardRequest{"c", std::string()}}, // empty data still goes to the host
        {"c;!!!", std::nullopt},
        {"c;??", std::nullopt},
        {"aGk=", std::nullopt}, // no ';'
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseClipboardRequest(c.payload), c.request) << c.payload;
    }
    // The body is "52;", the selection, ';' and the data base64-encoded, with padding added.
    EXPECT_EQ(clipboardReplyBody("c", "hi"), "52;c;aGk=");
}

// Only the exact lowercase keyword notify, followed by both a title field and a body field, is
// accepted. The body keeps any further ';' characters.
TEST(OscPayloads, Notification777) {
    struct Case {
        const char* text;
        std::optional<Notification> notification;
    };
    const Case cases[] = {
        {"notify;Title;Body", Notification{"Title", "Body"}},
        {"notify;Title;a;b", Notification{"Title", "a;b"}},
        {"notify;;", Notification{"", ""}},
        {"notify;Title", std::nullopt},
        {"notify", std::nullopt},
        {"Notify;T;B", std::nullopt},
        {"other;T;B", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseNotification777(c.text), c.notification) << c.text;
    }
}

// Digits running up to ';' or to the end make a numbered command, whose number is kept as text.
// Anything else becomes a title-less notification body, including digits followed by other text or
// a leading ';'. Only the empty payload yields monostate.
TEST(OscPayloads, Osc9NotificationsAndNumberedCommands) {
    struct Case {
        const char* text;
        Osc9Message message;
    };
    const Case cases[] = {
        {"", std::monostate{}},
        {"Build finished", Notification{"", "Build finished"}},
        {"4;7", UnknownOsc9Command{"4"}},
        {"12", UnknownOsc9Command{"12"}},
        {"12;", UnknownOsc9Command{"12"}},
        {"3 files copied", Notification{"", "3 files copied"}},
        {"4x", Notification{"", "4x"}},
        {";x", Notification{"", ";x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyOsc9(c.text), c.message) << c.text;
    }
}

// The percentage is clamped to 0..100, even when it overflows an integer. A missing percentage
// becomes 0 for set but stays unset for error, and remove drops any value given. Extra fields are
// ignored. An unknown state, an empty state or a non-numeric percentage rejects the whole report.
TEST(OscPayloads, ProgressReports) {
    using S = ProgressReportState;
    struct Case {
        const char* payload;
        std::optional<ProgressReport> report;
    };
    const Case cases[] = {
        {"4;1;50", ProgressReport{S::set, 50}},
        {"4;1;150", ProgressReport{S::set, 100}},
        {"4;1;99999999999999999999", ProgressReport{S::set, 100}},
        {"4;1;-5", ProgressReport{S::set, 0}},
        {"4;1", ProgressReport{S::set, 0}},
        {"4;1;", ProgressReport{S::set, 0}},
        {"4;2;30", ProgressReport{S::error, 30}},
        {"4;2", ProgressReport{S::error, std::nullopt}},
        {"4;3", ProgressReport{S::indeterminate, std::nullopt}},
        {"4;4;10", ProgressReport{S::pause, 10}},
        {"4;0;50", ProgressReport{S::remove, std::nullopt}},
        {"4;0", ProgressReport{S::remove, std::nullopt}},
        {"4;1;50;extra", ProgressReport{S::set, 50}},
        {"4;7", std::nullopt},
        {"4;12;5", std::nullopt},
        {"4;;5", std::nullopt},
        {"4;1;5x", std::nullopt},
        {"4;1;-", std::nullopt},
        {"4", std::nullopt},
        {"5;1;50", std::nullopt},
        {"Build done", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseProgressReport(c.payload), c.report) << c.payload;
    }
}

// A reply is built only for the exact key Capabilities with a value present. A value containing
// ESC or a space is refused, while an empty value is answered.
TEST(OscPayloads, CapabilitiesAnswerOnlyAPlainFeatureReport) {
    EXPECT_EQ(capabilitiesReplyBody("Capabilities", std::string("T3Cw")), "1337;Capabilities=T3Cw");
    EXPECT_EQ(capabilitiesReplyBody("Capabilities", std::string()), "1337;Capabilities=");
    EXPECT_FALSE(capabilitiesReplyBody("Capabilities", std::nullopt));
    EXPECT_FALSE(capabilitiesReplyBody("Capabilities", std::string("T3\x1b\\")));
    EXPECT_FALSE(capabilitiesReplyBody("Capabilities", std::string("a b")));
    EXPECT_FALSE(capabilitiesReplyBody("capabilities", std::string("T3")));
    EXPECT_FALSE(capabilitiesReplyBody("Capabilities=", std::string("T3")));
}

} // namespace
} // namespace orvik
