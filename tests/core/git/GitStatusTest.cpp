/*
 * Tests the status reader, which runs git status and parses its porcelain v2 output into a branch,
 * a changed flag and ahead and behind counts. It also tests the checks around that run: a config
 * key allow-list that decides whether git may run at all, a fixed child environment, and a gate
 * that keeps only the newest lookup. Pure tests feed parse, label, keysAreSafe and environment
 * directly. GitRepositoryTest builds real repositories with the installed git and compares
 * GitStatus::read with GitBranch and GitBranchLookup, which still report the branch when git is
 * refused.
 */
#include "core/git/GitStatus.h"
#include "core/git/GitBranch.h"
#include "core/git/GitBranchLookup.h"

#include "base/ProcessRun.h"
#include "support/TempDirectory.h"

#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn::GitBranch;
using quarn::GitBranchLookup;
using quarn::GitLookupGate;
using quarn::GitStatus;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the real git for a fixture, with our own identity and no system or user configuration.
std::string git(const fs::path& folder, std::vector<std::string> arguments, const fs::path& home) {
    base::ProcessRun run;
    // A fixed path, not a PATH search, so the fixture always uses the system git.
    run.executable = "/usr/bin/git";
    run.arguments = std::move(arguments);
    run.directory = folder.string();
    // This list replaces the parent environment entirely. HOME points to an empty per-test folder
    // and GIT_CONFIG_NOSYSTEM drops the system config, so no user or system settings change the
    // outcome. The fixed author and committer let commits succeed, and LC_ALL=C keeps git's output
    // untranslated.
    run.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",      "HOME=" + home.string(),
                                               "GIT_CONFIG_NOSYSTEM=1",   "GIT_AUTHOR_NAME=t",
                                               "GIT_AUTHOR_EMAIL=t@t",    "GIT_COMMITTER_NAME=t",
                                               "GIT_COMMITTER_EMAIL=t@t", "LC_ALL=C"};
    // Waits at most 20 seconds; get_if below yields null when the result is not an Outcome.
    const auto result = run.result(20s);
    const auto* outcome = std::get_if<base::ProcessRun::Outcome>(&result);
    // A failed or unrun git fails the test but still returns empty output, so the caller carries
    // on.
    EXPECT_TRUE(outcome && outcome->status == 0)
        << "git " << run.arguments.front() << ": " << (outcome ? outcome->err : "did not run");
    return outcome ? outcome->out : "";
}

// Fixture with a real repository on branch main holding one commit of a.txt, plus a separate empty
// HOME for git.
class GitRepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        // Skipped rather than failed on machines without git.
        if (!GitStatus::gitExecutable()) {
            GTEST_SKIP() << "git is not installed";
        }
        fs::create_directories(repo);
        fs::create_directories(home);
        // -b main fixes the initial branch name whatever git's default is.
        run({"init", "-q", "-b", "main"});
        write(repo / "a.txt", "one\n");
        run({"add", "a.txt"});
        run({"commit", "-q", "-m", "one"});
    }

    // Runs in repo unless another folder is given, such as the clone.
    std::string run(std::vector<std::string> arguments, const fs::path& in = {}) {
        return git(in.empty() ? repo : in, std::move(arguments), home);
    }

    testing_support::TempDirectory temp;
    // Both paths are derived from temp, which is declared above them, so temp is constructed
    // first.
    fs::path repo = temp / "repo";
    fs::path home = temp / "home";
};

