// Whatever the Claude tool prints, decoding its reply never crashes and yields either a few
// clean one-line commands or one of the fixed errors. Input: standard output, a NUL, then
// standard error; the first byte picks the exit status.
#include "ai/ClaudeCLIProvider.h"
#include "base/Utf8.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int status = data[0] & 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find('\0');
    const std::string_view out = rest.substr(0, split);
    const std::string_view err =
        split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

    const auto reply = quarn::ClaudeCLIProvider::parse(out, err, status, 3);
    if (const auto* list = std::get_if<std::vector<quarn::Suggestion>>(&reply)) {
        if (list->size() > 3) {
            std::abort();
        }
        for (const auto& suggestion : *list) {
            if (suggestion.command.empty() || !base::isValidUtf8(suggestion.command) ||
                !base::isValidUtf8(suggestion.why) ||
                suggestion.command.find_first_of("\n\r\t") != std::string::npos) {
                std::abort();
            }
        }
    } else if (!base::isValidUtf8(std::get<quarn::AIError>(reply).text)) {
        std::abort();
    }
    return 0;
}
