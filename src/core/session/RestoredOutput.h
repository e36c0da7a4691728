#pragma once
// The saved output of a closed tab, rendered dimmed with a footer, fed to the new terminal of
// a reopened tab before its shell starts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct RestoredOutput {
    static constexpr size_t maxLines = 1000;

    // Empty when no line has visible content. `closedTime` is the closing time, formatted.
    static std::string render(const std::vector<std::string>& lines, std::string_view closedTime);
};

} // namespace quarn
