/*
 * Builds the parser's state machine during constant evaluation and reads it back one packed byte
 * at a time. buildTransitionTable first marks every byte of every state except strictOscEscape as
 * an error that returns to ground, then lays the shared entries for CAN, SUB, ESC and the C1
 * controls over all those states, and finally writes each state's own row. Later writes replace
 * earlier ones, so a row only has to name the bytes it treats differently. entry, action and next
 * index the flat array and split the byte into its two halves.
 */
#pragma once
// The VT500-style state machine of the escape-sequence parser as a compile-time table: one byte
// per (state, input byte) holding the action and the next state. Shared by every parser and
// readable from any thread, since it never changes.

#include <array>
#include <cstdint>
#include <string_view>

namespace orvik {

// Each value is stored in the low four bits of a table byte, so there can be at most sixteen
// states, matching kParserStateCount.
enum class ParserState : uint8_t {
    ground = 0,
    escape = 1,
    escapeIntermediate = 2,
    csiEntry = 3,
    csiParam = 4,
    csiIntermediate = 5,
    csiIgnore = 6,
    sosPmApcString = 7, // SOS or PM: the payload is discarded
    oscString = 8,
    apcString = 9,
    dcsEntry = 10,
    dcsParam = 11,
    dcsIgnore = 12,
    dcsIntermediate = 13,
    dcsPassthrough = 14,
    strictOscEscape = 15, // ESC inside a strictly framed OSC, waiting for the backslash
};

// Stored in the high four bits of a table byte, so values must stay in 0-15.
enum class ParserAction : uint8_t {
    ignore = 0,
    error = 1,
    print = 2,
    execute = 3,
    stringStart = 4,
    stringPut = 5,
    stringEnd = 6,
    csiDispatch = 7,
    param = 8,
    collect = 9,
    escDispatch = 10,
    clear = 11,
    dcsHook = 12,
    dcsPut = 13,
    dcsUnhook = 14,
};

// Rows in entries; it must equal the number of ParserState values, or lookups for the last states
// fall outside the array.
inline constexpr int kParserStateCount = 16;

std::string_view toString(ParserState state) noexcept;
std::string_view toString(ParserAction action) noexcept;

// Every byte from 0xA0 up behaves alike (the non-ASCII printable column), so the table keeps a
// full 256-byte row per state with those columns equal: a lookup needs no clamp of the byte.
struct TransitionTable {
    // Row-major, 16 x 256 = 4096 bytes: the entry for a state and byte is at state * 256 + byte.
    std::array<uint8_t, kParserStateCount * 256> entries{};

    // For example pack(csiDispatch, ground) is 7 << 4 | 0 = 0x70, and pack(param, csiParam) is
    // 0x84; actionOf and nextOf undo it with a shift and a mask.
    static constexpr uint8_t pack(ParserAction action, ParserState next) noexcept {
        return uint8_t((uint8_t(action) << 4) | uint8_t(next));
    }
    static constexpr ParserAction actionOf(uint8_t entry) noexcept {
        return ParserAction(entry >> 4);
    }
    static constexpr ParserState nextOf(uint8_t entry) noexcept { return ParserState(entry & 15); }

    // The byte is a uint8_t, so the index never leaves the state's own row.
    constexpr uint8_t entry(ParserState state, uint8_t byte) const noexcept {
        return entries[size_t(state) * 256 + byte];
    }
    constexpr ParserAction action(ParserState state, uint8_t byte) const noexcept {
        return actionOf(entry(state, byte));
    }
    constexpr ParserState next(ParserState state, uint8_t byte) const noexcept {
        return nextOf(entry(state, byte));
    }
};

namespace detail {

struct TableBuilder {
    TransitionTable table;

