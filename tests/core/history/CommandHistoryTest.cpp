/*
 * Tests CommandHistory, a list of past commands with a navigation cursor and a saved draft,
 * including how replacing its entries merges in this session's commands. Navigation is driven by
 * tables of steps run in order against one history; after every step the index and the draft must
 * be present together. Later tests cover blank filtering on load, the merge done by
 * replacingEntries, and origin, a number that copies and appends keep but replacement or a new
 * construction changes.
 */
#include "core/history/CommandHistory.h"

#include <gtest/gtest.h>

namespace {

using quarn::CommandHistory;
using Entries = std::vector<std::string>;

// One navigation step and what it returns (absent written as nullopt).
struct Step {
    // previous passes text as the draft, append records it as a command, and next and reset ignore
    // it.
    enum Kind { previous, next, append, reset } kind;
    std::string text; // the draft for `previous`, the command for `append`
    std::optional<std::string> returned;
};

struct NavigationCase {
    const char* name;
    Entries entries;
    std::vector<Step> steps;
    Entries finalEntries;
};

// Trace of the first case: with a, b and draft x, previous returns b, then a, then nothing at the
// oldest. next walks back to b, returns the draft x, then nothing. The draft kept is the one given
// when navigation starts, and later previous calls ignore their text. Unicode space characters
// count as blank too.
const NavigationCase kNavigationCases[] = {
    {"up to the oldest and back down to the draft",
     {"a", "b"},
     {{Step::previous, "x", "b"},
      {Step::previous, "ignored", "a"},
      {Step::previous, "ignored", std::nullopt},
      {Step::next, "", "b"},
      {Step::next, "", "x"},
      {Step::next, "", std::nullopt}},
     {"a", "b"}},
    {"no entries", {}, {{Step::previous, "x", std::nullopt}, {Step::next, "", std::nullopt}}, {}},
    {"a new navigation keeps the new draft",
     {"a"},
     {{Step::previous, "x", "a"},
      {Step::next, "", "x"},
      {Step::previous, "y", "a"},
      {Step::next, "", "y"}},
     {"a"}},
    {"append ends navigation",
     {"a", "b"},
     {{Step::previous, "x", "b"},
      {Step::append, "c", std::nullopt},
      {Step::next, "", std::nullopt},
      {Step::previous, "z", "c"}},
     {"a", "b", "c"}},
    {"a blank append still ends navigation",
     {"a"},
     {{Step::previous, "x", "a"},
      {Step::append, "   ", std::nullopt},
      {Step::next, "", std::nullopt}},
     {"a"}},
    {"repeating the newest entry stores it once",
     {},
     {{Step::append, "ls", std::nullopt},
      {Step::append, "ls", std::nullopt},
      {Step::append, "pwd", std::nullopt},
      {Step::append, "ls", std::nullopt}},
     {"ls", "pwd", "ls"}},
    {"blank commands never enter",
     {},
     {{Step::append, "", std::nullopt},
      {Step::append, " \t\n", std::nullopt},
      {Step::append, "\u3000\u00a0", std::nullopt}},
     {}},
    {"reset forgets the draft",
     {"a"},
     {{Step::previous, "x", "a"}, {Step::reset, "", std::nullopt}, {Step::next, "", std::nullopt}},
     {"a"}},
};

TEST(CommandHistory, Navigation) {
    for (const auto& c : kNavigationCases) {
        // A fresh history for each case, built from its starting entries.
        CommandHistory history(c.entries);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            std::optional<std::string> returned;
            switch (step.kind) {
            case Step::previous:
                returned = history.previous(step.text);
                break;
            case Step::next:
                returned = history.next();
                break;
            case Step::append:
                history.append(step.text);
                // After any append, navigation is over: there is neither an index nor a draft.
                EXPECT_FALSE(history.index()) << c.name << " step " << i;
                EXPECT_FALSE(history.draft()) << c.name << " step " << i;
                break;
            case Step::reset:
                history.resetNavigation();
                break;
            }
            // returned stays nullopt for append and reset, so their expected value must be
            // nullopt.
            EXPECT_EQ(returned, step.returned) << c.name << " step " << i;
            // The draft lives exactly as long as the navigation.
            EXPECT_EQ(history.index().has_value(), history.draft().has_value())
                << c.name << " step " << i;
        }
        EXPECT_EQ(history.entries(), c.finalEntries) << c.name;
    }
}

TEST(CommandHistory, LoadedBlankEntriesAreLeftOut) {
    // Blank entries in a loaded list are dropped at construction, and the order is kept.
    EXPECT_EQ(CommandHistory({"a", " ", "", "b"}).entries(), (Entries{"a", "b"}));
}

TEST(CommandHistory, ReplacingEntriesKeepsOnlyThisSessionsCommands) {
    CommandHistory history;
    history.append("typed before any load");
    // The default file arrives, then the shell's own one: the default file's commands must
    // not end up as the newest.
    history = history.replacingEntries({"home 1", "home 2"});
    history.append("make");
    history = history.replacingEntries({"own 1", "own 2"});
    history.append("pwd");
    EXPECT_EQ(history.entries(),
              (Entries{"own 1", "own 2", "typed before any load", "make", "pwd"}));
}

TEST(CommandHistory, ACommandTheFileEndedWithSurvivesTheNextLoad) {
    CommandHistory history;
    history.append("ls");
    // The file already ends with ls, the only session command, so it is not added again.
    history = history.replacingEntries({"own", "ls"});
    EXPECT_EQ(history.entries(), (Entries{"own", "ls"}));
    // ls is still this session's command, so it is re-added after other.
    history = history.replacingEntries({"other"});
    EXPECT_EQ(history.entries(), (Entries{"other", "ls"}));
}

TEST(CommandHistory, OriginChangesOnlyWhenTheEntriesAreReplaced) {
    CommandHistory history({"a"});
    const uint64_t origin = history.origin();
    history.append("b");
    // Neither an append nor a copy changes the origin.
    const CommandHistory copy = history;
    EXPECT_EQ(copy.origin(), origin);
    const CommandHistory loaded = history.replacingEntries({"a", "b", "c"});
    EXPECT_NE(loaded.origin(), origin);
    // A history built from the same entries still gets a different origin, so origin tells loads
    // apart, not contents.
    EXPECT_NE(CommandHistory({"a"}).origin(), origin);
}

} // namespace
