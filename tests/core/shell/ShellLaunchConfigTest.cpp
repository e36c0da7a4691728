/*
 * Tests ShellLaunchConfig's static helpers with fixed inputs. make builds the environment, argv[0]
 * name and start folder for a shell and role. resolveShell picks a usable shell, makeNonce draws
 * nonces, and installIntegration writes the zsh scripts under a root whose default
 * defaultIntegrationRoot derives from the environment. Filesystem cases run inside a temporary
 * directory.
 */
#include "core/shell/ShellLaunchConfig.h"

#include "base/Files.h"
#include "core/shell/ShellIntegrationFiles.h"
#include "support/TempDirectory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

namespace {

using quarn::ShellLaunchConfig;
using quarn::ShellRole;

// The integration root passed to make. kOurs is its zsh folder, which make sets as ZDOTDIR for
// zsh.
constexpr const char* kRoot = "/data/Quarn/shell-integration";
constexpr const char* kOurs = "/data/Quarn/shell-integration/zsh";

TEST(ShellLaunchConfig, MakesTheEnvironmentForEachShellAndRole) {
    struct Case {
        const char* name;
        const char* shell;
        base::Environment base;
        ShellRole role;
        std::vector<std::string> environment;
        const char* execName;
    };
    const base::Environment plain{
        {"HOME", "/home/u"}, {"PATH", "/bin"}, {"TERM", "dumb"}, {"LANG", "en_GB.UTF-8"}};
    // Returns plain with the given entries added or overwritten, for example a user ZDOTDIR.
    auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> more) {
        base::Environment env = plain;
        for (const auto& [k, v] : more) {
            env[k] = v;
        }
        return env;
    };
    // The entries every zsh launch here shares. TERM is replaced by xterm-256color, the nonce "n0"
    // comes from the make call below, and HOME, PATH and LANG pass through unchanged.
    const std::vector<std::string> zshCommon = {
        "COLORTERM=truecolor", "HOME=/home/u",     "LANG=en_GB.UTF-8",   "PATH=/bin",
        "QUARN_NONCE=n0",      "QUARN_TERMINAL=1", "TERM=xterm-256color"};
    // zsh also gets the user's ZDOTDIR folder, which defaults to home, and our folder as ZDOTDIR.
    // The result is sorted because make returns its environment sorted.
    auto zshEnv = [&](std::string userFolder, std::vector<std::string> more = {}) {
        std::vector<std::string> env = zshCommon;
        env.push_back("QUARN_USER_ZDOTDIR=" + userFolder);
        env.push_back(std::string("ZDOTDIR=") + kOurs);
        env.insert(env.end(), more.begin(), more.end());
        std::sort(env.begin(), env.end());
        return env;
    };
    // An empty ZDOTDIR, or one naming our folder even with a trailing slash, counts as unset.
    // Inside one of our shells, the user's folder comes from QUARN_USER_ZDOTDIR, the stale nonce
    // is replaced and the helper role is dropped. bash gets QUARN_TERMINAL but no nonce or other
    // QUARN_ variables, and a ZDOTDIR of ours is restored to the user's. The helper runs as "zsh",
    // the interactive shell as "-zsh".
    const std::vector<Case> cases = {
        {"zsh", "/usr/bin/zsh", plain, ShellRole::interactive, zshEnv("/home/u"), "-zsh"},
        {"zsh helper", "/bin/zsh", plain, ShellRole::completionHelper,
         zshEnv("/home/u", {"QUARN_ROLE=completion-helper"}), "zsh"},
        {"user ZDOTDIR", "/bin/zsh", with({{"ZDOTDIR", "/home/u/.config/zsh"}}),
         ShellRole::interactive, zshEnv("/home/u/.config/zsh"), "-zsh"},
        {"empty ZDOTDIR", "/bin/zsh", with({{"ZDOTDIR", ""}}), ShellRole::interactive,
         zshEnv("/home/u"), "-zsh"},
        {"our folder is never the user's", "/bin/zsh",
         with({{"ZDOTDIR", std::string(kOurs) + "/"}}), ShellRole::interactive, zshEnv("/home/u"),
         "-zsh"},
        {"the user's folder is taken from an enclosing session", "/bin/zsh",
         with({{"ZDOTDIR", kOurs},
               {"QUARN_USER_ZDOTDIR", "/home/u/z"},
               {"QUARN_NONCE", "old"},
               {"QUARN_ROLE", "completion-helper"}}),
         ShellRole::interactive, zshEnv("/home/u/z"), "-zsh"},
        {"bash gets the plain environment",
         "/bin/bash",
         with({{"ZDOTDIR", "/home/u/z"}, {"QUARN_NONCE", "old"}}),
         ShellRole::interactive,
         {"COLORTERM=truecolor", "HOME=/home/u", "LANG=en_GB.UTF-8", "PATH=/bin",
          "QUARN_TERMINAL=1", "TERM=xterm-256color", "ZDOTDIR=/home/u/z"},
         "-bash"},
        {"bash started from one of our shells",
         "/bin/bash",
         with({{"ZDOTDIR", kOurs}, {"QUARN_USER_ZDOTDIR", "/home/u/z"}}),
         ShellRole::interactive,
         {"COLORTERM=truecolor", "HOME=/home/u", "LANG=en_GB.UTF-8", "PATH=/bin",
          "QUARN_TERMINAL=1", "TERM=xterm-256color", "ZDOTDIR=/home/u/z"},
         "-bash"},
    };
    for (const auto& c : cases) {
        // The arguments are the shell, the base environment, the integration root, home, the
        // nonce, the role, and no requested start folder.
        const auto config =
            ShellLaunchConfig::make(c.shell, c.base, kRoot, "/home/u", "n0", c.role, std::nullopt);
        EXPECT_EQ(config.environment, c.environment) << c.name;
        EXPECT_EQ(config.execName, c.execName) << c.name;
        EXPECT_EQ(config.executable, c.shell) << c.name;
        EXPECT_TRUE(config.args.empty()) << c.name;
        EXPECT_TRUE(std::is_sorted(config.environment.begin(), config.environment.end())) << c.name;
    }
}

