/*
 * Tests FolderSuggest's pure parts: finding the word at the cursor and whether only folders fit
 * it, which edits trigger suggestions, and how a dismissal suppresses them. Then it tests
 * candidates() over a real temporary folder. Candidates list folders first and then other entries,
 * each group ordered ignoring case. Words resolve against the working folder, the home folder, or
 * their own absolute path. The count is capped by a limit and, when a deadline is given, by time
 * read from an injected clock.
 */
#include "core/suggest/FolderSuggest.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using quarn::Completion;
using quarn::FolderSuggest;
using Words = std::vector<std::string>;

// Widens each code unit to a char, so only ASCII survives the conversion. It is used only for
// failure messages.
std::string utf8(std::u16string_view text) {
    return {text.begin(), text.end()}; // ASCII in these tests
}

TEST(FolderSuggest, Context) {
    struct Case {
        std::u16string_view text;
        size_t cursor;
        std::optional<std::u16string_view> word; // unescaped; absent: no context
        bool foldersOnly;
    };
    // There is a word only when the cursor is at the end and a non-empty word follows the program.
    // cd, pushd and git -C restrict the word to folders, while ls and cp take anything. Other
    // programs get a word only if it looks like a path: ./, ~ or a leading dot. Only the last
    // command of a list is judged, so after ";" the word belongs to vim and gets none.
    const Case cases[] = {
        {u"cd Do", 5, u"Do", true},
        {u"pushd Do", 8, u"Do", true},
        {u"ls Do", 5, u"Do", false},
        {u"vim Do", 6, std::nullopt, false}, // not a folder command, not a path
        {u"vim ./Do", 8, u"./Do", false},    // a path, for any program
        {u"vim ~", 5, u"~", false},          // the home folder
        {u"vim .e", 6, u".e", false},        // a hidden name
        {u"git -C sr", 9, u"sr", true},      // git's folder option
        {u"git commit sr", 13, std::nullopt, false},
        {u"cd ", 3, std::nullopt, false},   // no word yet
        {u"cd Do", 4, std::nullopt, false}, // the cursor is not at the end
        {u"Do", 2, std::nullopt, false},    // the program itself
        {u"./scr", 5, std::nullopt, false},
        {u"sudo FOO=1 cd Do", 16, u"Do", true}, // wrapper words and assignments skipped
        {u"make && cd Do", 13, u"Do", true},    // the last command of a list
        {u"cd Do; vim Do", 13, std::nullopt, false},
        {u"cd 'My Fo", 9, u"My Fo", true}, // quoted
        {u"cp a\\ b Do", 10, u"Do", false},
        {u"ls\u00e9 Do", 6, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto context = FolderSuggest::context(c.text, c.cursor);
        SCOPED_TRACE(utf8(c.text));
        ASSERT_EQ(context.has_value(), c.word.has_value());
        if (context) {
            EXPECT_EQ(context->word.unescaped, *c.word);
            // The word always ends the line: its start plus its raw, still-escaped length is the
            // text's length. For example, "'My Fo" starts at 3, and 3+6=9.
            EXPECT_EQ(context->word.start + context->word.raw.size(), c.text.size());
            EXPECT_EQ(context->foldersOnly, c.foldersOnly);
        }
    }
}

TEST(FolderSuggest, TriggersAndSuppression) {
    using Source = FolderSuggest::EditSource;
    // Typing and accepting a suggestion trigger listings, but recalling history does not.
    EXPECT_TRUE(FolderSuggest::triggers(Source::typing));
    EXPECT_TRUE(FolderSuggest::triggers(Source::accepted));
    EXPECT_FALSE(FolderSuggest::triggers(Source::historyRecall));

    FolderSuggest::Suppression suppression;
    EXPECT_FALSE(suppression.applies(u"cd Do")) << "nothing dismissed yet";
    // After "cd Do" is dismissed, suppression holds while the line still begins with that text and
    // the cursor is still on the same word.
    suppression.suppress(u"cd Do");
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"cd Do", true},           {u"cd Doc", true},
        {u"cd Documents/", true},   // still the same word
        {u"cd D", false},           // no longer begins with the dismissed text
        {u"cd Documents x", false}, // a new word
        {u"vim ./Do", false},
    };
    for (const auto& [text, applies] : cases) {
        EXPECT_EQ(suppression.applies(text), applies) << utf8(text);
    }
}

// A folder with hidden entries, a link to a folder, a dangling link, and names that differ in
// case only in their first letter.
class FolderCandidates : public testing::Test {
protected:
    void SetUp() override {
        // Documents and downloads differ in case only in their first letter. Desktop links to
        // Documents and lists as a folder, while Dangling points nowhere and lists as a plain
        // entry.
        for (const char* name : {"Documents", "downloads", ".hidden", "empty"}) {
            std::filesystem::create_directory(folder / name);
        }
        for (const char* name : {"b.txt", "docs.txt", ".profile", "Documents/inner.txt"}) {
            std::ofstream(folder / name) << "x";
        }
        std::filesystem::create_directory_symlink("Documents", folder / "Desktop");
        std::filesystem::create_symlink("missing", folder / "Dangling");
    }

    // Takes the context at the end of `line`. The temporary folder serves as home and, unless
    // `cwd` is given, as the working folder too.
    std::vector<Completion> list(std::u16string_view line, size_t limit = FolderSuggest::kLimit,
                                 std::string cwd = "") {
        const auto context = FolderSuggest::context(line, line.size());
        EXPECT_TRUE(context) << utf8(line);
        if (!context) {
            return {};
        }
        return FolderSuggest::candidates(*context, cwd.empty() ? folder.path().string() : cwd,
                                         folder.path().string(), limit);
    }

