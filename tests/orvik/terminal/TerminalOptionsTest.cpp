/*
 * Tests how TerminalOptions clamps out-of-range limits, both through its accessors and through
 * normalized(), and shows that a Terminal keeps the normalized copy. It checks that image
 * configurations compare every field, and that a fresh terminal starts in the state its options
 * describe. It also covers changing the scrollback on a live terminal, which keeps the newest
 * history, and in-band pixel geometry reports, which are sent only for a valid, changed geometry.
 */
#include "orvik/terminal/TerminalOptions.h"

#include "orvik/parser/EscapeSequenceParser.h"
#include "orvik/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::RecordingHost;
using testing::run;
using testing::screenText;
using testing::smallOptions;

// Each rule is checked on the raw options through its accessor, and again on the normalized copy.
TEST(TerminalOptionsTest, LimitsAreAppliedWhereTheyAreStoredOrRead) {
    struct Case {
        const char* what;
        void (*change)(TerminalOptions&);
        bool (*holds)(const TerminalOptions&);
    };
    const Case cases[] = {
        {"a write limit of 1 still allows 64 MiB",
         [](TerminalOptions& o) { o.storedKittyClipboardWriteLimitBytes = 1; },
         [](const TerminalOptions& o) { return o.kittyClipboardWriteLimitBytes() == 67'108'864; }},
        {"a larger write limit is kept",
         [](TerminalOptions& o) { o.storedKittyClipboardWriteLimitBytes = 0x8000000; },
         [](const TerminalOptions& o) { return o.kittyClipboardWriteLimitBytes() == 0x8000000; }},
        {"at least one representation",
         [](TerminalOptions& o) { o.storedKittyClipboardMaximumRepresentations = 0; },
         [](const TerminalOptions& o) { return o.kittyClipboardMaximumRepresentations() == 1; }},
        {"no negative alias count",
         [](TerminalOptions& o) { o.storedKittyClipboardMaximumAliases = -5; },
         [](const TerminalOptions& o) { return o.kittyClipboardMaximumAliases() == 0; }},
        {"the image cache follows the graphics storage limit",
         [](TerminalOptions& o) { o.kittyGraphics.storageLimitBytesPerScreen = 1234; },
         [](const TerminalOptions& o) { return o.kittyImageCacheLimitBytes() == 1234u; }},
    };
    for (const Case& c : cases) {
        TerminalOptions options;
        c.change(options);
        EXPECT_TRUE(c.holds(options)) << c.what;
        EXPECT_TRUE(c.holds(options.normalized())) << c.what << " (normalized)";
    }

    // Every field is out of range. normalized() maps cols 1 to 2, rows 0 to 1, scrollback -3 to 0,
    // maximum bidi rows 0 to 1, and the write limit 1 to 64 MiB.
    TerminalOptions odd;
    odd.cols = 1;
    odd.rows = 0;
    odd.scrollback = -3;
    odd.maximumBidiParagraphRows = 0;
    odd.storedKittyClipboardWriteLimitBytes = 1;
    const TerminalOptions stored = odd.normalized();
    EXPECT_EQ(stored.cols, 2);
    EXPECT_EQ(stored.rows, 1);
    EXPECT_EQ(stored.scrollback, 0);
    EXPECT_EQ(stored.maximumBidiParagraphRows, 1);
    EXPECT_EQ(stored.storedKittyClipboardWriteLimitBytes, 67'108'864);
    // The defaults already lie within every limit, so normalizing them changes nothing.
    EXPECT_EQ(TerminalOptions().normalized(), TerminalOptions());

    // The terminal stores the normalized copy, not the odd options it was given.
    Terminal terminal({}, odd);
    EXPECT_EQ(terminal.cols(), 2);
    EXPECT_EQ(terminal.rows(), 1);
    EXPECT_EQ(terminal.options(), stored);
}

TEST(TerminalOptionsTest, ImageConfigurationsCompareEveryField) {
    KittyGraphicsConfiguration graphics;
    EXPECT_EQ(graphics, KittyGraphicsConfiguration());
    // One differing field is enough to make two configurations unequal.
    graphics.trustedTemporaryDirectory = "/tmp";
    EXPECT_NE(graphics, KittyGraphicsConfiguration());
    graphics = {};
    graphics.maximumPlacementCells = 4095;
    EXPECT_NE(graphics, KittyGraphicsConfiguration());

    InlineImageConfiguration inlineImages;
    inlineImages.downsampleOversizedImages = false;
    EXPECT_NE(inlineImages, InlineImageConfiguration());

    TerminalOptions options;
    options.inlineImages.maximumDisplayRows = 10;
    EXPECT_NE(options, TerminalOptions());
}

