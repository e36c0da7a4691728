/*
 * Quotes completion candidates for zsh and splices them into the command line. `insertion` first
 * tries to write a typed parameter reference as it stands. Failing that, it keeps the last cut of
 * the typed word that the candidate extends and escapes only the remainder. Otherwise it writes
 * the whole candidate, inside the user's open quote when that is possible. `escape` does the
 * quoting and switches to $'...' whenever a control character is present. `replace` splices the
 * result into the text up to the cursor, and `apply` and `outcome` build on both, with `outcome`
 * first trimming several candidates to their common beginning.
 */
#include "core/completion/CompletionEditing.h"

#include "base/Utf8.h"

#include <algorithm>

namespace quarn {
namespace {

// C0 controls, DEL and the C1 range 0x80–0x9F; any one of them in the text sends it through
// ansiCQuoted instead of plain or quoted escaping.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool needsAnsiC(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), isControl);
}

bool contains(std::u16string_view text, char16_t c) {
    return text.find(c) != std::u16string_view::npos;
}

// Outside quotes these mean something to zsh anywhere in a word.
constexpr std::u16string_view kSpecialOutsideQuotes = u" \t'\"\\$`!&|;<>()[]{}*?#=^";

// Writes the low `digits` hex digits of `value`, most significant first; value 0x1B with 2 digits
// appends "1b".
void appendHex(std::u16string& out, unsigned value, int digits) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHex[(value >> shift) & 0xF];
    }
}

std::u16string ansiCQuoted(std::u16string_view text) {
    std::u16string out = u"$'";
    for (const char16_t c : text) {
        switch (c) {
        case u'\t':
            out += u"\\t";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\'':
            out += u"\\'";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += u"\\x";
                appendHex(out, c, 2);
            } else if (c >= 0x80 && c <= 0x9F) {
                out += u"\\u";
                appendHex(out, c, 4);
            } else {
                out += c;
            }
        }
    }
    out += u'\'';
    return out;
}

// Keeps the user's open quote only when the candidate can be written inside it: control characters
// need $'...', and a "!" rules out double quotes, where zsh applies history expansion.
std::optional<char16_t> usableQuote(std::u16string_view candidate,
                                    std::optional<char16_t> openQuote) {
    if (!openQuote || needsAnsiC(candidate) || (*openQuote == u'"' && contains(candidate, u'!'))) {
        return std::nullopt;
    }
    return openQuote;
}

bool isNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(char16_t c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A whole parameter reference: "$HOME", "${HOME}", "${HOME", "$1", "$?".
bool isParameterReference(std::u16string_view text) {
    // After the "$" and an optional "{" (and its "}" when present), the rest must be one special
    // character, all digits, or a name; "${" alone and "$1a" are both rejected.
    if (!text.starts_with(u'$')) {
        return false;
    }
    text.remove_prefix(1);
    const bool braced = text.starts_with(u'{');
    if (braced) {
        text.remove_prefix(1);
        if (text.ends_with(u'}')) {
            text.remove_suffix(1);
        }
    }
    if (text.size() == 1 && contains(u"#?$!-*@", text[0])) {
        return true;
    }
    if (text.empty()) {
        return false;
    }
    if (isDigit(text[0])) {
        return std::all_of(text.begin(), text.end(), isDigit);
    }
    return isNameStart(text[0]) && std::all_of(text.begin(), text.end(), isNameChar);
}

// Where the word ends in a parameter name being typed: a "$" that the shell expands (not
// escaped, not in single quotes), followed only by an optional "{" and name characters.
std::optional<size_t> typedParameterStart(std::u16string_view raw) {
    // Walks the whole word while tracking quote state, so only the last "$" that would expand is
    // remembered; a backslash skips the next character, and inside single quotes only the closing
    // quote matters. For example, raw "a'$x" yields no start, while raw "\"$HO" yields 1.
    std::optional<size_t> dollar;
    std::optional<char16_t> quote;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i];
        if (quote == u'\'') {
            if (c == u'\'') {
                quote.reset();
            }
        } else if (c == u'\\') {
            ++i;
        } else if (c == u'$') {
            dollar = i;
        } else if (quote == u'"' && c == u'"') {
            quote.reset();
        } else if (!quote && (c == u'\'' || c == u'"')) {
            quote = c;
        }
    }
    if (!dollar) {
        return std::nullopt;
    }
    // The tail may be empty, so a bare "$" or "${" still counts as a reference being typed.
    std::u16string_view tail = raw.substr(*dollar + 1);
    if (tail.starts_with(u'{')) {
        tail.remove_prefix(1);
    }
    if (!std::all_of(tail.begin(), tail.end(), isNameChar)) {
        return std::nullopt;
    }
    return dollar;
}

