// The mode tables against what DECRQM must answer and what XTSAVE may save.
#include "orvik/terminal/ModeTables.h"
#include "orvik/terminal/SavedPrivateModes.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace orvik {
namespace {

using R = ModeReport;

struct FixedReportCase {
    int mode;
    std::optional<R> report; // absent: read from the terminal's state
};

// Each listed number must have an entry carrying the same number; 1047 to 1049 do have entries yet
// answer notRecognized, so a null lookup and a notRecognized entry are different results.
TEST(ModeTablesTest, DecModeReports) {
    const FixedReportCase cases[] = {
        {1, std::nullopt},
        {2, R::set},
        {3, std::nullopt},
        {7, std::nullopt},
        {8, R::set},
        {10, R::permanentlyReset},
        {13, R::reset},
        {14, R::reset},
        {18, std::nullopt},
        {25, std::nullopt},
        {30, R::reset},
        {44, R::permanentlyReset},
        {46, R::permanentlyReset},
        {47, std::nullopt},
        {60, R::permanentlyReset},
        {80, R::permanentlyReset},
        {117, R::permanentlyReset},
        {1001, R::reset},
        {1006, std::nullopt},
        {1034, R::permanentlyReset},
        {1047, R::notRecognized},
        {1048, R::notRecognized},
        {1049, R::notRecognized},
        {2026, std::nullopt},
        {2027, R::permanentlySet},
        {5522, std::nullopt},
    };
    for (const FixedReportCase& row : cases) {
        const DecPrivateModeInfo* info = findDecPrivateMode(row.mode);
        // ASSERT rather than EXPECT, because the next two lines dereference the entry.
        ASSERT_NE(info, nullptr) << row.mode;
        EXPECT_EQ(info->number(), row.mode);
        EXPECT_EQ(info->fixedReport, row.report) << row.mode;
    }
    // Numbers next to listed ones, plus 0 and 65535, must find no entry at all.
    for (int unknown : {0, 11, 15, 48, 1008, 2025, 9999, 65535}) {
        EXPECT_EQ(findDecPrivateMode(unknown), nullptr) << unknown;
    }
}

TEST(ModeTablesTest, ExactlyTheListedModesCanBeSaved) {
    const std::set<int> saveable = {7,    18,   19,   35,   41,   42,   67,   1243,
                                    2004, 2026, 2031, 2033, 2048, 2500, 2501, 5522};
    std::set<int> found;
    for (const DecPrivateModeInfo& info : decPrivateModes()) {
        if (info.saveable) {
            found.insert(info.number());
            EXPECT_TRUE(info.applied) << info.number() << ": restored through applyDECPrivateMode";
        }
        // Comparing the two booleans checks both ways: mode 7 must restore to on, and no other
        // mode may.
        EXPECT_EQ(info.restoreDefault == RestoreDefault::on, info.number() == 7) << info.number();
    }
    EXPECT_EQ(found, saveable);
    for (int mode : kReportedOnlyDecModes) {
        EXPECT_TRUE(findDecPrivateMode(mode)->reportedOnly) << mode;
    }
    for (int mode : {1243, 2500, 2501}) {
        EXPECT_EQ(findDecPrivateMode(mode)->restoreDefault, RestoreDefault::fromOptions) << mode;
    }
}

TEST(ModeTablesTest, AnsiModeReports) {
    // These ANSI modes carry the mode itself and no fixed answer, so their report comes from the
    // terminal's state.
    for (int mode : {2, 4, 8, 12, 20}) {
        const AnsiModeInfo info = findAnsiMode(mode);
        EXPECT_EQ(info.mode, AnsiMode(mode));
        EXPECT_FALSE(info.fixedReport) << mode;
    }
    const FixedReportCase fixed[] = {
        {3, R::reset},
        {6, R::notRecognized},
        {9, R::notRecognized},
        {1, R::permanentlyReset},
        {5, R::permanentlyReset},
        {19, R::permanentlyReset},
        {0, R::notRecognized},
        {21, R::notRecognized},
        {2004, R::notRecognized},
    };
    for (const FixedReportCase& row : fixed) {
        const AnsiModeInfo info = findAnsiMode(row.mode);
        // For these numbers findAnsiMode yields no mode, only a fixed answer; 2004, a saveable DEC
        // private mode above, is not recognized here, so the two tables are looked up separately.
        EXPECT_FALSE(info.mode) << row.mode;
        EXPECT_EQ(info.fixedReport, row.report) << row.mode;
    }
}

// A program that saves every mode number in a loop cannot grow the store.
TEST(SavedPrivateModesTest, KeepsOneEntryPerSaveableMode) {
    SavedPrivateModes saved;
    // Rounds 0 and 2 save true and round 1 saves false, so each saveable mode is saved three times
    // and ends true.
    for (int round = 0; round < 3; ++round) {
        for (int mode = 0; mode <= 65535; ++mode) {
            saved.save(mode, round % 2 == 0);
        }
    }
    // 16 is the size of the saveable set checked above; every other number is dropped.
    EXPECT_EQ(saved.entries().size(), 16u);
    EXPECT_EQ(saved.saved(2004), true);
    EXPECT_EQ(saved.saved(1), std::nullopt);
    // save reports false for a number outside the saveable set and stores nothing.
    EXPECT_FALSE(saved.save(1049, true));
    saved.erase(2004);
    EXPECT_EQ(saved.saved(2004), std::nullopt);
}

} // namespace
} // namespace orvik
