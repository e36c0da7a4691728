#pragma once
// A process environment as a map from name to value, and a snapshot of our own.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Ordered by name; the comparator is transparent so lookups take string views.
using Environment = std::map<std::string, std::string, std::less<>>;

// Our environment as it is now. Entries without "=" are skipped; for a name given twice
// the first wins, as getenv does.
Environment processEnvironment();

// "NAME=value" entries in the map's order.
std::vector<std::string> environmentEntries(const Environment& environment);

} // namespace base
