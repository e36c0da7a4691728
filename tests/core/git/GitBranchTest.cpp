/*
 * Checks the branch reader against repositories built only from plain files in a temporary folder.
 * The text of HEAD decides between a branch name, a shortened commit or nothing. The search climbs
 * from a start folder to the nearest .git, and a .git file redirects it through its gitdir line.
 * Small-file reading refuses anything that is not a regular file within the size limit. Each case
 * builds its own tree with write and makeRepository, then queries from a folder below the root, so
 * the upward walk is exercised every time.
 */
#include "core/git/GitBranch.h"

#include "support/TempDirectory.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using quarn::GitBranch;
using quarn::GitRepository;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the text byte for byte, so the \r\n and invalid UTF-8 cases reach the
    // reader unchanged. The temporary stream closes at the end of the statement, so the file is
    // complete before any lookup reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// A repository made of plain files: only what the branch reader looks at.
fs::path makeRepository(const fs::path& root, const std::string& head) {
    write(root / ".git" / "HEAD", head);
    // Lookups start in src/deep, two levels below the root, so every case also proves the walk
    // upward.
    fs::create_directories(root / "src" / "deep");
    return root;
}

TEST(GitBranch, HeadFileGivesTheBranchOrADetachedCommit) {
    // A 40-character hex value; the expected detached result is its first seven characters.
    const std::string sha1(40, 'a');
    // 16 plus 48 gives 64 characters with upper-case hex. There is no trailing newline, so a
    // newline is not required; the result is again the first seven characters.
    const std::string sha256 = "0123456789abcdef" + std::string(48, 'F');
    struct Case {
        std::string head;
        std::optional<std::string> branch;
    };
    // By the table, spaces, \r and blank lines around a ref are trimmed, and only refs/heads/
    // names give a branch. A 39-character value and 40 non-hex characters are refused as commits.
    // An empty name, control bytes, invalid UTF-8, an empty file and an oversized file all give
    // nothing.
    const Case cases[] = {
        {"ref: refs/heads/main\n", "main"},
        {"ref: refs/heads/feature/x\n", "feature/x"}, // a ref with a slash
        {"  ref: refs/heads/dev \r\n\n", "dev"},
        {sha1 + "\n", "aaaaaaa"},
        {sha256, "0123456"},
        {std::string(39, 'a'), std::nullopt},
        {std::string(40, 'g'), std::nullopt},
        {"ref: refs/heads/\n", std::nullopt},
        {"ref: refs/tags/v1\n", std::nullopt},
        {"ref: refs/heads/a\x1b]0;x\x07\n", std::nullopt}, // git never writes such a name
        {"ref: refs/heads/\xC3(\n", std::nullopt},         // not UTF-8
        {"something else", std::nullopt},
        {"", std::nullopt},
        {"ref: refs/heads/" + std::string(5000, 'x'), std::nullopt}, // over the size limit
    };
    for (const Case& c : cases) {
        // A fresh temporary tree for each case, so one case's HEAD never leaks into the next.
        testing_support::TempDirectory temp;
        const fs::path repo = makeRepository(temp / "repo", c.head);
        // Streaming c.head labels a failing expectation with the HEAD text that caused it.
        EXPECT_EQ(GitBranch::current((repo / "src" / "deep").string()), c.branch) << c.head;
    }
}

TEST(GitBranch, RepositoryIsTheNearestGitFolderAbove) {
    testing_support::TempDirectory temp;
    const fs::path outer = makeRepository(temp / "outer", "ref: refs/heads/main\n");
    // inner sits inside outer's src folder, so a lookup from inner must stop at inner's own .git
    // and not reach outer's.
    const fs::path inner = makeRepository(outer / "src" / "inner", "ref: refs/heads/sub\n");

    // GitRepository pairs the git folder with the work-tree root. A plain .git folder puts both in
    // outer.
    EXPECT_EQ(GitBranch::repository((outer / "src" / "deep").string()),
              (GitRepository{outer / ".git", outer}));
    EXPECT_EQ(GitBranch::current((inner / "src").string()), "sub");
    // The folder is standardised first.
    EXPECT_EQ(GitBranch::repository((inner / "src" / ".." / "src" / "." / "deep").string() + "/"),
              (GitRepository{inner / ".git", inner}));

    // An empty or relative start gives no repository.
    EXPECT_EQ(GitBranch::repository(""), std::nullopt);
    EXPECT_EQ(GitBranch::repository("relative/path"), std::nullopt);
    EXPECT_EQ(GitBranch::repository(temp.path().string()), std::nullopt); // walks up to "/"
    // Guarded because a .git at the filesystem root on the test machine would make "/" a
    // repository and break these expectations.
    if (!fs::exists("/.git")) {
        EXPECT_EQ(GitBranch::repository("/"), std::nullopt);
        EXPECT_EQ(GitBranch::current("/"), std::nullopt);
    }
}

