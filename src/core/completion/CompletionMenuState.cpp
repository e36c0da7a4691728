/*
 * Carries out the open completion menu's operations. moveUp and moveDown cycle the selection
 * through `visible`, and accept hands the selected candidate to CompletionEditing. updated
 * rebuilds the menu from `all`, filtered by the word typed now, and keeps the earlier choice
 * selected when it survives.
 */
#include "core/completion/CompletionMenuState.h"

#include "base/Utf8.h"
#include "core/completion/CompletionEditing.h"
#include "core/editor/CurrentWord.h"

namespace quarn {

void CompletionMenuState::moveUp() {
    if (!visible.empty()) {
        // A selection past the end and a selection of 0 both go to the last entry: with 3 shown, 0
        // becomes 2 and 5 becomes 2.
        selected = selected == 0 || selected >= visible.size() ? visible.size() - 1 : selected - 1;
    }
}

void CompletionMenuState::moveDown() {
    if (!visible.empty()) {
        // With 3 shown, 2 wraps to 0, and an out-of-range selection also restarts at 0.
        selected = selected + 1 >= visible.size() ? 0 : selected + 1;
    }
}

void CompletionMenuState::select(size_t index) {
    if (index < visible.size()) {
        selected = index;
    }
}

std::optional<CommandLineEdit> CompletionMenuState::accept(std::u16string_view text,
                                                           size_t cursor) const {
    if (selected >= visible.size()) {
        return std::nullopt;
    }
    return CompletionEditing::apply(visible[selected], text, cursor);
}

std::optional<CompletionMenuState> CompletionMenuState::updated(std::u16string_view text,
                                                                size_t cursor) const {
    const CurrentWord word = CurrentWord::at(text, cursor);
    // A separator typed after the word or an edit before it closes the menu, so the menu never
    // filters a different word.
    if (word.start != wordStart || text.substr(0, wordStart) != textBeforeWord) {
        return std::nullopt;
    }
    // Candidates are UTF-8 and a prefix of valid text is a prefix in either encoding.
    const std::string typed = base::utf16ToUtf8(word.unescaped);
    CompletionMenuState next;
    next.wordStart = wordStart;
    next.textBeforeWord = textBeforeWord;
    next.all = all;
    // If the old choice is filtered out, next.selected stays at its default of 0.
    const Completion* wasSelected = selected < visible.size() ? &visible[selected] : nullptr;
    for (const auto& candidate : all) {
        if (candidate.word.starts_with(typed)) {
            if (wasSelected != nullptr && candidate == *wasSelected) {
                next.selected = next.visible.size();
            }
            next.visible.push_back(candidate);
        }
    }
    if (next.visible.empty()) {
        return std::nullopt;
    }
    return next;
}

} // namespace quarn
