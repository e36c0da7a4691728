#pragma once
// Why a request to the AI produced no suggestions; each case has a fixed text on the card.

#include <string>

namespace quarn {

struct AIError {
    enum class Kind {
        failed,       // the tool reported an error (text), or exited non-zero with text on stderr
        notInstalled, // no executable, or it could not be launched
        notLoggedIn,  // the tool says the user is not logged in
        timedOut,     // the run exceeded its time-out
        badOutput,    // the reply could not be decoded
    };

    Kind kind = Kind::badOutput;
    std::string text; // only for `failed`

    bool operator==(const AIError&) const = default;

    static AIError failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static AIError notInstalled() { return {Kind::notInstalled, {}}; }
    static AIError notLoggedIn() { return {Kind::notLoggedIn, {}}; }
    static AIError timedOut() { return {Kind::timedOut, {}}; }
    static AIError badOutput() { return {Kind::badOutput, {}}; }
};

} // namespace quarn
