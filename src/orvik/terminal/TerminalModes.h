#pragma once
// The modes and settings a terminal keeps besides its buffers: set by SGR, SM/RM and DEC
// private modes, read by the print path, the keyboard and mouse encoders and the reports. The
// initial values are those after construction and after RIS.

#include "orvik/terminal/MouseMode.h"
#include "orvik/terminal/SavedPrivateModes.h"

#include <cstdint>
#include <set>

namespace orvik {

// `dec`: DECSCA; `iso`: SPA/EPA (selective erase then erases only unprotected cells).
enum class CharacterProtectionMode : uint8_t { off, dec, iso };
enum class TerminalConformance : uint8_t { vt100, vt200, vt300, vt400, vt500 };

struct TerminalModes {
    bool applicationCursor = false;
    bool applicationKeypad = false;
    bool backarrowKeyMode = false;
    bool reverseColors = false;
    bool originMode = false;
    bool marginMode = false;
    bool insertMode = false;
    bool keyboardActionMode = false;
    bool sendReceiveMode = true;
    bool lineFeedMode = false;
    bool wraparound = true;
    bool reverseWraparound = false;
    bool reverseWraparoundExtended = false;
    bool smoothScroll = false;
    bool cursorHidden = false;
    bool cursorBlink = false;
    bool allow80To132 = false;
    bool noClearOnColumnChange = false;
    bool bracketedPasteMode = false;
    bool alternateScrollMode = true;
    bool sendFocus = false;
    bool colorSchemeUpdatesEnabled = false;
    bool visibilityReportsEnabled = false;
    bool inBandSizeReportsEnabled = false;
    bool kittyPasteEventsEnabled = false;
    bool bidiArrowKeySwap = false;
    // Mode 41: a tab with a pending wrap wraps first.
    bool moreFix = false;
    MouseMode mouseMode = MouseMode::off;
    MouseProtocolEncoding mouseProtocol = MouseProtocolEncoding::x10;
    bool mouseModeChangesDeferred = false;
    bool mouseShiftCapture = false;
    CharacterProtectionMode characterProtectionMode = CharacterProtectionMode::off;
    bool characterProtection = false;
    TerminalConformance conformance = TerminalConformance::vt500;
    bool xtermTitleSetUtf = false;
    bool xtermTitleSetHex = false;
    bool xtermTitleQueryUtf = false;
    bool xtermTitleQueryHex = false;
    // Replies use 8-bit C1 introducers.
    bool send8bit = false;
    // DECSACE: 0 or 1 change a stream of cells, 2 a rectangle.
    uint8_t attributeChangeExtent = 0;
    SavedPrivateModes savedPrivateModes;
    // Modes accepted and reported by DECRQM without any effect.
    std::set<int> reportedOnlyDecModes;

    bool operator==(const TerminalModes&) const = default;
};

} // namespace orvik
