// Decoding arbitrary bytes must always yield valid UTF-8 and agree across the conversions.
#include "base/Utf8.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string repaired = base::repairUtf8(bytes);
    if (!base::isValidUtf8(repaired)) {
        std::abort();
    }
    if (base::utf16ToUtf8(base::utf8ToUtf16(bytes)) != repaired) {
        std::abort();
    }
    if (base::utf8ToUtf32(repaired) != base::utf8ToUtf32(bytes)) {
        std::abort();
    }
    return 0;
}
