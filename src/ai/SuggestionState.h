#pragma once
// The per-tab state of the AI suggestion card: whether consent is being asked, which request
// is in flight, which suggestions are shown and which is selected, and what a held Enter
// means. A value type with no input or output; the tab's view controller owns it and calls
// it on the main thread. Request ids make late answers harmless.

#include "ai/AIError.h"
#include "ai/AIProvider.h"
#include "ai/SuggestRequest.h"
#include "ai/Suggestion.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn {

class SuggestionState {
public:
    // What a request was made from.
    struct Pending {
        SuggestRequest request;
        std::string inputAtStart; // the input editor's text when the request began
        int blockCount = 0;       // command blocks in the tab's session model at that time
        bool operator==(const Pending&) const = default;
    };

    struct Consent {
        Pending pending;
        bool operator==(const Consent&) const = default;
    };
    struct Asking {
        int id = 0;
        Pending pending;
        bool operator==(const Asking&) const = default;
    };
    struct Showing {
        std::vector<Suggestion> suggestions;
        int selected = 0;
        Pending pending;
        bool operator==(const Showing&) const = default;
    };
    struct Message {
        std::string text;
        bool operator==(const Message&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Consent, Asking, Showing, Message, Idle>;

    enum class EnterDecision {
        run,  // submit the line as typed
        hold, // do not submit: the line is being asked about
    };

    // What the card shows; the view only lays it out.
    struct Card {
        std::string title;                  // consent question, or "✦ " + message
        std::vector<std::string> secondary; // smaller lines under the title
        std::vector<std::string> buttons;   // consent only: "Always", "Not now"
        std::vector<Suggestion> rows;       // showing only
        int selected = 0;
        std::string hint; // the tertiary key hint at the bottom
    };

    static constexpr std::string_view kConsentQuestion =
        "Send this command and its error to Claude (Anthropic) to suggest a fix?";
    // "Always" turns on more than this one fix; the user is told all of it before agreeing.
    static constexpr std::string_view kConsentScope =
        "\u201CAlways\u201D also sends, from now on: each failed command with its last lines of "
        "output, your plain-English questions, and each command that succeeds, to suggest the "
        "next one.";
    static constexpr std::string_view kConsentFootnote =
        "Change this any time in Settings \u2192 AI command help";
    static constexpr std::string_view kAsking = "\u2726 Asking Claude\u2026";
    static constexpr std::string_view kNoSuggestion = "Claude had no suggestion";

    const Phase& phase() const { return _phase; }
    int nextID() const { return _nextID; }
    const std::optional<std::string>& heldLine() const { return _heldLine; }

    bool isOpen() const { return !std::holds_alternative<Idle>(_phase); }
    // The selected command while suggestions are shown.
    std::optional<std::string> accepted() const;
    // Showing more than one suggestion, so up and down choose.
    bool offersSeveral() const;

    // Starts a request: with consent, returns the new id (the caller starts the run with it);
    // without (false or not yet decided), shows the consent question and returns nothing.
    std::optional<int> begin(Pending pending, std::optional<bool> consent);
    // "Always" on the consent question: the new id and the request to run.
    std::optional<std::pair<int, Pending>> consentGiven();
    // The answer to request `id`; `input` and `blockCount` are the tab's current ones.
    void finish(int id, const SuggestReply& result, std::string_view input, int blockCount);

    static std::string message(const AIError& error);

    void show(std::string message);
    void inputEdited();
    void dismiss();
    void textChanged(std::string_view text);
    void move(int delta);
    // `line` is the input trimmed of white space and line ends.
    EnterDecision enterPressed(std::string_view line, bool isEnglish);

    Card card() const;

private:
    Phase _phase = Idle{};
    int _nextID = 0;
    std::optional<std::string> _heldLine;
};

} // namespace quarn
