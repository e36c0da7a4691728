/*
 * Runs the Claude command-line tool for one suggestion request and turns what it prints into
 * suggestions or an AIError. `suggest` checks the executable, makes a ScratchFolder that is
 * removed when `suggest` returns, and fills a `base::ProcessRun` with the fixed arguments, the
 * filtered environment and the user message. Process failures map to error kinds, and a cancelled
 * run gives nothing. A finished run goes to `parse`, which looks for the JSON envelope from the
 * last output line backwards and hands it to `decodeEnvelope`. `SuggestionSanitizer::clean` then
 * trims the suggestions to `max`.
 */
#include "ai/ClaudeCLIProvider.h"

#include "ai/Prompts.h"
#include "ai/SuggestionSanitizer.h"
#include "ai/TextUnits.h"
#include "base/ProcessRun.h"
#include "base/SecureRandom.h"
#include "base/Utf8.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

// The process's own environment, filtered by `childEnvironment` before the child gets it.
extern char** environ;

namespace quarn {

namespace {

// Error texts from the tool are cut to this many units by `text::prefixCharacters` before they
// reach the card.
constexpr size_t kErrorTextCharacters = 200;

// `stat` follows symbolic links, so a link to an executable regular file passes. The empty check
// comes first, so an empty path never reaches the system calls.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The scratch folder of one request: created exclusively, private to the user, and removed
// with whatever the tool left in it when the request ends, however it ends.
class ScratchFolder {
public:
    // `mkdir` fails when the path already exists, so an existing folder or link is never reused.
    // On any failure `_path` stays empty and `_error` holds the reason, which `suggest` returns as
    // a `failed` error. The 0700 mode can still be narrowed by the umask.
    explicit ScratchFolder(const std::string& root) {
        std::string uuid = base::Uuid::random().string();
        for (char& c : uuid) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::string path = root + "/quarn-ai-" + uuid;
        if (::mkdir(path.c_str(), 0700) != 0) {
            const int error = errno;
            _error = "Couldn't make a scratch folder in " + root + ": " +
                     std::system_category().message(error);
            return;
        }
        _path = path;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // The error_code overload keeps the destructor from throwing, and a failed removal is silently
    // ignored.
    ~ScratchFolder() {
        if (!_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(_path, ignored);
        }
    }

    const std::string& path() const { return _path; }
    const std::string& error() const { return _error; }

private:
    std::string _path;
    std::string _error;
};

// Recognises LF, VT, FF and CR (0x0A-0x0D), plus the UTF-8 forms of NEL, LS and PS. The index
// checks stop a truncated multi-byte sequence at the end from being read past the text. `length`
// is written only when the function returns true.
bool isLineBreakAt(std::string_view text, size_t at, size_t& length) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x0A && byte <= 0x0D) {
        length = 1;
        return true;
    }
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
        length = 2; // U+0085
        return true;
    }
    if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
        length = 3; // U+2028, U+2029
        return true;
    }
    return false;
}

// Every break ends a line, and empty lines are dropped. For example, "a\r\n\nb" gives just "a" and
// "b", because the CR, the LF and the second LF each count as a break.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t length = 0;
    for (size_t at = 0; at < text.size();) {
        if (isLineBreakAt(text, at, length)) {
            if (at > start) {
                lines.push_back(text.substr(start, at - start));
            }
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::optional<nlohmann::json> parseObject(std::string_view text) {
    // With exceptions off, a parse error gives a discarded value, and top-level scalars or arrays
    // are refused as well.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt; // also the "discarded" value of a parse error
    }
    return value;
}

// Only ASCII letters are lowered. "/login" is searched in the original text, so its match stays
// case-sensitive.
bool mentionsLogin(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower.find("not logged in") != std::string::npos ||
           text.find("/login") != std::string::npos;
}

// An envelope whose `is_error` is true always becomes an error, using its `result` text, or ""
// when that is missing. A missing `structured_output` object or `suggestions` array gives
// badOutput. One non-object item rejects the whole reply, while an item without a string `command`
// is only skipped. A missing `why` becomes empty.
SuggestReply decodeEnvelope(const nlohmann::json& envelope, size_t max) {
    const auto isError = envelope.find("is_error");
    if (isError != envelope.end() && isError->is_boolean() && isError->get<bool>()) {
        const auto result = envelope.find("result");
        const std::string text =
            result != envelope.end() && result->is_string() ? result->get<std::string>() : "";
        if (mentionsLogin(text)) {
            return AIError::notLoggedIn();
        }
        return AIError::failed(text::prefixCharacters(text, kErrorTextCharacters));
    }
    const auto output = envelope.find("structured_output");
    if (output == envelope.end() || !output->is_object()) {
        return AIError::badOutput();
    }
    const auto items = output->find("suggestions");
    if (items == output->end() || !items->is_array()) {
        return AIError::badOutput();
    }
    std::vector<Suggestion> suggestions;
    for (const auto& item : *items) {
        if (!item.is_object()) {
            return AIError::badOutput();
        }
        const auto command = item.find("command");
        if (command == item.end() || !command->is_string()) {
            continue;
        }
        const auto why = item.find("why");
        suggestions.push_back({command->get<std::string>(), why != item.end() && why->is_string()
                                                                ? why->get<std::string>()
                                                                : std::string()});
    }
    return SuggestionSanitizer::clean(suggestions, max);
}

} // namespace

