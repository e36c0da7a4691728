#pragma once
// Column widths and grapheme properties of Unicode scalars and clusters, answered from the
// generated constexpr tables (no ICU at run time). The print path asks about every non-ASCII
// scalar, so single-scalar lookups are inline and printable ASCII never reads a table.
// Pure functions: safe on any thread.

#include "orvik/cells/UnicodeTables.generated.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvik {

// How regional indicators (the letters of flag pairs) count: with `narrow` a lone indicator
// is one column and a flag pair two; with `wide` both are two.
enum class RegionalIndicatorWidth : uint8_t { wide, narrow };

// Width class of a scalar on its own.
enum class WidthClass : uint8_t {
    ignored = unicode::kWidthIgnored, // C0 and C1 controls: never printed
    zero = unicode::kWidthZero,       // combining marks, format characters, joiners
    narrow = unicode::kWidthNarrow,
    wide = unicode::kWidthWide, // East Asian wide and fullwidth, emoji presentation
};

// The grapheme property byte of a scalar, decoded. Zero (`isEmpty`) for most scalars, which
// lets the print path skip the joining rules for them.
struct GraphemeProperty {
    enum class Hangul : uint8_t { none, l, v, t, lv, lvt };
    enum class Conjunct : uint8_t { none, consonant, linker, extend };

    uint8_t bits = 0;

    constexpr bool isEmpty() const noexcept { return bits == 0; }
    constexpr bool isControl() const noexcept {
        return (bits & unicode::kGraphemeHangulMask) == unicode::kGraphemeControl;
    }
    constexpr Hangul hangul() const noexcept {
        const uint8_t low = bits & unicode::kGraphemeHangulMask;
        return low <= unicode::kGraphemeHangulLVT ? Hangul(low) : Hangul::none;
    }
    constexpr bool isPrepend() const noexcept { return (bits & unicode::kGraphemePrepend) != 0; }
    constexpr bool isExtend() const noexcept {
        return (bits & unicode::kGraphemeMarkMask) == unicode::kGraphemeExtend;
    }
    constexpr bool isSpacingMark() const noexcept {
        return (bits & unicode::kGraphemeMarkMask) == unicode::kGraphemeSpacingMark;
    }
    constexpr Conjunct conjunct() const noexcept {
        return Conjunct((bits & unicode::kGraphemeConjunctMask) >> 6);
    }
};

struct UnicodeUtil {
    static constexpr char32_t kTextPresentationSelector = 0xFE0E;
    static constexpr char32_t kEmojiPresentationSelector = 0xFE0F;
    static constexpr char32_t kZeroWidthJoiner = 0x200D;

    // Any value is accepted: above U+10FFFF (or a negative code cast) reads as narrow.
    static constexpr WidthClass widthClass(char32_t c) noexcept {
        if (c >= 0x20 && c <= 0x7E) {
            return WidthClass::narrow;
        }
        if (c >= unicode::kWidthLimit) {
            return WidthClass::narrow;
        }
        const uint8_t packed =
            unicode::kWidthPages[unicode::kWidthPageIndex[c >> 8]][(c & 0xFF) >> 2];
        return WidthClass((packed >> ((c & 3) * 2)) & 3);
    }

    static constexpr GraphemeProperty graphemeProperty(char32_t c) noexcept {
        if ((c >= 0x20 && c <= 0x7E) || c >= unicode::kGraphemeLimit) {
            return {};
        }
        const size_t block = unicode::kGraphemeBlockIndex[c >> unicode::kGraphemeBlockShift];
        return {unicode::kGraphemeBlocks[(block << unicode::kGraphemeBlockShift) +
                                         (c & (unicode::kGraphemeBlockSize - 1))]};
    }

    // Columns of one scalar on its own: 0, 1 or 2; -1 for a scalar that is never printed.
    static constexpr int
    scalarWidth(char32_t c,
                RegionalIndicatorWidth regional = RegionalIndicatorWidth::wide) noexcept {
        switch (widthClass(c)) {
        case WidthClass::ignored:
            return -1;
        case WidthClass::zero:
            return 0;
        case WidthClass::narrow:
            return 1;
        case WidthClass::wide:
            break;
        }
        return regional == RegionalIndicatorWidth::narrow && isRegionalIndicator(c) ? 1 : 2;
    }

    static constexpr bool isEmojiPresentation(char32_t c) noexcept {
        return contains(unicode::kEmojiPresentation, c);
    }
    // An emoji drawn as text unless U+FE0F follows (U+2764 HEAVY BLACK HEART, U+00A9 ...).
    static constexpr bool isTextDefaultEmoji(char32_t c) noexcept {
        return contains(unicode::kTextDefaultEmoji, c);
    }
    static constexpr bool isEmojiModifier(char32_t c) noexcept {
        return contains(unicode::kEmojiModifier, c);
    }
    static constexpr bool isEmojiModifierBase(char32_t c) noexcept {
        return contains(unicode::kEmojiModifierBase, c);
    }
    static constexpr bool isRegionalIndicator(char32_t c) noexcept {
        return contains(unicode::kRegionalIndicator, c);
    }
    // Has both a text (U+FE0E) and an emoji (U+FE0F) presentation sequence.
    static constexpr bool isVariationSequenceBase(char32_t c) noexcept {
        return contains(unicode::kVariationSequenceBase, c);
    }
    static constexpr bool isSpacingMark(char32_t c) noexcept {
        return contains(unicode::kSpacingMark, c);
    }
    static constexpr bool isVirama(char32_t c) noexcept { return contains(unicode::kVirama, c); }
    static constexpr bool isPrependedConcatenationMark(char32_t c) noexcept {
        return contains(unicode::kPrependedConcatenationMark, c);
    }

    // Columns of a grapheme cluster: 0, 1 or 2. Controls in it are skipped; the first
    // counted scalar sets the width, and a later one can make it two (a spacing vowel sign
    // after a consonant, U+FE0F after a variation-sequence base) or one (U+FE0E).
    static int columnWidth(std::span<const char32_t> cluster,
                           RegionalIndicatorWidth regional = RegionalIndicatorWidth::wide) noexcept;
    static int columnWidth(std::span<const uint32_t> cluster,
                           RegionalIndicatorWidth regional = RegionalIndicatorWidth::wide) noexcept;

    // Whether appending `incoming` to a cluster ending in `previous` makes a one-column
    // cluster two columns wide.
    static bool widensJoinedCell(char32_t previous, char32_t incoming) noexcept;
    // The columns of a cluster of `width` columns ending in `previous` once `incoming` (not a
    // control) is appended: the step columnWidth takes for each scalar after the first, for a
    // caller that follows a cluster as it grows.
    static int joinedWidth(int width, char32_t previous, char32_t incoming) noexcept;

    // A single scalar above U+00FF that is an emoji drawn as text by default: the renderer
    // keeps it in the text font rather than the colour emoji font.
    static bool prefersTextPresentation(std::span<const char32_t> cluster) noexcept;
    static bool prefersTextPresentation(std::span<const uint32_t> cluster) noexcept;

    // Binary search over sorted, disjoint ranges.
    static constexpr bool contains(std::span<const unicode::CodePointRange> ranges,
                                   char32_t c) noexcept {
        if (ranges.empty() || c < ranges.front().first || c > ranges.back().last) {
            return false;
        }
        size_t low = 0;
        size_t high = ranges.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (ranges[middle].last < c) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return ranges[low].first <= c;
    }
};

} // namespace orvik
