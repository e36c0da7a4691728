#include "orvik/cells/UnicodeUtil.h"

namespace orvik {

namespace {

// The binary searches need each set sorted and without overlaps; a bad regeneration fails
// the build instead of answering wrongly.
constexpr bool isSortedAndDisjoint(std::span<const unicode::CodePointRange> ranges) {
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].last || ranges[i].last > 0x10FFFF) {
            return false;
        }
        if (i > 0 && ranges[i - 1].last >= ranges[i].first) {
            return false;
        }
    }
    return !ranges.empty();
}

static_assert(isSortedAndDisjoint(unicode::kEmojiPresentation));
static_assert(isSortedAndDisjoint(unicode::kTextDefaultEmoji));
static_assert(isSortedAndDisjoint(unicode::kEmojiModifier));
static_assert(isSortedAndDisjoint(unicode::kEmojiModifierBase));
static_assert(isSortedAndDisjoint(unicode::kRegionalIndicator));
static_assert(isSortedAndDisjoint(unicode::kVariationSequenceBase));
static_assert(isSortedAndDisjoint(unicode::kSpacingMark));
static_assert(isSortedAndDisjoint(unicode::kVirama));
static_assert(isSortedAndDisjoint(unicode::kPrependedConcatenationMark));
static_assert(unicode::kWidthLimit <= 0x110000 && unicode::kGraphemeLimit <= 0x110000);

template <typename Scalar>
int clusterWidth(std::span<const Scalar> cluster, RegionalIndicatorWidth regional) noexcept {
    int width = 0;
    bool counted = false;
    char32_t previous = 0;
    for (const Scalar scalar : cluster) {
        const auto c = char32_t(scalar);
        if (UnicodeUtil::widthClass(c) == WidthClass::ignored) {
            continue;
        }
        if (!counted) {
            width = UnicodeUtil::scalarWidth(c, regional);
            counted = true;
        } else {
            width = UnicodeUtil::joinedWidth(width, previous, c);
        }
        previous = c;
    }
    return width;
}

template <typename Scalar>
bool prefersText(std::span<const Scalar> cluster) noexcept {
    return cluster.size() == 1 && char32_t(cluster[0]) > 0xFF &&
           UnicodeUtil::isTextDefaultEmoji(char32_t(cluster[0]));
}

} // namespace

int UnicodeUtil::columnWidth(std::span<const char32_t> cluster,
                             RegionalIndicatorWidth regional) noexcept {
    return clusterWidth(cluster, regional);
}

int UnicodeUtil::columnWidth(std::span<const uint32_t> cluster,
                             RegionalIndicatorWidth regional) noexcept {
    return clusterWidth(cluster, regional);
}

bool UnicodeUtil::widensJoinedCell(char32_t previous, char32_t incoming) noexcept {
    if (incoming == kTextPresentationSelector) {
        return false;
    }
    if (incoming == kEmojiPresentationSelector) {
        return isVariationSequenceBase(previous);
    }
    switch (widthClass(incoming)) {
    case WidthClass::narrow:
    case WidthClass::wide:
        return true;
    case WidthClass::ignored:
        return false;
    case WidthClass::zero:
        break;
    }
    // A spacing vowel sign after a consonant takes a column of its own in most fonts
    // (U+0915 U+093F). Viramas, and the marks Unicode counts as extenders (U+09BE), join
    // without widening.
    return isSpacingMark(incoming) && !isVirama(incoming) &&
           graphemeProperty(incoming).isSpacingMark();
}

int UnicodeUtil::joinedWidth(int width, char32_t previous, char32_t incoming) noexcept {
    if ((incoming == kTextPresentationSelector || incoming == kEmojiPresentationSelector) &&
        isVariationSequenceBase(previous)) {
        return incoming == kTextPresentationSelector ? 1 : 2;
    }
    if (width == 2 || widensJoinedCell(previous, incoming)) {
        return 2;
    }
    // Marks piled on a cell that has no base stay zero-width: counting a column here would
    // make the cell overlap its neighbour, since the cursor never moved for it.
    return width == 0 ? 0 : 1;
}

bool UnicodeUtil::prefersTextPresentation(std::span<const char32_t> cluster) noexcept {
    return prefersText(cluster);
}

bool UnicodeUtil::prefersTextPresentation(std::span<const uint32_t> cluster) noexcept {
    return prefersText(cluster);
}

} // namespace orvik
