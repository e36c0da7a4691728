/*
 * Orders names with an ICU collator made once for the default locale, set to secondary strength
 * with numeric collation, so case is ignored and digit runs compare by value. If ICU cannot make
 * or set up that collator, compare uses a hand-written comparison of folded UTF-16 text instead.
 * It also uses that comparison when a single collator call fails.
 */
#include "core/workspace/NaturalOrder.h"

#include "core/workspace/WorkspaceText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cstring>

namespace quarn {

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Used only when ICU has no collator: folded text, digit runs by value.
int fallbackCompare(std::string_view a, std::string_view b) {
    const std::u16string x = foldCaseAndDiacritics(a);
    const std::u16string y = foldCaseAndDiacritics(b);
    size_t i = 0;
    size_t j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            size_t iEnd = i;
            size_t jEnd = j;
            while (iEnd < x.size() && isDigit(x[iEnd])) {
                ++iEnd;
            }
            while (jEnd < y.size() && isDigit(y[jEnd])) {
                ++jEnd;
            }
            // Leading zeros are skipped but the last digit of a run is kept, so "007" and "7" both
            // leave the run "7" and compare equal here, while "000" leaves "0".
            while (i + 1 < iEnd && x[i] == u'0') {
                ++i;
            }
            while (j + 1 < jEnd && y[j] == u'0') {
                ++j;
            }
            // With the zeros gone, a longer run is the larger number: "x2" against "x10" finds
            // runs of length 1 and 2 and gives -1 without comparing digits.
            if (iEnd - i != jEnd - j) {
                return iEnd - i < jEnd - j ? -1 : 1;
            }
            // The runs have equal length here, so comparing the digits as text gives their numeric
            // order.
            const int digits = x.compare(i, iEnd - i, y, j, jEnd - j);
            if (digits != 0) {
                return digits < 0 ? -1 : 1;
            }
            i = iEnd;
            j = jEnd;
        } else if (x[i] != y[j]) {
            return x[i] < y[j] ? -1 : 1;
        } else {
            ++i;
            ++j;
        }
    }
    // The texts matched up to here, so the one with something left is the longer and sorts after
    // the one that ran out.
    if (i < x.size()) {
        return 1;
    }
    return j < y.size() ? -1 : 0;
}

} // namespace

struct NaturalOrder::Collator {
    std::unique_ptr<icu::Collator> icu;
};

NaturalOrder::NaturalOrder() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The C locale maps to en_US_POSIX, whose collation is code-point order and so tells
    // "B" from "b"; the root order is the neutral choice there.
    if (std::strcmp(locale.getVariant(), "POSIX") == 0) {
        locale = icu::Locale::getRoot();
    }
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator, _collator stays null, and every call to compare goes to fallbackCompare.
    if (U_FAILURE(status) || !collator) {
        return;
    }
    collator->setStrength(icu::Collator::SECONDARY); // accents count, case does not
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // If numeric collation cannot be switched on, the collator is dropped as well, because without
    // it "x10" would sort before "x2".
    if (U_SUCCESS(status)) {
        _collator = std::make_unique<Collator>(Collator{std::move(collator)});
    }
}

NaturalOrder::~NaturalOrder() = default;

int NaturalOrder::compare(std::string_view a, std::string_view b) const {
    if (!_collator) {
        return fallbackCompare(a, b);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = _collator->icu->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // A failed comparison still yields an ordering through the fallback, so callers always get a
    // result.
    if (U_FAILURE(status)) {
        return fallbackCompare(a, b);
    }
    // ICU's three results become -1, 0 and 1; at secondary strength "Build" and "build" count as
    // equal and give 0.
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

} // namespace quarn
