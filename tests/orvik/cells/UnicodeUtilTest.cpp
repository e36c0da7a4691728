// Column widths of scalars and grapheme clusters, the widening rule of joined cells and the
// text-presentation preference.
#include "orvik/cells/UnicodeUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvik::RegionalIndicatorWidth;
using orvik::UnicodeUtil;

std::string describe(const std::u32string& cluster) {
    std::string text;
    for (char32_t c : cluster) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X ", unsigned(c));
        text += buffer;
    }
    return text;
}

// One row of the cluster table: a cluster, its expected width under each regional-indicator
// setting, and a reason that is printed if the row fails.
struct ClusterCase {
    std::u32string cluster;
    int wide;   // columns with RegionalIndicatorWidth::wide
    int narrow; // columns with RegionalIndicatorWidth::narrow
    // Appended to the failure message after the described scalars.
    const char* why;
};

// Only the lone regional indicator differs between the two settings (2 wide, 1 narrow); a flag
// pair counts 2 under both. No row expects more than 2 columns. Empty clusters, clusters of
// controls only and clusters of marks without a base all expect 0.
const ClusterCase kClusterCases[] = {
    {U"", 0, 0, "empty"},
    {U"a", 1, 1, "ASCII"},
    {U"\u4E00", 2, 2, "CJK ideograph"},
    {U"e\u0301", 1, 1, "combining acute keeps a narrow base narrow"},
    {U"\u4E00\u0301", 2, 2, "combining mark on a wide base"},
    {U"\u2764", 1, 1, "text-default emoji alone"},
    {U"\u2764\uFE0F", 2, 2, "emoji presentation selector widens a variation-sequence base"},
    {U"#\uFE0F\u20E3", 2, 2, "keycap sequence"},
    {U"#\uFE0E", 1, 1, "text presentation selector"},
    {U"\u231A\uFE0E", 1, 1, "text presentation narrows a wide emoji"},
    {U"\u231A\uFE0F", 2, 2, "emoji presentation of an emoji-default base"},
    {U"a\uFE0F", 1, 1, "FE0F after a scalar that has no variation sequence"},
    {U"\u0915\u093F", 2, 2, "Devanagari consonant and spacing vowel sign"},
    {U"\u0915\u094D", 1, 1, "virama does not widen"},
    {U"\u0915\u094D\u0937", 2, 2, "a linked conjunct counts the second consonant"},
    {U"\uA98F\uA9C0", 1, 1, "Javanese pangkon: a spacing mark that is a virama"},
    {U"\u0995\u09BE", 1, 1, "Bengali aa: a spacing mark that extends"},
    {U"\U0001F1FA", 2, 1, "lone regional indicator"},
    {U"\U0001F1FA\U0001F1F8", 2, 2, "flag pair"},
    {U"\U0001F44D\U0001F3FD", 2, 2, "thumbs up with a skin tone"},
    {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2, 2, "family: zero width joiners"},
    {U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", 2, 2,
     "tag sequence flag"},
    {U"\u1100\u1161\u11A8", 2, 2, "Hangul jamo syllable"},
    {U"\u0001a", 1, 1, "controls in a cluster are skipped"},
    {U"\u0001", 0, 0, "a cluster of controls only"},
    {U"\u0301", 0, 0, "lone combining mark"},
    {U"\u0301\u0302", 0, 0, "marks piled on a cell without base stay zero-width"},
    {U"\u200Da", 2, 2, "a scalar joined after a zero width joiner widens"},
    {U"\u0600", 1, 1, "prepended concatenation mark takes a column"},
    {std::u32string(1, char32_t(0x110000)), 1, 1, "beyond Unicode reads as narrow"},
};

TEST(UnicodeUtil, ColumnWidthOfClusters) {
    for (const auto& c : kClusterCases) {
        // Each row is checked three times: on the u32string with wide regional indicators, again
        // with narrow ones, and then in stored form.
        EXPECT_EQ(UnicodeUtil::columnWidth(c.cluster, RegionalIndicatorWidth::wide), c.wide)
            << describe(c.cluster) << c.why;
        EXPECT_EQ(UnicodeUtil::columnWidth(c.cluster, RegionalIndicatorWidth::narrow), c.narrow)
            << describe(c.cluster) << c.why << " (narrow regional indicators)";
        // Cells store clusters as unsigned 32-bit scalars; both forms must agree.
        const std::vector<uint32_t> stored(c.cluster.begin(), c.cluster.end());
        // The span overload gets no regional-indicator argument, yet it must match the wide
        // column; this shows that its default is wide.
        EXPECT_EQ(UnicodeUtil::columnWidth(std::span<const uint32_t>(stored)), c.wide)
            << describe(c.cluster) << c.why << " (stored form)";
    }
}

