#include "ai/Prompts.h"

namespace quarn::Prompts {

const std::string_view system =
    "You help a user of the zsh shell on Linux who doesn't remember the exact command or its "
    "syntax.\n"
    "Either their command failed, or they described what they want in plain English.\n"
    "Suggest the command they meant: fix their intent, not just the spelling.\n"
    "Rules:\n"
    "- Linux commands for zsh; each command on one line (use && or ; to chain).\n"
    "- Suggest the simplest command that does exactly what was asked. Don't add steps nobody "
    "asked for\n"
    "  (no extra cd, git init, sudo or chained follow-ups), and use names relative to the "
    "working directory as given.\n"
    "- Never guess file, directory, host or branch names you weren't given: write a "
    "<placeholder> instead.\n"
    "- \"why\" is at most 12 words.\n"
    "- Reply only with the JSON the schema describes.";

const std::string_view schema =
    R"({"type":"object","properties":{"suggestions":{"type":"array","items":{"type":"object",)"
    R"("properties":{"command":{"type":"string"},"why":{"type":"string"}},)"
    R"("required":["command","why"]}}},"required":["suggestions"]})";

namespace {

struct MessageBuilder {
    std::string operator()(const SuggestRequest::Fix& fix) const {
        return "This command failed. Suggest the one command the user meant.\nCommand: " +
               fix.command + "\nExit code: " + std::to_string(fix.exitCode) +
               "\nOutput (last lines):\n" + (fix.output.empty() ? "(none)" : fix.output) +
               "\nWorking directory: " + fix.cwd + "\nShell: zsh, Linux";
    }
    std::string operator()(const SuggestRequest::Ask& ask) const {
        return "The user wants a command for this (plain English). Suggest up to 3 commands, "
               "best first.\nRequest: " +
               ask.question + "\nWorking directory: " + ask.cwd + "\nShell: zsh, Linux";
    }
    std::string operator()(const SuggestRequest::Next& next) const {
        return "This command just succeeded. Suggest the single most likely next command;\n"
               "return an empty list if nothing obvious follows.\nCommand: " +
               next.command + "\nWorking directory: " + next.cwd + "\nShell: zsh, Linux";
    }
};

} // namespace

std::string userMessage(const SuggestRequest& request) {
    return std::visit(MessageBuilder{}, request.value);
}

} // namespace quarn::Prompts