// An override that is not an executable regular file is passed over, and the standard places are
// searched instead. The home place is tried only when `home` is absolute.
std::optional<std::string> ClaudeCLIProvider::locate(const std::optional<std::string>& override,
                                                     std::string_view home) {
    if (override && isExecutableFile(*override)) {
        return *override;
    }
    std::vector<std::string> places;
    if (!home.empty() && home.front() == '/') {
        places.push_back(std::string(home) + "/.local/bin/claude");
    }
    places.push_back("/usr/local/bin/claude");
    places.push_back("/usr/bin/claude");
    for (const std::string& place : places) {
        if (isExecutableFile(place)) {
            return place;
        }
    }
    return std::nullopt;
}

ClaudeCLIProvider::ClaudeCLIProvider(std::string executable, std::string model,
                                     std::chrono::milliseconds timeout)
    : _executable(std::move(executable)), _model(std::move(model)), _timeout(timeout),
      _scratchRoot(defaultScratchRoot()) {}

std::string ClaudeCLIProvider::defaultScratchRoot() {
    // A relative or empty TMPDIR is ignored in favour of /tmp.
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] == '/') {
        return tmpdir;
    }
    return "/tmp";
}

// The "" after `--tools` and after `--setting-sources` are passed as real empty arguments, not
// left out.
std::vector<std::string> ClaudeCLIProvider::arguments() const {
    return {
        "-p",
        "--tools",
        "",
        "--strict-mcp-config",
        "--disable-slash-commands",
        "--no-session-persistence",
        "--setting-sources",
        "",
        "--model",
        _model,
        "--system-prompt",
        std::string(Prompts::system),
        "--output-format",
        "json",
        "--json-schema",
        std::string(Prompts::schema),
    };
}

// The name is everything before the first '='. An entry with no '=' is compared whole. A null
// `environment` gives an empty list.
std::vector<std::string> ClaudeCLIProvider::childEnvironment(const char* const* environment) {
    std::vector<std::string> kept;
    for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name == "CLAUDECODE" || name.starts_with("CLAUDE_CODE_")) {
            continue;
        }
        kept.emplace_back(text);
    }
    return kept;
}

std::optional<SuggestReply> ClaudeCLIProvider::suggest(const SuggestRequest& request,
                                                       base::ProcessHandle* cancel) const {
    // Checked before the scratch folder is made, so a missing tool leaves nothing on disk.
    if (!isExecutableFile(_executable)) {
        return AIError::notInstalled();
    }
    const ScratchFolder scratch(_scratchRoot);
    if (scratch.path().empty()) {
        return AIError::failed(scratch.error());
    }

    base::ProcessRun run;
    run.executable = _executable;
    run.arguments = arguments();
    run.directory = scratch.path();
    run.input = Prompts::userMessage(request);
    run.environment = childEnvironment(environ);
    run.outputLimit = kOutputLimit;

    const auto result = run.result(_timeout, cancel);
    if (const auto* failure = std::get_if<base::ProcessRun::Failure>(&result)) {
        switch (failure->kind) {
        case base::ProcessRun::FailureKind::launchFailed:
            return AIError::notInstalled();
        case base::ProcessRun::FailureKind::timedOut:
            return AIError::timedOut();
        case base::ProcessRun::FailureKind::cancelled:
            // A cancelled run gives no reply, and the caller drops the request.
            return std::nullopt;
        case base::ProcessRun::FailureKind::systemError:
            return AIError::failed(std::string("Couldn't run the tool: ") +
                                   std::system_category().message(failure->error));
        }
    }
    // Every failure kind returns above, so what remains is a finished run; the exit status and
    // stderr are decided in `parse`.
    const auto& outcome = std::get<base::ProcessRun::Outcome>(result);
    return parse(outcome.out, outcome.err, outcome.status,
                 static_cast<size_t>(request.maxSuggestions()));
}

SuggestReply ClaudeCLIProvider::parse(std::string_view out, std::string_view err, int status,
                                      size_t max) {
    // Repaired first, so the JSON parser and the line splitter always see valid UTF-8.
    const std::string text = base::repairUtf8(out);
    std::optional<nlohmann::json> envelope;
    const auto lines = nonEmptyLines(text);
    // The scan runs backwards and stops at the first object. For "progress\n{...}\n", the last
    // line is the envelope.
    for (auto line = lines.rbegin(); line != lines.rend() && !envelope; ++line) {
        envelope = parseObject(*line);
    }
    if (!envelope) {
        // Falls back to the whole text for an envelope printed across several lines.
        envelope = parseObject(text);
    }
    if (envelope) {
        return decodeEnvelope(*envelope, max);
    }
    // Stderr is used only when no envelope was found and the exit status is non-zero. Empty or
    // whitespace-only stderr, or a zero status, gives badOutput.
    if (status != 0) {
        const std::string message = text::trimWhitespaceAndNewlines(base::repairUtf8(err));
        if (!message.empty()) {
            return AIError::failed(text::prefixCharacters(message, kErrorTextCharacters));
        }
    }
    return AIError::badOutput();
}

} // namespace quarn
