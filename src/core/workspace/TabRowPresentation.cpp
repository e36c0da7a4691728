/*
 * make flattens a TabInfo, the pin state and an optional shortcut number into the fields the row
 * view draws. symbol and shortcutChord can also be used on their own.
 */
#include "core/workspace/TabRowPresentation.h"

namespace quarn {

std::string_view TabRowPresentation::symbol(TabIconKind icon) {
    switch (icon) {
    case TabIconKind::shell:
        return "chevron.right";
    case TabIconKind::claude:
        return "sparkle";
    case TabIconKind::editor:
        return "pencil";
    case TabIconKind::remote:
        return "network";
    case TabIconKind::program:
        return "gearshape";
    }
    // Reached only for a value outside the enumerators, and falls back to the shell symbol.
    return "chevron.right";
}

std::string TabRowPresentation::shortcutChord(int shortcut) {
    // There is no range check here, so 12 gives "Alt+12". make calls this only for 1 to 9.
    return "Alt+" + std::to_string(shortcut);
}

TabRowPresentation TabRowPresentation::make(const TabInfo& info, bool pinned,
                                            std::optional<int> shortcut) {
    TabRowPresentation row;
    row.iconSymbol = symbol(info.icon);
    // An exited badge dims the icon and takes precedence over the orange tint of a claude icon.
    if (info.badge.is(TabBadge::Kind::exited)) {
        row.iconTint = Tint::tertiary;
    } else if (info.icon == TabIconKind::claude) {
        row.iconTint = Tint::orange;
    }
    switch (info.badge.kind) {
    case TabBadge::Kind::failed:
        row.dot = Dot::red;
        // A failed badge with exit code 2 gives "Exit code 2", and one without a code gives "Exit
        // code ?".
        row.dotToolTip = "Exit code " + (info.badge.exitCode ? std::to_string(*info.badge.exitCode)
                                                             : std::string("?"));
        break;
    case TabBadge::Kind::running:
        row.dot = Dot::orange;
        break;
    case TabBadge::Kind::succeeded:
        row.dot = Dot::green;
        break;
    // Idle and exited leave dot absent, so no dot is drawn.
    case TabBadge::Kind::idle:
    case TabBadge::Kind::exited:
        break;
    }
    row.showsBranchSymbol = info.subtitleIsBranch;
    row.showsPinSymbol = pinned;
    // Shortcuts outside 1 to 9, such as 0 or 10, give no label.
    if (shortcut && *shortcut >= 1 && *shortcut <= 9) {
        row.shortcutLabel = shortcutChord(*shortcut);
    }
    // The parts go in a fixed order: title, subtitle, pinned, then at most one of failed or
    // running. A pinned, running tab "build" on "main" reads "build, main, pinned, running".
    row.accessibilityLabel = info.title + ", " + info.subtitle;
    if (pinned) {
        row.accessibilityLabel += ", pinned";
    }
    if (info.badge.is(TabBadge::Kind::failed)) {
        row.accessibilityLabel += ", failed";
    } else if (info.badge.is(TabBadge::Kind::running)) {
        row.accessibilityLabel += ", running";
    }
    return row;
}

} // namespace quarn
