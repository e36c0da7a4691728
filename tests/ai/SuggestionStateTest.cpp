/*
 * Tests SuggestionState, the state machine behind the suggestion card. begin either stops at a
 * Consent question or starts an Asking phase with a new request id; consentGiven moves from
 * Consent to Asking. finish turns the reply for the current id into Showing, Message or Idle.
 * Separately, enterPressed holds a plain-English line once before letting it run, while
 * textChanged, inputEdited, show, dismiss and move change the state in between, and card renders
 * the current phase as title, rows, buttons and hint.
 */
#include "ai/SuggestionState.h"

#include <gtest/gtest.h>

namespace {

using quarn::AIError;
using quarn::Suggestion;
using quarn::SuggestionState;
using quarn::SuggestRequest;
using Decision = SuggestionState::EnterDecision;

// Generic successful reply; Showing starts with the first entry, "one", selected.
const std::vector<Suggestion> kThree = {{"one", "1"}, {"two", "2"}, {"three", "3"}};

// A Fix request for a failed command. input is the text typed when the request began and blocks is
// the command block count then; finish compares both against what it is given.
SuggestionState::Pending fixPending(std::string input = "", int blocks = 4) {
    return {SuggestRequest{SuggestRequest::Fix{"gti status", 1, "command not found", "~"}},
            std::move(input), blocks};
}

// An Ask request whose block count is 2.
SuggestionState::Pending askPending(std::string input) {
    return {SuggestRequest{SuggestRequest::Ask{"list big files", "~/src"}}, std::move(input), 2};
}

TEST(SuggestionState, ConsentIsAskedFirstAndAlwaysStartsTheRun) {
    // Both an unknown answer and an earlier "no" make begin stop at Consent and return no id.
    for (const std::optional<bool> consent : {std::optional<bool>(), std::optional<bool>(false)}) {
        SuggestionState state;
        EXPECT_EQ(state.begin(fixPending(), consent), std::nullopt);
        EXPECT_EQ(state.phase(), SuggestionState::Phase(SuggestionState::Consent{fixPending()}));
        EXPECT_TRUE(state.isOpen());

        // consentGiven returns the id it assigned together with the pending request; ids count
        // from 1.
        const auto started = state.consentGiven();
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(started->first, 1);
        EXPECT_EQ(started->second, fixPending());
        EXPECT_EQ(state.nextID(), 1);
        EXPECT_EQ(state.phase(), SuggestionState::Phase(SuggestionState::Asking{1, fixPending()}));
        // Only from the consent question.
        EXPECT_EQ(state.consentGiven(), std::nullopt);
        EXPECT_EQ(state.nextID(), 1);
    }
}

TEST(SuggestionState, FinishShowsTheAnswerOfTheCurrentRequestOnly) {
    SuggestionState state;
    // With consent already true, begin starts at once, and each call takes the next id and
    // replaces the request being asked.
    ASSERT_EQ(state.begin(fixPending(), true), 1);
    ASSERT_EQ(state.begin(fixPending(), true), 2);
    state.finish(1, kThree, "", 4); // superseded
    EXPECT_EQ(state.phase(), SuggestionState::Phase(SuggestionState::Asking{2, fixPending()}));
    state.finish(2, kThree, "", 4);
    EXPECT_EQ(state.phase(),
              SuggestionState::Phase(SuggestionState::Showing{kThree, 0, fixPending()}));
    EXPECT_EQ(state.accepted(), "one");
    EXPECT_TRUE(state.offersSeveral());
    state.finish(2, AIError::timedOut(), "", 4); // no longer asking
    EXPECT_EQ(state.accepted(), "one");
}

TEST(SuggestionState, FinishOutcomes) {
    struct Case {
        const char* name;
        quarn::SuggestReply result;
        std::string input;
        int blocks;
        SuggestionState::Phase expected;
    };
    // finish compares input and blocks with the values stored at begin ("" and 4). Typed text or
    // another command since then closes the card silently, an error becomes its message, and an
    // empty list becomes a fixed message.
    const Case cases[] = {
        {"typed meanwhile", kThree, "x", 4, SuggestionState::Idle{}},
        {"ran another command", kThree, "", 5, SuggestionState::Idle{}},
        {"error", AIError::notLoggedIn(), "", 4,
         SuggestionState::Message{"Claude isn't logged in \u2014 run claude auth login"}},
        {"nothing usable", std::vector<Suggestion>{}, "", 4,
         SuggestionState::Message{"Claude had no suggestion"}},
        {"suggestions", kThree, "", 4, SuggestionState::Showing{kThree, 0, fixPending()}},
    };
    for (const auto& c : cases) {
        SuggestionState state;
        const auto id = state.begin(fixPending(), true);
        state.finish(*id, c.result, c.input, c.blocks);
        EXPECT_EQ(state.phase(), c.expected) << c.name;
    }
}

TEST(SuggestionState, MessageForEachError) {
    // 120 characters, so the message keeps only the first 80 of the failure text.
    const std::string longText(120, 'x');
    const std::pair<AIError, std::string> cases[] = {
        {AIError::notInstalled(), "Claude CLI not found \u2014 set its path in Settings"},
        {AIError::notLoggedIn(), "Claude isn't logged in \u2014 run claude auth login"},
        {AIError::timedOut(), "Claude took too long \u2014 try again with Ctrl+Shift+Alt+E"},
        {AIError::badOutput(), "Claude's answer couldn't be read \u2014 try again"},
        {AIError::failed("rate limited"), "Claude failed: rate limited"},
        {AIError::failed(longText), "Claude failed: " + longText.substr(0, 80)},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(SuggestionState::message(error), text);
    }
}

TEST(SuggestionState, MoveWrapsAroundTheList) {
    struct Case {
        std::vector<Suggestion> list;
        std::vector<int> moves;
        int expected;
    };
    // Moves wrap around: from 0, -1 goes to the last index 2, three +1 steps return to 0, and a
    // one-item list stays at 0.
    const Case cases[] = {
        {kThree, {-1}, 2},
        {kThree, {+1, +1, +1}, 0},
        {kThree, {+1, -1, -1}, 2},
        {{{"only", ""}}, {+1}, 0},
    };
    for (const auto& c : cases) {
        SuggestionState state;
        // Begins with consent and finishes at once with matching input and block count, so the
        // list is shown.
        state.finish(*state.begin(fixPending(), true), c.list, "", 4);
        for (int delta : c.moves) {
            state.move(delta);
        }
        EXPECT_EQ(std::get<SuggestionState::Showing>(state.phase()).selected, c.expected);
        EXPECT_EQ(state.accepted(), c.list[static_cast<size_t>(c.expected)].command);
    }
    SuggestionState asking;
    asking.begin(fixPending(), true);
    asking.move(1); // nothing to move in
    EXPECT_EQ(asking.phase(), SuggestionState::Phase(SuggestionState::Asking{1, fixPending()}));
}

TEST(SuggestionState, EnterHoldsAnEnglishLineOnceAndEditsForgetIt) {
    SuggestionState state;
    // The first Enter on an English line is held rather than run; a second Enter on the same line
    // runs it and clears the hold.
    EXPECT_EQ(state.enterPressed("show me big files", true), Decision::hold);
    EXPECT_EQ(state.heldLine(), "show me big files");
    EXPECT_EQ(state.enterPressed("show me big files", true), Decision::run);
    EXPECT_EQ(state.heldLine(), std::nullopt);

    EXPECT_EQ(state.enterPressed("show me big files", true), Decision::hold);
    // A different English line replaces the held one and is held again, not run.
    EXPECT_EQ(state.enterPressed("show me the big files", true), Decision::hold);
    EXPECT_EQ(state.heldLine(), "show me the big files");

    state.textChanged("  show me the big files \n"); // same once trimmed: kept
    EXPECT_EQ(state.heldLine(), "show me the big files");
    state.dismiss();
    // dismiss and inputEdited leave the held line alone; only textChanged with different trimmed
    // text clears it.
    state.inputEdited();
    EXPECT_EQ(state.heldLine(), "show me the big files");
    state.textChanged("show me the big file");
    EXPECT_EQ(state.heldLine(), std::nullopt);

    EXPECT_EQ(state.enterPressed("list files", true), Decision::hold);
    // A line passed as not English runs at once and also drops any held line.
    EXPECT_EQ(state.enterPressed("ls -la", false), Decision::run);
    EXPECT_EQ(state.heldLine(), std::nullopt);
}

TEST(SuggestionState, ShowDismissAndEditCloseOrReplaceAnyPhase) {
    SuggestionState state;
    // Starts from a Showing phase, so show is seen to replace a list.
    state.finish(*state.begin(fixPending(), true), kThree, "", 4);
    state.show("No failed command to fix");
    EXPECT_EQ(state.phase(),
              SuggestionState::Phase(SuggestionState::Message{"No failed command to fix"}));
    state.dismiss();
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(state.accepted(), std::nullopt);
    // With no answer given, begin stops at Consent; inputEdited closes that phase as well.
    state.begin(fixPending(), std::nullopt);
    state.inputEdited();
    EXPECT_FALSE(state.isOpen());
}

TEST(SuggestionState, CardContentFollowsThePhase) {
    SuggestionState state;
    state.begin(fixPending(), std::nullopt);
    auto card = state.card();
    EXPECT_EQ(card.title,
              "Send this command and its error to Claude (Anthropic) to suggest a fix?");
    EXPECT_EQ(card.buttons, (std::vector<std::string>{"Always", "Not now"}));
    ASSERT_EQ(card.secondary.size(), 2u);
    // "Always" covers more than this fix; the question says so.
    for (const char* scope :
         {"failed command", "output", "plain-English questions", "succeeds", "next one"}) {
        EXPECT_NE(card.secondary[0].find(scope), std::string::npos) << scope;
    }
    EXPECT_EQ(card.secondary[1], "Change this any time in Settings \u2192 AI command help");

    state.consentGiven();
    // Once consent is given, the card shows only the asking line.
    EXPECT_EQ(state.card().secondary, (std::vector<std::string>{"\u2726 Asking Claude\u2026"}));

    // The hint offers a second Enter only for an Ask request begun with typed text; an empty Ask
    // and a Fix get the short hint.
    const std::pair<SuggestionState::Pending, std::string> hints[] = {
        {askPending("show me big files"),
         "tab use \u00B7 \u23CE again runs as typed \u00B7 esc dismiss"},
        {askPending(""), "tab use \u00B7 esc dismiss"},
        {fixPending("x"), "tab use \u00B7 esc dismiss"},
    };
    for (const auto& [pending, hint] : hints) {
        SuggestionState showing;
        // Passing the request's own input and block count makes finish accept the reply.
        showing.finish(*showing.begin(pending, true), kThree, pending.inputAtStart,
                       pending.blockCount);
        showing.move(1);
        card = showing.card();
        EXPECT_EQ(card.rows, kThree);
        EXPECT_EQ(card.selected, 1);
        EXPECT_EQ(card.hint, hint);
    }

    // show replaces any phase with a Message, whose card has the marked title and only the dismiss
    // hint.
    state.show("Claude had no suggestion");
    card = state.card();
    EXPECT_EQ(card.title, "\u2726 Claude had no suggestion");
    EXPECT_EQ(card.hint, "esc dismiss");
}

} // namespace
