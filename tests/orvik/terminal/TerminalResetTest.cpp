// The two resets against a terminal with every setting moved: RIS must leave it as a freshly
// built one (apart from what it keeps on purpose), DECSTR must change exactly its own subset.
#include "ModesTestSupport.h"

#include "base/ManualExecutor.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::bufferDump;
using testing::dumpWithout;
using testing::EventHost;
using testing::run;
using testing::screenText;
using testing::smallOptions;

// Every mode away from its initial value, the alternate screen active with text on it, a batch
// open, and the cursor state, region, margins, tab stops, character sets, title stack, link,
// palette and current directory changed.
void moveEverything(Terminal& t) {
    run(t, "shell\r\n\x1b[2;3H\x1b[1m\x1b"
           "7"
           "\x1b[?1;4;5;6;9;12;18;19;35;42;40;41;45;66;67;95;1002;1004;1006;1045h"
           "\x1b[?1243;2004;2026;2031;2033;2048;2500;5522;1049h"
           "\x1b[?7;25;1007;2501l\x1b[?69h"
           "\x1b[2;4;20h\x1b[12;8l"
           "\x1b[?7;41;1243;2500;2501;2004s"
           "\x1b[1\"q\x1b[>1s\x1b[>0;1;2;3t\x1b[63;0\"p\x1b[4 q\x1b[3 S\x1b[2*x"
           "\x1b[1;31;42m\x1b[2;3r\x1b[3;8s"
           "\x1b)0\x0e"            // G1 line drawing, invoked into GL
           "\x1b[3g\x1b[1;3H\x1bH" // a single tab stop
           "\x1b#6"                // a double-width line
           "\x1b[22;0t"            // a title pushed
           "\x1b]8;;https://example.com\x1b\\"
           "\x1b]4;1;rgb:12/34/56\x1b\\"
           "\x1b]7;file://host/tmp\x1b\\"
           "alt\x1b"
           "7"); // a saved cursor on the alternate screen too
}

TEST(TerminalReset, FullResetMatchesAFreshTerminal) {
    auto host = std::make_shared<EventHost>();
    const TerminalOptions options = smallOptions(10, 4);
    base::ManualExecutor clock;
    Terminal t(host, options);
    t.setTimerExecutor(clock);
    moveEverything(t);
    ASSERT_TRUE(t.isAltBufferActive() && t.synchronizedOutput().active());
    host->take();

    run(t, "\x1b"
           "c");
    Terminal fresh({}, options);
    TerminalModes expected = fresh.modes();
    expected.cursorHidden = true; // RIS leaves the cursor's visibility alone
    EXPECT_EQ(t.modes(), expected);
    EXPECT_FALSE(t.isAltBufferActive());
    EXPECT_FALSE(t.synchronizedOutput().active());
    EXPECT_EQ(t.bidiState(), fresh.bidiState());
    EXPECT_EQ(t.cursorStyle(), fresh.cursorStyle());
    EXPECT_EQ(t.currentAttribute(), Attribute::empty);
    EXPECT_EQ(t.currentEraseBlankCell(), fresh.currentEraseBlankCell());
    EXPECT_FALSE(t.activeHyperlink());
    EXPECT_FALSE(t.hostCurrentDirectory());
    EXPECT_TRUE(t.terminalTitleStack().empty());
    EXPECT_EQ(bufferDump(t.normalBuffer()), bufferDump(fresh.normalBuffer()));
    EXPECT_EQ(bufferDump(t.altBuffer()), bufferDump(fresh.altBuffer()));
    EXPECT_EQ(host->take(),
              (std::vector<std::string>{"sync off", "cursorStyle blinkBlock", "colorChanged all",
                                        "mouseModeChanged", "bufferActivated normal"}));

    // Hidden state shows in what the same bytes do: character sets, attribute, insert mode,
    // auto-wrap, tab stops, origin mode, the saved cursor.
    const std::string probe = "\x0eq\x0f\tq\x1b[Hab\x1b[Hc\x1b"
                              "8"
                              "0123456789abc\x1b[1mB";
    run(t, probe);
    run(fresh, probe);
    EXPECT_EQ(bufferDump(t.normalBuffer()), bufferDump(fresh.normalBuffer()));
    EXPECT_EQ(t.currentAttribute(), fresh.currentAttribute());
}

