/*
 * Tests path completion against a temporary tree: a "cwd" folder holding mixed-case, hidden,
 * spaced, non-ASCII and linked entries, plus a separate "home" folder. The words helper runs
 * PathCompleter::complete with both roots and checks that no candidate has a description, so each
 * test compares names only. The cases cover case-blind ordering, the trailing slash on folders,
 * keeping the typed folder prefix, "~/" expansion, and folders that are missing, unreadable, or
 * hold names that are not UTF-8.
 */
#include "core/completion/PathCompleter.h"

#include "support/TempDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {

using quarn::PathCompleter;

class PathCompleterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(cwd() / "Docs" / "inner");
        for (const char* name :
             {"beta", "Alpha", "alpha2", "ALPHA3", ".hidden", "b c", "\xc3\xa9t\xc3\xa9", "zeta"}) {
            std::ofstream(cwd() / name) << "x";
        }
        std::filesystem::create_directories(cwd() / ".config");
        // The link points at a folder, so it is completed with a trailing slash like one.
        std::filesystem::create_symlink(cwd() / "Docs", cwd() / "docs-link");
        std::filesystem::create_directories(home() / "Documents");
        std::ofstream(home() / "Downloads.txt") << "x";
    }

    std::filesystem::path cwd() const { return _temp / "cwd"; }
    std::filesystem::path home() const { return _temp / "home"; }

    // Returns just the completed words in the order the completer gives them.
    std::vector<std::string> words(std::string_view word) const {
        std::vector<std::string> out;
        for (const auto& c : PathCompleter::complete(word, cwd().string(), home().string())) {
            EXPECT_FALSE(c.description.has_value());
            out.push_back(c.word);
        }
        return out;
    }

    testing_support::TempDirectory _temp;
};

using Words = std::vector<std::string>;

TEST_F(PathCompleterTest, ListsMatchingNamesSortedIgnoringCase) {
    // Folders (and links to folders) get "/"; hidden names stay hidden without a ".".
    EXPECT_EQ(words(""), (Words{"Alpha", "alpha2", "ALPHA3", "b c", "beta", "Docs/", "docs-link/",
                                "\xc3\xa9t\xc3\xa9", "zeta"}));
    // "al" yields only alpha2 and "A" yields Alpha and ALPHA3: the prefix match keeps case, and
    // only the ordering ignores it.
    EXPECT_EQ(words("al"), Words{"alpha2"});
    EXPECT_EQ(words("A"), (Words{"Alpha", "ALPHA3"}));
    // A leading "." brings hidden entries in, with ".config" marked as a folder.
    EXPECT_EQ(words("."), (Words{".config/", ".hidden"}));
    EXPECT_EQ(words("nothing"), Words{});
}

TEST_F(PathCompleterTest, KeepsTheFolderAsTyped) {
    EXPECT_EQ(words("Docs/"), Words{"Docs/inner/"});
    // The "./Docs/../" prefix comes back exactly as typed, not normalised.
    EXPECT_EQ(words("./Docs/../be"), Words{"./Docs/../beta"});
    EXPECT_EQ(words("~/Do"), (Words{"~/Documents/", "~/Downloads.txt"}));
    EXPECT_EQ(words(cwd().string() + "/ze"), Words{cwd().string() + "/zeta"});
    // Only "~/" means the home folder; "~user/" is not looked up.
    EXPECT_EQ(words("~nobody/x"), Words{});
}

TEST_F(PathCompleterTest, AnUnreadableOrMissingFolderGivesNothing) {
    EXPECT_EQ(words("missing/"), Words{});
    EXPECT_EQ(words("beta/"), Words{}); // a file, not a folder
    const auto locked = cwd() / "locked";
    std::filesystem::create_directories(locked / "inside");
    ::chmod(locked.c_str(), 0);
    if (::access(locked.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "running with permission to read any folder";
    }
    EXPECT_EQ(words("locked/"), Words{});
}

TEST_F(PathCompleterTest, SkipsNamesThatAreNotUtf8) {
    std::ofstream(cwd() / "bad\xff") << "x";
    std::ofstream(cwd() / "bad-ok") << "x";
    EXPECT_EQ(words("bad"), Words{"bad-ok"});
}

} // namespace
