/*
 * Checks quarn::TabList<int> through its public operations by comparing the id order, pinned flags
 * and selection after each call. make builds a list by placing the pinned ids at explicit
 * positions and appending the unpinned ones. expectSound checks the rules every test ends with:
 * ids are unique, pinned ids form a prefix of ids(), and any selection is a listed id.
 * Table-driven cases cover clamping at section borders and list ends. A seeded random run applies
 * 3000 mixed operations and checks those rules after every step.
 */
#include "core/workspace/TabList.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

using List = quarn::TabList<int>;

// Pinned ids first (in order), then the unpinned ones; the last one inserted is selected.
List make(std::vector<int> pinned, std::vector<int> unpinned) {
    List list;
    for (size_t i = 0; i < pinned.size(); ++i) {
        // Positions 0, 1, 2… with pinned true keep the pinned ids in the given order at the top.
        list.insertAt(pinned[i], static_cast<long>(i), true);
    }
    for (int id : unpinned) {
        // insert with false appends at the end, so the unpinned ids keep their given order after
        // the pinned ones.
        list.insert(id, false);
    }
    return list;
}

void expectSound(const List& list) {
    const auto& ids = list.ids();
    // The set drops duplicates, so equal sizes mean no id repeats.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size()) << "ids repeat";
    for (size_t i = 0; i < ids.size(); ++i) {
        // Index i must be pinned exactly when it lies before the pinned count, so a pinned tab
        // after an unpinned one fails here.
        EXPECT_EQ(list.isPinned(ids[i]), i < list.pinned().size()) << "pinned is not a prefix";
    }
    // No selection is allowed; a present one must name a listed id.
    if (list.selected()) {
        EXPECT_TRUE(list.contains(*list.selected()));
    }
}

TEST(TabList, NewTabsNeverLandAmongThePinned) {
    List list = make({1, 2}, {3, 4});
    list.select(1);
    // With true the tab goes after the selected one, but 1 is pinned, so it lands at the first
    // unpinned place: [1,2,9,3,4], and it stays unpinned.
    list.insert(9, true);
    EXPECT_EQ(list.ids(), (std::vector<int>{1, 2, 9, 3, 4}));
    EXPECT_EQ(list.selected(), 9);
    EXPECT_FALSE(list.isPinned(9));

    list.select(3);
    // With 3 selected the new tab follows it: [1,2,9,3,10,4].
    list.insert(10, true);
    EXPECT_EQ(list.ids(), (std::vector<int>{1, 2, 9, 3, 10, 4}));

    // With false the selection is ignored and the tab is appended.
    list.insert(11, false);
    EXPECT_EQ(list.ids().back(), 11);

    // An id already present is only selected: ids stay unique.
    list.insert(2, true);
    // Four from make plus 9, 10 and 11 make 7; re-inserting 2 adds nothing.
    EXPECT_EQ(list.ids().size(), 7u);
    EXPECT_EQ(list.selected(), 2);
    expectSound(list);
}