    // `last` 0xA0 stands for the whole non-ASCII column 0xA0-0xFF.
    constexpr void set(ParserState state, int first, int last, ParserAction action,
                       ParserState next) {
        // A call ending exactly at 0xA0 cannot be written: set(state, 0xA0, ...) covers 0xA0-0xFF,
        // and so does a range like 0x00-0xA0.
        if (last == 0xA0) {
            last = 0xFF;
        }
        // Overwrites whatever an earlier call put in these columns.
        for (int b = first; b <= last; ++b) {
            table.entries[size_t(state) * 256 + size_t(b)] = TransitionTable::pack(action, next);
        }
    }
    constexpr void set(ParserState state, int byte, ParserAction action, ParserState next) {
        set(state, byte, byte, action, next);
    }
    // The C0 controls other than CAN, SUB and ESC.
    constexpr void setExec(ParserState state, ParserAction action, ParserState next) {
        set(state, 0x00, 0x17, action, next);
        set(state, 0x19, action, next);
        set(state, 0x1C, 0x1F, action, next);
    }
};

constexpr TransitionTable buildTransitionTable() {
    using S = ParserState;
    using A = ParserAction;
    TableBuilder t;

    // Stops at 15 so strictOscEscape is skipped; its row is written on its own at the end. Any
    // byte a later row leaves out stays an error that returns to ground.
    for (int s = 0; s < 15; ++s) {
        t.set(S(s), 0x00, 0xA0, A::error, S::ground);
    }
    // Entries that hold in every state except strictOscEscape, unless a state's own row overrides
    // them below.
    for (int s = 0; s < 15; ++s) {
        const S state = S(s);
        t.set(state, 0x18, A::execute, S::ground);
        t.set(state, 0x1A, A::execute, S::ground);
        t.set(state, 0x80, 0x8F, A::execute, S::ground);
        t.set(state, 0x91, 0x97, A::execute, S::ground);
        t.set(state, 0x99, A::execute, S::ground);
        t.set(state, 0x9A, A::execute, S::ground);
        // A lone 8-bit string terminator is dropped and returns to ground.
        t.set(state, 0x9C, A::ignore, S::ground);
        t.set(state, 0x1B, A::clear, S::escape);
        t.set(state, 0x9D, A::stringStart, S::oscString);
        t.set(state, 0x98, A::ignore, S::sosPmApcString);
        t.set(state, 0x9E, A::ignore, S::sosPmApcString);
        t.set(state, 0x9F, A::stringStart, S::apcString);
        t.set(state, 0x9B, A::clear, S::csiEntry);
        t.set(state, 0x90, A::clear, S::dcsEntry);
    }

    // Only 0x20-0x7E print from the table; 0x7F and 0xA0-0xFF keep the error entry from the first
    // loop, and 0x80-0x9F keep the shared entries.
    t.set(S::ground, 0x20, 0x7E, A::print, S::ground);
    t.setExec(S::ground, A::execute, S::ground);

    // C0 controls inside an escape sequence execute without ending it.
    t.setExec(S::escape, A::execute, S::escape);
    t.set(S::escape, 0x7F, A::ignore, S::escape);
    t.set(S::escape, ']', A::stringStart, S::oscString);
    t.set(S::escape, '_', A::stringStart, S::apcString);
    t.set(S::escape, 'X', A::ignore, S::sosPmApcString);
    t.set(S::escape, '^', A::ignore, S::sosPmApcString);
    t.set(S::escape, '[', A::clear, S::csiEntry);
    t.set(S::escape, 'P', A::clear, S::dcsEntry);
    t.set(S::escape, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    // These ranges skip 'P', 'X', '[', ']', '^' and '_', so the entries just above for those bytes
    // stand.
    t.set(S::escape, 0x30, 0x4F, A::escDispatch, S::ground);
    t.set(S::escape, 0x51, 0x57, A::escDispatch, S::ground);
    t.set(S::escape, 'Y', A::escDispatch, S::ground);
    t.set(S::escape, 'Z', A::escDispatch, S::ground);
    // ESC backslash goes out as an ordinary ESC dispatch with final '\\'.
    t.set(S::escape, '\\', A::escDispatch, S::ground);
    t.set(S::escape, 0x60, 0x7E, A::escDispatch, S::ground);

    t.setExec(S::escapeIntermediate, A::execute, S::escapeIntermediate);
    t.set(S::escapeIntermediate, 0x7F, A::ignore, S::escapeIntermediate);
    t.set(S::escapeIntermediate, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    t.set(S::escapeIntermediate, 0x30, 0x7E, A::escDispatch, S::ground);

    t.setExec(S::csiEntry, A::execute, S::csiEntry);
    t.set(S::csiEntry, 0x7F, A::ignore, S::csiEntry);
    // ':' (0x3A) is not set here, so a CSI that starts with it is an error; in csiParam it is a
    // parameter byte.
    t.set(S::csiEntry, '0', '9', A::param, S::csiParam);
    t.set(S::csiEntry, ';', A::param, S::csiParam);
    // The private marker is collected, which puts it first in the collect bytes.
    t.set(S::csiEntry, '<', '?', A::collect, S::csiParam);
    t.set(S::csiEntry, 0x20, 0x2F, A::collect, S::csiIntermediate);
    t.set(S::csiEntry, 0x40, 0x7E, A::csiDispatch, S::ground);

    t.setExec(S::csiParam, A::execute, S::csiParam);
    t.set(S::csiParam, 0x7F, A::ignore, S::csiParam);
    t.set(S::csiParam, '0', ';', A::param, S::csiParam); // digits, ':' and ';'
    // A marker byte after parameters makes the sequence malformed; it is then read to its final
    // byte and dropped.
    t.set(S::csiParam, '<', '?', A::ignore, S::csiIgnore);
    t.set(S::csiParam, 0x20, 0x2F, A::collect, S::csiIntermediate);
    t.set(S::csiParam, 0x40, 0x7E, A::csiDispatch, S::ground);

    t.setExec(S::csiIntermediate, A::execute, S::csiIntermediate);
    t.set(S::csiIntermediate, 0x7F, A::ignore, S::csiIntermediate);
    t.set(S::csiIntermediate, 0x20, 0x2F, A::collect, S::csiIntermediate);
    // A parameter byte after an intermediate is likewise dropped.
    t.set(S::csiIntermediate, 0x30, 0x3F, A::ignore, S::csiIgnore);
    t.set(S::csiIntermediate, 0x40, 0x7E, A::csiDispatch, S::ground);

    t.setExec(S::csiIgnore, A::execute, S::csiIgnore);
    t.set(S::csiIgnore, 0x20, 0x3F, A::ignore, S::csiIgnore);
    t.set(S::csiIgnore, 0x7F, A::ignore, S::csiIgnore);
    // The final byte ends the ignored sequence with no dispatch and no error.
    t.set(S::csiIgnore, 0x40, 0x7E, A::ignore, S::ground);

    t.setExec(S::sosPmApcString, A::ignore, S::sosPmApcString);
    t.set(S::sosPmApcString, 0x20, 0x7F, A::ignore, S::sosPmApcString);
    t.set(S::sosPmApcString, 0x9C, A::ignore, S::ground);
    // Text in an SOS or PM string may be UTF-8: without this the first non-ASCII byte would
    // end the string with an error and print the rest of it.
    t.set(S::sosPmApcString, 0xA0, A::ignore, S::sosPmApcString);

    // Inside an OSC, C0 controls are skipped except the four terminators below.
    t.setExec(S::oscString, A::ignore, S::oscString);
    t.set(S::oscString, 0x20, 0x7F, A::stringPut, S::oscString);
    // This overrides the shared 0x9C entry, so an 8-bit ST is stored as payload; the other C1
    // bytes keep their shared entries and leave the string.
    t.set(S::oscString, 0x9C, A::stringPut, S::oscString);
    t.set(S::oscString, 0xA0, A::stringPut, S::oscString);
    // ESC ends the string and goes to ground, not escape, so the table reads the byte after it
    // from ground.
    for (int b : {0x1B, 0x18, 0x1A, 0x07}) {
        t.set(S::oscString, b, A::stringEnd, S::ground);
    }

    t.setExec(S::apcString, A::ignore, S::apcString);
    t.set(S::apcString, 0x20, 0x7F, A::stringPut, S::apcString);
    t.set(S::apcString, 0x9C, A::stringPut, S::apcString);
    t.set(S::apcString, 0xA0, A::stringPut, S::apcString);
    for (int b : {0x1B, 0x18, 0x1A, 0x07}) {
        t.set(S::apcString, b, A::stringEnd, S::ground);
    }

    // C0 controls in a DCS header are dropped rather than executed.
    t.setExec(S::dcsEntry, A::ignore, S::dcsEntry);
    t.set(S::dcsEntry, 0x7F, A::ignore, S::dcsEntry);
    t.set(S::dcsEntry, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsEntry, ':', A::ignore, S::dcsIgnore);
    t.set(S::dcsEntry, '0', '9', A::param, S::dcsParam);
    t.set(S::dcsEntry, ';', A::param, S::dcsParam);
    t.set(S::dcsEntry, '<', '?', A::collect, S::dcsParam);
    // The final byte hooks a handler; everything after it is passthrough until the string ends.
    t.set(S::dcsEntry, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);

    t.setExec(S::dcsParam, A::ignore, S::dcsParam);
    t.set(S::dcsParam, 0x7F, A::ignore, S::dcsParam);
    t.set(S::dcsParam, '0', '9', A::param, S::dcsParam);
    t.set(S::dcsParam, ';', A::param, S::dcsParam);
    // ':' in DCS parameters is not accepted; the string goes to dcsIgnore.
    t.set(S::dcsParam, ':', A::ignore, S::dcsIgnore);
    t.set(S::dcsParam, '<', '?', A::ignore, S::dcsIgnore);
    t.set(S::dcsParam, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsParam, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);

    t.setExec(S::dcsIntermediate, A::ignore, S::dcsIntermediate);
    t.set(S::dcsIntermediate, 0x7F, A::ignore, S::dcsIntermediate);
    t.set(S::dcsIntermediate, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsIntermediate, 0x30, 0x3F, A::ignore, S::dcsIgnore);
    t.set(S::dcsIntermediate, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);

    // No byte of this row leaves dcsIgnore; only the shared entries (CAN, SUB, ESC and the C1
    // controls) end it.
    t.setExec(S::dcsIgnore, A::ignore, S::dcsIgnore);
    t.set(S::dcsIgnore, 0x20, 0x7F, A::ignore, S::dcsIgnore);

    // In passthrough, C0 controls other than CAN, SUB and ESC go to the handler with the data.
    t.setExec(S::dcsPassthrough, A::dcsPut, S::dcsPassthrough);
    t.set(S::dcsPassthrough, 0x20, 0x7E, A::dcsPut, S::dcsPassthrough);
    t.set(S::dcsPassthrough, 0x7F, A::ignore, S::dcsPassthrough);
    // ESC unhooks and goes to ground, as in oscString.
    t.set(S::dcsPassthrough, 0x1B, A::dcsUnhook, S::ground);
    t.set(S::dcsPassthrough, 0x9C, A::dcsUnhook, S::ground);

    // Every byte dispatches as an ESC final and returns to ground. No entry built here has
    // strictOscEscape as its next state.
    t.set(S::strictOscEscape, 0x00, 0xA0, A::escDispatch, S::ground);
    return t.table;
}

} // namespace detail

// Evaluated at compile time, so there is no runtime construction and no initialisation order to
// worry about.
inline constexpr TransitionTable kTransitionTable = detail::buildTransitionTable();

} // namespace orvik
