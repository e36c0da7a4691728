/*
 * Keeps per-category on/off flags in one registry that is built on first use and seeded from the
 * comma-separated QUARN_LOG variable, and writes tagged lines to stderr. enabled() first reads an
 * atomic summary, so a log that is wholly off costs one relaxed load. Otherwise it looks up the
 * category under the mutex, where an explicit entry takes precedence over the catch-all flag.
 * setEnabled changes the flags and recomputes the summary.
 */
#include "base/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace base::log {

namespace {

struct Registry {
    std::mutex mutex;
    bool all = false;
    std::unordered_map<std::string, bool> categories;
    // True when all is set or any category is on. refresh recomputes it after every change, from
    // the constructor or with the mutex held.
    std::atomic<bool> anyEnabled{false};

    Registry() {
        const char* env = std::getenv("QUARN_LOG");
        if (env == nullptr) {
            return;
        }
        std::string_view list(env);
        while (!list.empty()) {
            const size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            if (item == "all" || item == "*") {
                all = true;
            } else if (!item.empty()) {
                categories.emplace(std::string(item), true);
            }
            // When no comma is left, the list becomes empty and the loop ends. An input like
            // "a,,b" yields an empty item, which is skipped.
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
        refresh();
    }

    void refresh() {
        bool any = all;
        for (const auto& [name, on] : categories) {
            any = any || on;
        }
        anyEnabled.store(any, std::memory_order_relaxed);
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

const char* levelName(Level level) {
    switch (level) {
    case Level::debug:
        return "debug";
    case Level::info:
        return "info";
    case Level::warning:
        return "warning";
    case Level::error:
        return "error";
    }
    return "";
}

} // namespace

bool enabled(std::string_view category) noexcept {
    Registry& r = registry();
    if (!r.anyEnabled.load(std::memory_order_relaxed)) {
        return false;
    }
    std::lock_guard lock(r.mutex);
    if (auto it = r.categories.find(std::string(category)); it != r.categories.end()) {
        return it->second;
    }
    return r.all;
}

void setEnabled(std::string_view category, bool on) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (category == "all" || category == "*") {
        r.all = on;
        // Clearing the map lets the new catch-all value apply to every category, including those
        // switched on or off one by one.
        r.categories.clear();
    } else {
        r.categories[std::string(category)] = on;
    }
    r.refresh();
}

void write(std::string_view category, Level level, std::string_view message) {
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    std::fprintf(stderr, "[%.*s] %s: %.*s\n", static_cast<int>(category.size()), category.data(),
                 levelName(level), static_cast<int>(message.size()), message.data());
}

} // namespace base::log
