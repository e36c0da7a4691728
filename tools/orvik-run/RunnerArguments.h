#pragma once
// The command line of orvik-run, parsed:
//
//   orvik-run [--cols N] [--rows N] [--scrollback N] [--option NAME=VALUE]... [--timeout SECONDS]
//             [--input FILE] [--dump screen|scrollback|cells|none] [--cursor] [--interactive]
//             -- COMMAND [ARGS...]
//
// Other tools drive the runner through this interface: it only ever grows.

#include "orvik/terminal/TerminalOptions.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvik::run {

enum class DumpFormat { screen, scrollback, cells, none };

struct RunnerArguments {
    // 80 x 24 unless the command line says otherwise; --interactive takes the size of the
    // terminal it runs in when it can read it.
    TerminalOptions options;
    // Seconds; absent waits for the command however long it runs.
    std::optional<double> timeout;
    std::optional<std::string> inputFile;
    // Absent: the default, which is `screen` (and `none` with --interactive).
    std::optional<DumpFormat> dump;
    bool cursor = false;
    bool interactive = false;
    std::vector<std::string> command;

    DumpFormat effectiveDump() const {
        return dump.value_or(interactive ? DumpFormat::none : DumpFormat::screen);
    }
};

struct UsageError {
    std::string message;
};

struct HelpRequest {};

std::variant<RunnerArguments, UsageError, HelpRequest>
parseRunnerArguments(const std::vector<std::string>& arguments);

std::string runnerUsage();

} // namespace orvik::run
