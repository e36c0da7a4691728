/*
 * Checks the pure tab helpers: duplicate naming, filter matching, context menu items and their
 * enabled state, and colour text forms. Each test feeds table cases to a static or free function,
 * so the tables spell out the rules.
 */
#include "core/workspace/TabColour.h"
#include "core/workspace/TabFilter.h"
#include "core/workspace/TabMenuItems.h"
#include "core/workspace/TabNaming.h"

#include <gtest/gtest.h>

namespace {

using quarn::TabBadge;
using quarn::TabFilter;
using quarn::TabFilterFields;
using quarn::TabMenuContext;
using quarn::TabMenuItem;
using quarn::TabMenuItems;
using quarn::TabNaming;
using quarn::TabShowFilter;

TEST(TabNaming, DuplicateNames) {
    using Opt = std::optional<std::string>;
    // A trailing space and number is incremented ("build 02" reads as 2 and gives 3). A number of
    // 0 or 1, a number with no space before it, or trailing space gets " 2" appended instead.
    // Absent or blank names give no name.
    const std::pair<Opt, Opt> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"build", "build 2"},
        {"build 2", "build 3"},
        {"build 9", "build 10"},
        {"build 1", "build 1 2"}, // 1 is kept: it is not a copy number
        {"build 0", "build 0 2"},
        {"build 02", "build 3"},
        {"v2", "v2 2"}, // no space before the number
        {"2", "2 2"},
        {"build 2 ", "build 2  2"},
        {"r 99999999999999999999", "r 100000000000000000000"}, // no overflow
        {"écrit 7", "écrit 8"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(TabNaming::duplicateName(name), expected) << name.value_or("(absent)");
    }
}

TEST(TabFilter, EveryTermMustOccurInSomeField) {
    const TabFilterFields api{
        .title = "api",
        .subtitle = "Feature/Login",
        .typedName = std::nullopt,
        .programTitle = "vim Café.txt",
        .cwd = "/home/al/src/Services",
    };
    struct Case {
        std::string query;
        bool matches;
    };
    // The query splits on whitespace, and each term must occur in at least one field, ignoring
    // case and accents; an empty or blank query matches everything.
    const Case cases[] = {
        {"", true},
        {"  \t ", true},
        {"services login", true},   // one in the folder, one in the branch, any case
        {"services logout", false}, // only one of the two
        {"LOGIN", true},
        {"cafe", true}, // accents ignored
        {"CAFÉ", true},
        {"home/al", true},
        {"vim  api", true},
        {"apis", false},
        {"feature/login api services", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TabFilter::matches(c.query, api), c.matches) << c.query;
    }
    TabFilterFields named = api;
    // typedName takes part only when present.
    named.typedName = "Backend";
    EXPECT_TRUE(TabFilter::matches("backend", named));
    EXPECT_FALSE(TabFilter::matches("backend", api));
}

TEST(TabFilter, ShowFilterByBadge) {
    const TabBadge badges[] = {TabBadge::failed(1),   TabBadge::failed(std::nullopt),
                               TabBadge::idle(),      TabBadge::running(),
                               TabBadge::succeeded(), TabBadge::exited()};
    // all matches every badge; running and failed match on kind alone, with or without an exit
    // code.
    for (const TabBadge& badge : badges) {
        EXPECT_TRUE(quarn::matches(TabShowFilter::all, badge));
        EXPECT_EQ(quarn::matches(TabShowFilter::running, badge), badge.is(TabBadge::Kind::running));
        EXPECT_EQ(quarn::matches(TabShowFilter::failed, badge), badge.is(TabBadge::Kind::failed));
    }
}

TEST(TabMenuItems, VisibleItemsFollowTheContext) {
    using enum TabMenuItem;
    // Without branch or folder, the three branch and path items are left out, and a tab that is
    // not pinned offers pin instead of unpin.
    const TabMenuContext bare{};
    EXPECT_EQ(TabMenuItems::visible(bare),
              (std::vector<TabMenuItem>{rename, duplicate, pin, colour, copyTitle, moveUp, moveDown,
                                        close, closeOthers, closeBelow}));
    const TabMenuContext full{.branch = "main", .folder = "/srv", .pinned = true};
    EXPECT_EQ(
        TabMenuItems::visible(full),
        (std::vector<TabMenuItem>{rename, duplicate, unpin, colour, copyTitle, copyBranch, copyPath,
                                  openInFinder, moveUp, moveDown, close, closeOthers, closeBelow}));
    // An empty branch or folder is still present: the items show.
    const TabMenuContext empty{.branch = "", .folder = ""};
    EXPECT_EQ(TabMenuItems::visible(empty).size(), 13u);

    // Separators go between the four groups.
    std::vector<std::string> titled;
    // -1 means no previous group, so no separator comes before the first item.
    int group = -1;
    for (TabMenuItem item : TabMenuItems::visible(full)) {
        if (group != -1 && TabMenuItems::group(item) != group) {
            titled.push_back("-");
        }
        group = TabMenuItems::group(item);
        titled.emplace_back(TabMenuItems::title(item));
    }
    EXPECT_EQ(titled, (std::vector<std::string>{
                          "Rename…", "Duplicate", "Unpin Tab", "Colour", "Copy Title", "-",
                          "Copy Branch", "Copy Path", "Open in File Manager", "-", "Move Up",
                          "Move Down", "-", "Close Tab", "Close Other Tabs", "Close Tabs Below"}));
}

TEST(TabMenuItems, EnabledNeedsSomethingToDo) {
    using enum TabMenuItem;
    const TabMenuContext stuck{};
    TabMenuContext free;
    free.canMoveUp = true;
    free.canMoveDown = true;
    free.othersCount = 2;
    free.belowCount = 1;
    // The default context allows no move and has zero counts, so these four stay disabled.
    for (TabMenuItem item : {moveUp, moveDown, closeOthers, closeBelow}) {
        EXPECT_FALSE(TabMenuItems::enabled(item, stuck)) << TabMenuItems::title(item);
        EXPECT_TRUE(TabMenuItems::enabled(item, free)) << TabMenuItems::title(item);
    }
    for (TabMenuItem item : {rename, duplicate, pin, unpin, colour, copyTitle, copyBranch, copyPath,
                             openInFinder, close}) {
        EXPECT_TRUE(TabMenuItems::enabled(item, stuck)) << TabMenuItems::title(item);
    }
}

TEST(TabColour, TextFormsRoundTripAndAreExact) {
    std::vector<std::string> titles;
    // Each colour's text form must parse back to the same colour.
    for (quarn::TabColour colour : quarn::allTabColours) {
        EXPECT_EQ(quarn::tabColourFromText(quarn::textForm(colour)), colour);
        titles.emplace_back(quarn::menuTitle(colour));
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Red", "Orange", "Yellow", "Green", "Blue", "Purple"}));
    EXPECT_EQ(quarn::textForm(quarn::TabColour::purple), "purple");
    // Parsing is exact: capitalised, padded, empty or unknown words give nullopt.
    for (const char* bad : {"Red", "", "pink", "red "}) {
        EXPECT_EQ(quarn::tabColourFromText(bad), std::nullopt) << bad;
    }
}

} // namespace
