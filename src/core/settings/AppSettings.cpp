/*
 * Reads and writes the settings as JSON through nlohmann. The field helpers sort each key into
 * absent (missing or null), a value, or the wrong type. Partial::decode fails on any wrong type
 * but accepts any missing key. merging then lays only usable values over a base record: it clamps
 * the font size and ignores empty strings, unknown themes and keep-alive values outside the fixed
 * choices. AppSettings::decode is the strict reader of what encode writes.
 */
#include "core/settings/AppSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

using Json = nlohmann::json;

// A key read from a JSON object: absent (missing or null), a value, or the wrong type.
template <typename T>
struct Field {
    std::optional<T> value;
    bool wrongType = false;
};

Field<std::string> stringField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        return {std::nullopt, true};
    }
    return {it->get<std::string>()};
}

Field<bool> boolField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (!it->is_boolean()) {
        return {std::nullopt, true};
    }
    return {it->get<bool>()};
}

// is_number accepts integers too, so "fontSize": 14 reads as 14.0.
Field<double> doubleField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (!it->is_number()) {
        return {std::nullopt, true};
    }
    return {it->get<double>()};
}

// An integer; a number with a fraction, or one beyond 64 bits, is the wrong type.
Field<long long> integerField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        return {it->get<long long>()};
    }
    // nlohmann stores a parsed integer without a minus sign as unsigned, so most integers arrive
    // here. For example, 9223372036854775807 fits, while 9223372036854775808 is the wrong type.
    if (it->is_number_unsigned()) {
        const auto value = it->get<unsigned long long>();
        if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
            return {std::nullopt, true};
        }
        return {static_cast<long long>(value)};
    }
    // Example: 30.0 becomes 30, while 30.5 and 1e19 are the wrong type.
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (std::trunc(value) == value && value >= -9223372036854775808.0 &&
            value < 9223372036854775808.0) {
            return {static_cast<long long>(value)};
        }
    }
    return {std::nullopt, true};
}

// With exceptions turned off, malformed text yields a discarded value instead of throwing. Valid
// JSON that is not an object, such as an array, is refused as well.
std::optional<Json> parseObject(std::string_view text) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    return json;
}

// True when anything other than spaces and tabs is present, so "  " counts as blank but a lone
// newline does not.
bool hasHorizontalText(std::string_view text) {
    return text.find_first_not_of(" \t") != std::string_view::npos;
}

} // namespace

std::string_view rawValue(Theme theme) {
    switch (theme) {
    case Theme::system:
        return "system";
    case Theme::light:
        return "light";
    case Theme::dark:
        return "dark";
    }
    // Reached only for a value outside the three enumerators, which then encodes as system.
    return "system";
}

// Compares the text against rawValue of each theme in turn, so the names are spelled out only in
// rawValue.
std::optional<Theme> themeFromRawValue(std::string_view text) {
    for (Theme theme : allThemes) {
        if (rawValue(theme) == text) {
            return theme;
        }
    }
    return std::nullopt;
}

AppSettings::AppSettings(std::string shellPath, std::string fontName, double fontSize, Theme theme,
                         bool confirmCloseRunning)
    : shellPath(std::move(shellPath)), fontName(std::move(fontName)), fontSize(fontSize),
      theme(theme), confirmCloseRunning(confirmCloseRunning) {}

// Every field except shellPath keeps its member default.
AppSettings AppSettings::defaults(const base::Environment& environment) {
    AppSettings settings;
    if (const auto it = environment.find("SHELL"); it != environment.end()) {
        settings.shellPath = it->second;
    }
    return settings;
}

// Each usable value replaces the base's. Empty shell, font and claude paths are ignored. A font
// size is clamped, so 50 becomes 36 and 4 becomes 8. An unknown theme name keeps the current
// theme. A keep-alive counts only if it is one of the choices, so 60 is taken and 45 ignored.
AppSettings AppSettings::merging(const Partial& partial) const {
    AppSettings merged = *this;
    if (partial.shellPath && !partial.shellPath->empty()) {
        merged.shellPath = *partial.shellPath;
    }
    if (partial.fontName && !partial.fontName->empty()) {
        merged.fontName = *partial.fontName;
    }
    if (partial.fontSize) {
        merged.fontSize =
            std::clamp(*partial.fontSize, fontSizeRange.lowerBound, fontSizeRange.upperBound);
    }
    if (partial.theme) {
        if (auto theme = themeFromRawValue(*partial.theme)) {
            merged.theme = *theme;
        }
    }
    if (partial.confirmCloseRunning) {
        merged.confirmCloseRunning = *partial.confirmCloseRunning;
    }
    // Absent is a value here: consent not given yet.
    merged.aiCommandHelp = partial.aiCommandHelp;
    if (partial.claudePath && !partial.claudePath->empty()) {
        merged.claudePath = partial.claudePath;
    }
    if (partial.claudeModel && hasHorizontalText(*partial.claudeModel)) {
        merged.claudeModel = *partial.claudeModel;
    }
    if (partial.ghostSuggestions) {
        merged.ghostSuggestions = *partial.ghostSuggestions;
    }
    if (partial.closedTabKeepAlive) {
        // The cast to int loses nothing, because the value equals one of the int choices.
        const long long seconds = *partial.closedTabKeepAlive;
        if (std::find(closedTabKeepAliveChoices.begin(), closedTabKeepAliveChoices.end(),
                      seconds) != closedTabKeepAliveChoices.end()) {
            merged.closedTabKeepAlive = static_cast<int>(seconds);
        }
    }
    return merged;
}

