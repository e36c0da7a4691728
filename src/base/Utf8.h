#pragma once
// UTF-8 decoding and UTF-8/UTF-16/UTF-32 conversion. Invalid input is repaired to U+FFFD,
// one replacement per maximal ill-formed subpart (Unicode's recommended practice), so the
// same bytes give the same text wherever they are decoded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

enum class Utf8Status : uint8_t {
    ok,         // a well-formed scalar
    invalid,    // a maximal ill-formed subpart, replaced by U+FFFD
    incomplete, // the input ends inside a well-formed prefix; more bytes may complete it
};

struct Utf8Decoded {
    char32_t scalar = kReplacementCharacter;
    uint32_t length = 0; // bytes consumed; at least 1 for non-empty input
    Utf8Status status = Utf8Status::invalid;
};

// Decodes the scalar at the start of `bytes` (which must not be empty).
Utf8Decoded decodeUtf8(std::string_view bytes) noexcept;

// Length of a well-formed sequence that starts with `lead`, or 0 when `lead` cannot start one.
constexpr uint32_t utf8SequenceLength(uint8_t lead) noexcept {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool isValidUtf8(std::string_view bytes) noexcept;

// Appends the encoding of `scalar`; surrogates and values above U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t scalar);
void appendUtf16(std::u16string& out, char32_t scalar);

std::string repairUtf8(std::string_view bytes);
std::u32string utf8ToUtf32(std::string_view bytes);
std::u16string utf8ToUtf16(std::string_view bytes);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

} // namespace base
