#pragma once
// The name a duplicated tab gets from the name of the tab it copies: "build" → "build 2",
// "build 2" → "build 3".

#include <optional>
#include <string>

namespace quarn {

struct TabNaming {
    // Absent for an absent or blank name: the copy stays unnamed.
    static std::optional<std::string> duplicateName(const std::optional<std::string>& name);
};

} // namespace quarn
