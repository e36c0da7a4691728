/*
 * Exercises the terminal's OSC command handling. Each test feeds escape strings through run() into
 * a Terminal whose delegate is an OscHost. Each host override appends a readable line to calls,
 * which take() drains, and replies the terminal writes back collect in sent, which
 * Fixture::reply() drains. The tests compare the call log, the replies and terminal state (titles,
 * palette, dynamic colours, directory, hyperlink payload codes) with expectations. They also cover
 * registered OSC handlers, threaded observers and the defaults a bare RecordingHost inherits.
 */
#include "TerminalTestSupport.h"

#include "orvik/cells/TinyAtom.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace orvik {
namespace {

using testing::RecordingHost;
using testing::run;
using testing::smallOptions;

// Records every host call the OSC commands make, as readable lines.
class OscHost : public RecordingHost {
public:
    void setTerminalTitle(Terminal&, std::string_view title) override {
        calls.push_back("title " + std::string(title));
    }
    void setTerminalIconTitle(Terminal&, std::string_view title) override {
        calls.push_back("icon " + std::string(title));
    }
    void colorChanged(Terminal&, std::optional<int> index) override {
        calls.push_back("palette " + (index ? std::to_string(*index) : std::string("all")));
    }
    void setForegroundColor(Terminal& t, Color color) override {
        calls.push_back("fg " + color.formatAsXcolor());
    }
    void setBackgroundColor(Terminal& t, Color color) override {
        calls.push_back("bg " + color.formatAsXcolor());
        // Only when forceBackground is set and the colour just reported differs does the host call
        // back into the terminal. The re-entrant call reports blue again, which matches, so the
        // nesting stops after one level; AHostThatSetsTheColourBackDoesNotLoop relies on this.
        if (forceBackground && color != *forceBackground) {
            t.setBackgroundColor(*forceBackground); // sets it back from inside the callback
        }
    }
    void setCursorColor(Terminal&, std::optional<Color> color) override {
        calls.push_back("cursor " + (color ? color->formatAsXcolor() : std::string("none")));
    }
    // Left empty by default, so the terminal answers colour queries from its own state; setting
    // colors makes replies use the host's values instead.
    std::optional<TerminalColors> getColors(Terminal&) override { return colors; }
    bool isProcessTrusted(Terminal&) override { return trusted; }
    void hostCurrentDirectoryUpdated(Terminal& t) override {
        calls.push_back("cwd " + t.hostCurrentDirectory().value_or("-"));
    }
    void hostCurrentDocumentUpdated(Terminal& t) override {
        calls.push_back("doc " + t.hostCurrentDocument().value_or("-"));
    }
    void clipboardCopy(Terminal&, std::string_view content) override {
        calls.push_back("copy " + std::string(content));
    }
    std::optional<std::string> clipboardRead(Terminal&) override { return clipboard; }
    // Logs every read request, including ones the terminal then answers itself from clipboardRead;
    // returning true tells the terminal the host will reply, so nothing is written to sent.
    bool clipboardReadRequest(Terminal&, std::string_view selection) override {
        calls.push_back("read request " + std::string(selection));
        return answersReadsItself;
    }
    void notify(Terminal&, std::string_view title, std::string_view body) override {
        calls.push_back("notify " + std::string(title) + "|" + std::string(body));
    }
    void progressReport(Terminal&, const ProgressReport& report) override {
        calls.push_back("progress " + std::to_string(int(report.state)) + " " +
                        (report.progress ? std::to_string(*report.progress) : "-"));
    }
    void iTermContent(Terminal&, std::string_view content) override {
        calls.push_back("iterm " + std::string(content));
    }

