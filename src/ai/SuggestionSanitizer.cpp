#include "ai/SuggestionSanitizer.h"

#include "ai/TextUnits.h"
#include "base/Utf8.h"

#include <unicode/uchar.h>

namespace quarn::SuggestionSanitizer {

namespace {

// Line and paragraph separators, controls (tab and line feed among them), format characters
// such as zero-width joiners and bidi overrides, surrogates, private use and unassigned.
bool isForbidden(char32_t scalar) {
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
        return true;
    default:
        return false;
    }
}

std::string stripBackticks(std::string text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == '`') {
        ++begin;
    }
    while (end > begin && text[end - 1] == '`') {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> cleanCommand(const std::string& raw) {
    std::string command =
        text::trimWhitespace(stripBackticks(text::trimWhitespaceAndNewlines(raw)));
    if (command.empty()) {
        return std::nullopt;
    }
    for (char32_t scalar : base::utf8ToUtf32(command)) {
        if (isForbidden(scalar)) {
            return std::nullopt;
        }
    }
    if (text::countCharacters(command, kMaxCommandCharacters) > kMaxCommandCharacters) {
        return std::nullopt;
    }
    return command;
}

std::string cleanReason(const std::string& raw) {
    std::string kept;
    for (char32_t scalar : base::utf8ToUtf32(raw)) {
        if (!isForbidden(scalar)) {
            base::appendUtf8(kept, scalar);
        }
    }
    return text::prefixCharacters(text::trimWhitespaceAndNewlines(kept), kMaxReasonCharacters);
}

} // namespace

std::vector<Suggestion> clean(const std::vector<Suggestion>& suggestions, size_t max) {
    std::vector<Suggestion> kept;
    for (const Suggestion& suggestion : suggestions) {
        if (kept.size() >= max) {
            break;
        }
        if (auto command = cleanCommand(suggestion.command)) {
            kept.push_back({std::move(*command), cleanReason(suggestion.why)});
        }
    }
    return kept;
}

} // namespace quarn::SuggestionSanitizer