TEST(TabList, InsertAtClampsIntoTheChosenSection) {
    struct Case {
        long position;
        bool pinned;
        std::vector<int> expected;
    };
    // Unpinned positions clamp to between the pinned count (2) and the end; pinned positions clamp
    // to between 0 and the pinned count, so 99 pinned becomes index 2.
    const Case cases[] = {
        {0, false, {1, 2, 9, 3, 4}},  // cannot go above the pinned
        {-5, false, {1, 2, 9, 3, 4}}, // nor at a negative place
        {3, false, {1, 2, 3, 9, 4}},  {99, false, {1, 2, 3, 4, 9}},
        {99, true, {1, 2, 9, 3, 4}}, // end of the pinned section
        {0, true, {9, 1, 2, 3, 4}},   {-1, true, {9, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        List list = make({1, 2}, {3, 4});
        list.insertAt(9, c.position, c.pinned);
        EXPECT_EQ(list.ids(), c.expected) << c.position << " pinned " << c.pinned;
        EXPECT_EQ(list.isPinned(9), c.pinned);
        EXPECT_EQ(list.selected(), 9);
        expectSound(list);
    }
}

TEST(TabList, PinGoesToTheEndOfThePinnedAndUnpinToTheTopOfTheRest) {
    List list = make({1}, {2, 3, 4, 5, 6});
    list.pin(4); // the third of five unpinned
    EXPECT_EQ(list.ids(), (std::vector<int>{1, 4, 2, 3, 5, 6}));
    EXPECT_TRUE(list.isPinned(4));

    // Unpinning puts the tab at the top of the unpinned section, just after the remaining pinned
    // 4.
    list.unpin(1);
    EXPECT_EQ(list.ids(), (std::vector<int>{4, 1, 2, 3, 5, 6}));
    // 4 is already first, so only its flag changes and the order stays.
    list.unpin(4);
    EXPECT_EQ(list.ids(), (std::vector<int>{4, 1, 2, 3, 5, 6}));
    EXPECT_TRUE(list.pinned().empty());

    // Equality with a copy shows that calls on absent ids, or unpin on an unpinned id, change
    // nothing that operator== compares.
    const List before = list;
    list.unpin(2);  // not pinned
    list.pin(42);   // not present
    list.unpin(42); // not present
    EXPECT_EQ(list, before);
    list.pin(3);
    list.pin(3); // twice is once
    // 3 is now the only pinned tab, so it moves to the front.
    EXPECT_EQ(list.ids(), (std::vector<int>{3, 4, 1, 2, 5, 6}));
    EXPECT_EQ(list.pinned().size(), 1u);
    expectSound(list);
}

TEST(TabList, MovesStayInTheirOwnSection) {
    struct Case {
        long from;
        long to;
        std::vector<int> expected;
    };
    // Indices refer to ids(): from 4 (id 5) to 0 clamps to index 2, the first unpinned place; from
    // 0 (id 1) to 4 clamps to index 1, the last pinned place.
    const Case cases[] = {
        {4, 0, {1, 2, 5, 3, 4}}, // unpinned lands at the top of its section
        {0, 4, {2, 1, 3, 4, 5}}, // pinned lands at the end of its section
        {1, 0, {2, 1, 3, 4, 5}},  {2, 99, {1, 2, 4, 5, 3}}, // clamped to the end
        {3, 2, {1, 2, 4, 3, 5}},  {5, 0, {1, 2, 3, 4, 5}},  // source out of range
        {-1, 0, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        List list = make({1, 2}, {3, 4, 5});
        list.move(c.from, c.to);
        EXPECT_EQ(list.ids(), c.expected) << c.from << " to " << c.to;
        expectSound(list);
    }
}

TEST(TabList, CanMoveByOneRespectsTheSectionsAndTheEnds) {
    const List list = make({1, 2}, {3, 4, 5});
    struct Case {
        int id;
        long delta;
        bool expected;
    };
    // canMove holds only when index plus delta stays within the list and inside the tab's own
    // section; 3 by 2 reaches index 4, still unpinned.
    const Case cases[] = {
        {1, -1, false},                                // first pinned
        {1, 1, true},   {2, 1, false},                 // last pinned would cross the line
        {3, -1, false},                                // first unpinned would cross the line
        {3, 1, true},   {5, 1, false},                 // last tab
        {5, -1, true},  {3, 2, true},  {42, 1, false}, // absent
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.canMove(c.id, c.delta), c.expected) << c.id << " by " << c.delta;
    }

    List moved = list;
    // Moving 3 down swaps it with 4.
    moved.moveBy(3, 1);
    EXPECT_EQ(moved.ids(), (std::vector<int>{1, 2, 4, 3, 5}));
    moved.moveBy(4, -1); // refused: would enter the pinned
    EXPECT_EQ(moved.ids(), (std::vector<int>{1, 2, 4, 3, 5}));
    // Inside the pinned section a move works normally: 2 swaps with 1.
    moved.moveBy(2, -1);
    EXPECT_EQ(moved.ids(), (std::vector<int>{2, 1, 4, 3, 5}));
    expectSound(moved);

    // Without pins an empty pinned section does not block the first tab going down.
    const List flat = make({}, {7, 8});
    EXPECT_TRUE(flat.canMove(7, 1));
    EXPECT_FALSE(flat.canMove(7, -1));
}

TEST(TabList, ShortcutsNameTheFirstNineTabs) {
    List list = make({}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // shortcut(n) gives the tab at position n for n from 1 to 9; the tenth tab gets none.
    EXPECT_EQ(list.shortcut(1), 1);
    EXPECT_EQ(list.shortcut(9), 9);
    EXPECT_EQ(list.shortcut(10), std::nullopt);
    EXPECT_EQ(list.shortcut(42), std::nullopt);

    list.selectShortcut(4);
    EXPECT_EQ(list.selected(), 4);
    // Zero, ten and negative numbers are ignored, so the selection stays on 4.
    for (int n : {0, 10, -1}) {
        list.selectShortcut(n);
        EXPECT_EQ(list.selected(), 4) << n;
    }
    List two = make({}, {1, 2});
    two.selectShortcut(3);
    // With only two tabs, number 3 selects the last tab instead of doing nothing.
    EXPECT_EQ(two.selected(), 2);
}

TEST(TabList, NextAndPreviousWrapAround) {
    List list = make({1}, {2, 3});
    list.select(3);
    // From the last tab, next wraps to the first, and previous wraps back.
    list.selectNext();
    EXPECT_EQ(list.selected(), 1);
    list.selectPrevious();
    EXPECT_EQ(list.selected(), 3);
    list.selectPrevious();
    EXPECT_EQ(list.selected(), 2);

    List none;
    none.selectNext();
    EXPECT_EQ(none.selected(), std::nullopt);
    none.select(5); // not in the list
    EXPECT_EQ(none.selected(), std::nullopt);
}

TEST(TabList, RemovalMovesTheSelectionToTheTabTakingItsPlace) {
    List list = make({1}, {2, 3, 4});
    list.select(2);
    // remove returns false while tabs remain, and true once the list is empty.
    EXPECT_FALSE(list.remove(2));
    // The tab that moves into the removed index, 3, is selected.
    EXPECT_EQ(list.selected(), 3);

    list.select(4);
    EXPECT_FALSE(list.remove(4)); // the last: the new last is selected
    EXPECT_EQ(list.selected(), 3);

    list.select(1);
    EXPECT_FALSE(list.remove(3)); // not the selected one: selection stays
    EXPECT_EQ(list.selected(), 1);
    EXPECT_FALSE(list.remove(42));

    EXPECT_TRUE(list.remove(1));
    EXPECT_EQ(list.selected(), std::nullopt);
    EXPECT_TRUE(list.pinned().empty());
}

TEST(TabList, OthersSparesPinnedTabsAndBelowFollowsTheOrder) {
    const List list = make({1, 2}, {3, 4, 5});
    // others leaves out the given tab and every pinned tab; below lists the tabs after it.
    EXPECT_EQ(list.others(4), (std::vector<int>{3, 5}));
    EXPECT_EQ(list.others(1), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(list.below(2), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(list.below(5), (std::vector<int>{}));
    EXPECT_EQ(list.below(42), (std::vector<int>{}));
}

TEST(TabList, SortIsNaturalCaseBlindStableAndPerSection) {
    const std::map<int, std::string> titles{
        {1, "zeta"}, {2, "Alpha"}, {3, "x10"},   {4, "X9"},
        {5, "x2"},   {6, "build"}, {7, "Build"}, {8, ""},
    };
    List list = make({1, 2}, {3, 4, 5, 6, 7, 8});
    list.select(4);
    list.sort([&](const int& id) { return titles.at(id); });
    // Pinned: Alpha before zeta, ignoring case. Unpinned: the empty title first, then build and
    // Build in their previous order, then x2, X9, x10 by numeric value.
    EXPECT_EQ(list.ids(), (std::vector<int>{2, 1, 8, 6, 7, 5, 4, 3}));
    // The selection follows the id, not its old index.
    EXPECT_EQ(list.selected(), 4);
    expectSound(list);

    // Equal keys keep their previous order the other way round too.
    List reversed = make({}, {7, 6});
    reversed.sort([&](const int& id) { return titles.at(id); });
    EXPECT_EQ(reversed.ids(), (std::vector<int>{7, 6}));
}

TEST(TabList, RandomOperationsKeepThePinnedPrefixAndTheSelection) {
    // A fixed seed makes any failing step reproducible.
    std::mt19937 random(20240521);
    List list;
    int nextId = 1;
    for (int step = 0; step < 3000; ++step) {
        const auto& ids = list.ids();
        // 0 is never a listed id, since ids start at 1, so an empty list still feeds absent ids to
        // the operations.
        const int any = ids.empty() ? 0 : ids[random() % ids.size()];
        // Values from -2 to 9 cover negative and beyond-the-end positions.
        const long spot = static_cast<long>(random() % 12) - 2;
        switch (random() % 10) {
        case 0:
            list.insert(nextId++, random() % 2 == 0);
            break;
        case 1:
            list.insertAt(nextId++, spot, random() % 3 == 0);
            break;
        case 2:
            list.pin(any);
            break;
        case 3:
            list.unpin(any);
            break;
        case 4:
            list.move(spot, static_cast<long>(random() % 12) - 2);
            break;
        case 5:
            list.moveBy(any, random() % 2 == 0 ? 1 : -1);
            break;
        case 6:
            list.remove(any);
            break;
        case 7:
            list.selectNext();
            break;
        case 8:
            // id % 7 gives many equal keys, which exercises the sort's stability.
            list.sort([](const int& id) { return std::to_string(id % 7); });
            break;
        default:
            list.selectShortcut(static_cast<int>(spot));
            break;
        }
        expectSound(list);
        // Stop at the first broken step and report its number.
        if (HasFailure()) {
            FAIL() << "after step " << step;
        }
    }
}

} // namespace
