// `git status` output and configuration key listings come from a repository anyone may have
// made: parsing never fails loudly, and a label is always valid UTF-8 when its input was.
#include "base/Utf8.h"
#include "core/git/GitStatus.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto status = quarn::GitStatus::parse(bytes)) {
        if (status->branch.empty() || status->ahead < 0 || status->behind < 0) {
            std::abort();
        }
        const std::string label = status->label();
        if (base::isValidUtf8(bytes) && !base::isValidUtf8(label)) {
            std::abort();
        }
    }
    std::vector<std::string> keys;
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        keys.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    (void)quarn::GitStatus::keysAreSafe(keys);
    return 0;
}
