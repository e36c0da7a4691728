#pragma once
// The fixed texts given to the Claude tool: the system prompt, the JSON schema of its reply,
// and the message written to its standard input for each kind of request.

#include "ai/SuggestRequest.h"

#include <string>
#include <string_view>

namespace quarn::Prompts {

// Ten lines joined by line feeds, no line feed at the end.
extern const std::string_view system;
// One line of JSON Schema: {"suggestions": [{"command", "why"}]}, all required.
extern const std::string_view schema;

// UTF-8, no trailing line feed.
std::string userMessage(const SuggestRequest& request);

} // namespace quarn::Prompts
