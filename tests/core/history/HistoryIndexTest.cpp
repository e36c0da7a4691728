/*
 * Tests HistoryIndex, which answers two questions about a command history: the newest longer entry
 * starting with a typed prefix, and the command that usually follows a given one. Each answer is
 * checked against brute-force versions that scan the entries directly, first on small tables and
 * then on a large random history. An index grown entry by entry must match one built all at once.
 * HistoryIndexSync keeps an index in step with a CommandHistory, appending new entries or
 * rebuilding when the history was replaced, and can adopt an index built elsewhere.
 */
#include "core/history/HistoryIndex.h"

#include "core/history/CommandHistory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

using quarn::CommandHistory;
using quarn::HistoryIndex;
using quarn::HistoryIndexSync;
using Entries = std::vector<std::string>;

// What the index must answer, computed the slow way from the entries alone.
std::optional<std::string> bruteForcePrefixMatch(const Entries& entries, std::string_view prefix) {
    // A blank prefix matches nothing, even though every entry starts with it.
    if (quarn::isBlankCommand(prefix)) {
        return std::nullopt;
    }
    // Scanning from the newest entry, so the first hit is the answer.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Strictly longer: an entry equal to the prefix offers nothing to complete.
        if (it->size() > prefix.size() && it->starts_with(prefix)) {
            return *it;
        }
    }
    return std::nullopt;
}

struct BruteTally {
    std::map<std::string, std::pair<int, size_t>> counts; // follower → (count, last position)
    // All follow events counted, including those back to the command itself.
    int total = 0;
};

// The best follower other than `self`, with the follow events not back to `self`.
std::optional<std::pair<std::string, int>> bruteBest(const BruteTally& tally,
                                                     const std::string& self, int& others) {
    std::optional<std::pair<std::string, int>> best;
    size_t bestLast = 0;
    for (const auto& [value, countAndLast] : tally.counts) {
        if (value == self) {
            continue;
        }
        const auto [count, last] = countAndLast;
        // A higher count wins, and on a tie the follower seen later wins. Each position belongs to
        // one follower, so ties always resolve.
        if (!best || count > best->second || (count == best->second && last > bestLast)) {
            best = {value, count};
            bestLast = last;
        }
    }
    const auto selfCount = tally.counts.find(self);
    // others counts every event except those back to self. For example, with b twice and self
    // once, total is 3 and others is 2.
    others = tally.total - (selfCount == tally.counts.end() ? 0 : selfCount->second.first);
    return best;
}

// The follower rules applied to the entries directly, with the key prefixes worked out once.
class BruteForceFollowers {
public:
    // Blank entries are skipped before positions are assigned, so a blank line between two
    // commands does not break their pairing.
    explicit BruteForceFollowers(const Entries& all) {
        for (const auto& entry : all) {
            if (!quarn::isBlankCommand(entry)) {
                _entries.push_back(entry);
                _prefixes.push_back(HistoryIndex::keyPrefixes(entry));
            }
        }
    }

    // First rule: among entries right after an exact copy of command, the best one other than
    // command wins if it was seen more than once. Second rule: for each key prefix of command, the
    // best follower of entries sharing that prefix wins if seen at least three times and the other
    // events number fewer than twice its count.
    std::optional<std::string> follower(const std::string& command) const {
        BruteTally exact;
        for (size_t i = 1; i < _entries.size(); ++i) {
            if (_entries[i - 1] == command) {
                add(exact, i);
            }
        }
        int others = 0;
        if (const auto best = bruteBest(exact, command, others); best && best->second > 1) {
            return best->first;
        }
        const Entries prefixes = HistoryIndex::keyPrefixes(command);
        // Longest prefix first, so a more specific key is tried before a broader one.
        for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
            BruteTally tally;
            for (size_t i = 1; i < _entries.size(); ++i) {
                const Entries& before = _prefixes[i - 1];
                if (std::find(before.begin(), before.end(), *prefix) != before.end()) {
                    add(tally, i);
                }
            }
            const auto best = bruteBest(tally, command, others);
            // others includes the winner, so the winner must hold more than half the events. In
            // the cargo case, run has 3 of 6 and 6 is not below 6, so no answer.
            if (best && best->second >= 3 && others < 2 * best->second) {
                return best->first;
            }
        }
        return std::nullopt;
    }

