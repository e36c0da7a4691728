#pragma once
// Character-level helpers for the AI texts: trimming by Unicode white space and counting or
// cutting by grapheme clusters, the "characters" a person sees ("é" written as "e" + U+0301
// is one). Input is UTF-8; invalid bytes are repaired to U+FFFD first.

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::text {

// Unicode White_Space at both ends: spaces, tabs and every kind of line end.
std::string trimWhitespaceAndNewlines(std::string_view utf8);
// Space separators (Zs) and tabs at both ends; line ends stay.
std::string trimWhitespace(std::string_view utf8);
// The first `count` grapheme clusters.
std::string prefixCharacters(std::string_view utf8, size_t count);
// The number of grapheme clusters, counting no further than `limit` + 1.
size_t countCharacters(std::string_view utf8, size_t limit);

} // namespace quarn::text
