/*
 * Guesses whether a typed line is an English question or request rather than a shell command.
 * classifyInput turns empty and multi-line input away, and classify runs ordered checks on the
 * trimmed text in which any sign of command syntax decides for command before English words are
 * looked up.
 */
#include "core/suggest/EnglishDetector.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Unicode White_Space; every member is in the BMP, so one UTF-16 unit is one character.
bool isWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

std::u16string_view trimmed(std::u16string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::u16string_view> words(std::u16string_view text) {
    std::vector<std::u16string_view> result;
    size_t i = 0;
    while (i < text.size()) {
        // Runs of white space separate words, so no word is empty, which classify relies on when
        // it reads w.front().
        while (i < text.size() && isWhiteSpace(text[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && !isWhiteSpace(text[i])) {
            ++i;
        }
        if (i > start) {
            result.push_back(text.substr(start, i - start));
        }
    }
    return result;
}

// Lowercasing beyond ASCII cannot turn a word into one of the (ASCII) English words: the only
// non-ASCII letter whose lowercase is ASCII is the Kelvin sign, and none of them has a "k".
bool isEnglishWord(std::u16string_view word) {
    constexpr std::u16string_view punctuation = u"?.,!";
    // Leading and trailing ?, ., comma and ! are stripped, then ASCII letters lowered, so "Why?"
    // is looked up as "why".
    while (!word.empty() && punctuation.find(word.front()) != std::u16string_view::npos) {
        word.remove_prefix(1);
    }
    while (!word.empty() && punctuation.find(word.back()) != std::u16string_view::npos) {
        word.remove_suffix(1);
    }
    std::u16string lower(word);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return std::ranges::find(EnglishDetector::englishWords, lower) !=
           EnglishDetector::englishWords.end();
}

} // namespace

LineKind EnglishDetector::classify(std::u16string_view text) {
    text = trimmed(text);
    const auto split = words(text);
    // Fewer than three words counts as a command, e.g. "git status".
    if (split.size() < 3) {
        return LineKind::command;
    }
    // A word starting with '-' reads as an option.
    if (std::ranges::any_of(split, [](std::u16string_view w) { return w.front() == u'-'; })) {
        return LineKind::command;
    }
    if (text.find_first_of(shellSyntax) != std::u16string_view::npos) {
        return LineKind::command;
    }
    // A '?' anywhere but at the end reads as a glob and means command; a final '?' alone marks
    // English.
    const size_t question = text.find(u'?');
    if (question != std::u16string_view::npos && question + 1 < text.size()) {
        return LineKind::command;
    }
    if (text.back() == u'?') {
        return LineKind::english;
    }
    // Otherwise one known English word among the words is enough.
    return std::ranges::any_of(split, isEnglishWord) ? LineKind::english : LineKind::command;
}

LineKind EnglishDetector::classifyInput(std::u16string_view text) {
    text = trimmed(text);
    // Empty or multi-line input is always treated as a command.
    if (text.empty() || std::ranges::any_of(text, isLineBreak)) {
        return LineKind::command;
    }
    return classify(text);
}

} // namespace quarn