TEST(ShellLaunchConfig, KeepsTheUsersLocaleAndOtherwiseUsesUtf8) {
    struct Case {
        base::Environment base;
        std::vector<std::string> expected; // the locale entries
    };
    // LANG=C.UTF-8 is added when LANG is unset or empty and neither LC_ALL nor LC_CTYPE is set.
    // LC_TIME alone does not count.
    const Case cases[] = {
        {{}, {"LANG=C.UTF-8"}},
        {{{"LANG", ""}}, {"LANG=C.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"}}, {"LANG=de_DE.UTF-8"}},
        {{{"LC_ALL", "fr_FR.UTF-8"}}, {"LC_ALL=fr_FR.UTF-8"}},
        {{{"LC_CTYPE", "C.UTF-8"}}, {"LC_CTYPE=C.UTF-8"}},
        {{{"LC_TIME", "en_DK.UTF-8"}}, {"LANG=C.UTF-8", "LC_TIME=en_DK.UTF-8"}},
    };
    for (const auto& c : cases) {
        const auto config = ShellLaunchConfig::make("/bin/sh", c.base, kRoot, "/home/u", "n",
                                                    ShellRole::interactive, std::nullopt);
        std::vector<std::string> locale;
        for (const auto& entry : config.environment) {
            // Only locale entries are compared, so other environment entries do not affect this
            // test.
            if (entry.starts_with("LANG=") || entry.starts_with("LC_")) {
                locale.push_back(entry);
            }
        }
        EXPECT_EQ(locale, c.expected) << (c.expected.empty() ? "" : c.expected.front());
    }
}

TEST(ShellLaunchConfig, StartsInTheGivenFolderOnlyWhenItExists) {
    testing_support::TempDirectory temp;
    std::ofstream(temp / "file") << "x";
    // An existing directory is used as given. A missing path, a regular file, or no request falls
    // back to home.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {temp.path().string(), temp.path().string()},
        {(temp / "missing").string(), "/home/u"},
        {(temp / "file").string(), "/home/u"},
        {std::nullopt, "/home/u"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(ShellLaunchConfig::make("/bin/zsh", {}, kRoot, "/home/u", "n",
                                          ShellRole::interactive, given)
                      .currentDirectory,
                  expected)
            << given.value_or("none");
    }
}

