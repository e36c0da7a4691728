// Terminal titles are set by the child: the spinner detection, the row description and the
// search never fail on any bytes, and a stable key is always a suffix of its title.
#include "core/workspace/TabFilter.h"
#include "core/workspace/TabInfo.h"
#include "core/workspace/TitleActivity.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t half = bytes.size() / 2;
    const std::string first(bytes.substr(0, half));
    const std::string second(bytes.substr(half));

    const std::string key = quarn::TabInfo::stableKey(second);
    if (key.size() > second.size() ||
        second.compare(second.size() - key.size(), key.size(), key) != 0) {
        std::abort();
    }
    quarn::TitleActivity activity;
    const auto now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
    activity.observe(first, now);
    activity.observe(second, now + std::chrono::seconds(1));
    (void)activity.isAnimating(now + std::chrono::seconds(2));

    quarn::TabInfo::Source source;
    source.programTitle = second;
    source.typedName = first;
    source.cwd = first;
    source.home = second;
    source.gitBranch = first;
    (void)quarn::TabInfo::make(source);

    quarn::TabFilterFields fields;
    fields.title = second;
    fields.cwd = first;
    (void)quarn::TabFilter::matches(first, fields);
    return 0;
}
