#pragma once
// An edit for the input editor to apply: the whole new text and where the caret goes.

#include <cstddef>
#include <string>

namespace quarn {

struct CommandLineEdit {
    std::u16string text;
    size_t cursor = 0; // UTF-16 offset into `text`

    bool operator==(const CommandLineEdit&) const = default;
};

} // namespace quarn
