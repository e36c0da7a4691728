/*
 * Tests the completion menu state that Tab opens: plain words become candidates, the menu is taken
 * from the Menu alternative of an editing outcome, and the tests then move the selection with
 * wrap-around, accept the selected candidate into a command-line edit, and re-filter the list as
 * the user types. The `updated` checks rely on `all` keeping the full list while `visible`
 * narrows, and on `wordStart` staying fixed, so any change outside that word closes the menu.
 */
#include "core/completion/CompletionMenuState.h"
#include "core/completion/CompletionEditing.h"

#include <gtest/gtest.h>

namespace {

using quarn::CommandLineEdit;
using quarn::Completion;
using quarn::CompletionEditing;
using quarn::CompletionMenuState;
using quarn::CompletionOutcome;

// Each candidate has no description, so comparing against these lists compares the words alone.
std::vector<Completion> candidates(std::initializer_list<const char*> words) {
    std::vector<Completion> out;
    for (const char* word : words) {
        out.push_back(Completion{word, std::nullopt});
    }
    return out;
}

// The menu as Tab opens it on `text` with the caret at the end.
CompletionMenuState opened(std::initializer_list<const char*> words, std::u16string_view text) {
    const auto outcome = CompletionEditing::outcome(candidates(words), text, text.size());
    // std::get throws if the outcome holds another alternative, so callers pass words that make
    // Tab open a menu.
    return std::get<CompletionOutcome::Menu>(outcome.value).menu;
}

TEST(CompletionMenuState, MovesAndWraps) {
    CompletionMenuState menu = opened({"a1", "a2", "a3"}, u"ls a");
    // From selection 0, moving up wraps to the last of three entries (index 2), and moving down
    // from 2 wraps back to 0.
    menu.moveUp();
    EXPECT_EQ(menu.selected, 2u);
    menu.moveDown();
    EXPECT_EQ(menu.selected, 0u);
    menu.moveDown();
    EXPECT_EQ(menu.selected, 1u);
    // Index 3 is past the three entries, so select leaves the selection at 1.
    menu.select(3);
    EXPECT_EQ(menu.selected, 1u);
    menu.select(2);
    EXPECT_EQ(menu.selected, 2u);

    // A default menu has no entries, so moves keep selection 0 and accept yields no edit.
    CompletionMenuState empty;
    empty.moveUp();
    empty.moveDown();
    EXPECT_EQ(empty.selected, 0u);
    EXPECT_FALSE(empty.accept(u"ls", 2));
}

TEST(CompletionMenuState, AcceptsTheSelectedCandidate) {
    CompletionMenuState menu = opened({"My File", "My Film"}, u"cat 'My");
    menu.moveDown();
    // The word is replaced, the quote closed and a space added; the caret 14 lands after that
    // space, as "cat 'My Film' " is 14 units long.
    EXPECT_EQ(menu.accept(u"cat 'My Fil", 11), (CommandLineEdit{u"cat 'My Film' ", 14}));
}

TEST(CompletionMenuState, FollowsTypingUntilTheWordChanges) {
    const CompletionMenuState menu = opened({"foobar", "foobaz", "fooqux"}, u"ls fo");
    // Offset 3 is where "fo" begins after "ls ".
    ASSERT_EQ(menu.wordStart, 3u);

    // Typing narrows the list; the selection follows its candidate or falls back to the first.
    CompletionMenuState second = menu;
    second.moveDown(); // foobaz
    // "fooba" keeps foobar and foobaz; the selected foobaz keeps its place at index 1 in the
    // narrowed list.
    const auto narrowed = second.updated(u"ls fooba", 8);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->visible, candidates({"foobar", "foobaz"}));
    EXPECT_EQ(narrowed->selected, 1u);
    EXPECT_EQ(narrowed->all, menu.all);
    const auto other = second.updated(u"ls fooq", 7);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->visible, candidates({"fooqux"}));
    // The selected foobaz is filtered out, so the selection falls back to 0.
    EXPECT_EQ(other->selected, 0u);
    // Deleting back widens it again: `all` is kept.
    const auto widened = narrowed->updated(u"ls f", 4);
    ASSERT_TRUE(widened);
    EXPECT_EQ(widened->visible, menu.all);
    // The typed word is compared unescaped.
    const auto escaped = opened({"a b1", "a b2"}, u"ls a").updated(u"ls a\\ b2", 8);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->visible, candidates({"a b2"}));

    struct Closed {
        const char* name;
        std::u16string text;
        size_t cursor;
    };
    const Closed closes[] = {
        {"no candidate matches", u"ls foox", 7},
        {"a new word begins", u"ls foo ", 7},
        {"the text before the word changed", u"cd fo", 5},
        {"the caret moved to another word", u"ls fo", 1},
        {"the word was deleted", u"ls", 2},
    };
    // Each text either leaves no match or changes something other than the word at wordStart, so
    // updated returns nothing.
    for (const auto& c : closes) {
        EXPECT_FALSE(menu.updated(c.text, c.cursor)) << c.name;
    }
}

} // namespace
