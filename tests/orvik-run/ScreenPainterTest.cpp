// The painter's frames are fed to a second engine standing in for the outer terminal: after each
// frame it must show exactly what the first one holds, however little was redrawn.

#include "ScreenPainter.h"

#include <gtest/gtest.h>

namespace orvik::run {
namespace {

TerminalOptions sized(int cols, int rows) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    return options;
}

TerminalContentSnapshot screenOf(Terminal& terminal) {
    return makeTerminalContentSnapshot(terminal, TerminalContentRegion::screen,
                                       Terminal::BufferKind::normal);
}

class PainterFixture {
public:
    PainterFixture(int cols, int rows)
        : inner({}, sized(cols, rows)), outer({}, sized(cols, rows)) {
        painter.setOuterSize(cols, rows);
    }

    // Paints the inner screen onto the outer one; returns the bytes sent.
    std::string paint() {
        const std::string bytes =
            painter.paint(screenOf(inner), makeTerminalInputStateSnapshot(inner));
        outer.feed(bytes);
        return bytes;
    }

    void expectSameScreens(const char* step) {
        const auto want = screenOf(inner);
        const auto got = screenOf(outer);
        ASSERT_EQ(got.rows.size(), want.rows.size()) << step;
        for (size_t r = 0; r < want.rows.size(); ++r) {
            EXPECT_EQ(got.rows[r].text(), want.rows[r].text()) << step << ", row " << r;
            for (size_t c = 0; c < want.rows[r].cells.size(); ++c) {
                const SnapshotCell& w = want.rows[r].cells[c];
                const SnapshotCell& g = got.rows[r].cells[c];
                if (w.isBlank() && g.isBlank()) {
                    continue;
                }
                EXPECT_EQ(g.width, w.width) << step << ", cell " << r << "," << c;
                EXPECT_EQ(g.attribute, w.attribute) << step << ", cell " << r << "," << c;
            }
        }
        EXPECT_EQ(outer.getCursorLocation(), inner.getCursorLocation()) << step;
    }

    Terminal inner;
    Terminal outer;
    ScreenPainter painter;
};

Attribute boldRed() {
    Attribute attribute;
    attribute.fg = Attribute::Color::ansi256(1);
    attribute.bg = Attribute::Color::trueColor(10, 20, 30);
    attribute.style.insert(CharacterStyle::bold);
    return attribute;
}

TEST(ScreenPainterTest, FramesRecreateTheScreenAndRedrawOnlyChanges) {
    PainterFixture f(20, 4);
    f.inner.feed("plain ");
    f.inner.setCurrentAttribute(boldRed());
    f.inner.feed("red\xe6\xbc\xa2");
    f.inner.setCurrentAttribute(Attribute::empty);
    f.inner.feed("\r\n\r\n  indented\x1b[2;5H");
    const std::string first = f.paint();
    f.expectSameScreens("first frame");

    // Nothing changed: nothing to send.
    EXPECT_EQ(f.paint(), "");

    // One changed cell costs about one cell, not a screen.
    f.inner.feed("\x1b[1;1HP");
    const std::string one = f.paint();
    f.expectSameScreens("one cell");
    EXPECT_NE(one.find('P'), std::string::npos);
    EXPECT_EQ(one.find("plain"), std::string::npos);
    EXPECT_LT(one.size(), first.size() / 2);

    // A wide character replaced by narrow ones, a shortened line, a cleared line.
    f.inner.feed("\x1b[1;10Hxy\x1b[3;5H\x1b[K\x1b[4;1H");
    f.paint();
    f.expectSameScreens("wide replaced, lines shortened");

    // A narrow pair replaced by a wide character, written from its right half's column on.
    f.inner.feed("\x1b[1;9H\xe2\x9c\x85");
    f.paint();
    f.expectSameScreens("wide character written over two cells");

    // After the outer screen is lost everything comes back.
    f.outer.feed("\x1b[2J");
    f.painter.invalidate();
    f.paint();
    f.expectSameScreens("after invalidate");
}

TEST(ScreenPainterTest, NothingIsDrawnBeyondTheOuterTerminal) {
    PainterFixture f(12, 3);
    f.painter.setOuterSize(8, 2);
    f.inner.feed("0123456789AB\r\nsecond\r\nthird");
    Terminal small({}, sized(8, 2));
    small.feed(f.painter.paint(screenOf(f.inner), makeTerminalInputStateSnapshot(f.inner)));
    const auto shown = screenOf(small);
    EXPECT_EQ(shown.rows[0].text(), "01234567");
    EXPECT_EQ(shown.rows[1].text(), "second");
}

TEST(ScreenPainterTest, InputModesAreMirroredAndUndoneAtTheEnd) {
    PainterFixture f(10, 2);
    f.inner.modes().applicationCursor = true;
    f.inner.modes().bracketedPasteMode = true;
    f.inner.modes().mouseMode = MouseMode::buttonEventTracking;
    f.inner.modes().mouseProtocol = MouseProtocolEncoding::sgr;
    f.paint();
    const TerminalModes& modes = f.outer.modes();
    EXPECT_TRUE(modes.applicationCursor);
    EXPECT_TRUE(modes.bracketedPasteMode);
    EXPECT_EQ(modes.mouseMode, MouseMode::buttonEventTracking);
    EXPECT_EQ(modes.mouseProtocol, MouseProtocolEncoding::sgr);

    f.inner.modes().mouseMode = MouseMode::off;
    f.paint();
    EXPECT_EQ(f.outer.modes().mouseMode, MouseMode::off);

    f.outer.feed(f.painter.end());
    EXPECT_FALSE(f.outer.modes().applicationCursor);
    EXPECT_FALSE(f.outer.modes().bracketedPasteMode);
    EXPECT_EQ(f.outer.modes().mouseProtocol, MouseProtocolEncoding::x10);
    EXPECT_FALSE(f.outer.isAltBufferActive());
}

} // namespace
} // namespace orvik::run
