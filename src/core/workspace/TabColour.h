#pragma once
// The colour tag a user can give a tab: at most one per tab, stored and shown by its text form.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

enum class TabColour : uint8_t { red, orange, yellow, green, blue, purple };

inline constexpr std::array<TabColour, 6> allTabColours{TabColour::red,    TabColour::orange,
                                                        TabColour::yellow, TabColour::green,
                                                        TabColour::blue,   TabColour::purple};

// "red" … "purple": the form kept in snapshots and used by menus.
std::string_view textForm(TabColour colour);
// Exactly one of the text forms; anything else (including "Red") is absent.
std::optional<TabColour> tabColourFromText(std::string_view text);
// The menu title: the text form capitalised ("Red").
std::string_view menuTitle(TabColour colour);

} // namespace quarn
