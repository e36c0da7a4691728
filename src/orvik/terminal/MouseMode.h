#pragma once
// Which mouse events a program asked for (DECSET 9, 1000, 1002, 1003) and how their reports are
// encoded (DECSET 1005, 1006, 1015, 1016). The terminal stores them; the mouse encoder reads them.

#include <cstdint>

namespace orvik {

enum class MouseMode : uint8_t {
    off,
    // Mode 9: button presses only.
    x10,
    // Mode 1000: presses and releases.
    vt200,
    // Mode 1002: also motion while a button is held.
    buttonEventTracking,
    // Mode 1003: all motion.
    anyEvent,
};

enum class MouseProtocolEncoding : uint8_t {
    // Bytes offset by 32, limited to column and row 223.
    x10,
    // Mode 1005: the same numbers as UTF-8 characters.
    utf8,
    // Mode 1006: CSI < b ; x ; y M / m.
    sgr,
    // Mode 1015: CSI b ; x ; y M in decimal.
    urxvt,
    // Mode 1016: the SGR form in pixels.
    sgrPixel,
};

} // namespace orvik
