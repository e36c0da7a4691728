#pragma once
// How a sidebar row shows its tab's model: the icon and its tint, the status dot and its tool
// tip, the branch and pin symbols, the shortcut label and the accessibility label. The view
// only draws what this says.

#include "core/workspace/TabInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct TabRowPresentation {
    enum class Tint : uint8_t { secondary, tertiary, orange };
    enum class Dot : uint8_t { red, orange, green };

    // Symbol names the view maps to its icons.
    static constexpr std::string_view branchSymbol = "arrow.triangle.branch";
    static constexpr std::string_view pinSymbol = "pin.fill";

    std::string_view iconSymbol;
    Tint iconTint = Tint::secondary;
    std::optional<Dot> dot;
    std::optional<std::string> dotToolTip; // "Exit code 2", or "Exit code ?" without one
    bool showsBranchSymbol = false;
    bool showsPinSymbol = false;
    std::optional<std::string> shortcutLabel; // "Alt+3"
    std::string accessibilityLabel;

    // `shortcut` is TabList::shortcut of the tab (1 to 9, or absent).
    static TabRowPresentation make(const TabInfo& info, bool pinned, std::optional<int> shortcut);

    static std::string_view symbol(TabIconKind icon);
    // The key chord that selects the tab with this shortcut number.
    static std::string shortcutChord(int shortcut);

    bool operator==(const TabRowPresentation&) const = default;
};

} // namespace quarn
