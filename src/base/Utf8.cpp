/*
 * Decodes UTF-8 one scalar at a time, checking each lead byte and the allowed range of the byte
 * after it, and stops at the first bad byte so each maximal ill-formed subpart becomes one U+FFFD.
 * The converters walk the input through forEachScalar, which passes ASCII straight through and
 * sends every other position to decodeUtf8, then re-encode each scalar; the encoders replace
 * surrogates and values above U+10FFFF.
 */
#include "base/Utf8.h"

namespace base {

namespace {

// Continuation bytes have the form 10xxxxxx.
constexpr bool isContinuation(uint8_t byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// The range the second byte must fall in for each lead (Unicode Table 3-7); the later bytes
// are plain continuation bytes.
constexpr void secondByteRange(uint8_t lead, uint8_t& low, uint8_t& high) noexcept {
    low = 0x80;
    high = 0xBF;
    // E0 from A0 rules out overlong three-byte forms, ED up to 9F rules out surrogates, F0 from 90
    // rules out overlong four-byte forms, and F4 up to 8F stops above U+10FFFF.
    switch (lead) {
    case 0xE0:
        low = 0xA0;
        break;
    case 0xED:
        high = 0x9F;
        break;
    case 0xF0:
        low = 0x90;
        break;
    case 0xF4:
        high = 0x8F;
        break;
    default:
        break;
    }
}

} // namespace

Utf8Decoded decodeUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    // The input must not be empty: the first byte is read unchecked.
    const uint8_t lead = p[0];
    if (lead < 0x80) {
        return {lead, 1, Utf8Status::ok};
    }
    const uint32_t need = utf8SequenceLength(lead);
    // Lone continuation bytes, C0, C1 and F5 to FF start nothing and are each replaced alone.
    if (need == 0) {
        return {kReplacementCharacter, 1, Utf8Status::invalid};
    }
    // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For E2 82
    // AC the value grows 0x02, 0x82, 0x20AC.
    char32_t scalar = lead & (0xFF >> (need + 1));
    uint8_t low = 0;
    uint8_t high = 0;
    secondByteRange(lead, low, high);
    for (uint32_t i = 1; i < need; ++i) {
        if (i >= size) {
            // Every byte so far was valid, so the whole tail is consumed: E2 82 at the end gives
            // length 2, incomplete.
            return {kReplacementCharacter, static_cast<uint32_t>(size), Utf8Status::incomplete};
        }
        const uint8_t byte = p[i];
        const bool inRange = i == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
        if (!inRange) {
            // Consumes only the bytes before the bad one, which then starts the next decode: E2 41
            // gives U+FFFD of length 1, then A.
            return {kReplacementCharacter, i, Utf8Status::invalid};
        }
        scalar = (scalar << 6) | (byte & 0x3F);
    }
    return {scalar, need, Utf8Status::ok};
}

bool isValidUtf8(std::string_view bytes) noexcept {
    size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Decoded d = decodeUtf8(bytes.substr(i));
        if (d.status != Utf8Status::ok) {
            return false;
        }
        i += d.length;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t scalar) {
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        scalar = kReplacementCharacter;
    }
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        // U+00E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t scalar) {
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        scalar = kReplacementCharacter;
    }
    if (scalar < 0x10000) {
        out.push_back(static_cast<char16_t>(scalar));
    } else {
        // U+1F600 becomes 0xF600, then D83D and DE00.
        scalar -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (scalar >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (scalar & 0x3FF)));
    }
}

namespace {

// Calls `emit` with every scalar of `bytes`, repaired.
template <typename Emit>
void forEachScalar(std::string_view bytes, Emit&& emit) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte < 0x80) {
            emit(static_cast<char32_t>(byte));
            ++i;
            continue;
        }
        // An incomplete tail at the end of the input also becomes one U+FFFD.
        const Utf8Decoded d = decodeUtf8(bytes.substr(i));
        emit(d.scalar);
        i += d.length;
    }
}

} // namespace

std::string repairUtf8(std::string_view bytes) {
    // Valid input is copied unchanged without decoding it again.
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    // A single bad byte grows to the three bytes of U+FFFD, so the output may be longer than the
    // input.
    out.reserve(bytes.size() + 8);
    forEachScalar(bytes, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

std::u32string utf8ToUtf32(std::string_view bytes) {
    std::u32string out;
    // Each scalar takes at least one byte, so the byte count bounds the result.
    out.reserve(bytes.size());
    forEachScalar(bytes, [&](char32_t c) { out.push_back(c); });
    return out;
}

std::u16string utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    forEachScalar(bytes, [&](char32_t c) { appendUtf16(out, c); });
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, unit); // a lone surrogate is replaced there
    }
    return out;
}

} // namespace base
