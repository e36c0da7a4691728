#pragma once
// Answers an XTGETTCAP request (DCS + q <hex key>;<hex key>... ST): each key in order gets the
// stored terminfo reply, the terminal's name for TN, or nothing. Replies always use 7-bit
// controls, whatever the terminal's 8-bit setting, because programs match them literally.

#include "orvik/protocols/OrvikTerminfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvik {

// The key in uppercase, or nothing when `piece` is empty, of odd length or not hexadecimal.
std::optional<std::string> normalizeCapabilityKey(std::string_view piece);

// The reply to one normalised key, or nothing when there is none to give.
std::optional<std::string> xtgettcapReply(std::string_view key, std::string_view termName);

// Calls `send(reply)` once per answered key, in the order of the request.
template <class Send>
void answerXtgettcap(std::string_view payload, std::string_view termName, Send&& send) {
    while (true) {
        const size_t semicolon = payload.find(';');
        const std::string_view piece = payload.substr(0, semicolon);
        if (auto key = normalizeCapabilityKey(piece)) {
            if (auto reply = xtgettcapReply(*key, termName)) {
                send(std::string_view(*reply));
            }
        }
        if (semicolon == std::string_view::npos) {
            return;
        }
        payload.remove_prefix(semicolon + 1);
    }
}

} // namespace orvik
