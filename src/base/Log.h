#pragma once
// Diagnostic log: lines tagged with a category, written to stderr. Everything is off by
// default; QUARN_LOG names the categories to show ("pipeline,settings", or "all").
// Never pass secrets, clipboard data or escape-sequence payloads: log lengths and states.

#include <string_view>

namespace base::log {

enum class Level { debug, info, warning, error };

// True when lines of `category` are written. Cheap: test it before building a message.
bool enabled(std::string_view category) noexcept;

// Overrides QUARN_LOG for one category, or for all with "all".
void setEnabled(std::string_view category, bool on);

void write(std::string_view category, Level level, std::string_view message);

inline void debug(std::string_view category, std::string_view message) {
    if (enabled(category)) {
        write(category, Level::debug, message);
    }
}
inline void info(std::string_view category, std::string_view message) {
    if (enabled(category)) {
        write(category, Level::info, message);
    }
}
inline void warning(std::string_view category, std::string_view message) {
    if (enabled(category)) {
        write(category, Level::warning, message);
    }
}
inline void error(std::string_view category, std::string_view message) {
    if (enabled(category)) {
        write(category, Level::error, message);
    }
}

} // namespace base::log
