// Any output, however it is cut into reads, gives the same block outputs; every output is
// valid UTF-8 within the limit with no escape or control left but TAB and LF, and the
// recorder's memory stays within its bound. The first byte picks the cut.
#include "base/Utf8.h"
#include "core/session/BlockOutputRecorder.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kLimit = 64; // small, so that trimming is exercised

void check(const std::string& text) {
    if (text.size() > kLimit || !base::isValidUtf8(text)) {
        std::abort();
    }
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 && c != '\t' && c != '\n') {
            std::abort();
        }
    }
}

std::vector<std::string> record(std::string_view bytes, size_t cut) {
    quarn::ShellEventScanner scanner(std::nullopt);
    quarn::BlockOutputRecorder recorder(kLimit);
    std::vector<std::string> outputs;
    size_t start = 0;
    for (size_t bound : {cut, bytes.size()}) {
        const std::string_view chunk = bytes.substr(start, bound - start);
        for (auto& [index, text] : recorder.outputs(chunk, scanner.scanWithOffsets(chunk))) {
            check(text);
            outputs.push_back(std::move(text));
        }
        if (recorder.bufferedBytes() > recorder.maxBufferedBytes()) {
            std::abort();
        }
        start = bound;
    }
    if (auto rest = recorder.finish()) {
        check(*rest);
        outputs.push_back(std::move(*rest));
    }
    return outputs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    if (record(bytes, cut) != record(bytes, bytes.size())) {
        std::abort();
    }
    return 0;
}
