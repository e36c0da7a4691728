/*
 * Tests SettingsStore, which keeps AppSettings in a JSON file. load gives the defaults for a
 * missing file and moves anything it cannot decode or read aside to a ".bak" beside it. save
 * returns an error_code that is empty on success. A save that fails leaves the old file whole, and
 * save creates missing folders with mode 0700 and writes through a symlink. The tests use folders,
 * FIFOs and a file size limit instead of permission bits, so they hold even when run as root.
 */
#include "core/settings/SettingsStore.h"

#include "base/Files.h"
#include "support/TempDirectory.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using quarn::AppSettings;
using quarn::SettingsStore;

// SHELL is fixed so the defaults that load compares against are predictable.
const base::Environment kEnv{{"SHELL", "/usr/bin/zsh"}};

std::string contentsOf(const std::filesystem::path& path) {
    return base::readRegularFile(path).bytes;
}

void write(const std::filesystem::path& path, const std::string& text) {
    // Binary mode and a std::string keep every byte, embedded NULs included.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The names are sorted so comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsStore, DefaultFileFollowsXdgConfigHome) {
    EXPECT_EQ(SettingsStore::defaultFileURL({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}),
              "/cfg/Quarn/settings.json");
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to HOME/.config.
    EXPECT_EQ(SettingsStore::defaultFileURL({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}}),
              "/home/u/.config/Quarn/settings.json");
    EXPECT_EQ(SettingsStore::backupURL("/a/settings.json"), "/a/settings.json.bak");
}

TEST(SettingsStore, MissingFileGivesDefaultsAndCreatesNothing) {
    testing_support::TempDirectory temp;
    const SettingsStore store(temp / "Quarn" / "settings.json", kEnv);
    EXPECT_EQ(store.load(), AppSettings::defaults(kEnv));
    // The Quarn folder is not created by a load.
    EXPECT_TRUE(namesIn(temp.path()).empty());
}

TEST(SettingsStore, UndecodableFileIsSetAsideWithItsBytes) {
    const std::string bad[] = {
        R"({"fontSize": "14"})",
        "not json at all",
        R"([{"fontSize": 14}])",
        std::string("{\"theme\": \"dark\"\0}", 18),
    };
    for (const std::string& text : bad) {
        testing_support::TempDirectory temp;
        const auto file = temp / "settings.json";
        write(file, text);
        // An older backup already exists and is replaced by the bad file's bytes.
        write(temp / "settings.json.bak", "an older backup");
        const SettingsStore store(file, kEnv);
        EXPECT_EQ(store.load(), AppSettings::defaults(kEnv)) << text;
        EXPECT_FALSE(std::filesystem::exists(file)) << text;
        EXPECT_EQ(contentsOf(temp / "settings.json.bak"), text);
        // The next save writes a fresh file and leaves the backup alone.
        ASSERT_FALSE(store.save(AppSettings::defaults(kEnv)));
        EXPECT_EQ(contentsOf(temp / "settings.json.bak"), text);
        EXPECT_EQ(store.load(), AppSettings::defaults(kEnv));
    }
}