// Unlike merging, one mistyped key such as "fontSize": "13" rejects the whole object, while
// missing and null keys only leave their fields absent.
std::optional<AppSettings::Partial> AppSettings::Partial::decode(std::string_view json) {
    const std::optional<Json> object = parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    Partial partial;
    bool wrongType = false;
    // Records a wrong type without stopping, so every key is still read; a mistyped key's value
    // ends up absent either way.
    auto take = [&wrongType](auto field, auto& into) {
        wrongType = wrongType || field.wrongType;
        into = std::move(field.value);
    };
    take(stringField(*object, "shellPath"), partial.shellPath);
    take(stringField(*object, "fontName"), partial.fontName);
    take(doubleField(*object, "fontSize"), partial.fontSize);
    take(stringField(*object, "theme"), partial.theme);
    take(boolField(*object, "confirmCloseRunning"), partial.confirmCloseRunning);
    take(boolField(*object, "aiCommandHelp"), partial.aiCommandHelp);
    take(stringField(*object, "claudePath"), partial.claudePath);
    take(stringField(*object, "claudeModel"), partial.claudeModel);
    take(boolField(*object, "ghostSuggestions"), partial.ghostSuggestions);
    take(integerField(*object, "closedTabKeepAlive"), partial.closedTabKeepAlive);
    if (wrongType) {
        return std::nullopt;
    }
    return partial;
}

// Leaving out an absent aiCommandHelp or claudePath lets decode read them back as absent rather
// than as values.
std::string AppSettings::encode() const {
    // nlohmann's objects are ordered maps, so the keys come out sorted.
    Json json = Json::object();
    json["shellPath"] = shellPath;
    json["fontName"] = fontName;
    json["fontSize"] = fontSize;
    json["theme"] = std::string(rawValue(theme));
    json["confirmCloseRunning"] = confirmCloseRunning;
    if (aiCommandHelp) {
        json["aiCommandHelp"] = *aiCommandHelp;
    }
    if (claudePath) {
        json["claudePath"] = *claudePath;
    }
    json["claudeModel"] = claudeModel;
    json["ghostSuggestions"] = ghostSuggestions;
    json["closedTabKeepAlive"] = closedTabKeepAlive;
    // Invalid UTF-8 in a value (a path typed as raw bytes) is replaced rather than thrown on.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The whole read fails on a missing or mistyped required key, an unknown theme name, or a
// keep-alive beyond the range of int. fontSize and closedTabKeepAlive are taken as stored, without
// the clamping and the choice check that merging applies.
std::optional<AppSettings> AppSettings::decode(std::string_view json) {
    const std::optional<Json> object = parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    AppSettings settings;
    const auto shellPath = stringField(*object, "shellPath");
    const auto fontName = stringField(*object, "fontName");
    const auto fontSize = doubleField(*object, "fontSize");
    const auto theme = stringField(*object, "theme");
    const auto confirm = boolField(*object, "confirmCloseRunning");
    const auto aiHelp = boolField(*object, "aiCommandHelp");
    const auto claudePath = stringField(*object, "claudePath");
    const auto claudeModel = stringField(*object, "claudeModel");
    const auto ghost = boolField(*object, "ghostSuggestions");
    const auto keepAlive = integerField(*object, "closedTabKeepAlive");
    // aiHelp and claudePath fail only on a wrong type, since absent is a valid value for both;
    // every other key must hold a value.
    if (!shellPath.value || !fontName.value || !fontSize.value || !theme.value || !confirm.value ||
        aiHelp.wrongType || claudePath.wrongType || !claudeModel.value || !ghost.value ||
        !keepAlive.value) {
        return std::nullopt;
    }
    const std::optional<Theme> parsedTheme = themeFromRawValue(*theme.value);
    // Example: a keep-alive of 3000000000 passes integerField but exceeds int, so decode fails.
    if (!parsedTheme || *keepAlive.value < std::numeric_limits<int>::min() ||
        *keepAlive.value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    settings.shellPath = *shellPath.value;
    settings.fontName = *fontName.value;
    settings.fontSize = *fontSize.value;
    settings.theme = *parsedTheme;
    settings.confirmCloseRunning = *confirm.value;
    settings.aiCommandHelp = aiHelp.value;
    settings.claudePath = claudePath.value;
    settings.claudeModel = *claudeModel.value;
    settings.ghostSuggestions = *ghost.value;
    settings.closedTabKeepAlive = static_cast<int>(*keepAlive.value);
    return settings;
}

} // namespace quarn
