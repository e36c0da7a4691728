// Any output, however it is cut into reads, gives the same events at the same offsets, and the
// scanner's memory stays within its limits. The first byte picks the cut.
#include "core/shell/ShellEventScanner.h"

#include <cstdlib>
#include <string_view>

namespace {

using Marked = std::vector<std::pair<quarn::ShellEvent, size_t>>;

Marked scanCut(std::string_view bytes, size_t cut) {
    quarn::ShellEventScanner scanner(std::string("0123456789abcdef0123456789abcdef"));
    Marked out;
    size_t start = 0;
    for (size_t bound : {cut, bytes.size()}) {
        for (auto& marked : scanner.scanWithOffsets(bytes.substr(start, bound - start))) {
            out.emplace_back(std::move(marked.event), start + marked.end);
        }
        if (scanner.buffer().size() > quarn::ShellEventScanner::kMaxOscBytes) {
            std::abort();
        }
        start = bound;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    if (scanCut(bytes, cut) != scanCut(bytes, bytes.size())) {
        std::abort();
    }
    return 0;
}
