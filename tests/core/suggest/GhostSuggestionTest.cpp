/*
 * Exercises GhostSuggestion, which holds one candidate string offered for the text being typed,
 * and NextRequestGate, which decides whether a reply to a suggestion request may still be used.
 * The suggestion tests drive it through offer, textChanged, suffix, acceptWord and dismiss. A
 * default-constructed GhostSuggestion is the state meaning nothing is held. The gate tests call
 * begin with a number and then accepts with a request id, the current text and that number; the
 * test labels a change of the number as a command having run.
 */
#include "core/suggest/GhostSuggestion.h"
#include "core/suggest/NextRequestGate.h"

#include <gtest/gtest.h>

namespace {

using quarn::GhostSuggestion;
using quarn::NextRequestGate;
using Source = GhostSuggestion::Source;
using Text = std::optional<std::u16string>;

// Fixes the three display conditions to cursor at end, single line and not blocked, so the checks
// that use it vary only the text; SuffixOnlyAtTheEndOfASingleUnblockedLine covers the other
// combinations.
Text shown(const GhostSuggestion& ghost, std::u16string_view text) {
    return ghost.suffix(text, true, true, false);
}

TEST(GhostSuggestion, AnOfferForTypedTextLastsWhileTheTypingFollowsIt) {
    GhostSuggestion ghost;
    // The offer is made against the typed text "git st", so the candidate extends it by "atus";
    // offeredForEmpty stays false because the text was not empty.
    ghost.offer(u"git status", Source::history, u"git st");
    EXPECT_EQ(ghost.source(), Source::history);
    EXPECT_FALSE(ghost.offeredForEmpty());
    EXPECT_EQ(shown(ghost, u"git st"), u"atus");

    ghost.textChanged(u"git sta");
    EXPECT_EQ(shown(ghost, u"git sta"), u"tus");
    // Shortening to any prefix of the candidate keeps it: "git" plus the suffix " status" rebuilds
    // the full candidate.
    ghost.textChanged(u"git");
    EXPECT_EQ(shown(ghost, u"git"), u" status") << "deleting back along it keeps it";

    // Each way the text can leave the suggestion.
    for (std::u16string_view departed : {u"git stx", u"git status", u"git statusx", u""}) {
        // Each case works on a copy so that every departure starts from the same held suggestion;
        // reaching the full candidate also clears it, and so does the empty line here because this
        // offer was not made for it.
        GhostSuggestion copy = ghost;
        copy.textChanged(departed);
        EXPECT_EQ(copy, GhostSuggestion()) << std::string(departed.begin(), departed.end());
    }
}

TEST(GhostSuggestion, AnOfferForTheEmptyLineSurvivesTheLineBeingEmptiedAgain) {
    GhostSuggestion ghost;
    // Offered with empty text, so offeredForEmpty is true and, unlike the previous test, emptying
    // the line later does not clear it.
    ghost.offer(u"git push", Source::rule, u"");
    EXPECT_TRUE(ghost.offeredForEmpty());
    EXPECT_EQ(shown(ghost, u""), u"git push");
    ghost.textChanged(u"gi");
    EXPECT_EQ(shown(ghost, u"gi"), u"t push");
    ghost.textChanged(u"");
    EXPECT_EQ(shown(ghost, u""), u"git push");
    // Text that is not a prefix of the candidate clears it, and after that even the empty line
    // does not revive it.
    ghost.textChanged(u"ls");
    EXPECT_EQ(ghost, GhostSuggestion());
    ghost.textChanged(u"");
    EXPECT_EQ(ghost.candidate(), std::nullopt) << "once gone it does not come back";
}

TEST(GhostSuggestion, OffersThatDoNotExtendTheTextAreIgnored) {
    // Each pair is a candidate, then the text; an offer is only taken when the candidate strictly
    // extends the text, compared exactly, letter case included.
    const std::pair<std::u16string, std::u16string> ignored[] = {
        {u"git status", u"git status"}, // equal
        {u"ls", u"git"},                // unrelated
        {u"git", u"git status"},        // shorter
        {u"Git status", u"git"},        // case matters
        {u"", u""},
    };
    for (const auto& [candidate, text] : ignored) {
        GhostSuggestion ghost;
        ghost.offer(candidate, Source::claude, text);
        EXPECT_EQ(ghost, GhostSuggestion());

        // A suggestion already held for the empty line shows that a rejected offer leaves the
        // previous candidate in place.
        GhostSuggestion held;
        held.offer(u"make test", Source::rule, u"");
        held.offer(candidate, Source::claude, text);
        EXPECT_EQ(held.candidate(), u"make test") << "an ignored offer keeps the old one";
    }

    // An accepted offer for the same text replaces the earlier one outright, source included.
    GhostSuggestion replaced;
    replaced.offer(u"git stash", Source::history, u"git st");
    replaced.offer(u"git status", Source::claude, u"git st");
    EXPECT_EQ(replaced.candidate(), u"git status");
    EXPECT_EQ(replaced.source(), Source::claude);
}

TEST(GhostSuggestion, SuffixOnlyAtTheEndOfASingleUnblockedLine) {
    GhostSuggestion ghost;
    ghost.offer(u"git status", Source::history, u"git st");
    struct Case {
        bool cursorAtEnd, singleLine, blocked;
        Text expected;
    };
    // The first row is the only one that shows a suffix; each later row turns off exactly one of
    // the three conditions.
    const Case cases[] = {
        {true, true, false, u"atus"},
        {false, true, false, std::nullopt},
        {true, false, false, std::nullopt},
        {true, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ghost.suffix(u"git st", c.cursorAtEnd, c.singleLine, c.blocked), c.expected);
    }
    EXPECT_EQ(shown(ghost, u"git sx"), std::nullopt) << "a text it does not extend";
    EXPECT_EQ(shown(GhostSuggestion(), u""), std::nullopt);

    // dismiss returns the object to the same default state that a departed text leads to.
    ghost.dismiss();
    EXPECT_EQ(ghost, GhostSuggestion());
}

TEST(GhostSuggestion, AcceptWordTakesTheSpacesAndTheNextWord) {
    GhostSuggestion ghost;
    ghost.offer(u"git commit -m x", Source::rule, u"");
    // Each pair is the current text and the text acceptWord returns; starting from "" it walks the
    // candidate one word at a time, and at the full candidate, or on a text the candidate does not
    // extend, there is nothing to accept.
    const std::pair<std::u16string, Text> steps[] = {
        {u"", u"git"},
        {u"git", u"git commit"},
        {u"git commit", u"git commit -m"},
        {u"git commit -m", u"git commit -m x"},
        {u"git commit -m x", std::nullopt},
        {u"git c", u"git commit"}, // from inside a word: the rest of it
        {u"git x", std::nullopt},
    };
    for (const auto& [text, expected] : steps) {
        EXPECT_EQ(ghost.acceptWord(text), expected);
    }

    // A run of several spaces is taken together with the word after it: from "ls" the accept
    // reaches "ls   -la" and stops before the two spaces ahead of "/tmp".
    GhostSuggestion spaced;
    spaced.offer(u"ls   -la  /tmp", Source::history, u"ls");
    EXPECT_EQ(spaced.acceptWord(u"ls"), u"ls   -la");
}

TEST(NextRequestGate, OnlyTheNewestRequestWhileNothingHappened) {
    NextRequestGate gate;
    // The first id handed out is 1, so the id 0 used in the last check was never issued.
    const auto first = gate.begin(5);
    EXPECT_EQ(first, 1u);
    // A reply is accepted only while its id is the newest, the text is still the one it was asked
    // for (empty here), and the number is the one passed to begin.
    EXPECT_TRUE(gate.accepts(first, u"", 5));
    EXPECT_FALSE(gate.accepts(first, u"g", 5)) << "the user typed";
    EXPECT_FALSE(gate.accepts(first, u"", 6)) << "a command ran";

    const auto second = gate.begin(5);
    EXPECT_FALSE(gate.accepts(first, u"", 5)) << "a newer request exists";
    EXPECT_TRUE(gate.accepts(second, u"", 5));

    EXPECT_FALSE(NextRequestGate().accepts(0, u"", 0)) << "nothing was asked yet";
}

} // namespace
