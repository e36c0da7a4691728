#pragma once
// Starting a program on a new pseudo-terminal: the master stays with us, the slave becomes the
// child's controlling terminal and its standard input, output and error.

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvik {

struct WindowSize {
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t pixelWidth = 0;
    uint16_t pixelHeight = 0;
    bool operator==(const WindowSize&) const = default;
};

struct PseudoTerminalSpawn {
    std::string executable;                      // used as it is: no search of PATH
    std::vector<std::string> arguments;          // argv, including argv[0]
    std::vector<std::string> environment;        // "NAME=value" entries
    std::optional<std::string> currentDirectory; // a failed change is ignored
    WindowSize windowSize;
};

struct PseudoTerminalChild {
    pid_t pid = -1;
    base::UniqueFd pidfd;  // refers to this child for good, even once its pid is reused
    base::UniqueFd master; // close-on-exec, blocking
};

// Forks the child with every descriptor of ours closed in it. A failed exec is a child that
// exits with status 127, so an unusable shell looks like one that ended. Returns the errno of
// a failure of ours (EINVAL for a string with a NUL byte).
std::variant<PseudoTerminalChild, int> spawnOnPseudoTerminal(const PseudoTerminalSpawn& spawn);

} // namespace orvik