private:
    void add(BruteTally& tally, size_t position) const {
        // Followers are tallied by their text, and last keeps the newest position.
        auto& [count, last] = tally.counts[_entries[position]];
        count += 1;
        last = position;
        tally.total += 1;
    }

    Entries _entries;
    std::vector<Entries> _prefixes;
};

TEST(HistoryIndex, PrefixMatch) {
    // The blank entry is indexed but can never be returned.
    const HistoryIndex index(Entries{"git status", "git stash", "git status", "  ", "Gitk"});
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"git st", "git status"},                                // the newest of two
        {"git sta", "git status"},                               // still both
        {"git stas", "git stash"}, {"git status", std::nullopt}, // nothing longer
        {"Git", "Gitk"},                                         // case-sensitive both ways
        {"git s ", std::nullopt},  {"h", std::nullopt},          {"", std::nullopt},
        {"   ", std::nullopt},     {"\t", std::nullopt},
    };
    for (const auto& [prefix, expected] : cases) {
        EXPECT_EQ(index.prefixMatch(prefix), expected) << "'" << prefix << "'";
    }
}

TEST(HistoryIndex, PrefixMatchWorksOnBytes) {
    // Also a prefix that ends inside a character: the editor never sends one, but it must not
    // confuse the search.
    const HistoryIndex index(Entries{"echo é1", "echo z", "echo é2", "echo a"});
    EXPECT_EQ(index.prefixMatch("echo é"), "echo é2");
    // The query stops inside the two-byte é, yet matching by bytes still gives the newest entry,
    // echo é2.
    EXPECT_EQ(index.prefixMatch("echo \xc3"), "echo é2");
    // echo z exists, but nothing longer starts with it.
    EXPECT_EQ(index.prefixMatch("echo z"), std::nullopt);
    // All four entries start with 'echo ', so the newest, echo a, wins.
    EXPECT_EQ(index.prefixMatch("echo "), "echo a");
}

struct FollowerCase {
    const char* name;
    Entries entries;
    std::string command;
    std::optional<std::string> expected;
};

// Traces: in ls,ls,ls,ls,pwd,ls,pwd, ls follows ls three times and pwd twice; self is skipped, so
// pwd wins with 2. In a,b,a,c,a,b,a,c, b and c each follow a twice and c came later. Wrappers and
// assignments drop out of the key, so the last case shares the key apt update.
const FollowerCase kFollowerCases[] = {
    {"a pair seen once is not enough", {"make", "make test"}, "make", std::nullopt},
    {"a pair seen twice", {"make", "make test", "make", "make test"}, "make", "make test"},
    {"the command itself does not count",
     {"ls", "ls", "ls", "ls", "pwd", "ls", "pwd"},
     "ls",
     "pwd"},
    {"equal counts: the more recent wins", {"a", "b", "a", "c", "a", "b", "a", "c"}, "a", "c"},
    {"a clear favourite after the same key",
     {"git commit -m a", "git push", "git commit -m b", "git push", "git commit -m c", "git push"},
     "git commit -m d",
     "git push"},
    {"the same key, but only twice",
     {"git commit -m a", "git push", "git commit -m b", "git push"},
     "git commit -m c",
     std::nullopt},
    {"the same key, but no majority",
     {"cargo build", "cargo run", "cargo build", "cargo run", "cargo build", "cargo run",
      "cargo build", "ls", "cargo build", "ls", "cargo build", "pwd"},
     "cargo build --release",
     std::nullopt},
    {"wrappers do not change the key",
     {"sudo apt update", "sudo apt upgrade", "apt update", "sudo apt upgrade", "apt update",
      "sudo apt upgrade"},
     "nocorrect FOO=1 apt update -q",
     "sudo apt upgrade"},
    {"no history", {}, "ls", std::nullopt},
};

TEST(HistoryIndex, Follower) {
    for (const auto& c : kFollowerCases) {
        const HistoryIndex index(c.entries);
        EXPECT_EQ(index.follower(c.command), c.expected) << c.name;
        // The brute force must give the table's answers too, so the table checks it as well.
        EXPECT_EQ(BruteForceFollowers(c.entries).follower(c.command), c.expected) << c.name;
    }
}

