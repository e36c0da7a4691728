/*
 * Checks and uppercases one hexadecimal capability key, then gives its reply: built from the
 * terminal name for TN, or else taken whole from the stored terminfo replies.
 */
#include "orvik/protocols/XtgettcapRequest.h"

namespace orvik {
namespace {

// "TN": answered with the configured terminal name rather than from the table.
constexpr std::string_view kTerminalNameKey = "544E";
constexpr size_t kMaximumTerminalNameBytes = 128;

} // namespace

std::optional<std::string> normalizeCapabilityKey(std::string_view piece) {
    // Each byte of a key is two hex digits, so "54E" and "" both yield nothing.
    if (piece.empty() || piece.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string key(piece);
    for (char& c : key) {
        if (c >= 'a' && c <= 'f') {
            // Lowercase digits are folded, so "544e" becomes "544E" and matches kTerminalNameKey.
            c = char(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return key;
}

std::optional<std::string> xtgettcapReply(std::string_view key, std::string_view termName) {
    if (key == kTerminalNameKey) {
        // A name that is empty or longer than 128 bytes gets no reply at all.
        if (termName.empty() || termName.size() > kMaximumTerminalNameBytes) {
            return std::nullopt;
        }
        // The frame is DCS 1 + r, the key and '=', then the name added by appendUpperHex, then ST.
        std::string reply = "\033P1+r544E=";
        appendUpperHex(reply, termName);
        reply += "\033\\";
        return reply;
    }
    if (const std::string* stored = OrvikTerminfo::xtgettcapReplies().find(key)) {
        return *stored;
    }
    // A key missing from the stored replies produces nothing, and the request's other keys still
    // get answered.
    return std::nullopt;
}

} // namespace orvik
