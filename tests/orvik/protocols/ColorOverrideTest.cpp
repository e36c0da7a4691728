#include "orvik/protocols/ColorOverride.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

// A terminal's background as OSC 11, OSC 111 and the host change it.
struct Background {
    Color color{0, 0, 0};
    std::optional<ColorOverride> override;

    void osc11(Color c) {
        override = recordOscColor(override, color, c);
        color = c;
    }
    void osc111() {
        if (auto restored = takeRestoredColor(override, color)) {
            color = *restored;
        }
    }
    void hostSets(Color c) { color = c; }
};

const Color kHost{1, 1, 1};
const Color kRed{0xffff, 0, 0};
const Color kBlue{0, 0, 0xffff};
const Color kGreen{0, 0xffff, 0};

TEST(ColorOverride, Osc111RestoresTheHostColour) {
    Background bg;
    bg.hostSets(kHost);
    bg.osc11(kRed);
    bg.osc11(kBlue); // the second OSC keeps the first one's host colour
    bg.osc111();
    EXPECT_EQ(bg.color, kHost);
    EXPECT_FALSE(bg.override);
    bg.osc111(); // nothing left to restore
    EXPECT_EQ(bg.color, kHost);
}

TEST(ColorOverride, Osc111KeepsAColourTheHostSetAfterTheOsc) {
    Background bg;
    bg.hostSets(kHost);
    bg.osc11(kRed);
    bg.hostSets(kGreen);
    bg.osc111();
    EXPECT_EQ(bg.color, kGreen);
    EXPECT_FALSE(bg.override);

    // An OSC after the host's change records the host's new colour.
    bg.osc11(kRed);
    bg.hostSets(kBlue);
    bg.osc11(kRed);
    bg.osc111();
    EXPECT_EQ(bg.color, kBlue);
}

} // namespace
} // namespace orvik
