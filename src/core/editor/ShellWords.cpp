/*
 * Splits command lines into words, quotes a single word for zsh, and finds the last command of a
 * list or pipeline. It works byte by byte. `split` and `lastSegment` track quotes the same way. A
 * single or double quote opens a quoted run that only the same character closes. A backslash takes
 * the next byte literally outside quotes and inside double quotes, but not inside single quotes.
 * `quote` produces words that this scheme reads back unchanged.
 */
#include "core/editor/ShellWords.h"

#include <optional>

namespace quarn {
namespace {

// Covers the six ASCII white-space bytes. That is more than the space, TAB and LF that `split`
// treats as separators. Only `trimmed` uses it.
bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Returns a view into the caller's storage. `lastSegment` copies it into a std::string before its
// input can go away.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Only letters, digits and these punctuation marks may stay bare. Any other byte, such as a space,
// "$", "*", "!" or a quote, forces `quote` to wrap the whole word in single quotes.
bool isSafeUnquoted(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '.':
    case '_':
    case '/':
    case '~':
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '-':
        return true;
    default:
        return false;
    }
}

} // namespace

// Byte-wise on UTF-8: every character that matters is ASCII, and the bytes of other
// characters never look like one, so a backslash before one keeps all of its bytes anyway.
std::vector<std::string> ShellWords::split(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::optional<char> quote;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // The quoted run ends only at the same quote character. For example, in "a'b\"c'" the
            // double quote inside the single quotes is kept as an ordinary byte.
            if (c == *quote) {
                quote.reset();
            } else if (c == '\\' && *quote == '"') {
                if (i + 1 < text.size()) {
                    word += text[++i];
                }
            } else {
                word += c;
            }
            continue;
        }
        // `inWord` is used rather than `word.empty()`, so a word made only of quotes still counts.
        // "a '' b" gives ["a", "", "b"].
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(std::move(word));
                // Clearing after the move gives a known empty string to build the next word on.
                word.clear();
                inWord = false;
            }
            continue;
        }
        // This is set before the quote opens, so an opening quote alone starts a word.
        inWord = true;
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\') {
            if (i + 1 < text.size()) {
                word += text[++i];
            }
        } else {
            word += c;
        }
    }
    // An unclosed quote still ends the last word: "echo 'abc" gives ["echo", "abc"].
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string ShellWords::quote(std::string_view text) {
    // A leading "=" is zsh's command-path expansion (=ls becomes /usr/bin/ls).
    bool safe = !text.empty() && text.front() != '=';
    for (char c : text) {
        safe = safe && isSafeUnquoted(c);
    }
    if (safe) {
        return std::string(text);
    }
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // This closes the quote, adds an escaped quote, and reopens the quote: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string ShellWords::lastSegment(std::string_view text) {
    size_t segmentStart = 0;
    std::optional<char> quote;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == *quote) {
                quote.reset();
            } else if (c == '\\' && *quote == '"') {
                // The skip makes \" inside double quotes neither close the run nor count as a
                // separator. If `i` moves past the end, the loop condition stops the scan.
                ++i;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\') {
            ++i;
        } else if (c == '&' || c == ';' || c == '|') {
            // Each separator byte moves the start past itself. So "a && b" and "a | b" both end at
            // " b", and an operator inside quotes, as in echo 'x;y', is ignored.
            segmentStart = i + 1;
        }
    }
    // When the text ends with a separator, the substring is empty. "ls;" gives "".
    return std::string(trimmed(text.substr(segmentStart)));
}

} // namespace quarn