TEST(TerminalReset, SoftResetChangesExactlyItsSubset) {
    auto host = std::make_shared<EventHost>();
    TerminalOptions options = smallOptions(10, 4);
    options.convertEol = true;
    base::ManualExecutor clock;
    Terminal t(host, options);
    t.setTimerExecutor(clock);
    moveEverything(t);
    run(t, "\x1b[20l"); // so that the option visibly brings it back
    const TerminalModes before = t.modes();
    const std::string normalBefore = bufferDump(t.normalBuffer());
    const std::string altBefore = bufferDump(t.altBuffer());
    const std::vector<std::string> screenBefore = screenText(t);
    const CursorStyle style = t.cursorStyle();
    const Color background = t.backgroundColor();
    host->take();

    run(t, "\x1b[!p");
    TerminalModes expected = before;
    expected.cursorHidden = false;
    expected.insertMode = false;
    expected.keyboardActionMode = false;
    expected.sendReceiveMode = true;
    expected.backarrowKeyMode = false;
    expected.originMode = false;
    expected.marginMode = false;
    expected.reverseWraparound = false;
    expected.reverseWraparoundExtended = false;
    expected.wraparound = true;
    expected.applicationKeypad = false;
    expected.applicationCursor = false;
    expected.characterProtectionMode = CharacterProtectionMode::off;
    expected.characterProtection = false;
    expected.conformance = TerminalConformance::vt500;
    expected.lineFeedMode = true;
    expected.bidiArrowKeySwap = options.initialBidiArrowKeySwap;
    for (int mode : {1243, 2500, 2501}) {
        expected.savedPrivateModes.erase(mode);
    }
    EXPECT_EQ(t.modes(), expected);
    EXPECT_EQ(t.bidiState(), options.initialBidiState);
    EXPECT_EQ(t.currentAttribute(), Attribute::empty);
    EXPECT_EQ(t.currentEraseAttribute(), Attribute::empty);
    EXPECT_FALSE(t.activeHyperlink());
    EXPECT_EQ(t.ansiColors(), t.defaultAnsiColors());
    EXPECT_EQ(host->take(), (std::vector<std::string>{"colorChanged all", "showCursor"}));

    // The buffers: mirrored modes and the bidi default everywhere; region, margins and saved
    // cursor only on the active (alternate) screen; nothing else.
    const std::string cleared =
        "\nmodes wrap\nbidi " + std::to_string(options.initialBidiState.packed()) + "\n";
    for (Buffer* buffer : {&t.normalBuffer(), &t.altBuffer()}) {
        EXPECT_NE(bufferDump(*buffer).find(cleared), std::string::npos) << bufferDump(*buffer);
    }
    EXPECT_EQ(dumpWithout(bufferDump(t.normalBuffer()), {"modes", "bidi"}),
              dumpWithout(normalBefore, {"modes", "bidi"}));
    const std::string altAfter = bufferDump(t.altBuffer());
    EXPECT_EQ(dumpWithout(altAfter, {"modes", "bidi", "region", "margins", "saved"}),
              dumpWithout(altBefore, {"modes", "bidi", "region", "margins", "saved"}));
    EXPECT_NE(altAfter.find("\nregion 0-3\nmargins 0-9\n"), std::string::npos) << altAfter;
    EXPECT_NE(altAfter.find("\nsaved 0,0 sgr 0\n"), std::string::npos) << altAfter;

    // Kept: the screens and their text, the batch, the cursor shape, the dynamic colours, the
    // title stack and the current directory.
    EXPECT_TRUE(t.isAltBufferActive());
    EXPECT_EQ(screenText(t), screenBefore);
    EXPECT_TRUE(t.synchronizedOutput().active());
    EXPECT_EQ(t.cursorStyle(), style);
    EXPECT_EQ(t.backgroundColor(), background);
    EXPECT_EQ(t.terminalTitleStack().size(), 1u);
    EXPECT_TRUE(t.hostCurrentDirectory());

    // GL is G0 again, and G1 still holds line drawing; printing overwrites and wraps.
    run(t, "\x1b[4;1Hq\x0eq\x0f");
    EXPECT_EQ(screenText(t)[3], "q─");
}

} // namespace
} // namespace orvik
