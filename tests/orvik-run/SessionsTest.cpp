// Recorded sessions of real programs: each runs through orvik-run with scripted keys, and the
// screen it leaves is compared with a golden file. A program that is still running is dumped at
// the time-out (exit 124): the limit only has to be longer than the program needs to take the
// keys, so it is generous.

#include "Runner.h"
#include "RunnerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvik::run {
namespace {

struct Session {
    const char* name; // golden/<name>.txt
    std::vector<std::string> arguments;
    std::string keys;
    int status;
};

const char* kVim = "vim.tiny -u NONE -i NONE -N -n";

std::vector<Session> sessions() {
    return {
        {"less-search",
         {"--cols", "50", "--rows", "10", "--timeout", "15", "--", "less", "pager.txt"},
         "/needle\rn",
         kExitTimedOut},
        {"less-end-and-quit",
         {"--cols", "50", "--rows", "10", "--", "/bin/sh", "-c",
          "less -X pager.txt; echo \"less ended: $?\""},
         "Gq",
         0},
        {"vim-insert",
         {"--cols", "40", "--rows", "8", "--timeout", "15", "--", "/bin/sh", "-c",
          std::string("exec ") + kVim + " notes.txt"},
         "ifirst line\rsecond line\x1b"
         "0",
         kExitTimedOut},
        {"vim-write-and-quit",
         {"--cols", "40", "--rows", "8", "--", "/bin/sh", "-c",
          std::string(kVim) +
              " notes.txt; s=$?; printf '\\033[H\\033[2J'; echo \"vim ended: $s\"; cat notes.txt"},
         "ihello from orvik\x1b:wq\r",
         0},
    };
}

bool available(const char* program) {
    for (const char* folder : {"/usr/bin/", "/bin/"}) {
        if (std::filesystem::exists(std::string(folder) + program)) {
            return true;
        }
    }
    return false;
}

TEST(SessionsTest, RealProgramsLeaveTheRecordedScreens) {
    if (!available("less") || !available("vim.tiny")) {
        GTEST_SKIP() << "less and vim-tiny come with scripts/install-deps.sh";
    }
    for (const Session& session : sessions()) {
        SCOPED_TRACE(session.name);
        testing_support::TempDirectory folder;
        std::filesystem::copy_file(testSourceFolder() / "sessions" / "pager.txt",
                                   folder / "pager.txt");
        writeFile(folder / "keys", session.keys);
        std::vector<std::string> arguments = {"--input", (folder / "keys").string()};
        arguments.insert(arguments.end(), session.arguments.begin(), session.arguments.end());
        const auto outcome = runTool(arguments, folder.path(), folder.path().string());
        EXPECT_EQ(outcome.status, session.status) << outcome.err;
        expectGolden(std::string(session.name) + ".txt", outcome.out);
    }
}

} // namespace
} // namespace orvik::run
