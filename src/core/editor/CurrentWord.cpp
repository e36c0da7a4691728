/*
 * Finds the shell word under the caret in two passes. The first pass scans from the start of the
 * text to the cursor and tracks quotes and backslash escapes, so only separators outside quotes
 * start a new word. The second pass rereads that word, drops its quotes and escapes, and records a
 * Cut after each slash that survives.
 */
#include "core/editor/CurrentWord.h"

#include <algorithm>

namespace quarn {
namespace {

// Line feed and the redirection operators separate words too: completing after "> " or on the
// second line of a text must not swallow the operator or the line break.
bool isSeparator(char16_t c) {
    switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u';':
    case u'|':
    case u'&':
    case u'(':
    case u')':
    case u'<':
    case u'>':
        return true;
    default:
        return false;
    }
}

bool escapableInDoubleQuotes(char16_t c) {
    return c == u'"' || c == u'\\' || c == u'$' || c == u'`';
}

} // namespace

CurrentWord CurrentWord::at(std::u16string_view text, size_t cursor) {
    cursor = std::min(cursor, text.size());

    CurrentWord word;
    std::optional<char16_t> quote;
    for (size_t i = 0; i < cursor; ++i) {
        const char16_t c = text[i];
        if (!quote) {
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'\\') {
                // A backslash skips the next unit, so an escaped separator stays inside the word.
                // At the cursor this only ends the loop.
                ++i;
            } else if (isSeparator(c)) {
                // For `ls >a` with the caret at the end, the space at 2 and the '>' at 3 leave
                // start at 4, so raw is `a`.
                word.start = i + 1;
            }
        } else if (*quote == u'"') {
            if (c == u'"') {
                quote.reset();
            } else if (c == u'\\') {
                ++i;
            }
        } else if (c == u'\'') {
            quote.reset();
        }
    }
    word.raw = std::u16string(text.substr(word.start, cursor - word.start));
    word.openQuote = quote;

    const std::u16string& raw = word.raw;
    std::u16string& out = word.unescaped;
    quote.reset();
    for (size_t i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i];
        bool kept = false;
        if (!quote) {
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'\\') {
                // A trailing lone backslash is dropped from `unescaped`.
                if (i + 1 < raw.size()) {
                    out += raw[++i];
                    kept = true;
                }
            } else {
                out += c;
                kept = true;
            }
        } else if (*quote == u'"') {
            if (c == u'"') {
                quote.reset();
            } else if (c == u'\\' && i + 1 < raw.size() && escapableInDoubleQuotes(raw[i + 1])) {
                out += raw[++i];
                kept = true;
            } else {
                out += c;
                kept = true;
            }
        } else if (c == u'\'') {
            quote.reset();
        } else {
            out += c;
            kept = true;
        }
        // For raw `'a/'b/` the cuts are {3, "a/", '} and {6, "a/b/", none}.
        if (kept && out.back() == u'/') {
            word.cuts.push_back(Cut{i + 1, out, quote});
        }
    }
    return word;
}

} // namespace quarn