TEST(GitStatusParse, PorcelainV2Table) {
    using quarn::GitStatus;
    struct Case {
        std::string output;
        std::optional<GitStatus> status;
    };
    // A full 40-hex oid line; the detached cases need it to produce a shortened commit.
    const std::string oid = "# branch.oid 0123456789abcdef0123456789abcdef01234567\n";
    // By the table, branch.ab yields ahead after + and behind after -. A malformed, overflowing or
    // doubled-sign count becomes zero for that side only, so +99999999999999999999 -1 keeps behind
    // at 1. A '1' or '?' entry marks changes. A detached head takes seven characters of a full oid
    // and fails with a short or missing one. A missing or empty head fails the whole parse, blank
    // lines are skipped, and the text after 'branch.head ' is kept verbatim, trailing space
    // included.
    const Case cases[] = {
        {oid + "# branch.head main\n", GitStatus{"main", false, 0, 0}},
        {"# branch.head main\n# branch.ab +2 -0\n1 .M N... 100644 100644 100644 a b f\n",
         GitStatus{"main", true, 2, 0}},
        {"# branch.head topic\n# branch.upstream origin/topic\n# branch.ab +0 -3\n",
         GitStatus{"topic", false, 0, 3}},
        {"# branch.head main\n? new.txt\n", GitStatus{"main", true, 0, 0}},
        {"# branch.head main\n# branch.ab +x -\n", GitStatus{"main", false, 0, 0}},
        {"# branch.head main\n# branch.ab +99999999999999999999 -1\n",
         GitStatus{"main", false, 0, 1}},
        {"# branch.head main\n# branch.ab +-4 --2\n", GitStatus{"main", false, 0, 0}},
        {oid + "# branch.head (detached)\n", GitStatus{"0123456", false, 0, 0}},
        {"# branch.oid 012345\n# branch.head (detached)\n", std::nullopt},
        {"# branch.head (detached)\n", std::nullopt},
        {"# branch.head \n", std::nullopt},
        {"1 .M N... 100644 100644 100644 a b f\n", std::nullopt},
        {"", std::nullopt},
        {"\n\n# branch.head main\n\n", GitStatus{"main", false, 0, 0}},
        {"# branch.head main ", GitStatus{"main ", false, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GitStatus::parse(c.output), c.status) << c.output;
    }
}

TEST(GitStatusParse, Label) {
    // The label is the branch followed by space-separated parts: a fixed byte sequence when
    // changed, then each nonzero count after its own fixed prefix, ahead before behind. The
    // literals are split because a digit right after a \x escape is a hex digit and would be
    // absorbed into it.
    EXPECT_EQ((GitStatus{"main", true, 2, 0}).label(), "main \xE2\x97\x8F \xE2\x86\x91"
                                                       "2");
    EXPECT_EQ((GitStatus{"main", false, 0, 0}).label(), "main");
    EXPECT_EQ((GitStatus{"dev", false, 1, 12}).label(), "dev \xE2\x86\x91"
                                                        "1 \xE2\x86\x93"
                                                        "12");
    EXPECT_EQ((GitStatus{"dev", true, 0, 4}).label(), "dev \xE2\x97\x8F \xE2\x86\x93"
                                                      "4");
}

// A complete porcelain v2 change entry with object ids, checked from parse through to the label.
TEST(GitStatusParse, ThePorcelainExampleGivesItsLabel) {
    const auto status =
        GitStatus::parse("# branch.head main\n# branch.ab +2 -0\n1 .M N... 100644 100644 100644 "
                         "e69de29 e69de29 file.txt\n");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->label(), "main \xE2\x97\x8F \xE2\x86\x91"
                               "2");
}

TEST(GitStatusConfig, OnlyPlainKeysAreSafe) {
    struct Case {
        std::string key;
        bool safe;
    };
    // The table treats as safe the listed two-part core and status keys, and three-or-more-part
    // keys under branch, remote or submodule with an allowed final name. Case is ignored in
    // section and final name, and middle parts may hold dots, slashes or nothing. Refused keys
    // include pagers, hooks, fsmonitor, ssh commands, upload and receive packs, includes, filters,
    // aliases, credential helpers, external diffs and submodule update. Also refused are two-part
    // keys under those sections, an empty final name, and a bare section.
    const Case cases[] = {
        {"core.repositoryformatversion", true},
        {"Core.FileMode", true}, // mixed case
        {"status.showUntrackedFiles", true},
        {"branch.main.remote", true},
        {"remote.origin.url", true},
        {"Remote.origin.URL", true},
        {"branch.feature/x.y.merge", true}, // a subsection with dots and a slash
        {"remote.a.b.c.pushurl", true},
        {"submodule.lib.url", true},
        {"remote.origin.uploadpack", false},
        {"remote.origin.receivepack", false},
        {"branch.main", false}, // two parts only
        {"remote.url", false},
        {"core.fsmonitor", false},
        {"core.sshcommand", false},
        {"core.hookspath", false},
        {"core.pager", false},
        {"include.path", false},
        {"includeif.gitdir:~/x/.path", false},
        {"includeIf.onbranch:main.path", false},
        {"filter.lfs.clean", false},
        {"alias.st", false},
        {"credential.helper", false},
        {"diff.external", false},
        {"submodule.lib.update", false},
        {"core", false},
        {"", false},
        {"remote..url", true}, // an empty subsection is still a remote's url
        {"remote.origin.", false},
        {"pull.rebase.remote", false}, // a safe key's section is not a subsection table
    };
    for (const Case& c : cases) {
        const std::vector<std::string> keys{c.key};
        EXPECT_EQ(GitStatus::keysAreSafe(keys), c.safe) << c.key;
    }
    // An empty key list is safe: there is nothing to refuse.
    EXPECT_TRUE(GitStatus::keysAreSafe(std::vector<std::string>{}));
    // One unsafe key among safe ones refuses the whole list.
    EXPECT_FALSE(GitStatus::keysAreSafe(
        std::vector<std::string>{"core.bare", "remote.origin.url", "core.fsmonitor"}));
}

