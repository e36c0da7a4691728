// Redacting any text (a command, a command's output) never crashes, and what it gives back is
// valid UTF-8: either the masked text or nothing at all.
#include "ai/Redactor.h"
#include "base/Utf8.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto redacted = quarn::Redactor::redact(text);
    if (redacted && !base::isValidUtf8(*redacted)) {
        std::abort();
    }
    return 0;
}
