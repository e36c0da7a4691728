#include "ai/TextUnits.h"

#include "base/Utf8.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace quarn::text {

namespace {

template <typename Predicate>
std::string trim(std::string_view utf8, Predicate isTrimmed) {
    const std::u32string scalars = base::utf8ToUtf32(utf8);
    size_t begin = 0;
    size_t end = scalars.size();
    while (begin < end && isTrimmed(scalars[begin])) {
        ++begin;
    }
    while (end > begin && isTrimmed(scalars[end - 1])) {
        --end;
    }
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        base::appendUtf8(out, scalars[i]);
    }
    return out;
}

// Calls `visit(boundary)` with each grapheme boundary after the start, in byte offsets of
// the repaired text, until it returns false.
template <typename Visit>
void forEachBoundary(const std::string& repaired, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    // Break iterators are costly to build and not thread-safe: one per thread, reused.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iterator) {
        // No grapheme data: fall back to scalars, which never undercounts.
        size_t at = 0;
        while (at < repaired.size()) {
            at += base::decodeUtf8(std::string_view(repaired).substr(at)).length;
            if (!visit(at)) {
                return;
            }
        }
        return;
    }
    UText* text =
        utext_openUTF8(nullptr, repaired.data(), static_cast<int64_t>(repaired.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(text);
        return;
    }
    iterator->setText(text, status);
    for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
        if (!visit(static_cast<size_t>(at))) {
            break;
        }
    }
    // The iterator keeps its own shallow clone; the next setText replaces it unread.
    utext_close(text);
}

} // namespace

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    return trim(utf8, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

std::string trimWhitespace(std::string_view utf8) {
    return trim(utf8, [](char32_t c) {
        return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
    });
}

std::string prefixCharacters(std::string_view utf8, size_t count) {
    std::string repaired = base::repairUtf8(utf8);
    if (count == 0) {
        return {};
    }
    size_t seen = 0;
    size_t cut = repaired.size();
    forEachBoundary(repaired, [&](size_t boundary) {
        if (++seen == count) {
            cut = boundary;
            return false;
        }
        return true;
    });
    repaired.resize(cut);
    return repaired;
}

size_t countCharacters(std::string_view utf8, size_t limit) {
    const std::string repaired = base::repairUtf8(utf8);
    size_t seen = 0;
    forEachBoundary(repaired, [&](size_t) { return ++seen <= limit; });
    return seen;
}

} // namespace quarn::text
