#pragma once
// What a terminal keeps for its reports, OSC commands and host: the dynamic colours and the
// palette, titles, the current directory and document, focus, colour scheme, visibility, the
// pixel geometry, the hyperlink being printed with its atom codes, and the OSC observers.
// Part of the Terminal, touched only under its lock (the OSC observers have their own).

#include "orvik/cells/Color.h"
#include "orvik/protocols/ColorOverride.h"
#include "orvik/protocols/PayloadState.h"
#include "orvik/protocols/TerminalOscEventDispatcher.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

enum class TerminalColorScheme : uint8_t { dark, light };

// Values are the numbers of the visibility report.
enum class TerminalVisibility : uint8_t { potentiallyVisible = 1, notVisible = 2 };

struct PixelGeometry {
    int rows = 0;
    int cols = 0;
    int cellWidth = 0;
    int cellHeight = 0;

    bool operator==(const PixelGeometry&) const = default;
};

struct TerminalColorState {
    Color foregroundColor = Color::defaultForeground;
    Color backgroundColor = Color::defaultBackground;
    // Absent: the host's choice.
    std::optional<Color> cursorColor;
    std::array<Color, 16> installedColors = Color::terminalAppColors();
    // The palette derived from the installed colours, and the live one OSC 4/104 change.
    std::array<Color, 256> defaultAnsiColors{};
    std::array<Color, 256> ansiColors{};
    // Set while the host hears about a change, so that a host setting the colour back from its
    // callback does not loop.
    bool settingFgColor = false;
    bool settingBgColor = false;
    bool settingCursorColor = false;
    std::optional<ColorOverride> foregroundOverride;
    std::optional<ColorOverride> backgroundOverride;
};

struct TerminalReportState {
    TerminalColorState colors;
    std::string terminalTitle;
    std::string iconTitle;
    // The program's text from OSC 7 / OSC 6, unparsed.
    std::optional<std::string> hostCurrentDirectory;
    std::optional<std::string> hostCurrentDocument;
    // The terminal assumes focus until told otherwise.
    bool reportedFocusState = true;
    TerminalColorScheme colorScheme = TerminalColorScheme::dark;
    TerminalVisibility reportedVisibility = TerminalVisibility::potentiallyVisible;
    std::optional<PixelGeometry> pixelGeometry;
    std::optional<ActiveHyperlink> activeHyperlink;
    PayloadState payloads;
    // Safe to observe from any thread; its delivery thread starts with the first delivery.
    TerminalOscEventDispatcher oscEventDispatcher;
};

} // namespace orvik
