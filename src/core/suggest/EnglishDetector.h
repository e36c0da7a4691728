#pragma once
// Tells a command line from a request in plain English ("how do I list files"), so that the
// held-Enter gesture can put the line to the AI instead of the shell. The test is cheap and
// leans towards `command`: anything with shell syntax, options or fewer than three words is
// a command. Texts are UTF-16, as in the editor.

#include <array>
#include <cstdint>
#include <string_view>

namespace quarn {

enum class LineKind : uint8_t { command, english };

struct EnglishDetector {
    // Characters that only a command line would hold.
    static constexpr std::u16string_view shellSyntax = u"|><;&$`'\"=/~*";
    // Words common in requests and rare as program names or arguments.
    static constexpr std::array<std::u16string_view, 25> englishWords = {
        u"the", u"a",         u"an",     u"to",   u"into",  u"in",      u"for",   u"of",   u"all",
        u"my",  u"this",      u"that",   u"with", u"from",  u"called",  u"named", u"some", u"every",
        u"new", u"directory", u"folder", u"file", u"files", u"process", u"port"};

    // One line as it stands.
    static LineKind classify(std::u16string_view text);
    // The editor's whole text: empty and multi-line texts are always commands.
    static LineKind classifyInput(std::u16string_view text);
};

} // namespace quarn
