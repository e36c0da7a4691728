/*
 * Decides whether a tab stays listed in the sidebar. One check tests a typed query against the
 * tab's text fields; the other tests the tab's badge against the chosen show filter. Each query
 * term and each field goes through foldCaseAndDiacritics before a plain substring search, so both
 * sides are folded the same way.
 */
#include "core/workspace/TabFilter.h"

#include "core/workspace/WorkspaceText.h"

#include <algorithm>
#include <array>

namespace quarn {

bool TabFilter::matches(std::string_view query, const TabFilterFields& fields) {
    const std::vector<std::string> terms = splitAtWhitespace(query);
    if (terms.empty()) {
        return true;
    }
    // The fields are folded once per call rather than once per term; an absent typed name or
    // program title is folded from an empty string.
    const std::array<std::u16string, 5> haystacks{
        foldCaseAndDiacritics(fields.title),
        foldCaseAndDiacritics(fields.subtitle),
        foldCaseAndDiacritics(fields.typedName.value_or("")),
        foldCaseAndDiacritics(fields.programTitle.value_or("")),
        foldCaseAndDiacritics(fields.cwd),
    };
    // Each term may match a different field: the query "src build" matches a tab titled "Build"
    // whose folder is "~/src".
    return std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
        const std::u16string needle = foldCaseAndDiacritics(term);
        return std::any_of(haystacks.begin(), haystacks.end(), [&](const std::u16string& field) {
            return field.find(needle) != std::u16string::npos;
        });
    });
}

bool matches(TabShowFilter filter, const TabBadge& badge) {
    switch (filter) {
    case TabShowFilter::all:
        return true;
    case TabShowFilter::running:
        return badge.is(TabBadge::Kind::running);
    case TabShowFilter::failed:
        return badge.is(TabBadge::Kind::failed);
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

} // namespace quarn