TEST(GitBranch, GitFilePointsToTheRealGitFolder) {
    testing_support::TempDirectory temp;
    const fs::path main = makeRepository(temp / "main", "ref: refs/heads/main\n");
    // A linked worktree's git folder inside main, with its own HEAD on topic.
    write(main / ".git" / "worktrees" / "w1" / "HEAD", "ref: refs/heads/topic\n");
    // A git folder outside main, reached through an absolute gitdir path.
    write(temp / "elsewhere" / "HEAD", "ref: refs/heads/moved\n");

    struct Case {
        std::string gitFile;
        std::optional<GitRepository> repository;
        std::optional<std::string> branch;
    };
    // w1 holds a .git file instead of a folder, and it is the work-tree root in every case that
    // resolves.
    const fs::path w1 = temp / "w1";
    // Relative gitdir paths resolve against the folder holding the .git file: ../main from w1
    // reaches temp/main. Blank lines and tabs around the value are tolerated. An empty path, an
    // upper-case key, or a first line other than gitdir gives no repository. A gitdir to a missing
    // folder still names a repository, but it has no branch because no HEAD can be read.
    const Case cases[] = {
        {"gitdir: ../main/.git/worktrees/w1\n", GitRepository{main / ".git/worktrees/w1", w1},
         "topic"},
        {"\n\ngitdir:\t ../main/.git/worktrees/w1 \n",
         GitRepository{main / ".git/worktrees/w1", w1}, "topic"},
        {"gitdir: " + (temp / "elsewhere").string() + "\n", GitRepository{temp / "elsewhere", w1},
         "moved"},
        {"gitdir: ../missing\n", GitRepository{temp / "missing", w1}, std::nullopt},
        {"gitdir:\n", std::nullopt, std::nullopt},
        {"GITDIR: ../main/.git\n", std::nullopt, std::nullopt},
        {"nonsense\ngitdir: ../main/.git\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The same w1/.git is overwritten for each case, while w1 and its src folder persist.
        write(w1 / ".git", c.gitFile);
        fs::create_directories(w1 / "src");
        EXPECT_EQ(GitBranch::repository((w1 / "src").string()), c.repository) << c.gitFile;
        EXPECT_EQ(GitBranch::current((w1 / "src").string()), c.branch) << c.gitFile;
    }

    // A ".git" file that cannot be resolved ends the search: the outer repository is not
    // mistaken for this one.
    const fs::path nested = main / "vendor" / "lib";
    // vendor/lib lies inside main, whose HEAD would give main if the walk went on past this file.
    write(nested / ".git", "broken");
    EXPECT_EQ(GitBranch::current(nested.string()), std::nullopt);
}

// readSmallFile is called with a limit of 16 bytes throughout.
TEST(GitBranch, SmallFilesOnlyRegularAndWithinTheLimit) {
    testing_support::TempDirectory temp;
    // Exactly the limit is accepted; 17 bytes is one over.
    write(temp / "exact", std::string(16, 'x'));
    write(temp / "over", std::string(17, 'x'));
    // Bytes that are not valid UTF-8 are refused by readSmallFile itself, not only by the branch
    // parser.
    write(temp / "bad", "\xFF\xFE");
    write(temp / "empty", "");
    // A symlink to the accepted file is still refused, so the check applies to the link and not to
    // its target.
    fs::create_symlink(temp / "exact", temp / "link");
    fs::create_directory(temp / "folder");
    // A named pipe would block a plain blocking open until a writer appears.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(GitBranch::readSmallFile(temp / "exact", 16), std::string(16, 'x'));
    // An empty file gives an empty string, which is distinct from nullopt.
    EXPECT_EQ(GitBranch::readSmallFile(temp / "empty", 16), "");
    for (const char* name : {"over", "bad", "link", "folder", "fifo", "missing"}) {
        EXPECT_EQ(GitBranch::readSmallFile(temp / name, 16), std::nullopt) << name;
    }

    // A HEAD that is a pipe must not hang the lookup.
    const fs::path repo = temp / "piped";
    fs::create_directories(repo / ".git");
    ASSERT_EQ(::mkfifo((repo / ".git" / "HEAD").c_str(), 0600), 0);
    // HEAD is a FIFO inside a real .git folder, and current must return nothing instead of
    // waiting.
    EXPECT_EQ(GitBranch::current(repo.string()), std::nullopt);
}

} // namespace