    // std::exchange hands back the log and leaves calls empty, so consecutive take() calls see
    // disjoint batches.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    std::optional<TerminalColors> colors;
    std::optional<Color> forceBackground;
    std::optional<std::string> clipboard;
    // When true, clipboardReadRequest claims OSC 52 reads and the terminal sends no reply of its
    // own.
    bool answersReadsItself = false;
    // Gates OSC 6 and OSC 7: when false, the terminal neither stores the path nor calls the update
    // hooks.
    bool trusted = true;
};

struct Fixture {
    explicit Fixture(TerminalOptions options = smallOptions(10, 4))
        : host(std::make_shared<OscHost>()), terminal(host, options) {
        // Empties both logs after construction so every expectation counts only what the test's
        // own input caused.
        host->take();
        host->sent.clear();
    }
    std::string reply() { return std::exchange(host->sent, {}); }

    std::shared_ptr<OscHost> host;
    Terminal terminal;
};

// Channels are 16-bit, so 0xffff is full intensity; "#ff0000" and "rgb:ff/0/0" style specs parse
// to these values in the tests below.
const Color kRed{0xffff, 0, 0};
const Color kGreen{0, 0xffff, 0};
const Color kBlue{0, 0, 0xffff};

TEST(TerminalOsc, Titles) {
    Fixture f;
    // Both terminators are accepted: BEL after OSC 0 and OSC 1, ST (ESC backslash) after OSC 2.
    // OSC 0 is logged only as a window title here, and the later OSC 2 overwrites it.
    run(f.terminal, "\x1b]0;zero\x07\x1b]2;two\x1b\\\x1b]1;icon\x07");
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"title zero", "title two", "icon icon"}));
    EXPECT_EQ(f.terminal.terminalTitle(), "two");
    EXPECT_EQ(f.terminal.iconTitle(), "icon");
    // Valid UTF-8 passes through unchanged; a title with an invalid byte is reported to the host
    // as empty rather than partly kept.
    run(f.terminal, "\x1b]2;caf\xc3\xa9\x07\x1b]2;bad\xff\x07");
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"title caf\xc3\xa9", "title "}));
}

// Titles are kept to 4096 bytes, cut before a character that would straddle the limit, so that
// huge titles pushed 64 deep cannot pin gigabytes.
TEST(TerminalOsc, LongTitlesAreCutOnACharacterBoundary) {
    Fixture f;
    std::string longTitle = "a";
    for (int i = 0; i < 3000; ++i) {
        longTitle += "\xc3\xa9";
    }
    // longTitle is 1 + 3000 * 2 = 6001 bytes. With a 4096-byte limit, "a" plus 2047 two-byte
    // characters fills 4095 bytes, and the next character would need bytes 4095 and 4096, so it is
    // dropped and the title ends at 4095.
    run(f.terminal, "\x1b]2;" + longTitle + "\x07\x1b]1;" + longTitle + "\x07");
    EXPECT_EQ(f.terminal.terminalTitle().size(), 4095u);
    EXPECT_EQ(f.terminal.terminalTitle(), longTitle.substr(0, 4095));
    EXPECT_EQ(f.terminal.iconTitle(), longTitle.substr(0, 4095));
    // CSI 22;0t pushes both titles and CSI 23;0t pops them, discarding "short"; the restored title
    // is the already-cut one, so the stack holds at most 4095 bytes per entry.
    run(f.terminal, "\x1b[22;0t\x1b]2;short\x07\x1b[23;0t");
    EXPECT_EQ(f.terminal.terminalTitle(), longTitle.substr(0, 4095));
}

