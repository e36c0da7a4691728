// SGR through the terminal: the current attribute as DECRQSS reports it, the background that
// erasing fills with, and any attribute surviving the trip through its own SGR sequence.
#include "ModesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace orvik {
namespace {

using C = Attribute::Color;
using testing::run;
using testing::smallOptions;

// Each step applies to the attribute the step before left.
TEST(TerminalSgr, CurrentAttributeAndEraseBackground) {
    Terminal t({}, smallOptions(10, 4));
    const struct {
        const char* parameters;
        const char* sgr; // what DECRQSS reports afterwards
        C eraseBackground;
    } steps[] = {
        {"41", "0;41", C::ansi256(1)},
        {"1;4:3;38;5;200", "0;1;4:3;38;5;200;41", C::ansi256(1)},
        // Missing blue: no colour, and 10 and 20 are read as (unknown) codes.
        {"48;2;10;20", "0;1;4:3;38;5;200;41", C::ansi256(1)},
        {"48:2::10:20:30", "0;1;4:3;38;5;200;48;2;10;20;30", C::trueColor(10, 20, 30)},
        {"4", "0;1;4;38;5;200;48;2;10;20;30", C::trueColor(10, 20, 30)},
        {"4:0;58:5:9", "0;1;38;5;200;48;2;10;20;30;58;5;9", C::trueColor(10, 20, 30)},
        {"22;39;100", "0;100;58;5;9", C::ansi256(8)},
        {"49;59", "0", C::defaultColor()},
        {"7;38:5:300", "0;7;38;5;255", C::defaultColor()},
        {"", "0", C::defaultColor()},
    };
    for (const auto& step : steps) {
        run(t, "\x1b[" + std::string(step.parameters) + "m");
        EXPECT_EQ(t.currentAttribute().sgrParameters(), step.sgr) << step.parameters;
        EXPECT_EQ(t.currentEraseAttribute().bg, step.eraseBackground) << step.parameters;
        const Attribute erase = t.cellArena()->attribute(t.currentEraseBlankCell());
        EXPECT_EQ(erase.bg, step.eraseBackground) << step.parameters;
        EXPECT_EQ(erase.fg, C::defaultColor()) << "only the background erases";
        EXPECT_TRUE(erase.style.isEmpty()) << "only the background erases";
    }
    // An erase fills with the background and nothing else.
    run(t, "\x1b[1;4;44m\x1b[2K");
    const Attribute erased = t.cellArena()->attribute(t.buffer().screenLine(0).cell(3));
    EXPECT_EQ(erased.bg, C::ansi256(4));
    EXPECT_TRUE(erased.style.isEmpty());

    // A collect makes it another sequence.
    run(t, "\x1b[0m\x1b[>1m\x1b[?4m");
    EXPECT_EQ(t.currentAttribute(), Attribute::empty);
}

C randomColor(std::mt19937& random, bool allowDefault) {
    switch (random() % (allowDefault ? 3 : 2)) {
    case 0:
        return C::ansi256(uint8_t(random()));
    case 1:
        return C::trueColor(uint8_t(random()), uint8_t(random()), uint8_t(random()));
    default:
        return C::defaultColor();
    }
}

// Any attribute comes back from its own sequence fed to the terminal, whatever the attribute
// before it was.
TEST(TerminalSgr, AttributeSurvivesItsOwnSequence) {
    std::mt19937 random(7);
    Terminal t({}, smallOptions(10, 4));
    for (int i = 0; i < 1000; ++i) {
        Attribute a;
        a.style = CharacterStyle(uint8_t(random()));
        a.underlineStyle = UnderlineStyle(random() % 6);
        if (a.underlineStyle == UnderlineStyle::none) {
            a.style.remove(CharacterStyle::underline);
        } else {
            a.style.insert(CharacterStyle::underline);
        }
        a.fg = randomColor(random, true);
        a.bg = randomColor(random, true);
        if (random() % 2) {
            a.underlineColor = randomColor(random, false);
        }
        const std::string sequence = a.sgrSequence();
        // The parser keeps at most its parameter limit; longer sequences are the decoder's
        // own test.
        if (std::count_if(sequence.begin(), sequence.end(), [](char c) {
                return c == ';' || c == ':';
            }) >= int(kMaximumCsiParameters)) {
            continue;
        }
        run(t, sequence);
        EXPECT_EQ(t.currentAttribute(), a) << sequence.substr(1);
        EXPECT_EQ(t.currentEraseAttribute().bg, a.bg) << sequence.substr(1);
    }
}

// A painting program's sequences, each followed by a character, cycling through a few
// attributes so that most are met again already interned: what erasing fills with follows
// each one's background. Fed as one stream, as a painting program's output arrives, since a
// sequence at the very end of the bytes at hand is read by the general route.
TEST(TerminalSgr, EraseBlankFollowsAttributesMetAgain) {
    constexpr int kRounds = 3;
    const struct {
        const char* parameters;
        C background;
    } cycle[] = {
        {"0;1;48;5;9", C::ansi256(9)},
        {"0;3;48;2;1;2;3", C::trueColor(1, 2, 3)},
        {"0;1;38;5;7", C::defaultColor()},
        {"0;4;44", C::ansi256(4)},
    };
    Terminal t({}, smallOptions(10, int(kRounds * std::size(cycle))));
    std::string stream;
    int row = 1;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& step : cycle) {
            stream += "\x1b[" + std::to_string(row++) + ";1H\x1b[" + step.parameters + "mx\x1b[K";
        }
    }
    run(t, stream + "\x1b[H\x1b[H");
    row = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& step : cycle) {
            const PackedCell erased = t.buffer().screenLine(row++).cell(5);
            EXPECT_EQ(t.cellArena()->attribute(erased).bg, step.background)
                << step.parameters << ", round " << round;
        }
    }
    EXPECT_EQ(t.currentEraseAttribute().bg, cycle[std::size(cycle) - 1].background);
}

} // namespace
} // namespace orvik
