#pragma once
// A source of command suggestions. The one implementation runs the Claude command-line tool.

#include "ai/AIError.h"
#include "ai/SuggestRequest.h"
#include "ai/Suggestion.h"

#include <optional>
#include <variant>
#include <vector>

namespace base {
class ProcessHandle;
}

namespace quarn {

// What a finished request hands to the suggestion state: the suggestions (possibly none) or
// the error the card shows.
using SuggestReply = std::variant<std::vector<Suggestion>, AIError>;

class AIProvider {
public:
    virtual ~AIProvider() = default;

    // Blocks until the answer is in: call it from a background task, never the main thread.
    // `cancel` (may be null) stops the request from any thread; a cancelled request returns
    // nothing, and callers drop it. Every other failure is an AIError, so the card never
    // waits forever.
    virtual std::optional<SuggestReply> suggest(const SuggestRequest& request,
                                                base::ProcessHandle* cancel) const = 0;
};

} // namespace quarn