TEST(GitStatusConfig, EnvironmentIsTheFixedBaseWithHomeOnly) {
    const base::Environment ours{{"HOME", "/home/al"},      {"PATH", "/opt/evil:/usr/bin"},
                                 {"GIT_DIR", "/elsewhere"}, {"SSH_AUTH_SOCK", "/run/agent"},
                                 {"GIT_SSH_COMMAND", "x"},  {"LANG", "de_DE.UTF-8"}};
    // From ours only HOME passes. PATH is replaced by a fixed value, and GIT_DIR, the SSH
    // variables and LANG are dropped. The extra pairs are added to the fixed entries, and the
    // expected list is in name order as NAME=value strings.
    EXPECT_EQ(
        GitStatus::environment(ours, {{"GIT_DIR", "/r/.git"}, {"GIT_NO_LAZY_FETCH", "1"}}),
        (std::vector<std::string>{"GIT_CONFIG_NOSYSTEM=1", "GIT_DIR=/r/.git", "GIT_NO_LAZY_FETCH=1",
                                  "GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0", "HOME=/home/al",
                                  "LC_ALL=C", "PATH=/usr/bin:/bin:/usr/sbin:/sbin"}));
    // Five is the fixed set alone: GIT_CONFIG_NOSYSTEM, GIT_OPTIONAL_LOCKS, GIT_TERMINAL_PROMPT,
    // LC_ALL and PATH.
    EXPECT_EQ(GitStatus::environment({}, {}).size(), 5u); // no HOME: none is made up
}

TEST_F(GitRepositoryTest, ReadsBranchChangesAndDistanceFromUpstream) {
    // A fresh repository has no upstream, so both counts are zero.
    EXPECT_EQ(GitStatus::read(repo.string(), 10s), (GitStatus{"main", false, 0, 0}));
    EXPECT_EQ(GitBranch::current(repo.string()), "main");

    // A clone tracks its origin: its config holds remote and branch subsections.
    const fs::path clone = temp / "clone";
    // Cloned by absolute path; the clone's main tracks origin's main, which makes git print
    // branch.ab lines.
    run({"clone", "-q", repo.string(), clone.string()}, temp.path());
    write(clone / "b.txt", "two\n");
    run({"add", "b.txt"}, clone);
    run({"commit", "-q", "-m", "two"}, clone);
    write(clone / "c.txt", "three\n");
    run({"add", "c.txt"}, clone);
    run({"commit", "-q", "-m", "three"}, clone);
    fs::create_directories(clone / "sub");
    // Two unpushed commits give ahead 2. Reading from sub shows the search climbs to the clone
    // root.
    EXPECT_EQ(GitStatus::read((clone / "sub").string(), 10s), (GitStatus{"main", false, 2, 0}));

    // Modifying a tracked file sets the changed flag while the counts stay the same.
    write(clone / "a.txt", "changed\n");
    const auto status = GitStatus::read(clone.string(), 10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->label(), "main \xE2\x97\x8F \xE2\x86\x91"
                               "2");

    // An untracked file alone also counts as a change.
    write(repo / "untracked.txt", "x");
    EXPECT_EQ(GitStatus::read(repo.string(), 10s), (GitStatus{"main", true, 0, 0}));

    run({"checkout", "-q", "--detach"});
    // rev-parse output ends with a newline; substr(0, 7) leaves it out.
    const std::string head = run({"rev-parse", "HEAD"});
    EXPECT_EQ(GitStatus::read(repo.string(), 10s), (GitStatus{head.substr(0, 7), true, 0, 0}));
    EXPECT_EQ(GitBranch::current(repo.string()), head.substr(0, 7));
}

