#pragma once
// File-name completion without a shell: what Tab offers when the completion helper is missing,
// disabled or too slow. It lists one folder; run it off the main thread.

#include "core/completion/Completion.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct PathCompleter {
    // A folder with more matching names than this yields the first ones the listing finds.
    static constexpr size_t kMaxCandidates = 10'000;

    // Names in the folder of `word` (unescaped, UTF-8) that begin with its last component,
    // each as the folder part as typed + the name, with "/" after folders. "~/" means `home`;
    // a relative folder is read from `cwd`. Hidden names only when the prefix starts with ".".
    // Sorted ignoring case, in the user's locale. An unreadable folder gives nothing.
    static std::vector<Completion> complete(std::string_view word, std::string_view cwd,
                                            std::string_view home);
};

} // namespace quarn
