#pragma once
// Standard Base64 (RFC 4648 alphabet with '+' and '/'), as the clipboard and image escape
// sequences carry it.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Always padded with '=' to a multiple of four characters.
std::string base64Encode(std::string_view bytes);

// The decoded bytes, or nothing when `text` is not Base64: a character outside the alphabet, a
// length that leaves a single character in the last group, or padding anywhere but at the end.
// The padding may be left out, as many programs do.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace base
