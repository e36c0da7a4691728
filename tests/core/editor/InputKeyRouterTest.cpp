/*
 * Tests the key router, which maps an editor key plus a snapshot of the editor's state to one
 * action. Helpers build contexts: plain text with a caret line and line count, an open completion
 * menu that may or may not accept on Enter, an open suggestion card with one or several choices,
 * and ghost text with the caret at the end or not. The table exercises each layer alone. The
 * second test stacks them to show precedence: menu, then card, then ghost, with any key a layer
 * doesn't take falling through to the next.
 */
#include "core/editor/InputKeyRouter.h"

#include <gtest/gtest.h>

namespace {

using quarn::EditorAction;
using quarn::EditorKey;
using Context = quarn::InputKeyRouter::Context;

// The default single line "ls" is not empty, so Ctrl-D deletes rather than ending input.
Context plain(std::u16string_view text = u"ls", int cursorLine = 0, int lineCount = 1) {
    Context c;
    c.text = text;
    c.cursorLine = cursorLine;
    c.lineCount = lineCount;
    return c;
}

// With enterAccepts false, Enter submits the typed line and Ctrl-C clears it; with it true, Enter
// accepts and Ctrl-C only dismisses.
Context withMenu(bool enterAccepts) {
    Context c = plain();
    c.menuOpen = true;
    c.menuEnterAccepts = enterAccepts;
    return c;
}

// Only with several choices do Up and Down move inside the card; with one they fall back to
// history recall.
Context withCard(bool several) {
    Context c = plain();
    c.cardOpen = true;
    c.cardHasSeveral = several;
    return c;
}

// The ghost is offered only at the end of single-line text: the table's cases with the caret
// elsewhere or with a line feed pass Right on to the text view.
Context withGhost(std::u16string_view text = u"gi", bool atEnd = true) {
    Context c = plain(text, 0, 1);
    c.ghostShowing = true;
    c.cursorAtEnd = atEnd;
    return c;
}

struct RouteCase {
    const char* name;
    EditorKey key;
    Context context;
    EditorAction expected;
};

// Up recalls history only on the first line and Down only on the last; elsewhere they go to the
// text view to move the caret.
const RouteCase kCases[] = {
    // Plain editing.
    {"enter submits", EditorKey::enter, plain(), EditorAction::submit},
    {"shift enter breaks the line", EditorKey::shiftEnter, plain(), EditorAction::insertNewline},
    {"up on the first line recalls", EditorKey::up, plain(u"a\nb", 0, 2),
     EditorAction::historyPrevious},
    {"up on the second line moves", EditorKey::up, plain(u"a\nb", 1, 2),
     EditorAction::passToTextView},
    {"down on the last line recalls", EditorKey::down, plain(u"a\nb", 1, 2),
     EditorAction::historyNext},
    {"down above the last line moves", EditorKey::down, plain(u"a\nb", 0, 2),
     EditorAction::passToTextView},
    {"ctrl-c clears", EditorKey::ctrlC, plain(), EditorAction::clearLine},
    {"ctrl-d on empty text ends input", EditorKey::ctrlD, plain(u""), EditorAction::sendEOF},
    {"ctrl-d on text deletes", EditorKey::ctrlD, plain(u"ls"), EditorAction::passToTextView},
    {"tab completes", EditorKey::tab, plain(), EditorAction::complete},
    {"escape alone does nothing special", EditorKey::escape, plain(), EditorAction::passToTextView},
    {"right moves", EditorKey::right, plain(), EditorAction::passToTextView},
    {"other types", EditorKey::other, plain(), EditorAction::passToTextView},

    // Completion menu.
    {"menu: enter submits as typed until the user moved", EditorKey::enter, withMenu(false),
     EditorAction::submit},
    {"menu: enter accepts after moving", EditorKey::enter, withMenu(true),
     EditorAction::menuAccept},
    {"menu: up", EditorKey::up, withMenu(false), EditorAction::menuUp},
    {"menu: down", EditorKey::down, withMenu(false), EditorAction::menuDown},
    {"menu: tab accepts", EditorKey::tab, withMenu(false), EditorAction::menuAccept},
    {"menu: escape dismisses", EditorKey::escape, withMenu(false), EditorAction::menuDismiss},
    {"menu: ctrl-c clears the line when untouched", EditorKey::ctrlC, withMenu(false),
     EditorAction::clearLine},
    {"menu: ctrl-c dismisses after moving", EditorKey::ctrlC, withMenu(true),
     EditorAction::menuDismiss},
    {"menu: shift enter falls through", EditorKey::shiftEnter, withMenu(true),
     EditorAction::insertNewline},

    // Suggestion card.
    {"card: tab accepts", EditorKey::tab, withCard(false), EditorAction::cardAccept},
    {"card: escape dismisses", EditorKey::escape, withCard(false), EditorAction::cardDismiss},
    {"card: up with several choices", EditorKey::up, withCard(true), EditorAction::cardUp},
    {"card: down with several choices", EditorKey::down, withCard(true), EditorAction::cardDown},
    {"card: up with one choice recalls history", EditorKey::up, withCard(false),
     EditorAction::historyPrevious},
    {"card: enter submits", EditorKey::enter, withCard(true), EditorAction::submit},

    // Ghost text.
    {"ghost: right accepts", EditorKey::right, withGhost(), EditorAction::ghostAccept},
    {"ghost: alt-right accepts a word", EditorKey::optionRight, withGhost(),
     EditorAction::ghostAcceptWord},
    {"ghost: escape dismisses", EditorKey::escape, withGhost(), EditorAction::ghostDismiss},
    {"ghost: tab still completes", EditorKey::tab, withGhost(), EditorAction::complete},
    {"ghost: caret not at the end", EditorKey::right, withGhost(u"gi", false),
     EditorAction::passToTextView},
    {"ghost: multi-line text", EditorKey::right, withGhost(u"a\ngi"), EditorAction::passToTextView},
};

TEST(InputKeyRouter, RoutesKeysByWhatIsOpen) {
    for (const auto& c : kCases) {
        // The case name is printed on failure, since every row runs in the one test.
        EXPECT_EQ(quarn::InputKeyRouter::action(c.key, c.context), c.expected) << c.name;
    }
}

TEST(InputKeyRouter, MenuWinsOverCardAndCardOverGhost) {
    Context c = withGhost();
    c.menuOpen = true;
    c.cardOpen = true;
    c.cardHasSeveral = true;
    EXPECT_EQ(quarn::InputKeyRouter::action(EditorKey::escape, c), EditorAction::menuDismiss);
    EXPECT_EQ(quarn::InputKeyRouter::action(EditorKey::up, c), EditorAction::menuUp);
    // With the menu closed the card is next in line, so it takes Escape.
    c.menuOpen = false;
    EXPECT_EQ(quarn::InputKeyRouter::action(EditorKey::escape, c), EditorAction::cardDismiss);
    // The card does not take Right, so the ghost text does.
    EXPECT_EQ(quarn::InputKeyRouter::action(EditorKey::right, c), EditorAction::ghostAccept);
}

} // namespace
