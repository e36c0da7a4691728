#pragma once
// The bytes sent to the shell when the user submits the editor's text. The shell's own edit
// buffer is emptied first (the integration binds `clearBufferSequence` to that), so the command
// that runs is exactly the one shown.

#include <string>
#include <string_view>

namespace quarn {

struct SubmitEncoder {
    static constexpr std::string_view clearBufferSequence = "\x1b[5555~";

    // Line ends normalised to LF; control characters other than TAB and LF dropped, so nothing
    // in the text can act as a key or end a bracketed paste. Invalid UTF-8 becomes U+FFFD.
    static std::string sanitize(std::string_view text);

    // Clear the shell's buffer, then the text, then CR to run it. A text with a line break or a
    // TAB goes as a bracketed paste: typed, a line feed would run the first line alone and a
    // TAB would start completion in the shell's line editor.
    static std::string encode(std::string_view text);
};

} // namespace quarn
