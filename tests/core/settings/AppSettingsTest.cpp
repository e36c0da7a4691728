/*
 * Tests AppSettings. Defaults come from the environment. Partial decoding reads settings JSON in
 * which every key is optional, and merging keeps only usable values from it. Full decoding needs
 * every required key, and encoding writes sorted, indented JSON without absent optional keys.
 * merged() follows the usual path: decode a Partial, then merge it over a base record.
 */
#include "core/settings/AppSettings.h"

#include <gtest/gtest.h>

namespace {

using quarn::AppSettings;
using quarn::Theme;

AppSettings defaults() {
    // SHELL is set so the default shellPath is predictable.
    return AppSettings::defaults({{"SHELL", "/usr/bin/zsh"}});
}

AppSettings merged(const char* json, const AppSettings& base = defaults()) {
    const auto partial = AppSettings::Partial::decode(json);
    EXPECT_TRUE(partial.has_value()) << json;
    // A failed decode is reported, and an empty Partial is merged instead so the case can still
    // compare.
    return base.merging(partial.value_or(AppSettings::Partial{}));
}

TEST(AppSettings, DefaultsFollowTheEnvironment) {
    const AppSettings d = defaults();
    EXPECT_EQ(d.shellPath, "/usr/bin/zsh");
    EXPECT_EQ(d.fontName, "SF Mono");
    EXPECT_EQ(d.fontSize, 13.0);
    EXPECT_EQ(d.theme, Theme::system);
    EXPECT_TRUE(d.confirmCloseRunning);
    EXPECT_FALSE(d.aiCommandHelp.has_value());
    EXPECT_FALSE(d.claudePath.has_value());
    EXPECT_EQ(d.claudeModel, "haiku");
    EXPECT_TRUE(d.ghostSuggestions);
    EXPECT_EQ(d.closedTabKeepAlive, 30);

    // With no SHELL, the default shell is "/bin/zsh".
    EXPECT_EQ(AppSettings::defaults({}).shellPath, "/bin/zsh");
    // Present but empty is kept: the launcher falls back later.
    EXPECT_EQ(AppSettings::defaults({{"SHELL", ""}}).shellPath, "");

    // The five-argument constructor gives the other fields the same values as defaults().
    const AppSettings five("/bin/bash", "Mono", 20, Theme::dark, false);
    EXPECT_EQ(five.closedTabKeepAlive, 30);
    EXPECT_EQ(five.claudeModel, "haiku");
    EXPECT_FALSE(five.aiCommandHelp.has_value());
}

TEST(AppSettings, MergeTakesOnlyUsableValues) {
    struct Case {
        const char* json;
        void (*change)(AppSettings&); // from the defaults to the expected record
    };
    // Each JSON is merged over the defaults, and change edits the defaults into the expected
    // record. fontSize is clamped into 8 to 36, so 99 becomes 36 and 2 becomes 8.
    // closedTabKeepAlive takes 0, 10, 60 and 300 but ignores 45, and 60.0 counts as 60. Theme
    // names are case sensitive. Empty strings, and claudeModel made only of spaces and tabs, are
    // ignored, while other strings are kept untrimmed.
    const Case cases[] = {
        {R"({})", [](AppSettings&) {}},
        {R"({"unknownKey": [1, 2]})", [](AppSettings&) {}},
        {R"({"fontSize": 99})", [](AppSettings& s) { s.fontSize = 36; }},
        {R"({"fontSize": 2})", [](AppSettings& s) { s.fontSize = 8; }},
        {R"({"fontSize": 14.5})", [](AppSettings& s) { s.fontSize = 14.5; }},
        {R"({"closedTabKeepAlive": 45})", [](AppSettings&) {}},
        {R"({"closedTabKeepAlive": 0})", [](AppSettings& s) { s.closedTabKeepAlive = 0; }},
        {R"({"closedTabKeepAlive": 300})", [](AppSettings& s) { s.closedTabKeepAlive = 300; }},
        {R"({"closedTabKeepAlive": 60.0})", [](AppSettings& s) { s.closedTabKeepAlive = 60; }},
        {R"({"theme": "Dark"})", [](AppSettings&) {}},
        {R"({"theme": "dark"})", [](AppSettings& s) { s.theme = Theme::dark; }},
        {R"({"theme": "light"})", [](AppSettings& s) { s.theme = Theme::light; }},
        {R"({"claudeModel": " \t "})", [](AppSettings&) {}},
        {R"({"claudeModel": " opus "})", [](AppSettings& s) { s.claudeModel = " opus "; }},
        // Line ends are not horizontal white space.
        {R"({"claudeModel": "\n"})", [](AppSettings& s) { s.claudeModel = "\n"; }},
        {R"({"aiCommandHelp": true})", [](AppSettings& s) { s.aiCommandHelp = true; }},
        {R"({"aiCommandHelp": false})", [](AppSettings& s) { s.aiCommandHelp = false; }},
        {R"({"aiCommandHelp": null})", [](AppSettings&) {}},
        {R"({"shellPath": ""})", [](AppSettings&) {}},
        {R"({"shellPath": "/bin/fish"})", [](AppSettings& s) { s.shellPath = "/bin/fish"; }},
        {R"({"fontName": ""})", [](AppSettings&) {}},
        {R"({"claudePath": ""})", [](AppSettings&) {}},
        {R"({"claudePath": " /opt/claude "})",
         [](AppSettings& s) { s.claudePath = " /opt/claude "; }},
        {R"({"confirmCloseRunning": false, "ghostSuggestions": false})",
         [](AppSettings& s) {
             s.confirmCloseRunning = false;
             s.ghostSuggestions = false;
         }},
        // One bad value spoils nothing else.
        {R"({"fontSize": 99, "theme": "purple", "closedTabKeepAlive": 10})",
         [](AppSettings& s) {
             s.fontSize = 36;
             s.closedTabKeepAlive = 10;
         }},
    };
    // Each case starts from fresh defaults, so one case's change cannot leak into the next.
    for (const auto& c : cases) {
        AppSettings expected = defaults();
        c.change(expected);
        EXPECT_EQ(merged(c.json), expected) << c.json;
    }
}

TEST(AppSettings, AbsentConsentInThePartialClearsAnEarlierAnswer) {
    AppSettings current = defaults();
    current.aiCommandHelp = true;
    // aiCommandHelp behaves differently from the other keys: merging a Partial without it clears a
    // true already set in the base.
    EXPECT_FALSE(merged("{}", current).aiCommandHelp.has_value());
    EXPECT_EQ(merged(R"({"aiCommandHelp": false})", current).aiCommandHelp, false);
}

TEST(AppSettings, EmptyShellVariableLetsTheFileDecide) {
    const AppSettings base = AppSettings::defaults({{"SHELL", ""}});
    // With SHELL present but empty, the file's shell is taken, and an empty file value leaves the
    // shell empty.
    EXPECT_EQ(merged(R"({"shellPath": "/bin/zsh"})", base).shellPath, "/bin/zsh");
    EXPECT_EQ(merged(R"({"shellPath": ""})", base).shellPath, "");
    // When SHELL is missing, the default "/bin/zsh" stands as long as the file does not set a
    // shell.
    EXPECT_EQ(merged(R"({})", AppSettings::defaults({})).shellPath, "/bin/zsh");
}

TEST(AppSettings, PartialDecodeFailsOnWrongTypesAndNonObjects) {
    // Each text must fail to decode. The list covers wrong JSON types, non-integral or
    // out-of-range closedTabKeepAlive values, non-object roots, a trailing comma, non-JSON and
    // empty text, and a string holding an invalid UTF-8 byte.
    const char* failures[] = {
        R"({"fontSize": "14"})",
        R"({"theme": 1})",
        R"({"aiCommandHelp": "yes"})",
        R"({"closedTabKeepAlive": 30.5})",
        R"({"closedTabKeepAlive": 1e30})",
        R"({"closedTabKeepAlive": 18446744073709551615})",
        R"({"ghostSuggestions": 1})",
        R"({"claudePath": false})",
        R"([])",
        R"("text")",
        R"(null)",
        R"({"fontSize": 14,})",
        "not json",
        "",
        "{\"fontName\": \"\xff\"}",
    };
    for (const char* text : failures) {
        EXPECT_FALSE(AppSettings::Partial::decode(text).has_value()) << text;
    }
    const auto big = AppSettings::Partial::decode(R"({"closedTabKeepAlive": -9000000000})");
    ASSERT_TRUE(big.has_value());
    // A large negative integer does decode, but merging ignores it, so the default 30 stays.
    EXPECT_EQ(defaults().merging(*big).closedTabKeepAlive, 30);
}

TEST(AppSettings, EncodesSortedWithoutAbsentKeysAndDecodesBack) {
    // The quotes in the font name check that encode escapes them.
    AppSettings settings("/bin/zsh", "Mono \"x\"", 14.5, Theme::light, false);
    const std::string text = settings.encode();
    // Keys appear in alphabetical order with two-space indents and a final newline. aiCommandHelp
    // and claudePath are left out while they are absent.
    EXPECT_EQ(text, R"({
  "claudeModel": "haiku",
  "closedTabKeepAlive": 30,
  "confirmCloseRunning": false,
  "fontName": "Mono \"x\"",
  "fontSize": 14.5,
  "ghostSuggestions": true,
  "shellPath": "/bin/zsh",
  "theme": "light"
}
)");
    EXPECT_EQ(AppSettings::decode(text), settings);

