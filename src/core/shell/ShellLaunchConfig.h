#pragma once
// How a tab's shell, or its hidden completion helper, is started: the integration scripts are
// installed, a nonce made, and the environment built so that zsh reads our scripts first and
// the user's own files from there. Other shells get only the plain environment.

#include "base/Environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quarn {

enum class ShellRole { interactive, completionHelper };

// "interactive", "completion-helper".
std::string_view rawValue(ShellRole role);

struct ShellLaunchConfig {
    std::string executable;
    std::vector<std::string> args;
    std::string execName;                 // argv[0]
    std::vector<std::string> environment; // "NAME=value", sorted
    std::string currentDirectory;

    bool operator==(const ShellLaunchConfig&) const = default;

    // <XDG data home>/Quarn/shell-integration.
    static std::filesystem::path defaultIntegrationRoot(const base::Environment& environment);

    // Writes the scripts into <integrationRoot>/zsh (created 0700) as .zshenv, .zprofile,
    // .zshrc, quarn-integration.zsh and quarn-complete.zsh, each atomically, so that a shell
    // starting in another tab meanwhile reads whole files. Files already up to date are not
    // rewritten.
    [[nodiscard]] static std::error_code
    installIntegration(const std::filesystem::path& integrationRoot);

    // 32 lower-case hex digits from the kernel's random source; one per shell and per helper.
    static std::string makeNonce();

    // The configuration for `shellPath`. Locale: the user's LANG and LC_* are kept; when none
    // of LC_ALL, LC_CTYPE and LANG is set, LANG=C.UTF-8 gives the line editor UTF-8.
    // `currentDirectory` is used when it names a folder, else `home`.
    static ShellLaunchConfig make(std::string_view shellPath,
                                  const base::Environment& baseEnvironment,
                                  const std::filesystem::path& integrationRoot,
                                  std::string_view home, std::string_view nonce, ShellRole role,
                                  const std::optional<std::string>& currentDirectory);

    // The shell to start: `configured` when it is an absolute path to an executable file, else
    // the login shell of the password database (`loginShell`), else /usr/bin/zsh, else /bin/sh.
    // The settings may hold an empty path (SHELL was empty at start).
    static std::string resolveShell(std::string_view configured, std::string_view loginShell);
};

} // namespace quarn
