/*
 * Turns a ShellEvent into a short readable label for logs and tests by visiting its variant with
 * one overload per case, so a case added to ShellEvent::Value without an overload here stops
 * compilation.
 */
#include "core/shell/ShellEvent.h"

namespace quarn {

std::string describe(const ShellEvent& event) {
    struct Describe {
        std::string operator()(const ShellEvent::CommandEnd& e) const {
            // An exit code that was not reported prints as "nil", e.g. commandEnd(nil) next to
            // commandEnd(2).
            return "commandEnd(" + (e.exitCode ? std::to_string(*e.exitCode) : "nil") + ")";
        }
        std::string operator()(const ShellEvent::Cwd& e) const { return "cwd(" + e.path + ")"; }
        std::string operator()(const ShellEvent::Histfile& e) const {
            return "histfile(" + e.path + ")";
        }
        std::string operator()(const ShellEvent::AltScreen& e) const {
            return e.entered ? "altScreen(true)" : "altScreen(false)";
        }
        std::string operator()(const ShellEvent::PromptStart&) const { return "promptStart"; }
        std::string operator()(const ShellEvent::PromptEnd&) const { return "promptEnd"; }
        std::string operator()(const ShellEvent::CommandStart&) const { return "commandStart"; }
    };
    return std::visit(Describe{}, event.value);
}

} // namespace quarn
