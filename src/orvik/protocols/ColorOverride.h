#pragma once
// The bookkeeping that lets OSC 110/111 undo an OSC 10/11 without undoing the host: an
// override remembers the colour the host had set and the colour the program put over it.
// Restoring only happens while the program's colour is still the one in place, so a colour the
// host chose after the OSC survives.

#include "orvik/cells/Color.h"

#include <optional>

namespace orvik {

struct ColorOverride {
    Color host;
    Color osc;

    bool operator==(const ColorOverride&) const = default;
};

// The override after a program sets `newColor` while `current` is shown. A second OSC keeps
// the host colour of the first one, as long as nobody changed the colour in between.
inline ColorOverride recordOscColor(const std::optional<ColorOverride>& existing, Color current,
                                    Color newColor) {
    const bool stillInPlace = existing && existing->osc == current;
    return ColorOverride{stillInPlace ? existing->host : current, newColor};
}

// For OSC 110/111: the colour to go back to, when the program's colour is still in place.
// The override is forgotten in every case.
inline std::optional<Color> takeRestoredColor(std::optional<ColorOverride>& override,
                                              Color current) {
    std::optional<Color> restored;
    if (override && override->osc == current) {
        restored = override->host;
    }
    override.reset();
    return restored;
}

} // namespace orvik