// A candidate that completes a parameter name goes in as the reference it is: escaping its "$"
// would turn "$HOME" into the literal text "$HOME".
std::optional<std::u16string> parameterInsertion(std::u16string_view candidate,
                                                 const CurrentWord& word, bool closing) {
    const std::optional<size_t> dollar = typedParameterStart(word.raw);
    if (!dollar) {
        return std::nullopt;
    }
    // The typed reference has no quotes or escapes, so it ends the unescaped word unchanged.
    const size_t typedLength = word.raw.size() - *dollar;
    // Guards the subtraction below; for raw "dir/$HO" the dollar is at 4 and typedLength is 3, so
    // if unescaped is "dir/$HO", `before` is "dir/".
    if (typedLength > word.unescaped.size()) {
        return std::nullopt;
    }
    const std::u16string_view before =
        std::u16string_view(word.unescaped).substr(0, word.unescaped.size() - typedLength);
    if (!candidate.starts_with(before) || !isParameterReference(candidate.substr(before.size()))) {
        return std::nullopt;
    }
    // Whatever precedes the "$" is kept exactly as typed, quotes included, and the reference
    // follows unescaped; when closing, the open quote is closed before the space.
    std::u16string out = word.raw.substr(0, *dollar);
    out += candidate.substr(before.size());
    if (closing) {
        if (word.openQuote) {
            out += *word.openQuote;
        }
        out += u' ';
    }
    return out;
}

} // namespace

