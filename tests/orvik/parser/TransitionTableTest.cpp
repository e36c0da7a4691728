// Spot checks of the transition table against the state machine's rules, chosen where a rule
// overrides another (anywhere rules, string states) or where a wrong entry would print garbage.
#include "orvik/parser/TransitionTable.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using S = ParserState;
using A = ParserAction;

// One expected entry of the table: in `state`, on `byte`, the parser performs `action` and moves
// to `next`.
struct Row {
    S state;
    uint8_t byte;
    A action;
    S next;
};

// Rows sit where rules compete. For example, 0x9C (ST) ends sosPmApcString and dcsPassthrough, but
// is kept as string data in oscString and apcString. In apcString, ESC ends the string instead.
// ':' sends csiEntry to error but is a parameter separator in csiParam.
const Row kRows[] = {
    {S::ground, 0x1B, A::clear, S::escape},
    {S::ground, 0x07, A::execute, S::ground},
    {S::escape, '[', A::clear, S::csiEntry},
    {S::escape, 'P', A::clear, S::dcsEntry},
    {S::escape, ']', A::stringStart, S::oscString},
    {S::escape, '_', A::stringStart, S::apcString},
    {S::escape, 'X', A::ignore, S::sosPmApcString},
    {S::escape, '\\', A::escDispatch, S::ground},
    {S::escape, 0x7F, A::ignore, S::escape},
    {S::escape, 0xC3, A::error, S::ground},
    {S::escapeIntermediate, '0', A::escDispatch, S::ground},
    {S::csiEntry, ':', A::error, S::ground},
    {S::csiEntry, '?', A::collect, S::csiParam},
    {S::csiParam, ':', A::param, S::csiParam},
    {S::csiParam, '?', A::ignore, S::csiIgnore},
    {S::csiParam, 0x9B, A::clear, S::csiEntry},
    {S::csiIntermediate, '1', A::ignore, S::csiIgnore},
    {S::csiIgnore, 'm', A::ignore, S::ground},
    {S::sosPmApcString, 0xC3, A::ignore, S::sosPmApcString},
    {S::sosPmApcString, 0x9C, A::ignore, S::ground},
    {S::sosPmApcString, 0x1B, A::clear, S::escape},
    {S::oscString, 0x07, A::stringEnd, S::ground},
    {S::oscString, 0x18, A::stringEnd, S::ground},
    {S::oscString, 0x0A, A::ignore, S::oscString},
    {S::oscString, 0x9C, A::stringPut, S::oscString},
    {S::oscString, 0x85, A::execute, S::ground},
    {S::oscString, 0x9D, A::stringStart, S::oscString},
    {S::apcString, 0x9C, A::stringPut, S::apcString},
    {S::apcString, 0x1B, A::stringEnd, S::ground},
    {S::dcsEntry, ':', A::ignore, S::dcsIgnore},
    {S::dcsParam, ':', A::ignore, S::dcsIgnore},
    {S::dcsParam, 'q', A::dcsHook, S::dcsPassthrough},
    {S::dcsPassthrough, 0x07, A::dcsPut, S::dcsPassthrough},
    {S::dcsPassthrough, 0x7F, A::ignore, S::dcsPassthrough},
    {S::dcsPassthrough, 0x1B, A::dcsUnhook, S::ground},
    {S::dcsPassthrough, 0x9C, A::dcsUnhook, S::ground},
    {S::dcsPassthrough, 0x18, A::execute, S::ground},
    {S::strictOscEscape, '\\', A::escDispatch, S::ground},
    {S::strictOscEscape, 0x00, A::escDispatch, S::ground},
};

TEST(TransitionTable, FollowsTheRules) {
    for (const Row& row : kRows) {
        // Action and next state are checked separately, so a row can fail on either. The byte is
        // streamed as int because a uint8_t would print as a raw character.
        EXPECT_EQ(kTransitionTable.action(row.state, row.byte), row.action)
            << toString(row.state) << " byte " << int(row.byte);
        EXPECT_EQ(kTransitionTable.next(row.state, row.byte), row.next)
            << toString(row.state) << " byte " << int(row.byte);
    }
}

// From 0xA1 to 0xFF, every byte must have the same whole entry (action and next together) as 0xA0
// in every state. An entry that differs would make one high byte act unlike its neighbours.
TEST(TransitionTable, EveryByteFromA0UpBehavesAlike) {
    for (int s = 0; s < kParserStateCount; ++s) {
        for (int b = 0xA1; b <= 0xFF; ++b) {
            // ASSERT stops at the first mismatch, so one wrong state reports once instead of up to
            // 95 times.
            ASSERT_EQ(kTransitionTable.entry(S(s), uint8_t(b)), kTransitionTable.entry(S(s), 0xA0))
                << toString(S(s)) << " byte " << b;
        }
    }
}

// The table is built by the compiler: no start-up work and nothing to race on.
static_assert(kTransitionTable.action(S::csiParam, '5') == A::param);
// These are checked at compile time, so kTransitionTable and its action/next accessors must stay
// constexpr. Making either one runtime-only breaks the build here rather than in a test.
static_assert(kTransitionTable.next(S::escape, '[') == S::csiEntry);

} // namespace
} // namespace orvik
