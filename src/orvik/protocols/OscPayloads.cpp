/*
 * Each function reads one payload on its own and keeps no state between calls. The results that
 * are views point into the caller's payload, so that payload must outlive them: oscPayloadText
 * hands back the payload itself, and UnknownOsc9Command's digits are a slice of it.
 */
#include "orvik/protocols/OscPayloads.h"

#include "base/Base64.h"
#include "base/Utf8.h"

#include <cstdint>
#include <cstring>

namespace orvik {
namespace {

// Each byte of this mask has only its top bit set, so ANDing it with 8 payload bytes is nonzero
// exactly when one of them is 0x80 or above.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Index of the first byte >= 0x80, checking 64 and then 8 bytes at a time.
size_t firstNonAscii(std::string_view bytes) noexcept {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    size_t i = 0;
    // Eight words are ORed together so one test clears a whole 64-byte block. On a hit the loop
    // breaks without advancing i, and the word loop below finds the word.
    for (; i + 64 <= n; i += 64) {
        uint64_t any = 0;
        for (size_t k = 0; k < 64; k += 8) {
            uint64_t word;
            // memcpy reads the 8 bytes whatever the alignment of p.
            std::memcpy(&word, p + i + k, 8);
            any |= word;
        }
        if (any & kHighBits) {
            break;
        }
    }
    // This loop starts where the block loop stopped. For 100 bytes with a high byte at 70: bytes
    // 0-63 pass, the word 64-71 breaks with i = 64, and the byte loop returns 70.
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & kHighBits) {
            break;
        }
    }
    for (; i < n; ++i) {
        if (uint8_t(p[i]) >= 0x80) {
            return i;
        }
    }
    // Returning the size means every byte is ASCII, and the caller tests for exactly that value.
    return n;
}

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::optional<std::string_view> oscPayloadText(std::string_view payload) noexcept {
    const size_t high = firstNonAscii(payload);
    // The ASCII prefix is valid UTF-8 by itself and ends on a character boundary, so only the rest
    // from the first high byte needs checking.
    if (high == payload.size() || base::isValidUtf8(payload.substr(high))) {
        return payload;
    }
    return std::nullopt;
}

std::optional<ClipboardRequest> parseClipboardRequest(std::string_view payload) {
    const size_t semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) {
        return std::nullopt;
    }
    ClipboardRequest request;
    // A payload starting with ';' gets selection "c", so ";?" is a query of "c".
    request.selection = semicolon == 0 ? "c" : std::string(payload.substr(0, semicolon));
    const std::string_view rest = payload.substr(semicolon + 1);
    // Only an exact "?" is a query. Anything else after the first ';', further ';' included, goes
    // to the Base64 decoder.
    if (rest == "?") {
        request.action = ClipboardQuery{};
        return request;
    }
    auto decoded = base::base64Decode(rest);
    if (!decoded) {
        return std::nullopt;
    }
    request.action = std::move(*decoded);
    return request;
}

std::string clipboardReplyBody(std::string_view selection, std::string_view data) {
    // For example, selection "c" and data "hi" give "52;c;aGk=".
    std::string body = "52;";
    body += selection;
    body += ';';
    body += base::base64Encode(data);
    return body;
}

std::optional<Notification> parseNotification777(std::string_view text) {
    const size_t first = text.find(';');
    // The first piece must equal "notify" exactly.
    if (first == std::string_view::npos || text.substr(0, first) != "notify") {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(first + 1);
    const size_t second = rest.find(';');
    if (second == std::string_view::npos) {
        return std::nullopt; // fewer than three pieces
    }
    // The split is at the second ';', so "notify;T;a;b" gives title "T" and body "a;b". The title
    // may be empty.
    return Notification{std::string(rest.substr(0, second)), std::string(rest.substr(second + 1))};
}

Osc9Message classifyOsc9(std::string_view text) {
    if (text.empty()) {
        return std::monostate{};
    }
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    // "4" and "12;x" become unknown commands with digits "4" and "12". "12x" and "hello" become
    // notifications whose body is the whole text.
    if (digits > 0 && (digits == text.size() || text[digits] == ';')) {
        return UnknownOsc9Command{text.substr(0, digits)};
    }
    return Notification{"", std::string(text)};
}

std::optional<std::string> capabilitiesReplyBody(std::string_view payload,
                                                 const std::optional<std::string>& featureReport) {
    if (payload != "Capabilities" || !featureReport) {
        return std::nullopt;
    }
    // An empty report passes this loop and gives "1337;Capabilities=".
    for (char c : *featureReport) {
        if (!isAsciiAlphanumeric(c)) {
            return std::nullopt;
        }
    }
    return "1337;Capabilities=" + *featureReport;
}

} // namespace orvik
