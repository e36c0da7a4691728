#pragma once
// The question asked before closing a tab, several tabs or a window, or quitting, while
// commands still run in them: its title, its detail and the texts of its buttons.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

// A tab whose command still runs.
struct BusySession {
    std::string tabTitle;
    std::string program;

    bool operator==(const BusySession&) const = default;
};

struct CloseWarning {
    enum class Scope : uint8_t { tab, tabs, window, quit };

    struct Message {
        std::string title;
        std::string detail;

        bool operator==(const Message&) const = default;
    };

    // Absent when nothing runs: close without asking.
    static std::optional<Message> message(Scope scope, std::span<const BusySession> busy);

    // "Close", or "Quit" when quitting.
    static std::string_view confirmTitle(Scope scope);
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view suppressionTitle = "Don\u2019t ask again";
};

} // namespace quarn
