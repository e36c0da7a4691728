#pragma once
// The user's preferences as one value, read tolerantly from the settings file: a value that is
// out of range or of an unknown choice is ignored on its own and never spoils the others.

#include "base/Environment.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

enum class Theme { system, light, dark };

inline constexpr std::array<Theme, 3> allThemes{Theme::system, Theme::light, Theme::dark};

std::string_view rawValue(Theme theme);
// Exactly one of the raw values ("Dark" is not "dark").
std::optional<Theme> themeFromRawValue(std::string_view text);

struct AppSettings {
    struct Range {
        double lowerBound;
        double upperBound;
    };
    static constexpr Range fontSizeRange{8.0, 36.0};
    static constexpr std::array<int, 5> closedTabKeepAliveChoices{0, 10, 30, 60, 300};

    // May be empty (an empty SHELL at start): whoever launches a shell falls back to the login
    // shell of the password database, then /usr/bin/zsh, then /bin/sh.
    std::string shellPath = "/bin/zsh";
    // "SF Mono" stands for the system's monospace font.
    std::string fontName = "SF Mono";
    double fontSize = 13.0;
    Theme theme = Theme::system;
    bool confirmCloseRunning = true;
    // Consent for the AI command help; absent means not yet asked.
    std::optional<bool> aiCommandHelp;
    // Absent means look for the tool in the usual places.
    std::optional<std::string> claudePath;
    std::string claudeModel = "haiku";
    bool ghostSuggestions = true;
    int closedTabKeepAlive = 30; // seconds

    // Every key may be absent; `theme` is plain text so that an unknown name only loses the
    // theme. JSON null counts as absent.
    struct Partial {
        std::optional<std::string> shellPath;
        std::optional<std::string> fontName;
        std::optional<double> fontSize;
        std::optional<std::string> theme;
        std::optional<bool> confirmCloseRunning;
        std::optional<bool> aiCommandHelp;
        std::optional<std::string> claudePath;
        std::optional<std::string> claudeModel;
        std::optional<bool> ghostSuggestions;
        std::optional<long long> closedTabKeepAlive;

        // Absent when the text is not a JSON object or a key holds a value of the wrong type.
        static std::optional<Partial> decode(std::string_view json);

        bool operator==(const Partial&) const = default;
    };

    AppSettings() = default;
    // The other five fields keep their defaults.
    AppSettings(std::string shellPath, std::string fontName, double fontSize, Theme theme,
                bool confirmCloseRunning);

    // shellPath is SHELL when the variable is present, even when it is empty.
    static AppSettings defaults(const base::Environment& environment);

    // This record with the partial's usable values laid over it.
    AppSettings merging(const Partial& partial) const;

    // Pretty JSON with sorted keys; aiCommandHelp and claudePath are left out when absent.
    std::string encode() const;
    // Every key is required except aiCommandHelp and claudePath.
    static std::optional<AppSettings> decode(std::string_view json);

    bool operator==(const AppSettings&) const = default;
};

} // namespace quarn
