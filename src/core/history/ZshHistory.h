#pragma once
// Reads the entries of a zsh history file: undoes zsh's metafication, joins the lines of a
// multi-line command and strips the time stamps of the extended format.

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct ZshHistory {
    // The commands of `data`, oldest first. An entry that is not valid UTF-8 once unmetafied is
    // dropped on its own; the entries around it are kept.
    static std::vector<std::string> parse(std::string_view data);

    // The command of an extended-format line (": <start>:<duration>;<command>"); any other
    // line unchanged.
    static std::string_view stripExtendedPrefix(std::string_view line);
};

} // namespace quarn