    settings.aiCommandHelp = false;
    settings.claudePath = "/opt/claude";
    const std::string full = settings.encode();
    EXPECT_NE(full.find("\"aiCommandHelp\": false"), std::string::npos);
    EXPECT_NE(full.find("\"claudePath\": \"/opt/claude\""), std::string::npos);
    EXPECT_EQ(AppSettings::decode(full), settings);
    // A fully encoded record also decodes as a Partial, and merging it over the defaults gives the
    // same record.
    EXPECT_EQ(defaults().merging(*AppSettings::Partial::decode(full)), settings);
}

TEST(AppSettings, FullDecodeRequiresEveryKeyButTheOptionalOnes) {
    const std::string complete = defaults().encode();
    ASSERT_TRUE(AppSettings::decode(complete).has_value());
    // The optional keys aiCommandHelp and claudePath are not listed, because the defaults leave
    // them out of the encoding.
    for (const char* key : {"shellPath", "fontName", "fontSize", "theme", "confirmCloseRunning",
                            "claudeModel", "ghostSuggestions", "closedTabKeepAlive"}) {
        auto json = std::string(complete);
        const size_t at = json.find(std::string("\"") + key + "\"");
        ASSERT_NE(at, std::string::npos);
        // Changing the key's first letter to 'X' makes that required key missing, which must make
        // the full decode fail.
        json.replace(at + 1, 1, "X"); // renames the key
        EXPECT_FALSE(AppSettings::decode(json).has_value()) << key;
    }
    auto json = complete;
    // 8 is the length of "\"system\"" with its quotes. Full decoding also rejects a theme spelled
    // with the wrong case.
    json.replace(json.find("\"system\""), 8, "\"Dark\"");
    EXPECT_FALSE(AppSettings::decode(json).has_value());
}

TEST(AppSettings, ThemesListAndSpellTheirRawValues) {
    // allThemes lists system, light and dark in that order.
    ASSERT_EQ(quarn::allThemes.size(), 3u);
    EXPECT_EQ(quarn::rawValue(quarn::allThemes[0]), "system");
    EXPECT_EQ(quarn::rawValue(quarn::allThemes[1]), "light");
    EXPECT_EQ(quarn::rawValue(quarn::allThemes[2]), "dark");
    EXPECT_EQ(quarn::themeFromRawValue("dark"), Theme::dark);
    EXPECT_FALSE(quarn::themeFromRawValue("Dark").has_value());
}

} // namespace
