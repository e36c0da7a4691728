#pragma once
// The model of a tab's context menu in the sidebar: which items it shows, which are enabled,
// their titles and where separators go.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

enum class TabMenuItem : uint8_t {
    rename,
    duplicate,
    pin,
    unpin,
    colour,
    copyTitle,
    copyBranch,
    copyPath,
    openInFinder,
    moveUp,
    moveDown,
    close,
    closeOthers,
    closeBelow,
};

struct TabMenuContext {
    // The bare branch name (what "Copy Branch" copies), not the status label.
    std::optional<std::string> branch;
    std::optional<std::string> folder;
    bool pinned = false;
    bool canMoveUp = false;
    bool canMoveDown = false;
    int othersCount = 0;
    int belowCount = 0;

    bool operator==(const TabMenuContext&) const = default;
};

struct TabMenuItems {
    static std::vector<TabMenuItem> visible(const TabMenuContext& context);
    static bool enabled(TabMenuItem item, const TabMenuContext& context);

    static std::string_view title(TabMenuItem item);
    // Items of different groups are parted by a separator.
    static int group(TabMenuItem item);
    // The first entry of the colour submenu, which removes the tag.
    static constexpr std::string_view noColourTitle = "None";
};

} // namespace quarn
