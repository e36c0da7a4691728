#pragma once
// Masks secrets (private keys, tokens, passwords, API keys) in every text that leaves the
// machine in a request to the AI. It fails closed: when a rule cannot run to the end (a
// regular-expression error, the time limit), there is no result and nothing may be sent.
// Thread-safe; the rules are compiled once, on first use.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::Redactor {

// "‹redacted›": U+2039, the word, U+203A.
inline constexpr std::string_view mask = "\u2039redacted\u203A";

// What the card shows when redaction fails and the request is not sent.
inline constexpr std::string_view failureMessage =
    "Couldn't check the text for secrets, so nothing was sent";

inline constexpr size_t kRuleCount = 15;

// Limits one call, all rules together: text that makes a rule backtrack for longer than
// this is refused rather than sent half-checked. A 4 KiB output tail takes about 1.5 ms.
inline constexpr std::chrono::milliseconds kTimeBudget{250};

// The text with each secret replaced by its rule's kept prefix and the mask; absent when any
// rule failed.
std::optional<std::string> redact(std::string_view text,
                                  std::chrono::milliseconds budget = kTimeBudget);

} // namespace quarn::Redactor
