#pragma once
// The ANSI modes (SM/RM) and DEC private modes (DECSET/DECRST) the terminal knows, as data:
// each number with its name, what DECRQM answers for it, and whether XTSAVE can save it. The
// terminal's mode code switches on these enums; the report code asks the tables.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvik {

// The state a DECRQM reply carries (CSI ? mode ; state $ y).
enum class ModeReport : uint8_t {
    notRecognized = 0,
    set = 1,
    reset = 2,
    permanentlySet = 3,
    permanentlyReset = 4,
};

constexpr ModeReport modeReport(bool on) {
    return on ? ModeReport::set : ModeReport::reset;
}

// Values are the mode numbers, so a parameter converts directly.
enum class AnsiMode : uint16_t {
    keyboardAction = 2,
    insert = 4,
    bidiSupport = 8,
    sendReceive = 12,
    lineFeed = 20,
};

// Values are the mode numbers, so a parameter converts directly.
enum class DecPrivateMode : uint16_t {
    applicationCursorKeys = 1,
    ansi = 2,
    columnMode = 3,
    smoothScroll = 4,
    reverseVideo = 5,
    origin = 6,
    autoWrap = 7,
    autoRepeat = 8,
    x10Mouse = 9,
    showToolbar = 10,
    cursorBlink = 12,
    cursorBlinkMenu = 13,
    cursorBlinkXor = 14,
    printFormFeed = 18,
    printExtent = 19,
    textCursorEnable = 25,
    showScrollbar = 30,
    fontShifting = 35,
    allow80To132 = 40,
    moreFix = 41,
    nationalReplacement = 42,
    marginBell = 44,
    reverseWraparound = 45,
    logging = 46,
    alternateScreen = 47,
    horizontalCursorCoupling = 60,
    regisLocator = 63,
    numericKeypad = 66,
    backarrowKey = 67,
    leftRightMargins = 69,
    sixelDisplay = 80,
    noClearOnColumnChange = 95,
    eraseColor = 117,
    vt200Mouse = 1000,
    highlightMouse = 1001,
    buttonEventMouse = 1002,
    anyEventMouse = 1003,
    focusEvents = 1004,
    utf8Mouse = 1005,
    sgrMouse = 1006,
    alternateScroll = 1007,
    urxvtMouse = 1015,
    sgrPixelMouse = 1016,
    eightBitInput = 1034,
    reverseWraparoundExtended = 1045,
    alternateScreenClear = 1047,
    saveCursor = 1048,
    alternateScreenSaveCursor = 1049,
    bidiArrowKeySwap = 1243,
    bracketedPaste = 2004,
    synchronizedOutput = 2026,
    graphemeClusters = 2027,
    colorSchemeUpdates = 2031,
    visibilityReports = 2033,
    inBandSizeReports = 2048,
    bidiBoxMirroring = 2500,
    bidiAutodetect = 2501,
    kittyPasteEvents = 5522,
};

// The value XTRESTORE applies to a mode that was never saved.
enum class RestoreDefault : uint8_t { off, on, fromOptions };

struct DecPrivateModeInfo {
    DecPrivateMode mode;
    std::string_view name;
    // Absent: DECRQM reads the terminal's state; present: the fixed answer.
    std::optional<ModeReport> fixedReport;
    // applyDECPrivateMode handles it (set and reset alike).
    bool applied = false;
    // readDECPrivateMode knows it, so XTSAVE can save it and XTRESTORE restore it.
    bool saveable = false;
    // Accepted and remembered for DECRQM, with no other effect.
    bool reportedOnly = false;
    RestoreDefault restoreDefault = RestoreDefault::off;

    constexpr int number() const { return int(mode); }
};

struct AnsiModeInfo {
    // Absent for a number that names no mode the terminal keeps.
    std::optional<AnsiMode> mode;
    std::optional<ModeReport> fixedReport;
};

// Every DEC private mode the terminal knows, by number; nothing for the others.
const DecPrivateModeInfo* findDecPrivateMode(int number);
// The whole table, ordered by number.
std::span<const DecPrivateModeInfo> decPrivateModes();
// What DECRQM knows about an ANSI mode number (any number, known or not).
AnsiModeInfo findAnsiMode(int number);

inline constexpr int kReportedOnlyDecModes[] = {18, 19, 35, 42};

} // namespace orvik