TEST(TerminalOptionsTest, AFreshTerminalStartsFromItsOptions) {
    // The third argument is the scrollback: 7 lines for the normal buffer.
    TerminalOptions options = smallOptions(10, 4, 7);
    options.maximumOscBytes = 4096;
    options.ansi256PaletteStrategy = Ansi256PaletteStrategy::xterm;
    options.convertEol = true;
    options.initialBidiArrowKeySwap = true;
    options.tabStopWidth = 4;
    auto host = std::make_shared<RecordingHost>();
    Terminal terminal(host, options);

    EXPECT_EQ(terminal.parser().maximumOscBytes(), 4096u);
    EXPECT_EQ(terminal.normalBuffer().scrollback(), 7);
    EXPECT_FALSE(terminal.altBuffer().hasScrollback());
    EXPECT_FALSE(terminal.isAltBufferActive());
    EXPECT_EQ(terminal.bufferLineCount(), 4);
    EXPECT_EQ(terminal.getCursorLocation(), std::make_pair(0, 0));
    // convertEol turns on line feed mode.
    EXPECT_TRUE(terminal.modes().lineFeedMode);
    EXPECT_TRUE(terminal.modes().bidiArrowKeySwap);
    EXPECT_TRUE(terminal.modes().alternateScrollMode);
    EXPECT_TRUE(terminal.modes().sendReceiveMode);
    EXPECT_EQ(terminal.modes().conformance, TerminalConformance::vt500);
    EXPECT_TRUE(terminal.reportedFocusState());
    EXPECT_TRUE(terminal.silentLog);
    EXPECT_FALSE(terminal.activeHyperlink().has_value());
    EXPECT_FALSE(terminal.cursorColor().has_value());
    EXPECT_FALSE(terminal.getScrollInvariantUpdateRange().has_value());
    EXPECT_EQ(terminal.installedColors(), Color::terminalAppColors());
    EXPECT_EQ(terminal.ansiColors(), terminal.defaultAnsiColors());
    EXPECT_EQ(terminal.ansiColors(),
              Color::makeAnsi256Palette(Color::terminalAppColors(), Ansi256PaletteStrategy::xterm,
                                        terminal.foregroundColor(), terminal.backgroundColor()));
    // Building the terminal sends nothing to the host.
    EXPECT_TRUE(host->sent.empty());

    // Tab stops every 4 columns; LF returns the carriage.
    run(terminal, "\tx\nab");
    EXPECT_EQ(screenText(terminal)[0], "    x");
    EXPECT_EQ(screenText(terminal)[1], "ab");
}

TEST(TerminalOptionsTest, ChangingTheScrollbackKeepsTheNewestHistory) {
    Terminal terminal({}, smallOptions(8, 3, 10));
    for (int i = 0; i < 12; ++i) {
        run(terminal, "line" + std::to_string(i) + "\r\n");
    }
    // 12 lines each followed by CRLF leave 12 written lines plus the empty cursor line. That is 13
    // lines, within 10 of history plus 3 rows.
    ASSERT_EQ(terminal.bufferLineCount(), 13);
    terminal.clearUpdateRange();

    // With 2 lines of history, 5 lines remain. The oldest kept is line8, then line9, and the
    // screen holds line10, line11 and the cursor line.
    terminal.changeScrollback(2);
    EXPECT_EQ(terminal.options().scrollback, 2);
    EXPECT_EQ(terminal.bufferLineCount(), 5);
    EXPECT_EQ(terminal.normalBuffer().lines().peek(0).translateToString(true), "line8");
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"line10", "line11", ""}));
    auto dirty = terminal.getUpdateRange();
    ASSERT_TRUE(dirty.has_value());
    EXPECT_EQ(dirty->startY, 0);
    // Rows 0 to 2 cover all 3 rows.
    EXPECT_EQ(dirty->endY, 2);

    // nullopt removes all history, leaving only the 3 screen rows.
    terminal.changeScrollback(std::nullopt);
    EXPECT_EQ(terminal.options().scrollback, 0);
    EXPECT_EQ(terminal.bufferLineCount(), 3);
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"line10", "line11", ""}));
    // New lines now push old ones out without keeping any history.
    run(terminal, "more\r\nand more\r\n");
    EXPECT_EQ(terminal.bufferLineCount(), 3);
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"more", "and more", ""}));
}

TEST(TerminalOptionsTest, PixelGeometryIsReportedInBandOnlyWhenItChanges) {
    auto host = std::make_shared<RecordingHost>();
    Terminal terminal(host, smallOptions(80, 24));
    terminal.modes().inBandSizeReportsEnabled = true;

    // A zero width and a negative height are both ignored: nothing is stored or sent.
    terminal.updatePixelGeometry(0, 16);
    terminal.updatePixelGeometry(8, -1);
    EXPECT_EQ(host->sent, "");
    EXPECT_FALSE(terminal.pixelGeometry().has_value());

    terminal.updatePixelGeometry(8, 16);
    // 24 rows and 80 columns with 8x16 cells give 24 x 16 = 384 pixels high and 80 x 8 = 640 wide.
    EXPECT_EQ(host->sent, "\x1b[48;24;80;384;640t");
    host->sent.clear();
    // The same geometry again is no change, so nothing is sent.
    terminal.updatePixelGeometry(8, 16);
    EXPECT_EQ(host->sent, "");

    // A new geometry also ends a synchronized update that would hide the new layout.
    terminal.modes().inBandSizeReportsEnabled = false;
    run(terminal, "\x1b[?2026h");
    ASSERT_TRUE(terminal.synchronizedOutput().active());
    terminal.updatePixelGeometry(9, 18);
    EXPECT_EQ(host->sent, "");
    EXPECT_EQ(terminal.pixelGeometry(), (PixelGeometry{24, 80, 9, 18}));
    EXPECT_FALSE(terminal.synchronizedOutput().active());
}

} // namespace
} // namespace orvik