TEST(TerminalOsc, PaletteSetQueryAndReset) {
    Fixture f;
    const Color original1 = f.terminal.ansiColors()[1];
    // Several index;? pairs in one OSC 4 each get their own OSC 4 reply ending in ST, in request
    // order.
    run(f.terminal, "\x1b]4;1;?;2;?\x07");
    EXPECT_EQ(f.reply(), "\x1b]4;1;" + original1.formatAsXcolor() + "\x1b\\\x1b]4;2;" +
                             f.terminal.ansiColors()[2].formatAsXcolor() + "\x1b\\");

    // An unparsable colour for index 2 skips only that pair: index 3 after it is still set, and
    // the host hears one palette call per changed index.
    run(f.terminal, "\x1b]4;1;#ff0000;2;nonsense;3;rgb:0/ff/0\x07");
    EXPECT_EQ(f.terminal.ansiColors()[1], kRed);
    EXPECT_EQ(f.terminal.ansiColors()[3], kGreen);
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"palette 1", "palette 3"}));

    const auto before = f.terminal.ansiColors();
    // Index 300 is out of range and "x" is not a number; either one stops the whole request, so
    // the 1;#000 after it never applies and no host call is made.
    run(f.terminal, "\x1b]4;300;red\x07\x1b]4;x;#000;1;#000\x07");
    EXPECT_EQ(f.terminal.ansiColors(), before); // a bad index ends the request
    EXPECT_TRUE(f.host->take().empty());

    // OSC 104 with a list resets only the listed valid indices: just 3 is reset and reported,
    // while index 1 keeps its red.
    run(f.terminal, "\x1b]104;3;x;999\x07");
    EXPECT_EQ(f.terminal.ansiColors()[3], f.terminal.defaultAnsiColors()[3]);
    EXPECT_EQ(f.terminal.ansiColors()[1], kRed);
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"palette 3"}));
    // With no parameters OSC 104 resets the whole palette and reports it as one call with no
    // index.
    run(f.terminal, "\x1b]104\x07");
    EXPECT_EQ(f.terminal.ansiColors(), f.terminal.defaultAnsiColors());
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"palette all"}));
}

TEST(TerminalOsc, DynamicColourQueries) {
    Fixture f;
    const std::string fg = f.terminal.foregroundColor().formatAsXcolor();
    const std::string bg = f.terminal.backgroundColor().formatAsXcolor();
    // Each further parameter addresses the next dynamic colour, so the second ? after 10 queries
    // 11.
    run(f.terminal, "\x1b]10;?;?\x07");
    EXPECT_EQ(f.reply(), "\x1b]10;" + fg + "\x1b\\\x1b]11;" + bg + "\x1b\\");
    run(f.terminal, "\x1b]12;?\x07"); // no cursor colour: the foreground
    EXPECT_EQ(f.reply(), "\x1b]12;" + fg + "\x1b\\");
    run(f.terminal, "\x1b]11;?;?;?\x07"); // background, cursor, then nothing beyond
    EXPECT_EQ(f.reply(), "\x1b]11;" + bg + "\x1b\\\x1b]12;" + fg + "\x1b\\");

    f.host->colors = TerminalColors{kRed, kGreen}; // the host's colours win
    run(f.terminal, "\x1b]10;?;?\x07");
    EXPECT_EQ(f.reply(), "\x1b]10;" + kRed.formatAsXcolor() + "\x1b\\\x1b]11;" +
                             kGreen.formatAsXcolor() + "\x1b\\");
    // With send8bit on, replies use the C1 forms: 0x9d in place of ESC ] and 0x9c in place of ESC
    // backslash.
    f.terminal.modes().send8bit = true;
    // A cursor colour set by OSC 12 replaces the foreground fallback in the query reply.
    run(f.terminal, "\x1b]12;#0000ff\x07\x1b]12;?\x07");
    EXPECT_EQ(f.reply(), "\x9d"
                         "12;" +
                             kBlue.formatAsXcolor() + "\x9c");
}