TEST(HistoryIndex, KeysAndKeyPrefixes) {
    // A key is up to three leading words, with wrappers, assignments and quotes removed, stopping
    // at the first option. A command that is only a wrapper or an option has no key.
    const std::pair<std::string, Entries> keys[] = {
        {"sudo FOO=1 git commit -m x", {"git", "commit"}},
        {"cd ~/src", {"cd", "~/src"}},
        {"ls -la foo", {"ls"}},
        {"a b c d e", {"a", "b", "c"}},
        {"'git' \"log\" -1", {"git", "log"}},
        {"sudo", {}},
        {"--version", {}},
        {"", {}},
    };
    for (const auto& [command, key] : keys) {
        EXPECT_EQ(HistoryIndex::key(command), key) << command;
    }
    // keyPrefixes joins the key's words with a \x01 byte and lists each leading run, shortest
    // first. The literals are split because c and b are hex digits and would join the escape.
    EXPECT_EQ(HistoryIndex::keyPrefixes("git commit -m x"), (Entries{"git", "git\x01"
                                                                            "commit"}));
    EXPECT_EQ(HistoryIndex::keyPrefixes("a b c d"), (Entries{"a",
                                                             "a\x01"
                                                             "b",
                                                             "a\x01"
                                                             "b\x01"
                                                             "c"}));
}

// A history shaped like a real one, with a few commands repeated often, hundreds of distinct
// commands sharing a prefix (the wide path of prefixMatch), some of them only long ago, and
// blank and non-ASCII entries.
Entries randomHistory(std::mt19937& random, size_t size) {
    // Thirteen common commands, blank and non-ASCII among them, mixed with 400 possible checkout
    // names and 20 vim files.
    const Entries common = {"ls",
                            "git status",
                            "git push",
                            "make",
                            "make test",
                            "cd ..",
                            "sudo apt update",
                            "FOO=1 make",
                            "git commit -m x",
                            "echo é",
                            "  ",
                            "cd ~/src",
                            "git commit --amend"};
    Entries entries;
    // The old entries come only before the random part, so queries like 'old 1' match entries far
    // from the end.
    for (int i = 0; i < 300; ++i) {
        entries.push_back("old " + std::to_string(i)); // only at the start
    }
    for (size_t i = 0; i < size; ++i) {
        // Half the draws pick a common command; a quarter each give a checkout or a vim line.
        switch (random() % 4) {
        case 0:
            entries.push_back("git checkout b" + std::to_string(random() % 400));
            break;
        case 1:
            entries.push_back("vim f" + std::to_string(random() % 20));
            break;
        default:
            entries.push_back(common[random() % common.size()]);
        }
    }
    return entries;
}

// Prefixes typed in the editor: cut from entries at any byte, plus a few that match nothing.
Entries randomQueries(std::mt19937& random, const Entries& entries, size_t count) {
    Entries queries = {"o", "old", "old 1", "g", "git", "git checkout b", "git c", "zzz", "é"};
    for (size_t i = 0; i < count; ++i) {
        const std::string& entry = entries[random() % entries.size()];
        // The modulus of size + 1 allows both the empty prefix and the full entry; cuts may fall
        // inside a multi-byte character.
        queries.push_back(entry.substr(0, random() % (entry.size() + 1)));
    }
    return queries;
}

TEST(HistoryIndex, AnswersAsABruteForceScanDoes) {
    // A fixed seed makes the random history identical on every run.
    std::mt19937 random(4);
    const Entries entries = randomHistory(random, 3000);
    const HistoryIndex index(entries);
    size_t wide = 0;
    size_t narrow = 0;
    for (const std::string& prefix : randomQueries(random, entries, 2000)) {
        ASSERT_EQ(index.prefixMatch(prefix), bruteForcePrefixMatch(entries, prefix))
            << "'" << prefix << "'";
        // Counts distinct entries with this prefix, so the query is tallied as wide when they
        // exceed kRangeScanLimit and as narrow otherwise.
        std::set<std::string> candidates;
        for (const auto& entry : entries) {
            if (entry.starts_with(prefix)) {
                candidates.insert(entry);
            }
        }
        (candidates.size() > HistoryIndex::kRangeScanLimit ? wide : narrow) += 1;
    }
    // Both ways of answering were taken.
    EXPECT_GT(wide, 20u);
    EXPECT_GT(narrow, 20u);

    const BruteForceFollowers brute(entries);
    // Every distinct entry plus a few commands absent from the history, an empty one among them.
    std::set<std::string> commands(entries.begin(), entries.end());
    commands.insert({"git commit -m y", "sudo git status -s", "unknown", ""});
    size_t answered = 0;
    for (const std::string& command : commands) {
        const auto expected = brute.follower(command);
        ASSERT_EQ(index.follower(command), expected) << command;
        answered += expected ? 1 : 0;
    }
    // Guards against a trivial pass where both sides always answer nothing.
    EXPECT_GT(answered, 10u);
}

