/*
 * Tests that ShellProcess::hangUp delivers a hang-up to a running shell and returns false when
 * there is no shell or the shell has already been reaped. The first test reads the shell's output
 * until a marker appears, hangs up, then reads until the shell ends. The second test builds a
 * LocalProcess that never launched a shell.
 */
#include "core/shell/ShellProcess.h"

#include "LiveShell.h"

#include <gtest/gtest.h>

namespace {

using testing_support::LiveShell;

// Runs `text` with /bin/sh -c, with only a minimal PATH and the root folder, so the result does
// not depend on the user's environment.
quarn::ShellLaunchConfig script(const std::string& text) {
    quarn::ShellLaunchConfig config;
    config.executable = "/bin/sh";
    config.execName = "sh";
    config.args = {"-c", text};
    config.environment = {"PATH=/usr/bin:/bin"};
    config.currentDirectory = "/";
    return config;
}

TEST(ShellProcess, HangsUpTheRunningShellOnly) {
    // The shell says which signal reached it, so a SIGTERM or SIGKILL cannot pass for it.
    LiveShell shell(script("trap 'echo got-hup; exit 3' HUP; echo ready; "
                           "while :; do sleep 0.1; done"));
    std::string output;
    const auto take = [&](std::string_view chunk) { output += chunk; };
    // The trap is set before "ready" is echoed. Hanging up earlier could reach the shell before
    // the trap exists, and the shell would not print got-hup or exit with 3.
    ASSERT_TRUE(shell.pump(take, [&] { return output.find("ready") != std::string::npos; }));

    EXPECT_TRUE(quarn::ShellProcess::hangUp(shell.process()));
    ASSERT_TRUE(shell.pump(take, [&] { return shell.ended().has_value(); }));
    EXPECT_NE(output.find("got-hup"), std::string::npos) << output;
    // The outer optional being set means the shell has ended. The inner value 3 is the trap's
    // `exit 3`.
    EXPECT_EQ(shell.ended(), std::optional<std::optional<int>>(3));

    // Reaped: its process id may already belong to another program.
    EXPECT_FALSE(quarn::ShellProcess::hangUp(shell.process()));
}

TEST(ShellProcess, DoesNothingWithoutAShell) {
    // Ignores every callback and reports a fixed 24x80 size. It exists only so that
    // LocalProcess::create has a delegate.
    struct Silent : orvik::LocalProcessDelegate {
        void processTerminated(orvik::LocalProcess&, std::optional<int>) override {}
        void dataReceived(std::vector<uint8_t>) override {}
        orvik::WindowSize getWindowSize() override { return {24, 80, 0, 0}; }
    };
    auto delegate = std::make_shared<Silent>();
    auto process = orvik::LocalProcess::create(delegate);
    // Nothing was launched, so shellPid is 0, and hangUp is expected to refuse.
    EXPECT_EQ(process->shellPid(), 0);
    EXPECT_FALSE(quarn::ShellProcess::hangUp(*process));
}

} // namespace
