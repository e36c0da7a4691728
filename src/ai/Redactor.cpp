#include "ai/Redactor.h"

#include "base/Utf8.h"

#include <array>
#include <memory>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace quarn::Redactor {

namespace {

// Applied in this order, each to the output of the one before. Group 1 is what a match keeps
// (an option name, a header, a user name) before the mask; "()" masks the whole match.
constexpr std::array<const char*, kRuleCount> kPatterns = {
    // PEM private-key blocks (RFC 7468 labels ending in PRIVATE KEY: RSA, EC, ENCRYPTED, ...).
    R"((?s)()-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)",
    R"((?i)(export\s+[A-Z0-9_]*(?:TOKEN|KEY|SECRET|PASSWORD|PASSWD)[A-Z0-9_]*=)(?:"[^"]*"|'[^']*'|\S+))",
    R"((?i)(authorization:\s*).+)",
    R"((?i)(\bBearer\s+)\S+)",
    R"((?i)(--?[a-z0-9_-]*(?:token|key|secret|password|passwd)[a-z0-9_-]*\s+)(?!-)(?:"[^"]*"|'[^']*'|\S+))",
    R"((\s-u\s+[^\s:]+:)\S+)",
    R"((?i)(\b[A-Z0-9_]*(?:token|api[_-]?key|key|secret|password|passwd|pwd)[A-Z0-9_]*\s*[=:]\s*)(?:"[^"]*"|'[^']*'|[^\s&"']+))",
    R"((://[^/:@\s]+:)[^@\s/]+(?=@))",
    R"((\b(?:mysql|mysqldump|mysqladmin|mariadb)\b[^\n]*?\s-p)\S+)",
    // Anthropic and OpenAI secret keys ("sk-ant-api03-...", "sk-proj-...").
    R"(()\bsk-[A-Za-z0-9_-]{16,})",
    // GitHub fine-grained personal access tokens.
    R"(()\bgithub_pat_[A-Za-z0-9_]{20,})",
    // GitHub classic tokens: personal, OAuth, user-to-server, server-to-server, refresh.
    R"(()\bgh[pousr]_[A-Za-z0-9]{30,})",
    // Slack tokens: app, bot, user, and the older kinds.
    R"(()\bxox[abposr]-[A-Za-z0-9-]{8,})",
    // AWS access key ids.
    R"(()\bAKIA[A-Z0-9]{16}\b)",
    // JSON Web Tokens: base64url header starting with {" , payload and signature.
    R"(()\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)",
};

// Bounds one rule's whole pass over the text in the engine's own steps (ten thousand a unit;
// the count runs on across the matches of one matcher), so a text that makes a rule
// backtrack stops even inside one long match, between our clock checks. The same count on
// every machine: ordinary text passes up to about 128 KiB, far more than a request carries.
constexpr int32_t kMatchTimeLimit = 100;

struct Rules {
    std::vector<std::unique_ptr<icu::RegexPattern>> patterns;
    bool ok = true;

    Rules() {
        for (const char* source : kPatterns) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError where{};
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, where, status));
            if (U_FAILURE(status) || !pattern) {
                ok = false;
                return;
            }
            patterns.push_back(std::move(pattern));
        }
    }
};

const Rules& rules() {
    static const Rules instance; // compiled once; RegexPattern is safe to share across threads
    return instance;
}

} // namespace

std::optional<std::string> redact(std::string_view text, std::chrono::milliseconds budget) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + budget;
    const Rules& compiled = rules();
    if (!compiled.ok) {
        return std::nullopt;
    }
    const icu::UnicodeString maskText = icu::UnicodeString::fromUTF8(
        icu::StringPiece(mask.data(), static_cast<int32_t>(mask.size())));
    const std::string repaired = base::repairUtf8(text);
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(
        icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));

    for (const auto& pattern : compiled.patterns) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(current, status));
        if (U_FAILURE(status) || !matcher) {
            return std::nullopt;
        }
        matcher->setTimeLimit(kMatchTimeLimit, status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        icu::UnicodeString out;
        int32_t copied = 0;
        for (;;) {
            const bool found = matcher->find(status);
            if (U_FAILURE(status) || Clock::now() > deadline) {
                return std::nullopt; // time limit, stack limit or any engine error
            }
            if (!found) {
                break;
            }
            const int32_t start = matcher->start(status);
            const int32_t end = matcher->end(status);
            const int32_t keepStart = matcher->start(1, status);
            const int32_t keepEnd = matcher->end(1, status);
            if (U_FAILURE(status)) {
                return std::nullopt;
            }
            out.append(current, copied, start - copied);
            if (keepStart >= 0) {
                out.append(current, keepStart, keepEnd - keepStart);
            }
            out.append(maskText);
            copied = end;
        }
        out.append(current, copied, current.length() - copied);
        matcher.reset(); // it refers to `current`
        current = std::move(out);
    }
    std::string result;
    current.toUTF8String(result);
    return result;
}

} // namespace quarn::Redactor