TEST(UnicodeUtil, ColumnWidthDefaultsToWideRegionalIndicators) {
    // The u32string overload has the same default: a lone regional indicator with no explicit
    // setting counts 2 columns, as under the wide setting.
    EXPECT_EQ(UnicodeUtil::columnWidth(std::u32string(U"\U0001F1FA")), 2);
}

TEST(UnicodeUtil, ScalarWidth) {
    struct Case {
        char32_t scalar;
        int wide;
        int narrow;
    };
    // Each case lists a scalar, its width with wide regional indicators, then with narrow ones.
    // The C0 and C1 controls 0x0007 and 0x009B give -1, while NUL and a combining mark give 0.
    // Only the two regional indicators 0x1F1E6 and 0x1F1FF change with the setting.
    const Case cases[] = {
        {0x0007, -1, -1}, {0x009B, -1, -1}, {U'a', 1, 1},    {0x00E9, 1, 1},
        {0x0301, 0, 0},   {0x0000, 0, 0},   {0x4E00, 2, 2},  {0x1F600, 2, 2},
        {0x1F1E6, 2, 1},  {0x1F1FF, 2, 1},  {0x1F3FB, 2, 2}, {0xFFFD, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnicodeUtil::scalarWidth(c.scalar, RegionalIndicatorWidth::wide), c.wide)
            << std::hex << uint32_t(c.scalar);
        EXPECT_EQ(UnicodeUtil::scalarWidth(c.scalar, RegionalIndicatorWidth::narrow), c.narrow)
            << std::hex << uint32_t(c.scalar);
    }
}

// Each case pairs the scalar already last in a cell with the scalar that joins it, and states
// whether the join widens the cell.
TEST(UnicodeUtil, WidensJoinedCell) {
    struct Case {
        char32_t previous;
        char32_t incoming;
        bool widens;
        const char* why;
    };
    // After a joiner, any scalar widens, narrow or wide. FE0F widens only after a base that has
    // variation sequences, and FE0E after the same base does not. Nonspacing marks, spacing
    // viramas, spacing marks that count as extenders, controls and zero width space do not widen.
    const Case cases[] = {
        {0x2764, 0xFE0F, true, "emoji presentation of a variation-sequence base"},
        {U'a', 0xFE0F, false, "FE0F after a scalar without variation sequences"},
        {0x2764, 0xFE0E, false, "text presentation never widens"},
        {U'a', U'b', true, "printable ASCII"},
        {0x200D, 0x1F469, true, "wide scalar after a joiner"},
        {0x200D, 0x00E9, true, "narrow scalar after a joiner"},
        {U'e', 0x0301, false, "nonspacing mark"},
        {0x0915, 0x093F, true, "spacing vowel sign"},
        {0x0915, 0x094D, false, "nonspacing virama"},
        {0xA98F, 0xA9C0, false, "spacing virama"},
        {0x0995, 0x09BE, false, "spacing mark that Unicode counts as an extender"},
        {U'a', 0x0001, false, "control"},
        {U'a', 0x200B, false, "zero width space"},
    };
    for (const auto& c : cases) {
        // The reason is enough to identify a failing case, because each pair appears once.
        EXPECT_EQ(UnicodeUtil::widensJoinedCell(c.previous, c.incoming), c.widens) << c.why;
    }
}

TEST(UnicodeUtil, PrefersTextPresentation) {
    struct Case {
        std::u32string cluster;
        bool prefersText;
        const char* why;
    };
    // Only single scalars whose default presentation is text give true. A Latin-1 sign, ASCII,
    // emoji-default scalars, a non-emoji, a multi-scalar cluster and the empty cluster all give
    // false.
    const Case cases[] = {
        {U"\u2764", true, "heavy black heart"},
        {U"\u263A", true, "white smiling face"},
        {U"\U0001F6F3", true, "passenger ship"},
        {U"\u00A9", false, "copyright sign: Latin-1 stays text anyway"},
        {U"#", false, "ASCII"},
        {U"\U0001F600", false, "emoji presentation by default"},
        {U"\u231A", false, "watch: emoji presentation by default"},
        {U"\u2764\uFE0F", false, "a cluster, not a single scalar"},
        {U"\u4E00", false, "not an emoji"},
        {U"", false, "empty"},
    };
    for (const auto& c : cases) {
        // Both overloads must give the same answer for every case, including the empty one.
        EXPECT_EQ(UnicodeUtil::prefersTextPresentation(c.cluster), c.prefersText) << c.why;
        // Each char32_t is widened into uint32_t, which is how cells store scalars.
        const std::vector<uint32_t> stored(c.cluster.begin(), c.cluster.end());
        EXPECT_EQ(UnicodeUtil::prefersTextPresentation(std::span<const uint32_t>(stored)),
                  c.prefersText)
            << c.why << " (stored form)";
    }
}

} // namespace
