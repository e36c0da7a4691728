#include "ai/SuggestionState.h"

#include "ai/TextUnits.h"

namespace quarn {

namespace {

constexpr size_t kMessageTextCharacters = 80;

} // namespace

std::optional<std::string> SuggestionState::accepted() const {
    const auto* showing = std::get_if<Showing>(&_phase);
    if (showing == nullptr || showing->selected < 0 ||
        static_cast<size_t>(showing->selected) >= showing->suggestions.size()) {
        return std::nullopt;
    }
    return showing->suggestions[static_cast<size_t>(showing->selected)].command;
}

bool SuggestionState::offersSeveral() const {
    const auto* showing = std::get_if<Showing>(&_phase);
    return showing != nullptr && showing->suggestions.size() > 1;
}

std::optional<int> SuggestionState::begin(Pending pending, std::optional<bool> consent) {
    if (consent == true) {
        ++_nextID;
        _phase = Asking{_nextID, std::move(pending)};
        return _nextID;
    }
    _phase = Consent{std::move(pending)};
    return std::nullopt;
}

std::optional<std::pair<int, SuggestionState::Pending>> SuggestionState::consentGiven() {
    auto* consent = std::get_if<Consent>(&_phase);
    if (consent == nullptr) {
        return std::nullopt;
    }
    ++_nextID;
    Pending pending = std::move(consent->pending);
    _phase = Asking{_nextID, pending};
    return std::pair{_nextID, std::move(pending)};
}

void SuggestionState::finish(int id, const SuggestReply& result, std::string_view input,
                             int blockCount) {
    const auto* asking = std::get_if<Asking>(&_phase);
    if (asking == nullptr || asking->id != id) {
        return; // a late answer to a request that was superseded or dismissed
    }
    if (input != asking->pending.inputAtStart || blockCount != asking->pending.blockCount) {
        _phase = Idle{}; // the user typed or ran another command meanwhile
        return;
    }
    if (const auto* error = std::get_if<AIError>(&result)) {
        _phase = Message{message(*error)};
        return;
    }
    const auto& suggestions = std::get<std::vector<Suggestion>>(result);
    if (suggestions.empty()) {
        _phase = Message{std::string(kNoSuggestion)};
        return;
    }
    Pending pending = asking->pending;
    _phase = Showing{suggestions, 0, std::move(pending)};
}

std::string SuggestionState::message(const AIError& error) {
    switch (error.kind) {
    case AIError::Kind::notInstalled:
        return "Claude CLI not found \u2014 set its path in Settings";
    case AIError::Kind::notLoggedIn:
        return "Claude isn't logged in \u2014 run claude auth login";
    case AIError::Kind::timedOut:
        return "Claude took too long \u2014 try again with Ctrl+Shift+Alt+E";
    case AIError::Kind::badOutput:
        return "Claude's answer couldn't be read \u2014 try again";
    case AIError::Kind::failed:
        return "Claude failed: " + text::prefixCharacters(error.text, kMessageTextCharacters);
    }
    return {};
}

void SuggestionState::show(std::string message) {
    _phase = Message{std::move(message)};
}

void SuggestionState::inputEdited() {
    _phase = Idle{};
}

void SuggestionState::dismiss() {
    _phase = Idle{};
}

void SuggestionState::textChanged(std::string_view text) {
    if (_heldLine && text::trimWhitespaceAndNewlines(text) != *_heldLine) {
        _heldLine.reset();
    }
}

void SuggestionState::move(int delta) {
    auto* showing = std::get_if<Showing>(&_phase);
    if (showing == nullptr || showing->suggestions.empty()) {
        return;
    }
    const int n = static_cast<int>(showing->suggestions.size());
    showing->selected = ((showing->selected + delta) % n + n) % n;
}

SuggestionState::EnterDecision SuggestionState::enterPressed(std::string_view line,
                                                             bool isEnglish) {
    if (!isEnglish) {
        _heldLine.reset();
        return EnterDecision::run;
    }
    if (_heldLine == line) {
        _heldLine.reset();
        return EnterDecision::run; // the second Enter on the same line runs it as typed
    }
    _heldLine = std::string(line);
    return EnterDecision::hold;
}

SuggestionState::Card SuggestionState::card() const {
    Card card;
    if (std::holds_alternative<Consent>(_phase)) {
        card.title = kConsentQuestion;
        card.secondary = {std::string(kConsentScope), std::string(kConsentFootnote)};
        card.buttons = {"Always", "Not now"};
    } else if (std::holds_alternative<Asking>(_phase)) {
        card.secondary = {std::string(kAsking)};
    } else if (const auto* showing = std::get_if<Showing>(&_phase)) {
        card.rows = showing->suggestions;
        card.selected = showing->selected;
        const auto* ask = std::get_if<SuggestRequest::Ask>(&showing->pending.request.value);
        // A question that came from a held Enter can still be run as typed.
        card.hint = ask != nullptr && !showing->pending.inputAtStart.empty()
                        ? "tab use \u00B7 \u23CE again runs as typed \u00B7 esc dismiss"
                        : "tab use \u00B7 esc dismiss";
    } else if (const auto* message = std::get_if<Message>(&_phase)) {
        card.title = "\u2726 " + message->text;
        card.hint = "esc dismiss";
    }
    return card;
}

} // namespace quarn
