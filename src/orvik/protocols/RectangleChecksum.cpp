/*
 * Formats a checksum sum as the uppercase hexadecimal text of the reply.
 */
#include "orvik/protocols/RectangleChecksum.h"

#include <cstdio>

namespace orvik {

std::string RectangleChecksum::format(uint32_t sum) {
    char digits[9];
    // Nine bytes fit the 8 digits of any 32-bit sum plus the terminator; 0x1F gives "001F".
    const int n = std::snprintf(digits, sizeof digits, "%04X", unsigned(sum));
    return std::string(digits, size_t(n));
}

} // namespace orvik