TEST(HistoryIndex, GrownByAppendAnswersAsRebuilt) {
    std::mt19937 random(9);
    const Entries entries = randomHistory(random, 2000);
    HistoryIndex grown;
    for (size_t i = 0; i < entries.size(); ++i) {
        grown.append(entries[i]);
        // Check now and then on the way, not only at the end.
        if (i % 500 == 499 || i + 1 == entries.size()) {
            const Entries head(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(i + 1));
            const HistoryIndex rebuilt(head);
            ASSERT_EQ(grown.size(), rebuilt.size());
            for (const std::string& prefix : randomQueries(random, head, 300)) {
                ASSERT_EQ(grown.prefixMatch(prefix), rebuilt.prefixMatch(prefix)) << prefix;
            }
            for (const std::string& command : std::set<std::string>(head.begin(), head.end())) {
                ASSERT_EQ(grown.follower(command), rebuilt.follower(command)) << command;
            }
        }
    }
}

TEST(HistoryIndexSync, FollowsAppendsAndRebuildsWhenTheHistoryIsReplaced) {
    CommandHistory history({"alpha", "beta"});
    HistoryIndexSync sync;
    // The first sync builds the index from the two entries.
    EXPECT_EQ(sync.sync(history).prefixMatch("al"), "alpha");
    history.append("gamma");
    history.append("delta");
    EXPECT_EQ(sync.sync(history).prefixMatch("g"), "gamma");
    // Appends are picked up incrementally: four entries indexed.
    EXPECT_EQ(sync.indexedCount(), 4u);

    // A loaded file that happens to have one entry more than the old history: appending
    // only the newest entry would keep the old commands and miss the file's.
    history = history.replacingEntries({"xray", "yankee", "zulu"});
    ASSERT_EQ(history.entries().size(), 5u);
    const HistoryIndex& index = sync.sync(history);
    EXPECT_EQ(index.prefixMatch("x"), "xray");
    // alpha is gone, so the index was rebuilt and not just extended by one.
    EXPECT_EQ(index.prefixMatch("al"), std::nullopt);
    // Five: the three loaded entries plus gamma and delta from this session.
    EXPECT_EQ(index.size(), 5u);
}

TEST(HistoryIndexSync, AdoptsAnIndexBuiltInTheBackground) {
    CommandHistory history;
    history.append("make");
    const Entries loaded = {"make", "make test", "make", "make test", "ls"};
    HistoryIndex background(loaded);
    // The history holds the five loaded entries and make again after the final ls, six in all.
    history = history.replacingEntries(loaded);
    HistoryIndexSync sync;
    // The sync first indexes an unrelated history, so adopt must replace that state.
    sync.sync(CommandHistory({"stale"}));
    sync.adopt(std::move(background), history);
    const HistoryIndex& index = sync.sync(history);
    // The adopted index covers five entries, and the sixth is added when the sync catches up.
    EXPECT_EQ(index.size(), history.entries().size());
    EXPECT_EQ(index.prefixMatch("make "), "make test");
    // ls is followed only once, by the re-added make, so neither rule applies.
    EXPECT_EQ(index.follower("ls"), std::nullopt);
    EXPECT_EQ(index.follower("make"), "make test");

    // An index that cannot belong to the history is not used.
    sync.adopt(HistoryIndex(Entries(10, "x")), history);
    EXPECT_EQ(sync.sync(history).size(), history.entries().size());
}

} // namespace
