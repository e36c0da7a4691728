#pragma once
// Decides what a key press means in the input editor, given what is open around it (completion
// menu, suggestion card, ghost text) and where the caret is. Pure logic; the view acts on the
// result.

#include "core/editor/EditorAction.h"

#include <string_view>

namespace quarn {

struct InputKeyRouter {
    struct Context {
        std::u16string_view text; // the editor's whole text
        int cursorLine = 0;       // 0-based line of the caret
        int lineCount = 1;
        bool menuOpen = false;
        bool menuEnterAccepts = false; // the user moved in the menu, so Enter takes the choice
        bool cardOpen = false;
        bool cardHasSeveral = false;
        bool ghostShowing = false;
        bool cursorAtEnd = false; // caret at the end of the text with nothing selected
    };

    static EditorAction action(EditorKey key, const Context& context);
};

} // namespace quarn
