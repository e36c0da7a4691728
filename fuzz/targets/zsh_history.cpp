// Any history file parses into valid UTF-8 entries, and the index built from them agrees with
// the same index grown one entry at a time.
#include "base/Utf8.h"
#include "core/history/HistoryIndex.h"
#include "core/history/ZshHistory.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = quarn::ZshHistory::parse(bytes);
    quarn::HistoryIndex grown;
    for (const auto& entry : entries) {
        if (!base::isValidUtf8(entry)) {
            std::abort();
        }
        grown.append(entry);
    }
    const quarn::HistoryIndex built(entries);
    for (const auto& entry : entries) {
        for (size_t n = 0; n <= entry.size(); n += 1 + n / 2) {
            const std::string_view prefix = std::string_view(entry).substr(0, n);
            if (grown.prefixMatch(prefix) != built.prefixMatch(prefix)) {
                std::abort();
            }
        }
        if (grown.follower(entry) != built.follower(entry)) {
            std::abort();
        }
    }
    return 0;
}