// A filter driver in the repository's config would run a command during `git status`. Such a
// repository gets no status run at all, and still shows its branch from HEAD.
TEST_F(GitRepositoryTest, UnsafeConfigurationRunsNoStatus) {
    const fs::path marker = temp / "MARKER";
    // The clean command touches the marker and passes content through with cat, so any run of the
    // filter leaves a visible file.
    run({"config", "filter.evil.clean", "touch " + marker.string() + "; cat"});
    write(repo / ".gitattributes", "* filter=evil\n");
    run({"add", ".gitattributes"});
    run({"commit", "-q", "-m", "attributes"});
    const auto makeStale = [&](int year) {
        // Same content, new time: git must hash the file again, through the filter.
        fs::last_write_time(repo / "a.txt",
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * year));
    };
    // The offsets differ, one year then two, so the second call still disagrees with what the
    // first status recorded and the file stays stale.
    makeStale(1);
    run({"status", "--porcelain"}); // the fixture's proof: plain git runs the filter
    ASSERT_TRUE(fs::exists(marker));
    // Removed so that only a git run started by GitStatus::read could recreate it.
    fs::remove(marker);
    makeStale(2);

    // filter.evil.clean is not an allowed key, so read gives nothing, and the next check shows git
    // never started.
    EXPECT_EQ(GitStatus::read(repo.string(), 10s), std::nullopt);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(GitBranch::current(repo.string()), "main");
    // The lookup still reports main in both fields, taken from HEAD alone.
    EXPECT_EQ(GitBranchLookup::run(repo.string()), (GitBranchLookup{"main", "main"}));
}

TEST_F(GitRepositoryTest, LinkedWorktreeChecksTheCommonConfigToo) {
    const fs::path w1 = temp / "w1";
    // -b topic creates the branch for the new worktree, and w1 gets a .git file instead of a
    // folder.
    run({"worktree", "add", "-q", "-b", "topic", w1.string()});
    ASSERT_TRUE(fs::is_regular_file(w1 / ".git"));
    EXPECT_EQ(GitStatus::read(w1.string(), 10s), (GitStatus{"topic", false, 0, 0}));
    EXPECT_EQ(GitBranchLookup::run(w1.string()), (GitBranchLookup{"topic", "topic"}));

    // The key lives in the main repository's config, reached through "commondir".
    run({"config", "core.fsmonitor", "true"});
    EXPECT_EQ(GitStatus::read(w1.string(), 10s), std::nullopt);
    EXPECT_EQ(GitBranch::current(w1.string()), "topic");
    // Unsetting restores w1's status, so the refusal came from that one key.
    run({"config", "--unset", "core.fsmonitor"});
    EXPECT_EQ(GitStatus::read(w1.string(), 10s), (GitStatus{"topic", false, 0, 0}));

    // And the worktree's own config.worktree.
    run({"config", "extensions.worktreeConfig", "true"});
    run({"config", "--worktree", "alias.st", "status"}, w1);
    EXPECT_EQ(GitStatus::read(w1.string(), 10s), std::nullopt);
    // The alias is only in w1's file, so the main repository is still read.
    EXPECT_EQ(GitStatus::read(repo.string(), 10s), (GitStatus{"main", false, 0, 0}));
}

TEST_F(GitRepositoryTest, IncludesAreNotFollowedButRefuseTheRepository) {
    write(temp / "included", "[alias]\n\tx = status\n");
    // The included file only defines an alias, but the include.path key itself refuses the
    // repository.
    run({"config", "include.path", (temp / "included").string()});
    EXPECT_EQ(GitStatus::read(repo.string(), 10s), std::nullopt);
}

TEST(GitStatusRead, NothingWithoutARepository) {
    testing_support::TempDirectory temp;
    EXPECT_EQ(GitStatus::read("", 1s), std::nullopt);
    EXPECT_EQ(GitStatus::read(temp.path().string(), 1s), std::nullopt);
    // GitBranchLookup{} is the value expected when no repository is found.
    EXPECT_EQ(GitBranchLookup::run(temp.path().string()), GitBranchLookup{});
}

// An earlier lookup must not overwrite a later one when it comes back last, even for the same
// folder (a command finished in between and changed the status).
TEST(GitLookupGate, OnlyTheNewestRequestIsApplied) {
    GitLookupGate gate;
    // request takes a folder and a number and returns a ticket only when the pair differs from the
    // last request. The ticket's cwd repeats the folder.
    const auto first = gate.request("/r", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cwd, "/r");
    EXPECT_FALSE(gate.request("/r", 0)); // same pair: nothing to do
    EXPECT_TRUE(gate.isCurrent(*first));

    // A new number for the same folder issues a new ticket and makes the first one stale.
    const auto second = gate.request("/r", 1);
    ASSERT_TRUE(second);
    EXPECT_FALSE(gate.isCurrent(*first));
    EXPECT_TRUE(gate.isCurrent(*second));

    EXPECT_FALSE(gate.request("", 1)); // nothing to look up, but the earlier one is stale now
    EXPECT_FALSE(gate.isCurrent(*second));

    // After the empty request, the earlier pair counts as new again and gets a fresh ticket; the
    // old ticket stays stale.
    const auto back = gate.request("/r", 1);
    ASSERT_TRUE(back);
    EXPECT_TRUE(gate.isCurrent(*back));
    EXPECT_FALSE(gate.isCurrent(*second));
}

} // namespace
