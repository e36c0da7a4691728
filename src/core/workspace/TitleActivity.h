#pragma once
// Tells whether a program is animating a spinner at the start of the terminal title (the
// Claude tool does while it works), from the title changes of one tab. Main thread only.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct TitleActivity {
    using Time = std::chrono::steady_clock::time_point;

    // How long after the last turn of the spinner the title still counts as animating.
    static constexpr std::chrono::seconds window{2};

    std::optional<std::string> lastTitle;
    std::optional<Time> lastGlyphChange;

    // Fed every terminal-title change; absent when the program cleared its title.
    void observe(const std::optional<std::string>& title, Time now);
    bool isAnimating(Time now) const;

    // One of "✳✶✻✽◐◓◑◒·●", a Braille pattern, or any other symbol (general category So).
    static bool isSpinnerGlyph(char32_t scalar);
    // Bytes taken by a leading spinner character (with the marks and selectors that belong to
    // it) and the one space after it; 0 when the title does not start that way.
    static size_t spinnerPrefixLength(std::string_view title);

    bool operator==(const TitleActivity&) const = default;
};

} // namespace quarn
