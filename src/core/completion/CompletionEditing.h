#pragma once
// Turns completion candidates into an edit of the command line: each candidate is the full,
// unquoted word, and goes in quoted the way the user was typing (backslashes, an open single
// or double quote, or $'...' for control characters), keeping the folders already typed.
// Pure functions on UTF-16 text, called on the main thread.

#include "core/completion/Completion.h"
#include "core/completion/CompletionMenuState.h"
#include "core/editor/CommandLineEdit.h"
#include "core/editor/CurrentWord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

struct CompletionOutcome {
    struct Edit {
        CommandLineEdit edit;
        bool operator==(const Edit&) const = default;
    };
    // Several candidates: the word extended to their common beginning, and a menu.
    struct Menu {
        CompletionMenuState menu;
        CommandLineEdit edit;
        bool operator==(const Menu&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    using Value = std::variant<Edit, Menu, None>;
    Value value;

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const CompletionOutcome&) const = default;
};

struct CompletionEditing {
    // `text` written so that zsh reads it back literally: inside the open quote `openQuote`
    // (' or "), or bare when there is none. Text with control characters becomes a $'...'
    // word whatever the quote.
    static std::u16string escape(std::u16string_view text, std::optional<char16_t> openQuote);

    // What replaces `word.raw` for `candidate`. Folders already typed are kept as typed; the
    // quote the user opened is kept when the candidate can be written inside it. `final` closes
    // the word (the quote, then a space) unless the candidate is a folder ending in "/".
    static std::u16string insertion(std::u16string_view candidate, const CurrentWord& word,
                                    bool final);

    // `insertion` in place of `word` up to the cursor; the caret goes after it.
    static CommandLineEdit replace(const CurrentWord& word, std::u16string_view text, size_t cursor,
                                   std::u16string_view insertion);

    // The candidate as the final word at the cursor.
    static CommandLineEdit apply(const Completion& completion, std::u16string_view text,
                                 size_t cursor);

    // Nothing for no candidates, the edit for one, and for several the word extended as far
    // as they agree plus a menu of all of them.
    static CompletionOutcome outcome(const std::vector<Completion>& candidates,
                                     std::u16string_view text, size_t cursor);
};

} // namespace quarn
