// The dynamic colours (default foreground and background, cursor) and the 256-colour palette.
// Each change tells the host; a guard per colour stops a host that sets the colour back from
// inside its callback from looping.
#include "orvik/terminal/Terminal.h"

namespace orvik {

namespace {

// Holds a re-entrancy flag for the length of a host call.
class GuardScope {
public:
    explicit GuardScope(bool& flag) : _flag(flag) { _flag = true; }
    ~GuardScope() { _flag = false; }
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;

private:
    bool& _flag;
};

} // namespace

void Terminal::setForegroundColor(Color color) {
    auto& colors = _reports.colors;
    const bool changed = colors.foregroundColor != color;
    colors.foregroundColor = color;
    if (!colors.settingFgColor) {
        if (auto host = delegate()) {
            GuardScope guard(colors.settingFgColor);
            host->setForegroundColor(*this, color);
        }
    }
    // The Lab palettes are built between the default colours.
    if (changed && _options.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) {
        rebuildAnsiPalette(true);
    }
}

void Terminal::setBackgroundColor(Color color) {
    auto& colors = _reports.colors;
    const bool changed = colors.backgroundColor != color;
    colors.backgroundColor = color;
    if (!colors.settingBgColor) {
        if (auto host = delegate()) {
            GuardScope guard(colors.settingBgColor);
            host->setBackgroundColor(*this, color);
        }
    }
    if (changed && _options.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) {
        rebuildAnsiPalette(true);
    }
}

void Terminal::setCursorColor(std::optional<Color> color) {
    auto& colors = _reports.colors;
    colors.cursorColor = color;
    if (!colors.settingCursorColor) {
        if (auto host = delegate()) {
            GuardScope guard(colors.settingCursorColor);
            host->setCursorColor(*this, color);
        }
    }
}

void Terminal::setInstalledColors(std::span<const Color> installed) {
    auto& colors = _reports.colors;
    const auto& fallback = Color::terminalAppColors();
    for (size_t i = 0; i < colors.installedColors.size(); ++i) {
        colors.installedColors[i] = i < installed.size() ? installed[i] : fallback[i];
    }
    rebuildAnsiPalette(true);
}

void Terminal::rebuildAnsiPalette(bool notify) {
    auto& colors = _reports.colors;
    colors.defaultAnsiColors =
        Color::makeAnsi256Palette(colors.installedColors, _options.ansi256PaletteStrategy,
                                  colors.foregroundColor, colors.backgroundColor);
    colors.ansiColors = colors.defaultAnsiColors;
    if (notify) {
        if (auto host = delegate()) {
            host->colorChanged(*this, std::nullopt);
        }
    }
}

void Terminal::resetAllColors() {
    _reports.colors.ansiColors = _reports.colors.defaultAnsiColors;
    if (auto host = delegate()) {
        host->colorChanged(*this, std::nullopt);
    }
}

} // namespace orvik
