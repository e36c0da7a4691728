#pragma once
// What the shell integration reports about the shell: prompt and command boundaries, exit
// statuses, the current folder and the history file, plus alternate-screen switches of any
// program. Produced by ShellEventScanner from the raw output.

#include <optional>
#include <string>
#include <variant>

namespace quarn {

struct ShellEvent {
    struct CommandEnd {
        std::optional<int> exitCode;
        bool operator==(const CommandEnd&) const = default;
    };
    struct Cwd {
        std::string path;
        bool operator==(const Cwd&) const = default;
    };
    struct Histfile {
        std::string path;
        bool operator==(const Histfile&) const = default;
    };
    struct AltScreen {
        bool entered = false;
        bool operator==(const AltScreen&) const = default;
    };
    struct PromptStart {
        bool operator==(const PromptStart&) const = default;
    };
    struct PromptEnd {
        bool operator==(const PromptEnd&) const = default;
    };
    struct CommandStart {
        bool operator==(const CommandStart&) const = default;
    };

    using Value =
        std::variant<CommandEnd, Cwd, Histfile, AltScreen, PromptStart, PromptEnd, CommandStart>;
    Value value;

    static ShellEvent commandEnd(std::optional<int> exitCode) { return {CommandEnd{exitCode}}; }
    static ShellEvent cwd(std::string path) { return {Cwd{std::move(path)}}; }
    static ShellEvent histfile(std::string path) { return {Histfile{std::move(path)}}; }
    static ShellEvent altScreen(bool entered) { return {AltScreen{entered}}; }
    static ShellEvent promptStart() { return {PromptStart{}}; }
    static ShellEvent promptEnd() { return {PromptEnd{}}; }
    static ShellEvent commandStart() { return {CommandStart{}}; }

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const ShellEvent&) const = default;
};

// "commandEnd(2)", "cwd(/tmp)", "promptStart": for logs and test output. Paths are the user's
// data: log them only where the category is meant for it.
std::string describe(const ShellEvent& event);

} // namespace quarn
