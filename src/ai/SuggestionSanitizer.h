#pragma once
// Cleans the suggestions that come back from the AI before anything is shown: strips code
// fences and white space, drops commands that are empty, too long, multi-line or that hide
// invisible or unassigned characters, and cleans and shortens the reasons.

#include "ai/Suggestion.h"

#include <cstddef>
#include <vector>

namespace quarn::SuggestionSanitizer {

inline constexpr size_t kMaxCommandCharacters = 500;
inline constexpr size_t kMaxReasonCharacters = 100;

// The first `max` suggestions that survive, in their order.
std::vector<Suggestion> clean(const std::vector<Suggestion>& suggestions, size_t max);

} // namespace quarn::SuggestionSanitizer
