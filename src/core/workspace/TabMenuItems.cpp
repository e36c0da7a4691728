/*
 * Pure functions over a TabMenuContext describe the tab menu. visible builds the ordered item
 * list, enabled decides whether each item can be chosen, title gives its label, and group sorts it
 * into a separator section. visible appends items in group order 0, 1, 2, 3, so each group forms
 * one contiguous stretch. A separator placed wherever the group changes therefore never repeats.
 */
#include "core/workspace/TabMenuItems.h"

namespace quarn {

std::vector<TabMenuItem> TabMenuItems::visible(const TabMenuContext& context) {
    using enum TabMenuItem;
    // Exactly one of pin and unpin is listed, chosen by context.pinned.
    std::vector<TabMenuItem> items{rename, duplicate, context.pinned ? unpin : pin, colour,
                                   copyTitle};
    // Only presence is tested, so an engaged but empty branch string still adds Copy Branch.
    if (context.branch) {
        items.push_back(copyBranch);
    }
    if (context.folder) {
        items.push_back(copyPath);
        items.push_back(openInFinder);
    }
    // These items are listed even when they cannot act; enabled greys them instead. For example, a
    // lone tab with othersCount 0 still shows a disabled Close Other Tabs.
    items.insert(items.end(), {moveUp, moveDown, close, closeOthers, closeBelow});
    return items;
}

bool TabMenuItems::enabled(TabMenuItem item, const TabMenuContext& context) {
    switch (item) {
    case TabMenuItem::moveUp:
        return context.canMoveUp;
    case TabMenuItem::moveDown:
        return context.canMoveDown;
    case TabMenuItem::closeOthers:
        // Any count of zero or below disables the item.
        return context.othersCount > 0;
    case TabMenuItem::closeBelow:
        return context.belowCount > 0;
    // Every item not named above is always enabled.
    default:
        return true;
    }
}

std::string_view TabMenuItems::title(TabMenuItem item) {
    switch (item) {
    case TabMenuItem::rename:
        return "Rename…";
    case TabMenuItem::duplicate:
        return "Duplicate";
    case TabMenuItem::pin:
        return "Pin Tab";
    case TabMenuItem::unpin:
        return "Unpin Tab";
    case TabMenuItem::colour:
        return "Colour";
    case TabMenuItem::copyTitle:
        return "Copy Title";
    case TabMenuItem::copyBranch:
        return "Copy Branch";
    case TabMenuItem::copyPath:
        return "Copy Path";
    case TabMenuItem::openInFinder:
        return "Open in File Manager";
    case TabMenuItem::moveUp:
        return "Move Up";
    case TabMenuItem::moveDown:
        return "Move Down";
    case TabMenuItem::close:
        return "Close Tab";
    case TabMenuItem::closeOthers:
        return "Close Other Tabs";
    case TabMenuItem::closeBelow:
        return "Close Tabs Below";
    }
    // Reached only for a value outside the enumerators, which gets an empty title.
    return {};
}

int TabMenuItems::group(TabMenuItem item) {
    switch (item) {
    case TabMenuItem::rename:
    case TabMenuItem::duplicate:
    case TabMenuItem::pin:
    case TabMenuItem::unpin:
    case TabMenuItem::colour:
    case TabMenuItem::copyTitle:
        // With neither branch nor folder, group 1 is empty. copyTitle (0) is then followed
        // directly by moveUp (2), which gives one separator, not two.
        return 0;
    case TabMenuItem::copyBranch:
    case TabMenuItem::copyPath:
    case TabMenuItem::openInFinder:
        return 1;
    case TabMenuItem::moveUp:
    case TabMenuItem::moveDown:
        return 2;
    case TabMenuItem::close:
    case TabMenuItem::closeOthers:
    case TabMenuItem::closeBelow:
        return 3;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

} // namespace quarn
