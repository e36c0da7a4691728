/*
 * Helpers here work on UTF-8 one scalar at a time, decoding with base::decodeUtf8 and testing
 * ICU's Unicode White_Space property. trim and split both treat a sequence that fails to decode as
 * text, never as space. foldCaseAndDiacritics goes through UTF-16: it applies ICU's canonical
 * decomposition, drops nonspacing marks, then applies default case folding.
 */
#include "core/workspace/WorkspaceText.h"

#include "base/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quarn {

// White_Space includes line ends and the no-break space as well as space and tab.
bool isWhitespaceScalar(char32_t scalar) {
    return u_isUWhiteSpace(static_cast<UChar32>(scalar)) != 0;
}

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    size_t begin = 0;
    size_t end = 0;
    bool seenText = false;
    // Records the byte offset of the first non-space scalar and the end of the last one, so white
    // space inside the text is kept.
    for (size_t at = 0; at < utf8.size();) {
        const base::Utf8Decoded decoded = base::decodeUtf8(utf8.substr(at));
        const bool space =
            decoded.status == base::Utf8Status::ok && isWhitespaceScalar(decoded.scalar);
        if (!space) {
            if (!seenText) {
                begin = at;
                seenText = true;
            }
            end = at + decoded.length;
        }
        at += decoded.length;
    }
    // Empty or all-space input gives an empty string. "  a b \n" gives "a b".
    return seenText ? std::string(utf8.substr(begin, end - begin)) : std::string();
}

std::vector<std::string> splitAtWhitespace(std::string_view utf8) {
    std::vector<std::string> parts;
    size_t start = 0;
    bool inPart = false;
    for (size_t at = 0; at < utf8.size();) {
        const base::Utf8Decoded decoded = base::decodeUtf8(utf8.substr(at));
        const bool space =
            decoded.status == base::Utf8Status::ok && isWhitespaceScalar(decoded.scalar);
        // A run is closed at the first space after it, and repeated spaces never produce empty
        // parts.
        if (space && inPart) {
            parts.emplace_back(utf8.substr(start, at - start));
            inPart = false;
        } else if (!space && !inPart) {
            start = at;
            inPart = true;
        }
        at += decoded.length;
    }
    // A run that reaches the end of the input is closed here. "a  b" gives {"a", "b"}, and "" or "
    // " gives none.
    if (inPart) {
        parts.emplace_back(utf8.substr(start));
    }
    return parts;
}

std::u16string foldCaseAndDiacritics(std::string_view utf8) {
    const std::u16string repaired = base::utf8ToUtf16(utf8);
    // With false as its first argument, this constructor aliases repaired's buffer read-only
    // rather than copying it, so repaired must outlive text.
    icu::UnicodeString text(false, reinterpret_cast<const UChar*>(repaired.data()),
                            static_cast<int32_t>(repaired.size()));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status)) {
        nfd->normalize(text, decomposed, status);
    }
    // If the NFD instance or the normalization fails, the undecomposed text is used. Precomposed
    // letters then keep their accents, but case is still folded.
    if (U_FAILURE(status)) {
        decomposed = text;
    }
    icu::UnicodeString bare;
    for (int32_t at = 0; at < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(at);
        // Only nonspacing marks (Mn) are dropped, so "É" decomposes to E plus a combining acute
        // and keeps just E. Spacing and enclosing marks stay.
        if (u_charType(scalar) != U_NON_SPACING_MARK) {
            bare.append(scalar);
        }
        at += U16_LENGTH(scalar);
    }
    // Folding runs after the marks are gone, so "É", "é" and "e" all end as "e".
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    return std::u16string(reinterpret_cast<const char16_t*>(bare.getBuffer()),
                          static_cast<size_t>(bare.length()));
}

} // namespace quarn