    static Words words(const std::vector<Completion>& completions) {
        Words result;
        for (const auto& completion : completions) {
            // Folder candidates carry no description.
            EXPECT_EQ(completion.description, std::nullopt);
            result.push_back(completion.word);
        }
        return result;
    }

    testing_support::TempDirectory folder;
};

TEST_F(FolderCandidates, FoldersFirstThenFilesEachIgnoringCase) {
    const std::string absolute = folder.path().string() + "/";
    // Folders come before files, and each group is ordered ignoring case: Desktop, Documents,
    // downloads, empty. Hidden entries appear only when the typed name starts with a dot. The
    // prefix "D" matches case-sensitively, so downloads and docs.txt are left out. After cd, only
    // folders are listed.
    const std::pair<std::u16string_view, Words> cases[] = {
        {u"ls ./",
         {"./Desktop/", "./Documents/", "./downloads/", "./empty/", "./b.txt", "./Dangling",
          "./docs.txt"}},
        {u"ls ./.", {"./.hidden/", "./.profile"}},         // only the hidden ones, never . or ..
        {u"ls D", {"Desktop/", "Documents/", "Dangling"}}, // prefix is case-sensitive
        {u"cd ./", {"./Desktop/", "./Documents/", "./downloads/", "./empty/"}},
        {u"vim ~/do", {"~/downloads/", "~/docs.txt"}},
        {u"vim ./Documents/", {"./Documents/inner.txt"}},
        {u"vim ./empty/", {}},
        {u"vim ./missing/", {}},
        {u"vim ./b.txt/", {}}, // not a folder
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(words(list(line)), expected) << utf8(line);
    }

    const auto context = FolderSuggest::context(u"cd /x", 5);
    ASSERT_TRUE(context);
    // Swaps in an absolute word by hand. The working folder does not exist, which shows it is
    // never consulted.
    auto absoluteContext = *context;
    absoluteContext.word.unescaped = std::u16string(absolute.begin(), absolute.end()) + u"Do";
    EXPECT_EQ(words(FolderSuggest::candidates(absoluteContext, "/nonexistent", "/", 50)),
              Words{absolute + "Documents/"})
        << "an absolute folder ignores the working folder";

    // Without the folder a word is relative to, nothing: never the root folder instead.
    const auto home = FolderSuggest::context(u"vim ~/", 6);
    const auto relative = FolderSuggest::context(u"ls D", 4);
    ASSERT_TRUE(home && relative);
    // With an empty home, "~/" lists nothing. With an empty working folder, a relative word lists
    // nothing.
    EXPECT_EQ(words(FolderSuggest::candidates(*home, folder.path().string(), "", 50)), Words{});
    EXPECT_EQ(words(FolderSuggest::candidates(*relative, "", folder.path().string(), 50)), Words{});
}

TEST_F(FolderCandidates, TheLimitCountsFoldersFirst) {
    // Folders fill the limit before files: a limit of 5 takes the four folders, then b.txt.
    const std::pair<size_t, Words> cases[] = {
        {0, {}},
        {2, {"./Desktop/", "./Documents/"}},
        {5, {"./Desktop/", "./Documents/", "./downloads/", "./empty/", "./b.txt"}},
    };
    for (const auto& [limit, expected] : cases) {
        EXPECT_EQ(words(list(u"ls ./", limit)), expected) << limit;
    }
}

TEST_F(FolderCandidates, AFolderThatCannotBeReadGivesNothing) {
    // Root bypasses the folder's permissions, so the unreadable case cannot be set up.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    // With mode 0 the folder cannot be opened, and the listing yields no words.
    ASSERT_EQ(::chmod((folder / "Documents").c_str(), 0), 0);
    EXPECT_EQ(words(list(u"ls ./Documents/")), Words{});
}

TEST_F(FolderCandidates, AListingPastItsDeadlineStopsReading) {
    for (int i = 0; i < 1000; ++i) {
        std::ofstream(folder / ("f" + std::to_string(i))) << "";
    }
    const auto context = FolderSuggest::context(u"ls ./f", 6);
    ASSERT_TRUE(context);
    // Every reading of the clock takes a millisecond.
    base::Clock::time_point clock{};
    // Counts calls to `now`, so the check below can show the listing stopped early.
    size_t readings = 0;
    auto now = [&] {
        ++readings;
        return clock += std::chrono::milliseconds(1);
    };
    // After 150 reads the deadline has passed. The listing then returns nullopt instead of a
    // partial list.
    const auto deadline = clock + std::chrono::milliseconds(150);
    EXPECT_EQ(FolderSuggest::candidates(*context, folder.path().string(), "/", 50, deadline, now),
              std::nullopt);
    EXPECT_LT(readings, 200u) << "gave up inside the loop, not after reading all 1000 entries";

    // An hour is far more than 1000 entries need at a millisecond per read.
    const auto generous = clock + std::chrono::hours(1);
    const auto listed =
        FolderSuggest::candidates(*context, folder.path().string(), "/", 50, generous, now);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 50u);
    // Names sort as text: f0, f1, f10, f100…f109, f11, f110…f119, f12, f120…f129, f13, f130…f139,
    // f14, f140, f141, f142. That puts f142 fiftieth.
    EXPECT_EQ(listed->front().word, "./f0");
    EXPECT_EQ(listed->back().word, "./f142") << "the first 50 in order, of 1000";
}

} // namespace
