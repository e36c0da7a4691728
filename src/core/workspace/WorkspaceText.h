#pragma once
// Text rules shared by the tab model: Unicode white space, and the case- and accent-blind
// form used to match and order what the user types against tab titles and folders.

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

bool isWhitespaceScalar(char32_t scalar);

// Drops Unicode white space (spaces, tabs, line ends, no-break spaces) from both ends.
std::string trimWhitespaceAndNewlines(std::string_view utf8);

// The non-empty runs between white space.
std::vector<std::string> splitAtWhitespace(std::string_view utf8);

// Case-folded, with combining marks removed after canonical decomposition, so that "É", "é"
// and "e" compare equal. Invalid UTF-8 is repaired first.
std::u16string foldCaseAndDiacritics(std::string_view utf8);

} // namespace quarn
