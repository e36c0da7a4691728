/*
 * Tests base-directory lookup and private folder creation. configHome and dataHome take an
 * environment map and use the XDG variable only when it is absolute and non-empty. Otherwise they
 * use the home folder plus .config or .local/share. homeDirectory falls back to the current
 * account's home when HOME is empty, relative or unset, and to "/" when that home is empty.
 * createPrivateDirectories returns an error code that is empty on success. It creates missing
 * folders with mode 0700, leaves existing ones alone and reports not_a_directory for a file in the
 * path.
 */
#include "base/XdgPaths.h"

#include "base/UserAccount.h"
#include "support/TempDirectory.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

namespace {

struct XdgCase {
    const char* name;
    std::optional<std::string> value; // absent = unset
    const char* expectedConfig;
    const char* expectedData;
};

TEST(XdgPaths, UsesOnlyAbsoluteNonEmptyValues) {
    const XdgCase cases[] = {
        {"set", "/x/y", "/x/y", "/x/y"},
        {"empty", "", "/home/u/.config", "/home/u/.local/share"},
        {"relative", "x/y", "/home/u/.config", "/home/u/.local/share"},
        {"unset", std::nullopt, "/home/u/.config", "/home/u/.local/share"},
    };
    for (const auto& c : cases) {
        // A fresh environment per case keeps one case's XDG values from reaching the next.
        base::Environment env{{"HOME", "/home/u"}};
        if (c.value) {
            env["XDG_CONFIG_HOME"] = *c.value;
            env["XDG_DATA_HOME"] = *c.value;
        }
        EXPECT_EQ(base::configHome(env), c.expectedConfig) << c.name;
        EXPECT_EQ(base::dataHome(env), c.expectedData) << c.name;
    }
}

TEST(XdgPaths, HomeFallsBackToThePasswordDatabase) {
    const auto account = base::currentUserAccount();
    ASSERT_TRUE(account.has_value());
    // The expected path is worked out the same way: an empty account home means "/".
    const std::filesystem::path expected = account->home.empty() ? "/" : account->home;
    for (const char* home : {"", "relative/home"}) {
        EXPECT_EQ(base::homeDirectory({{"HOME", home}}), expected) << "HOME=" << home;
    }
    // With no HOME at all, homeDirectory also falls back, and configHome builds on that fallback.
    EXPECT_EQ(base::homeDirectory({}), expected);
    EXPECT_EQ(base::configHome({}), expected / ".config");
}

TEST(XdgPaths, CreatesMissingFoldersPrivateAndKeepsExistingOnes) {
    testing_support::TempDirectory temp;
    const auto existing = temp / "existing";
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    const auto deep = existing / "a" / "b";
    // An empty error_code converts to false, so false here means success.
    ASSERT_FALSE(base::createPrivateDirectories(deep));
    struct stat info {};
    for (const auto& folder : {existing / "a", deep}) {
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Masking with 07777 keeps the permission bits and drops the file-type bits that st_mode
        // also holds.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    ASSERT_EQ(::stat(existing.c_str(), &info), 0);
    // The folder that already existed keeps its own 0755 mode.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // Again, all present: success.
    EXPECT_FALSE(base::createPrivateDirectories(deep));
}

TEST(XdgPaths, AFileInThePathIsNotAFolder) {
    testing_support::TempDirectory temp;
    std::ofstream(temp / "file") << "x";
    // The path itself is a file.
    EXPECT_EQ(base::createPrivateDirectories(temp / "file"),
              std::make_error_code(std::errc::not_a_directory));
    // A file sits in the middle of the path, with the target below it.
    EXPECT_EQ(base::createPrivateDirectories(temp / "file" / "below"),
              std::make_error_code(std::errc::not_a_directory));
}

} // namespace