std::u16string CompletionEditing::escape(std::u16string_view text,
                                         std::optional<char16_t> openQuote) {
    if (needsAnsiC(text)) {
        return ansiCQuoted(text);
    }
    std::u16string out;
    out.reserve(text.size() + 8);
    // Inside single quotes only "'" needs care: it closes the quote, adds an escaped quote and
    // reopens, so it's becomes it'\''s.
    if (openQuote == u'\'') {
        for (const char16_t c : text) {
            if (c == u'\'') {
                out += u"'\\''";
            } else {
                out += c;
            }
        }
        return out;
    }
    if (openQuote == u'"') {
        for (const char16_t c : text) {
            if (c == u'"' || c == u'\\' || c == u'$' || c == u'`') {
                out += u'\\';
            }
            out += c;
        }
        return out;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // In bare text every special character gets a backslash, as does "~" anywhere past the
        // first character, and "%" only when it comes first.
        if (contains(kSpecialOutsideQuotes, c) || (c == u'~' && i > 0) || (c == u'%' && i == 0)) {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

std::u16string CompletionEditing::insertion(std::u16string_view candidate, const CurrentWord& word,
                                            bool final) {
    const bool closing = final && !candidate.ends_with(u'/');
    if (auto parameter = parameterInsertion(candidate, word, closing)) {
        return std::move(*parameter);
    }

    // Cuts are tried from the last one backwards, and the first whose unescaped text starts the
    // candidate wins; its raw prefix is kept verbatim and only the rest is escaped in that cut's
    // quote state.
    for (auto cut = word.cuts.rbegin(); cut != word.cuts.rend(); ++cut) {
        if (!candidate.starts_with(cut->unescaped)) {
            continue;
        }
        std::u16string out = word.raw.substr(0, cut->rawLength);
        const std::u16string_view rest = candidate.substr(cut->unescaped.size());
        if (!cut->quote) {
            out += escape(rest, std::nullopt);
            if (closing) {
                out += u' ';
            }
            return out;
        }
        const char16_t quote = *cut->quote;
        if (needsAnsiC(rest) || (quote == u'"' && contains(rest, u'!'))) {
            // The rest cannot be written inside this quote: close it and go on bare.
            out += quote;
            out += escape(rest, std::nullopt);
            if (closing) {
                out += u' ';
            }
            return out;
        }
        // The rest stays inside the quote the cut left open; closing writes that quote, then a
        // space.
        out += escape(rest, quote);
        if (closing) {
            out += quote;
            out += u' ';
        }
        return out;
    }

    // No cut matched, so the whole candidate replaces the word, reopening the user's quote only
    // when usableQuote allows it; word "'my f" and candidate "my file" give "'my file' " when
    // final.
    const std::optional<char16_t> quote = usableQuote(candidate, word.openQuote);
    std::u16string out;
    if (quote) {
        out += *quote;
    }
    out += escape(candidate, quote);
    if (closing) {
        if (quote) {
            out += *quote;
        }
        out += u' ';
    }
    return out;
}

CommandLineEdit CompletionEditing::replace(const CurrentWord& word, std::u16string_view text,
                                           size_t cursor, std::u16string_view insertion) {
    // The cursor is clamped to the text and the word start to the cursor, so a start past the
    // cursor inserts at the cursor; text after the cursor is kept as it is.
    cursor = std::min(cursor, text.size());
    const size_t start = std::min(word.start, cursor);
    CommandLineEdit edit;
    edit.text.reserve(text.size() - (cursor - start) + insertion.size());
    edit.text.append(text.substr(0, start));
    edit.text.append(insertion);
    edit.text.append(text.substr(cursor));
    edit.cursor = start + insertion.size();
    return edit;
}

CommandLineEdit CompletionEditing::apply(const Completion& completion, std::u16string_view text,
                                         size_t cursor) {
    const CurrentWord word = CurrentWord::at(text, cursor);
    // The UTF-8 word is converted to UTF-16 and inserted as final, so the word is closed unless
    // the candidate ends in "/".
    return replace(word, text, cursor, insertion(base::utf8ToUtf16(completion.word), word, true));
}

CompletionOutcome CompletionEditing::outcome(const std::vector<Completion>& candidates,
                                             std::u16string_view text, size_t cursor) {
    if (candidates.empty()) {
        return {CompletionOutcome::None{}};
    }
    if (candidates.size() == 1) {
        return {CompletionOutcome::Edit{apply(candidates.front(), text, cursor)}};
    }

    const CurrentWord word = CurrentWord::at(text, cursor);
    std::u16string common = base::utf8ToUtf16(candidates.front().word);
    // Shrinks `common` to the prefix it shares with each candidate in turn, stopping once nothing
    // is shared; "foobar", "foobaz" and "fox" leave "fo".
    for (size_t i = 1; i < candidates.size() && !common.empty(); ++i) {
        const std::u16string other = base::utf8ToUtf16(candidates[i].word);
        const auto differ = std::mismatch(common.begin(), common.end(), other.begin(), other.end());
        common.erase(differ.first, common.end());
    }
    // Never end the shared beginning between the two halves of a surrogate pair.
    if (!common.empty() && common.back() >= 0xD800 && common.back() <= 0xDBFF) {
        common.pop_back();
    }

    // By default the line is left unchanged; it is extended only when the shared beginning is
    // longer than what was typed and starts with it, so a shorter or different common part never
    // removes typed text.
    CommandLineEdit edit{std::u16string(text), std::min(cursor, text.size())};
    if (common.size() > word.unescaped.size() && common.starts_with(word.unescaped)) {
        // Not final, so the word stays open while the menu is shown.
        edit = replace(word, text, cursor, insertion(common, word, false));
    }
    CompletionMenuState menu;
    menu.visible = candidates;
    menu.all = candidates;
    menu.wordStart = word.start;
    // Taken from the edited text, which matches the original up to word.start because replace only
    // changes text from the word start onwards.
    menu.textBeforeWord = edit.text.substr(0, word.start);
    return {CompletionOutcome::Menu{std::move(menu), std::move(edit)}};
}

} // namespace quarn
