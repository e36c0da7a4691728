#pragma once
// What the AI is asked: to fix a failed command, to answer a plain-English request, or to
// guess the next command after a success. The texts arrive already redacted.

#include <string>
#include <variant>

namespace quarn {

struct SuggestRequest {
    struct Fix {
        std::string command;
        int exitCode = 0;
        std::string output; // the last lines of the command's output
        std::string cwd;
        bool operator==(const Fix&) const = default;
    };
    struct Ask {
        std::string question;
        std::string cwd;
        bool operator==(const Ask&) const = default;
    };
    struct Next {
        std::string command; // the command that just succeeded
        std::string cwd;
        bool operator==(const Next&) const = default;
    };

    std::variant<Fix, Ask, Next> value;

    bool operator==(const SuggestRequest&) const = default;

    // How many suggestions the card may show for this kind of request.
    int maxSuggestions() const { return std::holds_alternative<Ask>(value) ? 3 : 1; }
};

} // namespace quarn