TEST(TerminalOsc, DynamicColourSetAndRestore) {
    TerminalOptions options = smallOptions(10, 4);
    options.ansi256PaletteStrategy = Ansi256PaletteStrategy::xterm;
    Fixture f(options);
    const Color hostBackground = f.terminal.backgroundColor();

    // Two colours after OSC 10 set the foreground and then the background, the same stepping the
    // queries use.
    run(f.terminal, "\x1b]10;#ff0000;#00ff00\x07");
    EXPECT_EQ(f.terminal.foregroundColor(), kRed);
    EXPECT_EQ(f.terminal.backgroundColor(), kGreen);
    // The setter tells the host, then the command does once more.
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"fg " + kRed.formatAsXcolor(),
                                                        "fg " + kRed.formatAsXcolor(),
                                                        "bg " + kGreen.formatAsXcolor(),
                                                        "bg " + kGreen.formatAsXcolor()}));
    // OSC 111 restores the background that was in effect before any OSC changed it.
    run(f.terminal, "\x1b]111\x07");
    EXPECT_EQ(f.terminal.backgroundColor(), hostBackground);

    // OSC 11, then the host sets its own background, then OSC 111: the host's colour stays.
    run(f.terminal, "\x1b]11;#00ff00\x07");
    f.terminal.setBackgroundColor(kBlue);
    run(f.terminal, "\x1b]111\x07");
    EXPECT_EQ(f.terminal.backgroundColor(), kBlue);

    // OSC 112 clears the cursor colour entirely instead of setting it to a value.
    run(f.terminal, "\x1b]12;#ff0000\x07\x1b]112\x07");
    EXPECT_FALSE(f.terminal.cursorColor());
    f.host->take();
    run(f.terminal, "\x1b]11;bogus;#ff0000\x07"); // background skipped, cursor set
    EXPECT_EQ(f.terminal.backgroundColor(), kBlue);
    EXPECT_EQ(f.terminal.cursorColor(), kRed);
}

TEST(TerminalOsc, AHostThatSetsTheColourBackDoesNotLoop) {
    Fixture f;
    f.host->forceBackground = kBlue;
    // The host pushes blue back from inside its callback; the final colour must be blue and the
    // log stays short (under 8 calls), showing the exchange ends.
    run(f.terminal, "\x1b]11;#ff0000\x07");
    EXPECT_EQ(f.terminal.backgroundColor(), kBlue);
    EXPECT_LT(f.host->take().size(), 8u);
}

TEST(TerminalOsc, LabPaletteFollowsTheDefaultColours) {
    TerminalOptions options = smallOptions(10, 4);
    // With base16Lab, the default 256-colour palette is derived from the default colours, so
    // changing the background through OSC 11 regenerates it. The live palette, never set
    // explicitly, follows.
    options.ansi256PaletteStrategy = Ansi256PaletteStrategy::base16Lab;
    Fixture f(options);
    const auto before = f.terminal.defaultAnsiColors();
    run(f.terminal, "\x1b]11;#ffffff\x07");
    EXPECT_NE(f.terminal.defaultAnsiColors(), before);
    EXPECT_EQ(f.terminal.ansiColors(), f.terminal.defaultAnsiColors());
}

TEST(TerminalOsc, CurrentDirectoryAndDocumentOnlyFromATrustedProgram) {
    Fixture f;
    // Payloads are stored verbatim, spaces included; OSC 7 fills the directory and OSC 6 the
    // document.
    run(f.terminal, "\x1b]7;file://host/tmp/a b\x07\x1b]6;file://host/doc.txt\x07");
    EXPECT_EQ(f.host->take(),
              (std::vector<std::string>{"cwd file://host/tmp/a b", "doc file://host/doc.txt"}));
    run(f.terminal, "\x1b]7;\xff\x07"); // undecodable: ignored
    EXPECT_EQ(f.terminal.hostCurrentDirectory(), "file://host/tmp/a b");

    // An untrusted process's OSC 7 changes nothing and calls no hook.
    f.host->trusted = false;
    run(f.terminal, "\x1b]7;file://host/etc\x07");
    EXPECT_TRUE(f.host->take().empty());
    EXPECT_EQ(f.terminal.hostCurrentDirectory(), "file://host/tmp/a b");

    run(f.terminal, "\x1b"
                    "c"); // RIS forgets the directory
    EXPECT_FALSE(f.terminal.hostCurrentDirectory());

    // A terminal built with an empty delegate ignores OSC 7 entirely, so its directory stays
    // unset.
    Terminal alone({}, smallOptions(10, 4));
    run(alone, "\x1b]7;file://host/tmp\x07");
    EXPECT_FALSE(alone.hostCurrentDirectory());
}

