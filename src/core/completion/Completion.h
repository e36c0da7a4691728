#pragma once
// One completion candidate: the full word that replaces the word being completed (unquoted,
// UTF-8), and what the completion system said about it, when it said anything.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quarn {

struct Completion {
    std::string word;
    std::optional<std::string> description;

    bool operator==(const Completion&) const = default;
};

} // namespace quarn

template <>
struct std::hash<quarn::Completion> {
    size_t operator()(const quarn::Completion& completion) const noexcept {
        const size_t word = std::hash<std::string>{}(completion.word);
        const size_t description =
            completion.description ? std::hash<std::string>{}(*completion.description) : 0x9e37;
        return word ^ (description + 0x9e3779b97f4a7c15ULL + (word << 6) + (word >> 2));
    }
};
