#pragma once
// Asks the Claude command-line tool for commands: one short-lived child per request, with a
// fixed argument vector, the system prompt, the reply's JSON schema, the request on standard
// input, a private scratch folder as working folder and a time-out.

#include "ai/AIProvider.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class ClaudeCLIProvider final : public AIProvider {
public:
    static constexpr std::chrono::seconds kTimeout{20};
    // Replies are a few hundred bytes; anything past this is not a reply worth reading.
    static constexpr size_t kOutputLimit = size_t{1} << 20;

    // The `claudePath` setting when it names a regular, executable file, else the first such
    // file of ~/.local/bin/claude, /usr/local/bin/claude and /usr/bin/claude.
    static std::optional<std::string> locate(const std::optional<std::string>& override,
                                             std::string_view home);

    ClaudeCLIProvider(std::string executable, std::string model,
                      std::chrono::milliseconds timeout = kTimeout);

    const std::string& executable() const { return _executable; }
    const std::string& model() const { return _model; }
    std::chrono::milliseconds timeout() const { return _timeout; }

    // Where scratch folders are made: $TMPDIR when it is absolute, else /tmp.
    void setScratchRoot(std::string folder) { _scratchRoot = std::move(folder); }
    static std::string defaultScratchRoot();

    // The sixteen arguments after the program name; two are real, empty arguments.
    std::vector<std::string> arguments() const;

    // Runs the tool once in a fresh scratch folder (mode 0700, removed on every path).
    std::optional<SuggestReply> suggest(const SuggestRequest& request,
                                        base::ProcessHandle* cancel) const override;

    // Decodes the tool's reply: the last line of standard output that is a JSON object (or
    // the whole output) is the result envelope.
    static SuggestReply parse(std::string_view out, std::string_view err, int status, size_t max);

    // `environment` ("NAME=value" entries, null-terminated) without CLAUDECODE and every
    // CLAUDE_CODE_* variable, so the tool never believes it runs inside another instance.
    static std::vector<std::string> childEnvironment(const char* const* environment);

private:
    std::string _executable;
    std::string _model;
    std::chrono::milliseconds _timeout;
    std::string _scratchRoot;
};

} // namespace quarn
