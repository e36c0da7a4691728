#pragma once
// Shell-style word splitting and quoting of command lines (UTF-8), for history keys,
// next-command rules and text inserted into the editor.

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct ShellWords {
    // Words separated by unquoted space, TAB or LF, with quotes and backslashes removed. A word
    // that had a quoted part is kept even when empty ('' is one empty word).
    static std::vector<std::string> split(std::string_view text);

    // A word zsh reads back as `text`: unchanged when it holds only characters that are not
    // special there, otherwise in single quotes. A leading "~" stays unquoted on purpose: words
    // taken from the user's own command line meant the home folder.
    static std::string quote(std::string_view text);

    // The last command of a list or pipeline: the text after the last unquoted, unescaped
    // "&", ";" or "|", trimmed.
    static std::string lastSegment(std::string_view text);
};

} // namespace quarn
