/*
 * Builds the start-up recipe for a shell: installIntegration copies the embedded zsh scripts into
 * a private folder, and make derives an environment from the caller's, clearing what an enclosing
 * session left, setting terminal and locale variables and, for zsh only, pointing ZDOTDIR at the
 * scripts while recording the user's own folder in QUARN_USER_ZDOTDIR. resolveShell picks the
 * executable; the local helpers compare folders and test for executables.
 */
#include "core/shell/ShellLaunchConfig.h"

#include "base/Files.h"
#include "base/SecureRandom.h"
#include "base/XdgPaths.h"
#include "core/shell/ShellIntegrationFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace quarn {

namespace {

// The installed name: the three startup files are dot-files, as zsh looks for them.
std::string installedName(std::string_view name) {
    // E.g. "zshrc" is installed as ".zshrc"; the two script files keep their names.
    if (name == "zshenv" || name == "zprofile" || name == "zshrc") {
        std::string dotted(1, '.');
        dotted += name;
        return dotted;
    }
    return std::string(name);
}

std::string withoutTrailingSlashes(std::string text) {
    // Stops at one character so that "/" stays "/" rather than becoming empty.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool sameFolder(const std::string& a, const std::filesystem::path& b) {
    // An empty value never matches, so an empty ZDOTDIR is not taken for our folder.
    if (a.empty()) {
        return false;
    }
    std::error_code error;
    // equivalent needs both paths to exist; otherwise, or when they differ, the lexical form
    // decides, so "/a/b/" and "/a/./b" both compare as "/a/b".
    if (std::filesystem::equivalent(a, b, error) && !error) {
        return true;
    }
    return withoutTrailingSlashes(std::filesystem::path(a).lexically_normal().string()) ==
           withoutTrailingSlashes(b.lexically_normal().string());
}

bool isExecutableFile(std::string_view path) {
    // Only absolute paths are accepted; stat follows symbolic links, so a link to an executable
    // regular file passes.
    if (path.empty() || path.front() != '/') {
        return false;
    }
    const std::string text(path);
    struct stat info {};
    return ::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(text.c_str(), X_OK) == 0;
}

bool isSet(const base::Environment& environment, std::string_view name) {
    const auto it = environment.find(name);
    // A variable set to the empty string counts as unset, which is how the locale check in make
    // treats it.
    return it != environment.end() && !it->second.empty();
}

} // namespace

std::string_view rawValue(ShellRole role) {
    return role == ShellRole::interactive ? "interactive" : "completion-helper";
}

std::filesystem::path
ShellLaunchConfig::defaultIntegrationRoot(const base::Environment& environment) {
    return base::dataHome(environment) / "Quarn" / "shell-integration";
}

std::error_code
ShellLaunchConfig::installIntegration(const std::filesystem::path& integrationRoot) {
    const std::filesystem::path folder = integrationRoot / "zsh";
    if (std::error_code error = base::createPrivateDirectories(folder)) {
        return error;
    }
    for (const EmbeddedFile& file : shellIntegrationFiles()) {
        const std::filesystem::path target = folder / installedName(file.name);
        // An existing file with the same bytes is left alone; a missing, unreadable or different
        // one is rewritten.
        const base::FileContents existing = base::readRegularFile(target, file.contents.size());
        if (!existing.error && existing.bytes == file.contents) {
            continue;
        }
        // The first failing write stops the loop, and the files written before it stay in place.
        if (std::error_code error = base::writeFileAtomically(target, file.contents, 0600)) {
            return error;
        }
    }
    return {};
}

std::string ShellLaunchConfig::makeNonce() {
    return base::Uuid::random().hex();
}

ShellLaunchConfig ShellLaunchConfig::make(std::string_view shellPath,
                                          const base::Environment& baseEnvironment,
                                          const std::filesystem::path& integrationRoot,
                                          std::string_view home, std::string_view nonce,
                                          ShellRole role,
                                          const std::optional<std::string>& currentDirectory) {
    const std::filesystem::path zshFolder = integrationRoot / "zsh";
    base::Environment environment = baseEnvironment;

    // What an enclosing session of ours may have left behind (an instance started from one of
    // its own shells): a nonce must never pass on, and our folder is never the user's.
    std::optional<std::string> inheritedUserFolder;
    if (auto it = environment.find("QUARN_USER_ZDOTDIR"); it != environment.end()) {
        inheritedUserFolder = it->second;
        environment.erase(it);
    }
    environment.erase("QUARN_NONCE");
    environment.erase("QUARN_ROLE");
    // A ZDOTDIR naming our own folder came from an enclosing session: it is put back to the user's
    // folder recorded there, or removed when none was recorded or the recorded one is ours too.
    if (auto it = environment.find("ZDOTDIR");
        it != environment.end() && sameFolder(it->second, zshFolder)) {
        if (inheritedUserFolder && !inheritedUserFolder->empty() &&
            !sameFolder(*inheritedUserFolder, zshFolder)) {
            it->second = *inheritedUserFolder;
        } else {
            environment.erase(it);
        }
    }

    // Whole strings are moved in: assigning short literals in place trips a false -Wrestrict
    // warning of GCC 12 in optimised builds.
    auto set = [&environment](std::string_view name, std::string value) {
        environment.insert_or_assign(std::string(name), std::move(value));
    };
    set("TERM", "xterm-256color");
    set("COLORTERM", "truecolor");
    set("QUARN_TERMINAL", "1");
    // LANG gets a value only when all three are unset or empty; a user's LC_ALL alone leaves LANG
    // untouched.
    if (!isSet(environment, "LC_ALL") && !isSet(environment, "LC_CTYPE") &&
        !isSet(environment, "LANG")) {
        set("LANG", "C.UTF-8");
    }

    const std::string name = std::filesystem::path(shellPath).filename().string();
    // Only zsh gets the integration: ZDOTDIR points at our scripts, the user's folder (their
    // ZDOTDIR, else home) goes into QUARN_USER_ZDOTDIR, and the role variable is set only for the
    // completion helper.
    if (name == "zsh") {
        const auto userFolder = environment.find("ZDOTDIR");
        environment["QUARN_USER_ZDOTDIR"] =
            userFolder != environment.end() && !userFolder->second.empty() ? userFolder->second
                                                                           : std::string(home);
        environment["ZDOTDIR"] = zshFolder.string();
        environment["QUARN_NONCE"] = std::string(nonce);
        if (role == ShellRole::completionHelper) {
            environment["QUARN_ROLE"] = std::string(rawValue(role));
        }
    }

    ShellLaunchConfig config;
    config.executable = std::string(shellPath);
    // A leading dash in argv[0] makes the interactive shell a login shell; the helper runs under
    // its plain name.
    config.execName = role == ShellRole::completionHelper ? name : "-" + name;
    config.environment = base::environmentEntries(environment);
    // Sorting makes equal inputs give equal configurations.
    std::sort(config.environment.begin(), config.environment.end());
    std::error_code error;
    // A directory check that fails or reports an error falls back to home.
    config.currentDirectory =
        currentDirectory && std::filesystem::is_directory(*currentDirectory, error)
            ? *currentDirectory
            : std::string(home);
    return config;
}

std::string ShellLaunchConfig::resolveShell(std::string_view configured,
                                            std::string_view loginShell) {
    // The first absolute path to an executable file wins; /bin/sh is returned without a check.
    for (std::string_view candidate : {configured, loginShell, std::string_view("/usr/bin/zsh")}) {
        if (isExecutableFile(candidate)) {
            return std::string(candidate);
        }
    }
    return "/bin/sh";
}

} // namespace quarn
