/*
 * Maps a key to an editor action by asking, in a fixed order, the open completion menu, the
 * suggestion card and the ghost text. Each layer claims only its own keys, and a key that no layer
 * claims falls through to plain editing. So Escape with both menu and ghost showing dismisses only
 * the menu, while Right is still offered to the ghost.
 */
#include "core/editor/InputKeyRouter.h"

#include <optional>

namespace quarn {
namespace {

std::optional<EditorAction> menuAction(EditorKey key, const InputKeyRouter::Context& c) {
    switch (key) {
    case EditorKey::enter:
        // Until the user has moved in the menu, Enter runs the line as typed instead of taking a
        // candidate. Ctrl-C likewise dismisses the menu only after a move, and otherwise clears
        // the line.
        return c.menuEnterAccepts ? EditorAction::menuAccept : EditorAction::submit;
    case EditorKey::up:
        return EditorAction::menuUp;
    case EditorKey::down:
        return EditorAction::menuDown;
    case EditorKey::tab:
        return EditorAction::menuAccept;
    case EditorKey::escape:
        return EditorAction::menuDismiss;
    case EditorKey::ctrlC:
        return c.menuEnterAccepts ? EditorAction::menuDismiss : EditorAction::clearLine;
    default:
        return std::nullopt;
    }
}

std::optional<EditorAction> cardAction(EditorKey key, const InputKeyRouter::Context& c) {
    switch (key) {
    case EditorKey::tab:
        return EditorAction::cardAccept;
    case EditorKey::escape:
        return EditorAction::cardDismiss;
    case EditorKey::up:
        // With a single suggestion, Up and Down are not claimed, so they reach history or caret
        // movement.
        return c.cardHasSeveral ? std::optional(EditorAction::cardUp) : std::nullopt;
    case EditorKey::down:
        return c.cardHasSeveral ? std::optional(EditorAction::cardDown) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<EditorAction> ghostAction(EditorKey key) {
    switch (key) {
    case EditorKey::right:
        return EditorAction::ghostAccept;
    case EditorKey::optionRight:
        return EditorAction::ghostAcceptWord;
    case EditorKey::escape:
        return EditorAction::ghostDismiss;
    default:
        return std::nullopt;
    }
}

EditorAction editingAction(EditorKey key, const InputKeyRouter::Context& c) {
    switch (key) {
    case EditorKey::enter:
        return EditorAction::submit;
    case EditorKey::shiftEnter:
        return EditorAction::insertNewline;
    case EditorKey::up:
        return c.cursorLine <= 0 ? EditorAction::historyPrevious : EditorAction::passToTextView;
    case EditorKey::down:
        return c.cursorLine >= c.lineCount - 1 ? EditorAction::historyNext
                                               : EditorAction::passToTextView;
    case EditorKey::ctrlC:
        return EditorAction::clearLine;
    case EditorKey::ctrlD:
        // Ctrl-D sends end-of-file only on an empty text; otherwise the text view handles it.
        return c.text.empty() ? EditorAction::sendEOF : EditorAction::passToTextView;
    case EditorKey::tab:
        return EditorAction::complete;
    case EditorKey::escape:
    case EditorKey::right:
    case EditorKey::optionRight:
    case EditorKey::other:
        // Escape and the Right keys that the ghost layer did not claim go to the text view, as do
        // other keys.
        break;
    }
    return EditorAction::passToTextView;
}

} // namespace

EditorAction InputKeyRouter::action(EditorKey key, const Context& context) {
    if (context.menuOpen) {
        if (auto action = menuAction(key, context)) {
            return *action;
        }
    }
    if (context.cardOpen) {
        if (auto action = cardAction(key, context)) {
            return *action;
        }
    }
    // Ghost text only follows a single line: on a multi-line text, Right must move the caret.
    const bool singleLine = context.text.find(u'\n') == std::u16string_view::npos;
    if (context.ghostShowing && context.cursorAtEnd && singleLine) {
        if (auto action = ghostAction(key)) {
            return *action;
        }
    }
    return editingAction(key, context);
}

} // namespace quarn
