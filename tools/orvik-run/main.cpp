// orvik-run: runs a command inside the Orvik engine without a window (see RunnerArguments.h).

#include "Runner.h"
#include "RunnerArguments.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace orvik::run;
    // argv[0], the program's own name, is left out, so the parser sees only what follows it.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = parseRunnerArguments(arguments);
    // A help request wins over any other outcome and exits with status 0 after printing usage to
    // stdout.
    if (std::holds_alternative<HelpRequest>(parsed)) {
        std::fputs(runnerUsage().c_str(), stdout);
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "orvik-run: %s\nTry 'orvik-run --help' for the options.\n",
                     error->message.c_str());
        return kExitUsage;
    }
    const RunnerArguments& run = std::get<RunnerArguments>(parsed);
    // Only interactive runs block signals, and they do so before runCommand is called.
    if (run.interactive) {
        blockInteractiveSignals();
    }
    // runCommand's result becomes the process exit status.
    return runCommand(run);
}