TEST(TerminalOsc, Clipboard) {
    Fixture f;
    run(f.terminal, "\x1b]52;c;?\x07"); // the default host answers nothing
    EXPECT_EQ(f.reply(), "");
    f.host->clipboard = "hi";
    run(f.terminal, "\x1b]52;c;?\x07");
    // The reply carries the base64 of "hi" with the selection it was asked for.
    EXPECT_EQ(f.reply(), "\x1b]52;c;aGk=\x1b\\");
    // An empty selection field is answered as selection c.
    run(f.terminal, "\x1b]52;;?\x07");
    EXPECT_EQ(f.reply(), "\x1b]52;c;aGk=\x1b\\");
    f.host->answersReadsItself = true;
    // Once the host claims reads, even selection p gets no reply from the terminal; the host still
    // sees the request.
    run(f.terminal, "\x1b]52;p;?\x07");
    EXPECT_EQ(f.reply(), "");
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"read request c", "read request c",
                                                        "read request c", "read request p"}));

    // Four writes: base64 "aGk=" copies "hi", an empty payload copies an empty string, "!!!" is
    // not base64 and is ignored, and a request with only one field copies nothing.
    run(f.terminal, "\x1b]52;c;aGk=\x07\x1b]52;s0;\x07\x1b]52;c;!!!\x07\x1b]52;aGk=\x07");
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"copy hi", "copy "}));
}

TEST(TerminalOsc, NotificationsAndProgress) {
    Fixture f;
    // OSC 9;4 reports progress: 150 is clamped to 100, state 3 carries no value, and state 0 drops
    // its 50.
    run(f.terminal, "\x1b]9;4;1;150\x07\x1b]9;4;3\x07\x1b]9;4;0;50\x07");
    // Plain OSC 9 text becomes a notification with an empty title; state 7 is not reported and an
    // empty OSC 9 does nothing.
    run(f.terminal, "\x1b]9;Build done\x07\x1b]9;4;7\x07\x1b]9;\x07");
    // OSC 777 notify splits title from body at the first separator, so the body keeps its
    // semicolons; a notify without a body is dropped.
    run(f.terminal, "\x1b]777;notify;Title;a;b\x07\x1b]777;notify;Title\x07");
    EXPECT_EQ(f.host->take(),
              (std::vector<std::string>{"progress 1 100", "progress 3 -", "progress 0 -",
                                        "notify |Build done", "notify Title|a;b"}));
}

TEST(TerminalOsc, ITermPayloads) {
    TerminalOptions options = smallOptions(10, 4);
    // The Capabilities reply echoes this option verbatim.
    options.featureReport = "T3CwLrMSc7UUw9Ts3BFGsSyHNoSxF";
    Fixture f(options);
    run(f.terminal, "\x1b]1337;Capabilities\x07");
    EXPECT_EQ(f.reply(), "\x1b]1337;Capabilities=T3CwLrMSc7UUw9Ts3BFGsSyHNoSxF\x1b\\");
    // SetMark and File= are consumed by the terminal; only other payloads reach iTermContent.
    run(f.terminal, "\x1b]1337;SetMark\x07\x1b]1337;Other=1\x07\x1b]1337;File=x:1\x07");
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"iterm Other=1"}));

    // Without a feature report option, Capabilities gets no reply at all.
    Fixture plain;
    run(plain.terminal, "\x1b]1337;Capabilities\x07");
    EXPECT_EQ(plain.reply(), "");
}

