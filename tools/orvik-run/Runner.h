#pragma once
// Runs one command in a HeadlessTerminal for orvik-run: to its end or the time-out, then the
// dump; or interactively, with the user's terminal as keyboard and screen.

#include "RunnerArguments.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::run {

// Exit statuses of the runner itself; otherwise it exits with the command's status.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimedOut = 124;
inline constexpr int kExitLaunchFailed = 125;
inline constexpr int kExitNotFound = 127;

// Where a command name is found: itself when it holds a '/', else the first executable regular
// file of that name in `searchPath` (colon-separated; an empty entry is the current folder).
std::optional<std::string> findExecutable(std::string_view name, std::string_view searchPath);

// The child's environment: the default one with TERM set to the options' terminal name, and
// the runner's PATH, so that commands are found as they would be outside.
std::vector<std::string> childEnvironment(const TerminalOptions& options, char** environ);

// Signals the interactive mode handles itself; blocked in main before any thread starts, so
// that every thread inherits the mask.
void blockInteractiveSignals();

int runCommand(const RunnerArguments& arguments);

} // namespace orvik::run
