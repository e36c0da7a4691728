#pragma once
// The window-title and icon-title stacks of CSI 22 t / CSI 23 t. Programs push before changing
// a title and pop to put it back; a program that only pushes must not grow memory, so a stack
// keeps its newest 64 entries and forgets the oldest.
//
// Touched only under the terminal lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace orvik {

// Which stacks a push or pop touches.
enum class TitleStackSelection : uint8_t { both, iconOnly, titleOnly };

class TitleStack {
public:
    static constexpr size_t kCapacity = 64;

    // On a full stack the oldest entry goes first.
    void push(std::string title);
    // The newest entry, removed; nothing on an empty stack.
    std::optional<std::string> pop();

    size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    void clear() { _entries.clear(); }
    // The entries oldest first.
    const std::deque<std::string>& entries() const { return _entries; }

private:
    std::deque<std::string> _entries;
};

} // namespace orvik