TEST(TerminalOsc, RegisteredHandlerReplacesTheBuiltInOne) {
    Fixture f;
    std::vector<std::string> seen;
    // The handler takes over only code 2; OSC 0 still reaches the built-in title logic and the
    // host.
    f.terminal.registerOscHandler(2, [&](std::string_view payload) {
        seen.emplace_back(payload);
        // Registering from inside a handler must be safe.
        f.terminal.registerOscHandler(3000, [](std::string_view) {});
    });
    run(f.terminal, "\x1b]2;mine\x07\x1b]0;builtin\x07");
    EXPECT_EQ(seen, (std::vector<std::string>{"mine"}));
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"title builtin"}));
}

TEST(TerminalOsc, ObserversSeeEveryOscWithTheCursor) {
    Fixture f;
    std::mutex mutex;
    std::vector<std::string> seen;
    // Only codes in the set are delivered. Each event carries the cursor at the time of the OSC:
    // after "ab" it is column 2 of row 0, and after CR LF it is column 0 of row 1.
    auto observation = f.terminal.observeOscEvents(std::set<int64_t>{2, 7}, [&](const auto& e) {
        std::lock_guard lock(mutex);
        seen.push_back(std::to_string(e.code) + ":" + e.payload + "@" +
                       std::to_string(e.cursor.col) + "," + std::to_string(e.cursor.row));
    });
    // A registered handler for 7 does not hide it from observers, which still see the OSC 7 event.
    f.terminal.registerOscHandler(7, [](std::string_view) {});
    run(f.terminal, "ab\x1b]2;t\x07\r\n\x1b]7;dir\x07\x1b]0;x\x07");
    // Observers run on their own thread; a second observation waits for the first deliveries.
    std::condition_variable done;
    bool flushed = false;
    auto barrier = f.terminal.observeOscEvents(std::set<int64_t>{99}, [&](const auto&) {
        std::lock_guard lock(mutex);
        flushed = true;
        done.notify_all();
    });
    run(f.terminal, "\x1b]99;\x07");
    std::unique_lock lock(mutex);
    // Because the barrier's OSC 99 is delivered after the earlier events, seeing it means the
    // earlier deliveries are complete and seen can be read.
    done.wait(lock, [&] { return flushed; });
    EXPECT_EQ(seen, (std::vector<std::string>{"2:t@2,0", "7:dir@0,1"}));
}

TEST(TerminalOsc, HyperlinkCoversExactlyTheTextBetweenTheTwoOsc8s) {
    Fixture f;
    // OSC 8 opens a link with empty parameters and a URI, and an OSC 8 with an empty URI closes
    // it; "link" fills columns 1 to 4.
    run(f.terminal, "x\x1b]8;;https://a\x1b\\link\x1b]8;;\x1b\\y");
    const uint16_t code = f.terminal.buffer().screenLine(0).cell(1).payloadCode();
    ASSERT_NE(code, 0);
    // The atom stores the parameter field and URI together, so an empty parameter list leaves the
    // leading semicolon.
    EXPECT_EQ(*TinyAtom::target(code), ";https://a");
    for (int col = 1; col <= 4; ++col) {
        EXPECT_EQ(f.terminal.buffer().screenLine(0).cell(col).payloadCode(), code) << col;
    }
    EXPECT_EQ(f.terminal.buffer().screenLine(0).cell(0).payloadCode(), 0);
    EXPECT_EQ(f.terminal.buffer().screenLine(0).cell(5).payloadCode(), 0);

    // Equal link texts share a code; another id is another link.
    run(f.terminal, "\x1b]8;;https://a\x07z\x1b]8;id=2;https://a\x07w\x1b]8;;\x07");
    EXPECT_EQ(f.terminal.buffer().screenLine(0).cell(6).payloadCode(), code);
    EXPECT_NE(f.terminal.buffer().screenLine(0).cell(7).payloadCode(), code);
    EXPECT_NE(f.terminal.buffer().screenLine(0).cell(7).payloadCode(), 0);

    // RIS ends a link; so does the option being off.
    run(f.terminal, "\x1b]8;;https://b\x07\x1b"
                    "cq");
    EXPECT_EQ(f.terminal.buffer().screenLine(0).cell(0).payloadCode(), 0);
    TerminalOptions off = smallOptions(10, 4);
    off.enableOsc8Hyperlinks = false;
    Fixture disabled(off);
    run(disabled.terminal, "\x1b]8;;https://a\x07q");
    EXPECT_EQ(disabled.terminal.buffer().screenLine(0).cell(0).payloadCode(), 0);
}

