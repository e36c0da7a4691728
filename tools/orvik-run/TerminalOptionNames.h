#pragma once
// Sets a TerminalOptions field from the command line by its name: "NAME=VALUE" with booleans as
// true/false, integers in decimal, enumerations by case name and option sets as a
// comma-separated list of member names. Fields of the nested records are named with a dot
// ("kittyGraphics.maximumImageDimension").

#include "orvik/terminal/TerminalOptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvik::run {

// Applies "NAME=VALUE"; returns an error text naming what was wrong, or an empty string.
std::string assignTerminalOption(TerminalOptions& options, std::string_view assignment);

// Every name assignTerminalOption accepts, in declaration order.
std::vector<std::string_view> terminalOptionNames();

} // namespace orvik::run
