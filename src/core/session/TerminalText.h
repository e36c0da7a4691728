#pragma once
// Plain text from raw terminal output, for block output tails and the text sent with AI
// requests: escape sequences and control strings removed, carriage-return overwrites applied,
// invalid UTF-8 repaired.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

struct TerminalText {
    // Removes escape sequences and control strings (OSC, DCS, APC, PM, SOS: image payloads
    // included) and drops control bytes other than TAB, LF and CR. Keeps its state between
    // pieces, so a sequence split across chunks is removed whole, and holds nothing of the
    // sequences it skips: memory stays constant however long they are.
    class SequenceStripper {
    public:
        // Appends what `bytes` leaves once stripped to `out`.
        void feed(std::string_view bytes, std::string& out);
        void reset() { _state = State::ground; }

    private:
        enum class State : uint8_t {
            ground,
            escape,             // after ESC
            escapeIntermediate, // ESC, then bytes 0x20-0x2F (charset designations and the like)
            csi,
            controlString, // DCS, APC, PM or SOS: ends only at ST
            controlStringEscape,
            osc, // ends at BEL or ST
            oscEscape,
        };
        void afterEscape(uint8_t byte);

        State _state = State::ground;
    };

    static std::string plain(std::string_view bytes);

    // The second half of `plain`, for text already stripped of sequences: each line keeps only
    // what follows its last CR (progress bars overwrite the line), CR LF counts as LF, and the
    // lines are decoded as UTF-8 with invalid sequences replaced.
    static std::string applyCarriageReturns(std::string_view stripped);

    // `text` without whole characters from the front until its UTF-8 length is at most
    // `maxBytes`.
    static std::string suffix(std::string_view text, size_t maxBytes);

    // The last `lines` lines of `text` (one final empty line ignored), then `suffix`.
    static std::string tail(std::string_view text, size_t lines, size_t maxBytes);
};

} // namespace quarn
