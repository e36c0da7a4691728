#pragma once
// The completion menu while it is open: the candidates still shown as the user keeps typing,
// the selected one, and where the completed word starts, so that typing elsewhere closes it.

#include "core/completion/Completion.h"
#include "core/editor/CommandLineEdit.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct CompletionMenuState {
    std::vector<Completion> visible; // shown, in order
    size_t selected = 0;             // index into `visible`
    std::vector<Completion> all;     // every candidate of the request
    size_t wordStart = 0;            // UTF-16 start of the word being completed
    std::u16string textBeforeWord;   // the text before that word when the menu opened

    // Move the selection by one, wrapping at both ends.
    void moveUp();
    void moveDown();
    // Ignored for an index outside `visible`.
    void select(size_t index);

    // The selected candidate put in place of the word at the cursor; absent when nothing is
    // selected.
    std::optional<CommandLineEdit> accept(std::u16string_view text, size_t cursor) const;

    // The menu after the user edited the text: absent (closed) when the word at the cursor no
    // longer starts where the completed word did, the text before it changed, or no candidate
    // begins with what is typed now. The selected candidate stays selected while it is shown.
    std::optional<CompletionMenuState> updated(std::u16string_view text, size_t cursor) const;

    bool operator==(const CompletionMenuState&) const = default;
};

} // namespace quarn
