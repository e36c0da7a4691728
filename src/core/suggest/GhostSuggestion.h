#pragma once
// The one grey suggestion shown after the caret in the input editor: a whole command line that
// extends what is typed, where it came from, and the rules that keep it, drop it, or accept it
// word by word. A plain value, used on the main thread; texts are UTF-16, as in the editor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class GhostSuggestion {
public:
    enum class Source : uint8_t { rule, history, claude };

    GhostSuggestion() = default;

    // The whole suggested command line, not just the grey part.
    const std::optional<std::u16string>& candidate() const { return _candidate; }
    const std::optional<Source>& source() const { return _source; }
    // Offered while the editor was empty: such a suggestion survives the line being emptied
    // again.
    bool offeredForEmpty() const { return _offeredForEmpty; }

    // Replaces the suggestion with `candidate` when it extends `text`; otherwise ignored.
    void offer(std::u16string candidate, Source source, std::u16string_view text);
    // Keeps the suggestion only while `text` still leads into it (and, once the line is empty,
    // only when it was offered for the empty line).
    void textChanged(std::u16string_view text);
    void dismiss();

    // The grey text to show after `text`; absent unless the caret is at the end of a single
    // line and nothing blocks the display.
    std::optional<std::u16string> suffix(std::u16string_view text, bool cursorAtEnd,
                                         bool singleLine, bool blocked) const;
    // `text` extended by the candidate's next word (with the spaces before it).
    std::optional<std::u16string> acceptWord(std::u16string_view text) const;

    bool operator==(const GhostSuggestion&) const = default;

private:
    bool extends(std::u16string_view text) const;

    std::optional<std::u16string> _candidate;
    std::optional<Source> _source;
    bool _offeredForEmpty = false;
};

} // namespace quarn
