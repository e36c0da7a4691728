/*
 * Holds the constant table of DEC private modes and the switch that classifies ANSI modes, and
 * answers lookups by mode number. Each DEC entry is made by one of four helpers that set its
 * report and flags. The table must stay in ascending number order, which is checked at compile
 * time, because findDecPrivateMode binary-searches it. decPrivateModes exposes the same array for
 * code that walks every mode.
 */
#include "orvik/terminal/ModeTables.h"

#include <algorithm>
#include <array>

namespace orvik {

namespace {

using M = DecPrivateMode;
using R = ModeReport;

// Leaves the report empty; the remaining fields take DecPrivateModeInfo's default member values.
constexpr DecPrivateModeInfo state(M mode, std::string_view name) {
    return {mode, name, std::nullopt};
}

// Stores the given report with the entry, while the later fields keep their default values.
constexpr DecPrivateModeInfo fixed(M mode, std::string_view name, R report) {
    return {mode, name, report};
}

// Handled by applyDECPrivateMode; `saveable` modes are also read back for XTSAVE.
constexpr DecPrivateModeInfo applied(M mode, std::string_view name, std::optional<R> report,
                                     bool saveable, RestoreDefault restore = RestoreDefault::off) {
    // Sets the three flags after the report to true, `saveable` and false, in that order, then
    // sets the restore default, which is off unless given.
    return {mode, name, report, true, saveable, false, restore};
}

constexpr DecPrivateModeInfo reportedOnly(M mode, std::string_view name) {
    // Unlike applied, this sets all three flags to true with an empty report, and leaves the
    // restore default at its default member value.
    return {mode, name, std::nullopt, true, true, true};
}

// std::to_array deduces the count, so adding an entry needs no size change. Each entry must go in
// its place by number(), or the static_assert below fails the build.
constexpr auto kDecModes = std::to_array<DecPrivateModeInfo>({
    state(M::applicationCursorKeys, "DECCKM"),
    fixed(M::ansi, "DECANM", R::set),
    state(M::columnMode, "DECCOLM"),
    state(M::smoothScroll, "DECSCLM"),
    state(M::reverseVideo, "DECSCNM"),
    state(M::origin, "DECOM"),
    applied(M::autoWrap, "DECAWM", std::nullopt, true, RestoreDefault::on),
    fixed(M::autoRepeat, "DECARM", R::set),
    state(M::x10Mouse, "X10 mouse"),
    fixed(M::showToolbar, "toolbar", R::permanentlyReset),
    state(M::cursorBlink, "cursor blink"),
    fixed(M::cursorBlinkMenu, "cursor blink menu", R::reset),
    fixed(M::cursorBlinkXor, "cursor blink XOR", R::reset),
    reportedOnly(M::printFormFeed, "DECPFF"),
    reportedOnly(M::printExtent, "DECPEX"),
    state(M::textCursorEnable, "DECTCEM"),
    fixed(M::showScrollbar, "scrollbar", R::reset),
    reportedOnly(M::fontShifting, "font shifting"),
    state(M::allow80To132, "allow 80/132"),
    applied(M::moreFix, "more fix", std::nullopt, true),
    reportedOnly(M::nationalReplacement, "DECNRCM"),
    fixed(M::marginBell, "margin bell", R::permanentlyReset),
    state(M::reverseWraparound, "reverse wraparound"),
    fixed(M::logging, "logging", R::permanentlyReset),
    state(M::alternateScreen, "alternate screen"),
    applied(M::horizontalCursorCoupling, "DECHCCM", R::permanentlyReset, false),
    fixed(M::regisLocator, "ReGIS locator", R::notRecognized),
    state(M::numericKeypad, "DECNKM"),
    applied(M::backarrowKey, "DECBKM", std::nullopt, true),
    state(M::leftRightMargins, "DECLRMM"),
    fixed(M::sixelDisplay, "DECSDM", R::permanentlyReset),
    state(M::noClearOnColumnChange, "DECNCSM"),
    applied(M::eraseColor, "DECECM", R::permanentlyReset, false),
    state(M::vt200Mouse, "VT200 mouse"),
    fixed(M::highlightMouse, "highlight mouse", R::reset),
    state(M::buttonEventMouse, "button-event mouse"),
    state(M::anyEventMouse, "any-event mouse"),
    state(M::focusEvents, "focus events"),
    state(M::utf8Mouse, "UTF-8 mouse"),
    state(M::sgrMouse, "SGR mouse"),
    state(M::alternateScroll, "alternate scroll"),
    state(M::urxvtMouse, "urxvt mouse"),
    state(M::sgrPixelMouse, "SGR pixel mouse"),
    fixed(M::eightBitInput, "eight-bit input", R::permanentlyReset),
    state(M::reverseWraparoundExtended, "extended reverse wraparound"),
    fixed(M::alternateScreenClear, "alternate screen (clearing)", R::notRecognized),
    fixed(M::saveCursor, "save cursor", R::notRecognized),
    fixed(M::alternateScreenSaveCursor, "alternate screen (saving the cursor)", R::notRecognized),
    applied(M::bidiArrowKeySwap, "bidi arrow-key swap", std::nullopt, true,
            RestoreDefault::fromOptions),
    applied(M::bracketedPaste, "bracketed paste", std::nullopt, true),
    applied(M::synchronizedOutput, "synchronized output", std::nullopt, true),
    applied(M::graphemeClusters, "grapheme clusters", R::permanentlySet, false),
    applied(M::colorSchemeUpdates, "colour-scheme updates", std::nullopt, true),
    applied(M::visibilityReports, "visibility reports", std::nullopt, true),
    applied(M::inBandSizeReports, "in-band size reports", std::nullopt, true),
    applied(M::bidiBoxMirroring, "bidi box mirroring", std::nullopt, true,
            RestoreDefault::fromOptions),
    applied(M::bidiAutodetect, "bidi autodetection", std::nullopt, true,
            RestoreDefault::fromOptions),
    applied(M::kittyPasteEvents, "Kitty paste events", std::nullopt, true),
});

constexpr bool sortedByNumber() {
    for (size_t i = 1; i < kDecModes.size(); ++i) {
        // Using >= also rejects two entries with the same number; findDecPrivateMode would never
        // return the second of them.
        if (kDecModes[i - 1].number() >= kDecModes[i].number()) {
            return false;
        }
    }
    return true;
}
static_assert(sortedByNumber(), "findDecPrivateMode searches by halves");

} // namespace

const DecPrivateModeInfo* findDecPrivateMode(int number) {
    // lower_bound lands on the first entry whose number is not below the wanted one. For a number
    // between two listed modes, that is the later entry, which the equality test then rejects.
    auto it = std::lower_bound(
        kDecModes.begin(), kDecModes.end(), number,
        [](const DecPrivateModeInfo& info, int wanted) { return info.number() < wanted; });
    // Numbers not in the table give nullptr. A hit points into the static array, so the pointer
    // stays valid for the whole run.
    return it != kDecModes.end() && it->number() == number ? &*it : nullptr;
}

std::span<const DecPrivateModeInfo> decPrivateModes() {
    // The span views the static array directly, so callers see it sorted by number.
    return kDecModes;
}

AnsiModeInfo findAnsiMode(int number) {
    switch (number) {
    case 2:
    case 4:
    case 8:
    case 12:
    case 20:
        // These five numbers carry an AnsiMode and no fixed report; the cast assumes each AnsiMode
        // value equals its mode number.
        return {AnsiMode(number), std::nullopt};
    case 3:
        // Mode 3 is recognised but always reported as reset.
        return {std::nullopt, ModeReport::reset};
    case 6:
    case 9:
        return {std::nullopt, ModeReport::notRecognized};
    default:
        // The rest of 1-20 (1, 5, 7, 10, 11 and 13-19) is permanently reset; 0, negative numbers
        // and anything above 20 are not recognised.
        if (number >= 1 && number <= 20) {
            return {std::nullopt, ModeReport::permanentlyReset};
        }
        return {std::nullopt, ModeReport::notRecognized};
    }
}

} // namespace orvik
