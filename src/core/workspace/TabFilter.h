#pragma once
// The sidebar's search field and show filter: which tabs stay listed for a query typed by the
// user and for the chosen "all / running / failed" view.

#include "core/workspace/TabInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct TabFilterFields {
    std::string title;
    std::string subtitle;
    std::optional<std::string> typedName;
    std::optional<std::string> programTitle;
    std::string cwd;

    bool operator==(const TabFilterFields&) const = default;
};

struct TabFilter {
    // Every white-space separated term of the query must occur, ignoring case and accents, in
    // one of the fields; an empty query matches every tab.
    static bool matches(std::string_view query, const TabFilterFields& fields);
};

enum class TabShowFilter : uint8_t { all, running, failed };

bool matches(TabShowFilter filter, const TabBadge& badge);

} // namespace quarn
