/*
 * Builds the text of the close question from the list of busy sessions. An empty list gives
 * nothing, so the caller closes without asking. A single tab gets a question naming that tab and
 * its program. Every other scope gets a fixed title and a detail that names one program or lists
 * each busy session.
 */
#include "core/workspace/CloseWarning.h"

namespace quarn {

namespace {

std::string quoted(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

} // namespace

std::optional<CloseWarning::Message> CloseWarning::message(Scope scope,
                                                           std::span<const BusySession> busy) {
    if (busy.empty()) {
        return std::nullopt;
    }
    const BusySession& first = busy.front();
    // For a single tab only the first busy session is named, however many the list holds.
    if (scope == Scope::tab) {
        return Message{"Close " + quoted(first.tabTitle) + "?",
                       first.program + " is still running."};
    }
    Message message;
    switch (scope) {
    case Scope::tabs:
        message.title = "Close these tabs?";
        break;
    case Scope::window:
        message.title = "Close this window?";
        break;
    // A single tab was already answered above; it shares the quit case only so that the switch
    // handles every enumerator.
    case Scope::tab: // answered above
    case Scope::quit:
        message.title = "Quit Quarn?";
        break;
    }
    if (busy.size() == 1) {
        message.detail = first.program + " is still running in " + quoted(first.tabTitle) + ".";
    } else {
        message.detail = "These are still running:";
        // With two sessions the detail is the heading followed by one line per session, each "•
        // program — tab title".
        for (const BusySession& session : busy) {
            message.detail += "\n\u2022 " + session.program + " \u2014 " + session.tabTitle;
        }
    }
    return message;
}

std::string_view CloseWarning::confirmTitle(Scope scope) {
    return scope == Scope::quit ? "Quit" : "Close";
}

} // namespace quarn
