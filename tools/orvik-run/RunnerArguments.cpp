/*
 * Turns orvik-run's argument vector into RunnerArguments, a UsageError or a HelpRequest, and
 * builds the usage text. parseRunnerArguments walks the arguments once, with an index shared with
 * valueOf, which steps the index onto an option's value. Flags set booleans, and --timeout and
 * --dump go through the local parsers. --cols, --rows, --scrollback and --option become NAME=VALUE
 * text for assignTerminalOption, whose option table also supplies the names runnerUsage lists.
 * Everything after "--" is the command.
 */
#include "RunnerArguments.h"

#include "TerminalOptionNames.h"

#include <charconv>
#include <cmath>

namespace orvik::run {

namespace {

// Accepts only a whole string that from_chars reads as a finite, non-negative double. "1.5" gives
// 1.5, while "", " 1", "+1", "2s", "-1", "inf" and "nan" give none.
std::optional<double> parseSeconds(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Matching is exact and case-sensitive, so "Screen" gives none and the caller reports it as a
// usage error.
std::optional<DumpFormat> parseDump(const std::string& text) {
    if (text == "screen") {
        return DumpFormat::screen;
    }
    if (text == "scrollback") {
        return DumpFormat::scrollback;
    }
    if (text == "cells") {
        return DumpFormat::cells;
    }
    if (text == "none") {
        return DumpFormat::none;
    }
    return std::nullopt;
}

} // namespace

std::variant<RunnerArguments, UsageError, HelpRequest>
parseRunnerArguments(const std::vector<std::string>& arguments) {
    RunnerArguments result;
    // The defaults are set before the loop, so a later --cols, --rows or --option cols=...
    // overrides them.
    result.options.cols = 80;
    result.options.rows = 24;
    // The loop and valueOf share i. When valueOf moves i onto an option's value, the loop's ++i
    // then steps past that value.
    size_t i = 0;
    // The value of the option at arguments[i], or none when the command line ends first.
    auto valueOf = [&](const std::string& name) -> std::optional<std::string> {
        // When the option is the last argument, i stays where it is and the caller reports that
        // the option needs a value.
        if (i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        return arguments[++i];
    };
    // Options are applied in order, so a repeated option keeps its last value: "--cols 100
    // --option cols=120" gives 120 columns.
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Everything after the first "--" is taken verbatim, even words that look like options:
        // "-- ls -l --help" gives the command {"ls", "-l", "--help"}.
        if (argument == "--") {
            result.command.assign(arguments.begin() + std::ptrdiff_t(i) + 1, arguments.end());
            break;
        }
        // Help is returned only if it comes before any bad argument, since an earlier error
        // returns first.
        if (argument == "--help" || argument == "-h") {
            return HelpRequest{};
        }
        if (argument == "--cursor") {
            result.cursor = true;
            continue;
        }
        if (argument == "--interactive") {
            result.interactive = true;
            continue;
        }
        const bool takesValue = argument == "--cols" || argument == "--rows" ||
                                argument == "--scrollback" || argument == "--option" ||
                                argument == "--timeout" || argument == "--input" ||
                                argument == "--dump";
        if (!takesValue) {
            // Any other word before "--" is an error. A word starting with a dash is an unknown
            // option; anything else is taken as a command given without "--".
            if (argument.starts_with("-")) {
                return UsageError{"unknown argument " + argument};
            }
            return UsageError{"expected -- before the command " + argument};
        }
        auto value = valueOf(argument);
        // The next argument is taken as the value as it stands, even a dash-led one: "--cols
        // --rows" tries to set cols to "--rows" and fails there.
        if (!value) {
            return UsageError{argument + " needs a value"};
        }
        if (argument == "--timeout") {
            result.timeout = parseSeconds(*value);
            if (!result.timeout) {
                return UsageError{"--timeout " + *value + ": expected a number of seconds"};
            }
        } else if (argument == "--input") {
            result.inputFile = *value;
        } else if (argument == "--dump") {
            result.dump = parseDump(*value);
            if (!result.dump) {
                return UsageError{"--dump " + *value +
                                  ": expected screen, scrollback, cells or none"};
            }
        } else {
            // --cols, --rows and --scrollback are short for the options of the same name.
            const std::string assignment =
                argument == "--option" ? *value : argument.substr(2) + "=" + *value;
            // The error is empty on success. Otherwise it already holds NAME=VALUE, so "--cols 0"
            // reports "--cols cols=0: expected an integer from 1 to 4096".
            std::string error = assignTerminalOption(result.options, assignment);
            if (!error.empty()) {
                return UsageError{argument + " " + error};
            }
        }
    }
    // Reached both when "--" never appears and when nothing follows it.
    if (result.command.empty()) {
        return UsageError{"no command: give it after --"};
    }
    return result;
}

// The option names come from terminalOptionNames in table order, so the list follows that table.
// The exit statuses quoted in the text repeat the kExit constants of Runner.h.
std::string runnerUsage() {
    std::string names;
    for (std::string_view name : terminalOptionNames()) {
        names += "  ";
        names += name;
        names += '\n';
    }
    return "usage: orvik-run [--cols N] [--rows N] [--scrollback N] [--option NAME=VALUE]...\n"
           "                 [--timeout SECONDS] [--input FILE] [--dump "
           "screen|scrollback|cells|none]\n"
           "                 [--cursor] [--interactive] -- COMMAND [ARGS...]\n"
           "\n"
           "Runs COMMAND on a pseudo-terminal inside the Orvik engine (80x24 by default) until it\n"
           "exits or the time-out passes, prints the screen and exits with the command's status\n"
           "(124 after a time-out, 125 when the command could not be started, 127 when it was\n"
           "not found, 2 for a bad command line).\n"
           "\n"
           "  --option NAME=VALUE  sets a terminal option: true/false, integers, case names,\n"
           "                       option sets as a,b or none\n"
           "  --input FILE         bytes typed into the command at start (- for standard input)\n"
           "  --dump FORMAT        screen: the rows in view; scrollback: every line;\n"
           "                       cells: ROW COL WIDTH SGR TEXT per non-blank cell; none\n"
           "  --cursor             adds a last line \"cursor ROW COL\" (0-based)\n"
           "  --interactive        the command gets this terminal's keyboard and the engine's\n"
           "                       screen is drawn here; the size follows this terminal, and\n"
           "                       nothing is dumped unless --dump asks for it\n"
           "\n"
           "Terminal options:\n" +
           names;
}

} // namespace orvik::run
