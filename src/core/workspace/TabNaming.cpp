/*
 * A trailing number after a space is raised by one, and any other name gets " 2" appended. The
 * number is raised as text by incremented, so a suffix of any length works without overflow.
 */
#include "core/workspace/TabNaming.h"

#include "core/workspace/WorkspaceText.h"

namespace quarn {

namespace {

// Adds one to a run of decimal digits without leading zeros, however long it is.
std::string incremented(std::string digits) {
    // Nines become zeros and carry to the left, and the first non-nine is raised. "199" becomes
    // "200", while "99" carries out of the loop and becomes "100".
    for (size_t at = digits.size(); at-- > 0;) {
        if (digits[at] != '9') {
            ++digits[at];
            return digits;
        }
        digits[at] = '0';
    }
    return "1" + digits;
}

} // namespace

std::optional<std::string> TabNaming::duplicateName(const std::optional<std::string>& name) {
    if (!name || trimWhitespaceAndNewlines(*name).empty()) {
        return std::nullopt;
    }
    const std::string& text = *name;
    // When the whole text is digits, npos + 1 wraps to 0, so the space test fails. "42" therefore
    // becomes "42 2".
    const size_t digitsStart = text.find_last_not_of("0123456789") + 1;
    if (digitsStart < text.size() && digitsStart > 0 && text[digitsStart - 1] == ' ') {
        std::string digits = text.substr(digitsStart);
        // At least one digit is kept: "007" becomes "7" and "000" becomes "0".
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        // A suffix of 0 or 1 is not taken as a copy number, so "build 1" becomes "build 1 2".
        // "build 09" becomes "build 10".
        if (digits.size() > 1 || digits[0] > '1') {
            return text.substr(0, digitsStart) + incremented(digits);
        }
    }
    return text + " 2";
}

} // namespace quarn
