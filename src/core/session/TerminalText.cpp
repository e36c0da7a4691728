/*
 * Turns raw terminal bytes into plain text in two passes. First, SequenceStripper removes escape
 * sequences and control strings; it is a byte-at-a-time state machine whose state carries over
 * between feed calls. Then applyCarriageReturns keeps only the text after each line's last CR and
 * repairs UTF-8. plain runs both passes on one whole buffer with a fresh stripper. suffix and tail
 * trim such text to a line count and a byte budget without splitting a UTF-8 character.
 */
#include "core/session/TerminalText.h"

#include "base/Utf8.h"

#include <vector>

namespace quarn {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;

// Every byte from 0x20 up counts as text, including DEL and each byte of a multi-byte UTF-8
// character; applyCarriageReturns repairs any invalid UTF-8 later.
bool isText(uint8_t byte) {
    return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
}

// The bytes that may end or cancel a control string's body (BEL ends only an OSC).
bool endsStringBody(uint8_t byte) {
    return byte == kEsc || byte == kBel || byte == kCan || byte == kSub;
}

bool isContinuationByte(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

// Picks the state after ESC: the introducers of CSI, OSC and the four ST-terminated strings; ESC
// again to restart; 0x20-0x2F to wait for a final byte. Any other byte, such as the 'c' of ESC c,
// is itself the final byte, so the sequence ends and that byte is dropped.
void TerminalText::SequenceStripper::afterEscape(uint8_t byte) {
    switch (byte) {
    case '[':
        _state = State::csi;
        break;
    case ']':
        _state = State::osc;
        break;
    case 'P': // DCS: Sixel, XTGETTCAP, tmux passthrough
    case '_': // APC: Kitty graphics
    case '^': // PM
    case 'X': // SOS
        _state = State::controlString;
        break;
    case kEsc:
        _state = State::escape;
        break;
    default:
        _state = byte >= 0x20 && byte <= 0x2F ? State::escapeIntermediate : State::ground;
        break;
    }
}

void TerminalText::SequenceStripper::feed(std::string_view bytes, std::string& out) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Text comes in runs: copy each run at once.
        if (_state == State::ground && isText(static_cast<uint8_t>(bytes[i]))) {
            size_t end = i + 1;
            while (end < bytes.size() && isText(static_cast<uint8_t>(bytes[end]))) {
                ++end;
            }
            out.append(bytes.data() + i, end - i);
            i = end - 1;
            continue;
        }
        // Image payloads are long: skip the body of a string at once.
        if (_state == State::controlString || _state == State::osc) {
            size_t end = i;
            while (end < bytes.size() && !endsStringBody(static_cast<uint8_t>(bytes[end]))) {
                ++end;
            }
            if (end == bytes.size()) {
                return;
            }
            i = end;
        }
        const auto byte = static_cast<uint8_t>(bytes[i]);
        // CAN and SUB cancel any sequence, as in the terminal itself.
        if (byte == kCan || byte == kSub) {
            _state = State::ground;
            continue;
        }
        switch (_state) {
        case State::ground:
            if (byte == kEsc) {
                _state = State::escape;
            }
            break; // other control bytes are dropped
        case State::escape:
            afterEscape(byte);
            break;
        case State::escapeIntermediate:
            if (byte == kEsc) {
                _state = State::escape;
            } else if (byte >= 0x30 && byte <= 0x7E) {
                _state = State::ground;
            } else if (byte < 0x20 || byte > 0x7E) {
                _state = State::ground; // malformed: give up on it
            }
            break;
        // Parameter and intermediate bytes stay inside the CSI and are dropped, and so does any
        // control byte below 0x40. A byte from 0x40 to 0x7E, such as the 'm' of ESC [31m, ends it.
        case State::csi:
            if (byte == kEsc) {
                _state = State::escape;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                _state = State::ground;
            }
            break;
        case State::osc:
            if (byte == kBel) {
                _state = State::ground;
            } else if (byte == kEsc) {
                _state = State::oscEscape;
            }
            break;
        case State::controlString:
            if (byte == kEsc) {
                _state = State::controlStringEscape;
            }
            break;
        case State::oscEscape:
        case State::controlStringEscape:
            // ST ends the string; ESC and anything else abandons it and starts a new sequence.
            if (byte == '\\') {
                _state = State::ground;
            } else {
                afterEscape(byte);
            }
            break;
        }
    }
}

// Example: for "10%\r50%\r100%\r\n", cutting the CR of CR LF leaves the line "10%\r50%\r100%", and
// keeping what follows its last CR leaves "100%". The empty piece after the final LF adds one LF,
// so the result is "100%\n".
std::string TerminalText::applyCarriageReturns(std::string_view stripped) {
    std::string out;
    out.reserve(stripped.size());
    bool first = true;
    while (true) {
        const size_t lineFeed = stripped.find('\n');
        std::string_view line = stripped.substr(0, lineFeed);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (const size_t cr = line.rfind('\r'); cr != std::string_view::npos) {
            line.remove_prefix(cr + 1);
        }
        if (!first) {
            out += '\n';
        }
        first = false;
        out += base::repairUtf8(line);
        if (lineFeed == std::string_view::npos) {
            break;
        }
        stripped.remove_prefix(lineFeed + 1);
    }
    return out;
}

std::string TerminalText::plain(std::string_view bytes) {
    SequenceStripper stripper;
    std::string stripped;
    stripped.reserve(bytes.size());
    stripper.feed(bytes, stripped);
    return applyCarriageReturns(stripped);
}

// Starts maxBytes from the end and moves forward past continuation bytes, so the cut falls on the
// start of a character; the result may be shorter than maxBytes. Example: "éa" (C3 A9 61) with
// maxBytes 2 starts at A9, skips it and returns "a".
std::string TerminalText::suffix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    size_t start = text.size() - maxBytes;
    while (start < text.size() && isContinuationByte(static_cast<uint8_t>(text[start]))) {
        ++start;
    }
    return std::string(text.substr(start));
}

std::string TerminalText::tail(std::string_view text, size_t lines, size_t maxBytes) {
    std::vector<std::string_view> pieces;
    while (true) {
        const size_t lineFeed = text.find('\n');
        pieces.push_back(text.substr(0, lineFeed));
        if (lineFeed == std::string_view::npos) {
            break;
        }
        text.remove_prefix(lineFeed + 1);
    }
    if (pieces.back().empty()) {
        pieces.pop_back();
    }
    const size_t first = pieces.size() > lines ? pieces.size() - lines : 0;
    std::string joined;
    for (size_t i = first; i < pieces.size(); ++i) {
        if (i > first) {
            joined += '\n';
        }
        joined += pieces[i];
    }
    return suffix(joined, maxBytes);
}

} // namespace quarn