TEST(TerminalOsc, LinksScrolledAwayReturnTheirCodes) {
    Fixture f(smallOptions(10, 4, 10));
    // 1100 distinct links exceed the 1024 bound checked below, so the count can stay under it only
    // if codes from lines dropped off the top are freed.
    for (int i = 0; i < 1100; ++i) {
        run(f.terminal, "\x1b]8;;https://x/" + std::to_string(i) + "\x07L\x1b]8;;\x07\r\n");
    }
    // Only the links still in the scrollback and on screen keep codes.
    EXPECT_LT(f.terminal.payloads().count(), 1024u);
    EXPECT_GE(f.terminal.payloads().count(), 1u);
    // Every code still found in a kept line must remain held by the payload table.
    for (const Buffer* buffer : {&f.terminal.normalBuffer()}) {
        for (int i = 0; i < buffer->lineCount(); ++i) {
            const uint16_t code = buffer->lines().peek(i).cell(0).payloadCode();
            if (code != 0) {
                EXPECT_TRUE(f.terminal.payloads().holds(code));
            }
        }
    }
}

// A host that gives only `send` gets the documented defaults.
TEST(TerminalOsc, AHostWithOnlySendGetsTheDefaults) {
    // A plain RecordingHost overrides only send, so every other delegate call uses the base class
    // defaults.
    auto host = std::make_shared<RecordingHost>();
    Terminal terminal(host, smallOptions(10, 4));
    run(terminal, "\x1b]7;file://h/tmp\x07");
    EXPECT_EQ(terminal.hostCurrentDirectory(), "file://h/tmp"); // trusted by default
    run(terminal, "\x1b]52;c;?\x07");
    EXPECT_EQ(host->sent, ""); // the clipboard is never read by default
    run(terminal, "\x1b]10;#ff0000\x07");
    EXPECT_EQ(terminal.foregroundColor(), kRed); // the terminal keeps the colour it set

    // Calling through the base reference checks the default implementations directly, not just
    // their effect on the terminal.
    TerminalDelegate& delegate = *host;
    const std::string event = "paste";
    // The default paste event forwards the bytes to send unchanged and reports success.
    EXPECT_TRUE(delegate.kittyClipboardSendPasteEvent(
        terminal, std::span(reinterpret_cast<const uint8_t*>(event.data()), event.size())));
    EXPECT_EQ(host->sent, "paste");
    const ByteSet controls = delegate.terminalControlBytesForPaste(terminal);
    // The default control set holds exactly 10 bytes; 0x03 and 0x1C are in it, ESC is not.
    EXPECT_EQ(controls.count(), 10u);
    EXPECT_TRUE(controls.test(0x03) && controls.test(0x1C) && !controls.test(0x1B));
    EXPECT_TRUE(delegate.kittyClipboardCapabilities(terminal).isEmpty());
    EXPECT_FALSE(delegate.clipboardReadRequest(terminal, "c"));
    EXPECT_FALSE(delegate.getColors(terminal));
}

TEST(TerminalOsc, UnknownCodesAreIgnored) {
    Fixture f;
    // Codes 4242, 7577 and 133 produce no reply and do not disturb the parser, so the text after
    // them still prints in columns 0 and 1.
    run(f.terminal, "\x1b]4242;x\x07\x1b]7577;x\x07\x1b]133;A\x07ok");
    EXPECT_EQ(f.reply(), "");
    EXPECT_EQ(testing::cellDump(f.terminal, 0), "o|k");
}

} // namespace
} // namespace orvik
