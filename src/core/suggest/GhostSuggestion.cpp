/*
 * Keeps at most one suggested line and tests each editor text against it. A suggestion lives only
 * while the text is a strict prefix of it, and every query returns nothing once it is not.
 */
#include "core/suggest/GhostSuggestion.h"

namespace quarn {
namespace {

bool properlyExtends(std::u16string_view candidate, std::u16string_view text) {
    // Strictly longer: a candidate equal to the text has nothing left to show.
    return candidate.size() > text.size() && candidate.starts_with(text);
}

} // namespace

bool GhostSuggestion::extends(std::u16string_view text) const {
    return _candidate && properlyExtends(*_candidate, text);
}

void GhostSuggestion::offer(std::u16string candidate, Source source, std::u16string_view text) {
    if (!properlyExtends(candidate, text)) {
        return;
    }
    _candidate = std::move(candidate);
    _source = source;
    _offeredForEmpty = text.empty();
}

void GhostSuggestion::textChanged(std::u16string_view text) {
    // An empty line is a prefix of every candidate, so it keeps only a suggestion offered for the
    // empty line. One offered for "gi" is dropped when the line is cleared.
    if ((!text.empty() || _offeredForEmpty) && extends(text)) {
        return;
    }
    dismiss();
}

void GhostSuggestion::dismiss() {
    _candidate.reset();
    _source.reset();
    _offeredForEmpty = false;
}

std::optional<std::u16string> GhostSuggestion::suffix(std::u16string_view text, bool cursorAtEnd,
                                                      bool singleLine, bool blocked) const {
    if (!cursorAtEnd || !singleLine || blocked || !extends(text)) {
        return std::nullopt;
    }
    return _candidate->substr(text.size());
}

std::optional<std::u16string> GhostSuggestion::acceptWord(std::u16string_view text) const {
    if (!extends(text)) {
        return std::nullopt;
    }
    const std::u16string& candidate = *_candidate;
    size_t end = text.size();
    // With text "git" and candidate "git  commit -m", end skips the spaces to 5, then the word to
    // 11, giving "git  commit".
    while (end < candidate.size() && candidate[end] == u' ') {
        ++end;
    }
    while (end < candidate.size() && candidate[end] != u' ') {
        ++end;
    }
    return candidate.substr(0, end);
}

} // namespace quarn
