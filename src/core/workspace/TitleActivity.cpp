/*
 * Spinner animation in a tab's terminal title is detected from consecutive titles. observe counts
 * a change as a spinner turn only when the new title starts with a spinner prefix and both titles
 * share the same TabInfo::stableKey; it records that time in lastGlyphChange. isAnimating is then
 * true for window after the last turn. Each title change must be fed in order, because every call
 * compares against the previously stored title.
 */
#include "core/workspace/TitleActivity.h"

#include "base/Utf8.h"
#include "core/workspace/TabInfo.h"

#include <unicode/uchar.h>

namespace quarn {

namespace {

constexpr std::u32string_view kSpinners = U"✳✶✻✽◐◓◑◒·●";

// Scalars whose grapheme-cluster-break property is Extend, ZWJ or SpacingMark join the preceding
// character, so they are counted as part of the spinner glyph.
bool extendsCharacter(char32_t scalar) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TitleActivity::isSpinnerGlyph(char32_t scalar) {
    if (kSpinners.find(scalar) != std::u32string_view::npos) {
        return true;
    }
    // The whole Braille Patterns block.
    if (scalar >= 0x2800 && scalar <= 0x28FF) {
        return true;
    }
    // Any scalar of general category So counts, not only the listed ones.
    return u_charType(static_cast<UChar32>(scalar)) == U_OTHER_SYMBOL;
}

size_t TitleActivity::spinnerPrefixLength(std::string_view title) {
    if (title.empty()) {
        return 0;
    }
    // An undecodable or non-spinner first scalar means there is no prefix.
    base::Utf8Decoded first = base::decodeUtf8(title);
    if (first.status != base::Utf8Status::ok || !isSpinnerGlyph(first.scalar)) {
        return 0;
    }
    size_t at = first.length;
    // Consumes joining scalars, stopping at the first that is undecodable or does not extend.
    while (at < title.size()) {
        const base::Utf8Decoded next = base::decodeUtf8(title.substr(at));
        if (next.status != base::Utf8Status::ok || !extendsCharacter(next.scalar)) {
            break;
        }
        at += next.length;
    }
    // A space must follow right after the glyph. "✳build", or a title that is only the glyph,
    // gives 0.
    if (at < title.size() && title[at] == ' ') {
        return at + 1;
    }
    return 0;
}

void TitleActivity::observe(const std::optional<std::string>& title, Time now) {
    // The first title, a cleared title, and the first title after a clear never count, because
    // each of these lacks either a previous or a current title.
    const bool glyphTurned = title && lastTitle && *title != *lastTitle &&
                             spinnerPrefixLength(*title) > 0 &&
                             TabInfo::stableKey(*title) == TabInfo::stableKey(*lastTitle);
    if (glyphTurned) {
        lastGlyphChange = now;
    }
    lastTitle = title;
}

bool TitleActivity::isAnimating(Time now) const {
    // The comparison is strict, so 1.9 s after a turn is animating and exactly 2 s is not.
    return lastGlyphChange.has_value() && now - *lastGlyphChange < window;
}

} // namespace quarn
