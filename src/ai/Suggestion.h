#pragma once
// One command suggested by the AI, with the short reason shown beside it.

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct Suggestion {
    std::string command; // one shell command line, ready for the input editor
    std::string why;     // a short reason

    bool operator==(const Suggestion&) const = default;

    // JSON object with the keys "command" and "why", both required when reading.
    std::string toJson() const;
    static std::optional<Suggestion> fromJson(std::string_view json);
};

} // namespace quarn