TEST(SettingsStore, SomethingUnreadableInThePlaceOfTheFileIsSetAsideNotOverwritten) {
    // Root reads any mode, so the unreadable things here are a folder and a FIFO.
    testing_support::TempDirectory temp;
    const auto file = temp / "settings.json";
    // A folder takes the settings file's place. load moves it, contents and all, to the backup
    // name instead of deleting it.
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    write(file / "inside", "user data");
    const SettingsStore store(file, kEnv);
    EXPECT_EQ(store.load(), AppSettings::defaults(kEnv));
    EXPECT_EQ(contentsOf(temp / "settings.json.bak" / "inside"), "user data");
    ASSERT_FALSE(store.save(AppSettings::defaults(kEnv)));
    EXPECT_EQ(contentsOf(temp / "settings.json.bak" / "inside"), "user data");

    testing_support::TempDirectory other;
    const auto fifo = other / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // load must return defaults without blocking on the FIFO. lstat then shows that the FIFO
    // itself now sits at the backup name.
    EXPECT_EQ(SettingsStore(fifo, kEnv).load(), AppSettings::defaults(kEnv));
    struct stat info {};
    ASSERT_EQ(::lstat((other / "settings.json.bak").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(SettingsStore, SaveThenLoadGivesTheSameRecord) {
    testing_support::TempDirectory temp;
    const auto file = temp / "config" / "Quarn" / "settings.json";
    const SettingsStore store(file, kEnv);
    AppSettings settings("/bin/bash", "DejaVu Sans Mono", 15, quarn::Theme::dark, false);
    settings.claudeModel = " sonnet ";
    settings.closedTabKeepAlive = 300;
    settings.ghostSuggestions = false;
    // The save creates both missing folders under temp.
    ASSERT_FALSE(store.save(settings));
    EXPECT_EQ(store.load(), settings);

    const std::string text = contentsOf(file);
    EXPECT_EQ(text.find("aiCommandHelp"), std::string::npos);
    EXPECT_EQ(text.find("claudePath"), std::string::npos);
    EXPECT_LT(text.find("\"claudeModel\""), text.find("\"closedTabKeepAlive\""));
    EXPECT_LT(text.find("\"fontSize\""), text.find("\"theme\""));
    // Only settings.json remains, so no temporary file is left beside it.
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"settings.json"});

    struct stat info {};
    for (const auto& folder : {temp / "config", temp / "config" / "Quarn"}) {
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Both folders the save created must have mode 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    settings.aiCommandHelp = true;
    settings.claudePath = "/opt/claude";
    ASSERT_FALSE(store.save(settings));
    EXPECT_EQ(store.load(), settings);
}

TEST(SettingsStore, SaveToAnUnwritablePlaceFailsAndKeepsTheOldFile) {
    testing_support::TempDirectory temp;
    // A regular file where the folder should be: no permission trick, so it fails for root.
    write(temp / "blocker", "x");
    // A regular file sits where a folder is needed, so the save must return a non-empty error.
    EXPECT_TRUE(SettingsStore(temp / "blocker" / "settings.json", kEnv).save({}));

    const auto folder = temp / "Quarn";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const auto file = folder / "settings.json";
    const std::string old = R"({"fontSize": 20})";
    write(file, old);
    const SettingsStore store(file, kEnv);

    // A write that fails part way, as on a full disk: a file size limit does it even as root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that going over the 32-byte limit makes the write fail with an error
    // instead of killing the test. The limit and the handler are restored before any check.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::error_code error = store.save(AppSettings::defaults(kEnv));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(error);
    // After the failed write, the old file's bytes are intact and no other file remains in the
    // folder.
    EXPECT_EQ(contentsOf(file), old);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"settings.json"});

    // A folder without write permission, where the mode binds us (root ignores it).
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    // This check is made only when the mode actually denies writing, which it does not for root.
    if (::access(folder.c_str(), W_OK) != 0) {
        EXPECT_TRUE(store.save(AppSettings::defaults(kEnv)));
        EXPECT_EQ(contentsOf(file), old);
    }
    // Whichever branch ran, the old file still loads with its fontSize of 20.
    EXPECT_EQ(store.load().fontSize, 20);
}

TEST(SettingsStore, SaveReplacesTheTargetOfALinkAndKeepsTheLink) {
    testing_support::TempDirectory temp;
    const auto dotfiles = temp / "dotfiles";
    ASSERT_TRUE(std::filesystem::create_directory(dotfiles));
    write(dotfiles / "quarn.json", R"({"fontSize": 20})");
    const auto file = temp / "settings.json";
    // The link's target is relative to the link's folder.
    std::filesystem::create_symlink("dotfiles/quarn.json", file);
    const SettingsStore store(file, kEnv);
    AppSettings settings = store.load();
    EXPECT_EQ(settings.fontSize, 20);
    settings.fontSize = 22;
    ASSERT_FALSE(store.save(settings));
    // After the save, the path is still a link and the new value sits in the target file.
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(store.load().fontSize, 22);
    EXPECT_EQ(AppSettings::decode(contentsOf(dotfiles / "quarn.json"))->fontSize, 22);
}

} // namespace
