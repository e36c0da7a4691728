#pragma once
// The shell word the caret is in, read the way zsh would: where it starts, what was typed, what
// it means once quotes and backslashes are removed, and the points after each "/" so that a
// completion can replace only the last path component. Offsets are UTF-16 units, as in the
// editor.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct CurrentWord {
    struct Cut {
        size_t rawLength = 0;          // units of `raw` up to and including the "/"
        std::u16string unescaped;      // the unescaped text up to and including the "/"
        std::optional<char16_t> quote; // quote open right after the "/"
        bool operator==(const Cut&) const = default;
    };

    size_t start = 0;                  // where the word begins
    std::u16string raw;                // text[start, cursor)
    std::u16string unescaped;          // `raw` without quotes and escapes
    std::optional<char16_t> openQuote; // ' or " still open at the cursor
    std::vector<Cut> cuts;

    // `cursor` is clamped to the text.
    static CurrentWord at(std::u16string_view text, size_t cursor);

    bool operator==(const CurrentWord&) const = default;
};

} // namespace quarn