TEST(ShellLaunchConfig, NoncesAre32HexDigitsAndDistinct) {
    std::set<std::string> seen;
    // Each of the 32 draws must be 32 lowercase hex digits, and all must differ, so the set ends
    // up with 32 entries.
    for (int i = 0; i < 32; ++i) {
        const std::string nonce = ShellLaunchConfig::makeNonce();
        EXPECT_EQ(nonce.size(), 32u);
        EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos) << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST(ShellLaunchConfig, ResolvesAnUnusableShellToTheFallbacks) {
    testing_support::TempDirectory temp;
    const auto good = (temp / "goodsh").string();
    const auto plain = (temp / "notexec").string();
    std::ofstream(good) << "#!/bin/sh\n";
    std::ofstream(plain) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(good.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
    // Root may execute a file without any execute bit; access(X_OK) still requires one.
    const std::string fallback = ::access("/usr/bin/zsh", X_OK) == 0 ? "/usr/bin/zsh" : "/bin/sh";
    // Each row holds the configured shell, the login shell and the expected result. The configured
    // shell wins when usable, then the login shell, then the fallback. A path that is relative,
    // missing, not executable or a folder is unusable.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {good, plain, good},
        {"", good, good},
        {"goodsh", good, good}, // relative: not a path we can start
        {plain, good, good},
        {(temp / "missing").string(), good, good},
        {temp.path().string(), good, good}, // a folder
        {"", "", fallback},
    };
    for (const auto& [configured, login, expected] : cases) {
        EXPECT_EQ(ShellLaunchConfig::resolveShell(configured, login), expected)
            << "configured '" << configured << "'";
    }
}

std::filesystem::path sourceFolder() {
    // QUARN_SOURCE_DIR names the source tree. Otherwise the tree is taken as three folders above
    // this file.
    const char* source = std::getenv("QUARN_SOURCE_DIR");
    const std::filesystem::path root =
        source != nullptr ? std::filesystem::path(source)
                          : std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "..";
    return root / "src" / "core" / "shell-integration";
}

TEST(ShellLaunchConfig, InstallsTheScriptsPrivatelyAndByteForByte) {
    testing_support::TempDirectory temp;
    const auto root = temp / "share" / "Quarn" / "shell-integration";
    // installIntegration returns an error code, so false means success.
    ASSERT_FALSE(ShellLaunchConfig::installIntegration(root));
    const auto folder = root / "zsh";
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The zsh folder is private to the user, with mode 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Each pair is a name in the source tree and its installed name. The three zsh startup files
    // get a leading dot when installed.
    const std::pair<const char*, const char*> names[] = {
        {"zshenv", ".zshenv"},
        {"zprofile", ".zprofile"},
        {"zshrc", ".zshrc"},
        {"quarn-integration.zsh", "quarn-integration.zsh"},
        {"quarn-complete.zsh", "quarn-complete.zsh"},
    };
    ASSERT_EQ(quarn::shellIntegrationFiles().size(), std::size(names));
    for (const auto& [source, installed] : names) {
        const auto bytes = base::readRegularFile(folder / installed);
        ASSERT_FALSE(bytes.error) << installed;
        EXPECT_FALSE(bytes.bytes.empty()) << installed;
        const auto original = base::readRegularFile(sourceFolder() / source);
        // Bytes are compared only when the source file is readable, for example when the tests run
        // away from the source tree.
        if (!original.error) {
            EXPECT_EQ(bytes.bytes, original.bytes) << installed;
        }
    }
    // Exactly the five files must remain, so a temporary file left behind by the install would
    // fail the count.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
    }
    EXPECT_EQ(entries, std::size(names)) << "no temporary files left behind";

    // A damaged file is restored; an intact one is left as it is.
    std::ofstream(folder / ".zshrc") << "damaged";
    ASSERT_EQ(::stat((folder / ".zshenv").c_str(), &info), 0);
    // The inode of the untouched .zshenv shows whether the second install replaced it.
    const ino_t inode = info.st_ino;
    ASSERT_FALSE(ShellLaunchConfig::installIntegration(root));
    // Entry 2 of the embedded files holds the expected .zshrc contents.
    EXPECT_EQ(base::readRegularFile(folder / ".zshrc").bytes,
              quarn::shellIntegrationFiles()[2].contents);
    ASSERT_EQ(::stat((folder / ".zshenv").c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, inode);
}

TEST(ShellLaunchConfig, InstallReportsAnUnwritableRoot) {
    testing_support::TempDirectory temp;
    std::ofstream(temp / "file") << "x";
    // A regular file where the root should be is reported as not_a_directory.
    EXPECT_EQ(ShellLaunchConfig::installIntegration(temp / "file"),
              std::make_error_code(std::errc::not_a_directory));
}

TEST(ShellLaunchConfig, IntegrationRootFollowsXdgDataHome) {
    // The root lies under HOME/.local/share, or directly under XDG_DATA_HOME when that is set.
    EXPECT_EQ(ShellLaunchConfig::defaultIntegrationRoot({{"HOME", "/home/u"}}),
              "/home/u/.local/share/Quarn/shell-integration");
    EXPECT_EQ(
        ShellLaunchConfig::defaultIntegrationRoot({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}}),
        "/d/Quarn/shell-integration");
}

} // namespace
