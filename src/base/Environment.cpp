/*
 * Converts the process's environ array into the name-ordered Environment map, and converts such a
 * map back into "NAME=value" strings.
 */
#include "base/Environment.h"

#include <unistd.h>

namespace base {

Environment processEnvironment() {
    Environment result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        // The text is split at the first '=', so any later '=' stays in the value ("A=b=c" gives A
        // with value "b=c"). An entry with an empty name, such as "=x", is skipped.
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

std::vector<std::string> environmentEntries(const Environment& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

} // namespace base
