/*
 * A bounded LIFO of titles: push drops the oldest entries until there is room under kCapacity, and
 * pop removes and returns the newest.
 */
#include "orvik/terminal/TitleStack.h"

#include <utility>

namespace orvik {

void TitleStack::push(std::string title) {
    while (_entries.size() >= kCapacity) {
        _entries.pop_front();
    }
    _entries.push_back(std::move(title));
}

std::optional<std::string> TitleStack::pop() {
    if (_entries.empty()) {
        return std::nullopt;
    }
    std::string title = std::move(_entries.back());
    _entries.pop_back();
    return title;
}

} // namespace orvik
