/*
 * Tests ClaudeCLIProvider by pointing it at a shell script that prints canned output, and tests
 * its static parse and locate functions directly. StandIn writes that script, which first records
 * its arguments, environment, physical working folder and that folder's mode, and optionally its
 * standard input, into its own TempDir; then it runs each test's body. A second TempDir serves as
 * the scratch root where the provider makes its per-run folder, so tests can check that folder is
 * emptied. splitNul and waitForPidFile read back what the script recorded, and shellQuote embeds
 * replies into the script text.
 */
#include "ai/ClaudeCLIProvider.h"

#include "ai/Prompts.h"
#include "base/ProcessRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using quarn::AIError;
using quarn::ClaudeCLIProvider;
using quarn::Suggestion;
using quarn::SuggestReply;
using quarn::SuggestRequest;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Makes a fresh folder under the system temp directory and removes it, with everything inside, on
// destruction. If mkdtemp fails, the path stays empty.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quarn-ai-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            // canonical resolves symlinks in the temp path, so it compares equal to the folder the
            // script reports with pwd -P.
            _path = fs::canonical(pattern).string();
        }
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(_path, ignored);
    }
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeExecutable(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    // Mode 0700 gives the owner read, write and execute, so the file can be run as a program.
    chmod(path.c_str(), 0700);
}

// Each part must end in a NUL, and text after the last NUL is dropped. "a\0\0b\0" gives {"a", "",
// "b"}, which keeps empty arguments visible.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

// Polls up to 500 times at 10 ms, about 5 s, and parses only once the file ends in a newline, so a
// half-written number is never read. Returns -1 if the file never completes.
pid_t waitForPidFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        const std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n') {
            return static_cast<pid_t>(std::stol(text));
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// "quarn-ai-" + a version 4 UUID in upper case.
bool isScratchName(const std::string& name) {
    const std::string prefix = "quarn-ai-";
    const std::string form = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
    if (name.size() != prefix.size() + form.size() || !name.starts_with(prefix)) {
        return false;
    }
    // Checks each form character: x must be an upper-case hex digit, v one of 8, 9, A or B, and
    // any other character, the dashes and the version 4, must match exactly.
    for (size_t i = 0; i < form.size(); ++i) {
        const char c = name[prefix.size() + i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if ((form[i] == 'x' && !hex) ||
            (form[i] == 'v' && std::string("89AB").find(c) == std::string::npos) ||
            (form[i] != 'x' && form[i] != 'v' && c != form[i])) {
            return false;
        }
    }
    return true;
}

// A reply envelope as the tool prints it with --output-format json.
std::string envelope(const std::string& structuredOutput) {
    // structuredOutput is spliced in verbatim, so it must already be valid JSON.
    return R"({"type":"result","subtype":"success","is_error":false,"result":"",)"
           R"("structured_output":)" +
           structuredOutput + "}";
}

const std::string kGoodReply =
    envelope(R"({"suggestions":[{"command":"git status","why":"you typed gti"}]})");
const std::vector<Suggestion> kGoodSuggestions = {{"git status", "you typed gti"}};

// The fields are command, exit status, output and working directory, in the order the user message
// prints them.
const SuggestRequest kFix{
    SuggestRequest::Fix{"gti status", 127, "zsh: command not found: gti", "~/src/quarn"}};

// A stand-in for the Claude tool: records its arguments (NUL-separated, so empty ones show),
// environment, working folder and its mode, and standard input, then runs `body`.
class StandIn {
public:
    explicit StandIn(const std::string& body, bool recordInput = true) {
        _tool = _dir.file("claude");
        // rec is single-quoted into the script, so the records land in this object's first
        // TempDir. The body runs after the recording and can use $rec too.
        std::string script = "#!/bin/sh\nrec='" + _dir.path() + "'\n" +
                             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$rec/args\"\n"
                             "env -0 > \"$rec/env\"\n"
                             "pwd -P > \"$rec/cwd\"\n"
                             "stat -c %a . > \"$rec/mode\"\n";
        // When recordInput is false, standard input is never read, which lets a body close it
        // unread.
        if (recordInput) {
            script += "cat > \"$rec/input\"\n";
        }
        writeExecutable(_tool, script + body + "\n");
    }

    const std::string& tool() const { return _tool; }
    std::string recorded(const std::string& name) const { return readFile(_dir.file(name)); }
    std::string file(const std::string& name) const { return _dir.file(name); }
    const std::string& scratchRoot() const { return _scratch.path(); }

    // The scratch root is the second TempDir, kept apart from the records, so a test can check
    // that the provider leaves it empty.
    ClaudeCLIProvider provider(std::chrono::milliseconds timeout = 20s) const {
        // The model name given here is what the recorded --model argument is compared against.
        ClaudeCLIProvider provider(_tool, "haiku", timeout);
        provider.setScratchRoot(_scratch.path());
        return provider;
    }

private:
    TempDir _dir;
    TempDir _scratch;
    std::string _tool;
};

// Wraps text in single quotes and turns each embedded quote into '\'', so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

TEST(ClaudeCLIProvider, RunsTheToolWithTheExactContract) {
    StandIn standIn("printf '%s' " + shellQuote(kGoodReply));
    // CLAUDECODE and CLAUDE_CODE_ENTRYPOINT must be dropped from the child's environment, while
    // CLAUDECODEX, which only shares a prefix, must be kept. All three are unset right after the
    // call so later tests start from a clean environment.
    setenv("CLAUDECODE", "1", 1);
    setenv("CLAUDE_CODE_ENTRYPOINT", "cli", 1);
    setenv("CLAUDECODEX", "kept", 1);
    const auto reply = standIn.provider().suggest(kFix, nullptr);
    unsetenv("CLAUDECODE");
    unsetenv("CLAUDE_CODE_ENTRYPOINT");
    unsetenv("CLAUDECODEX");

    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, SuggestReply(kGoodSuggestions));

    // The empty strings after --tools and --setting-sources are real arguments; only the
    // NUL-separated record shows them.
    const std::vector<std::string> expectedArguments = {
        "-p",
        "--tools",
        "",
        "--strict-mcp-config",
        "--disable-slash-commands",
        "--no-session-persistence",
        "--setting-sources",
        "",
        "--model",
        "haiku",
        "--system-prompt",
        std::string(quarn::Prompts::system),
        "--output-format",
        "json",
        "--json-schema",
        std::string(quarn::Prompts::schema),
    };
    EXPECT_EQ(splitNul(standIn.recorded("args")), expectedArguments);

    const auto environment = splitNul(standIn.recorded("env"));
    // Matches by prefix, so the CLAUDE_CODE_ check catches every variable in that family.
    auto has = [&](const std::string& prefix) {
        return std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& entry) { return entry.starts_with(prefix); });
    };
    EXPECT_FALSE(has("CLAUDECODE="));
    EXPECT_FALSE(has("CLAUDE_CODE_"));
    EXPECT_TRUE(has("CLAUDECODEX=kept"));
    EXPECT_TRUE(has("PATH="));

    // A private scratch folder named quarn-ai-<upper-case UUID>, gone afterwards.
    std::string cwd = standIn.recorded("cwd");
    ASSERT_FALSE(cwd.empty());
    // Drops the newline that pwd printed.
    cwd.pop_back();
    EXPECT_EQ(fs::path(cwd).parent_path().string(), standIn.scratchRoot());
    EXPECT_TRUE(isScratchName(fs::path(cwd).filename().string())) << cwd;
    // The scratch folder must be owner-only (700) while the tool runs, and both it and anything
    // else in the scratch root must be gone once suggest returns.
    EXPECT_EQ(standIn.recorded("mode"), "700\n");
    EXPECT_FALSE(fs::exists(cwd));
    EXPECT_TRUE(fs::is_empty(standIn.scratchRoot()));

    // The user message reaches standard input without a trailing newline.
    EXPECT_EQ(standIn.recorded("input"), "This command failed. Suggest the one command the user "
                                         "meant.\nCommand: gti status\nExit code: 127\nOutput "
                                         "(last lines):\nzsh: command not found: gti\nWorking "
                                         "directory: ~/src/quarn\nShell: zsh, Linux");
}

TEST(ClaudeCLIProvider, UserMessageForEachKindOfRequest) {
    // An empty output is written as (none), and Ask and Next requests carry no exit-code line.
    const std::pair<SuggestRequest, std::string> cases[] = {
        {SuggestRequest{SuggestRequest::Fix{"make", 2, "", "~"}},
         "This command failed. Suggest the one command the user meant.\nCommand: make\nExit "
         "code: 2\nOutput (last lines):\n(none)\nWorking directory: ~\nShell: zsh, Linux"},
        {SuggestRequest{SuggestRequest::Ask{"find big files", "/srv"}},
         "The user wants a command for this (plain English). Suggest up to 3 commands, best "
         "first.\nRequest: find big files\nWorking directory: /srv\nShell: zsh, Linux"},
        {SuggestRequest{SuggestRequest::Next{"git add -A", "~/x"}},
         "This command just succeeded. Suggest the single most likely next command;\nreturn an "
         "empty list if nothing obvious follows.\nCommand: git add -A\nWorking directory: "
         "~/x\nShell: zsh, Linux"},
    };
    for (const auto& [request, message] : cases) {
        EXPECT_EQ(quarn::Prompts::userMessage(request), message);
    }
}

TEST(ClaudeCLIProvider, PromptAndSchemaHoldTheirShape) {
    const std::string prompt(quarn::Prompts::system);
    std::vector<std::string> lines;
    std::istringstream in(prompt);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The prompt must be exactly 10 lines with no trailing newline, and must mention Linux and
    // never macOS.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_NE(prompt.back(), '\n');
    EXPECT_TRUE(lines[6].starts_with("  (no extra cd"));
    EXPECT_EQ(lines[8], "- \"why\" is at most 12 words.");
    EXPECT_EQ(prompt.find("macOS"), std::string::npos);
    EXPECT_NE(lines[0].find("on Linux"), std::string::npos);

    const auto schema = nlohmann::json::parse(quarn::Prompts::schema);
    EXPECT_EQ(schema["required"], nlohmann::json::array({"suggestions"}));
    EXPECT_EQ(schema["properties"]["suggestions"]["items"]["required"],
              nlohmann::json::array({"command", "why"}));
    // The schema text must contain no spaces or newlines, which means it is compact JSON.
    EXPECT_EQ(std::string(quarn::Prompts::schema).find_first_of(" \n"), std::string::npos);
}

TEST(ClaudeCLIProvider, CannedReplies) {
    const std::string longError(300, 'E');
    struct Case {
        const char* name;
        std::string body;
        SuggestReply expected;
    };
    // The error-envelope case exits 1 yet still maps to notLoggedIn from its result text, and a
    // 300-character stderr is cut to its first 200.
    const Case cases[] = {
        {"a good reply", "printf '%s\\n' " + shellQuote(kGoodReply), kGoodSuggestions},
        {"an envelope followed by a log line",
         "printf '%s\\n%s\\n' " + shellQuote(kGoodReply) + " 'telemetry flushed'",
         kGoodSuggestions},
        {"not logged in",
         "printf '%s\\n' " +
             shellQuote(R"({"type":"result","is_error":true,"result":"Invalid API key · )"
                        R"(Please run /login"})") +
             "; exit 1",
         AIError::notLoggedIn()},
        {"exit 1 with a long error", "printf '%s' " + longError + " >&2; exit 1",
         AIError::failed(longError.substr(0, 200))},
        {"empty output", "exit 0", AIError::badOutput()},
    };
    for (const auto& c : cases) {
        StandIn standIn(c.body);
        const auto reply = standIn.provider().suggest(kFix, nullptr);
        ASSERT_TRUE(reply.has_value()) << c.name;
        EXPECT_EQ(*reply, c.expected) << c.name;
    }
}

TEST(ClaudeCLIProvider, ToolIgnoringSigtermTimesOutAtTheDeadlineAndIsKilled) {
    // SIGTERM is ignored, and exec gives sleep the shell's own PID, so the recorded PID is the
    // very process that SIGTERM alone cannot end before its 30 s.
    StandIn standIn("trap '' TERM; echo $$ > \"$rec/pid\"; exec sleep 30");
    // A 500 ms timeout makes suggest return timedOut long before sleep would finish.
    const auto reply = standIn.provider(500ms).suggest(kFix, nullptr);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, SuggestReply(AIError::timedOut()));
    const pid_t pid = waitForPidFile(standIn.file("pid"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "timedOut came only after the kill";
    bool gone = false;
    // Polls up to 500 times at 20 ms, about 10 s, until kill(pid, 0) fails with ESRCH, meaning the
    // process no longer exists.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0 && errno == ESRCH;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone) << "the tool was never killed";
    // Scratch cleanup must also happen on the timeout path.
    EXPECT_TRUE(fs::is_empty(standIn.scratchRoot()));
}

TEST(ClaudeCLIProvider, GrandchildHoldingTheOutputDoesNotHoldTheAnswer) {
    // The background sleep inherits the script's standard output, so the pipe stays open after the
    // script prints its reply and exits.
    StandIn standIn("printf '%s\\n' " + shellQuote(kGoodReply) +
                    "; sleep 30 & echo $! > \"$rec/pid\"; exit 0");
    const auto started = Clock::now();
    const auto reply = standIn.provider().suggest(kFix, nullptr);
    // Returning within 5 s shows that suggest does not wait for end of file on a pipe the
    // grandchild still holds.
    EXPECT_LT(Clock::now() - started, 5s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, SuggestReply(kGoodSuggestions));
    // Kills the leftover sleep so it does not outlive the test.
    if (const pid_t grandchild = waitForPidFile(standIn.file("pid")); grandchild > 0) {
        ::kill(grandchild, SIGKILL);
    }
}

TEST(ClaudeCLIProvider, ToolThatClosesItsInputWhileWeWriteALargeMessage) {
    // The script closes standard input at once and recordInput is off, so nothing ever reads the
    // message.
    StandIn standIn("exec 0<&-; printf '%s' " + shellQuote(kGoodReply), false);
    // 8 << 20 is 8 MiB of q; the good reply must still come back even though the reader has gone
    // away.
    const SuggestRequest huge{SuggestRequest::Ask{std::string(8 << 20, 'q'), "~"}};
    const auto reply = standIn.provider().suggest(huge, nullptr);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, SuggestReply(kGoodSuggestions));
}

TEST(ClaudeCLIProvider, FailuresBeforeTheRunAreReportedAtOnce) {
    TempDir dir;
    const std::string plain = dir.file("plain");
    // Written without chmod, so the file has no execute bit.
    std::ofstream(plain) << "#!/bin/sh\n";
    const std::string badInterpreter = dir.file("bad");
    writeExecutable(badInterpreter, "#!/nonexistent/interpreter\n");

    // A missing file, a file without execute permission and a script whose interpreter does not
    // exist must each give notInstalled well before any timeout.
    for (const std::string& executable : {dir.file("missing"), plain, badInterpreter}) {
        ClaudeCLIProvider provider(executable, "haiku");
        provider.setScratchRoot(dir.path());
        const auto started = Clock::now();
        EXPECT_EQ(provider.suggest(kFix, nullptr), SuggestReply(AIError::notInstalled()))
            << executable;
        EXPECT_LT(Clock::now() - started, 5s) << "waited for the time-out";
    }

    // A scratch folder that cannot be made is an error the card shows, not a silent hang.
    StandIn standIn("printf '%s' " + shellQuote(kGoodReply));
    ClaudeCLIProvider provider = standIn.provider();
    // The scratch root does not exist, so making the per-run folder fails. The error must carry
    // the system's message, and the tool must never be launched.
    provider.setScratchRoot(dir.file("no-such-folder"));
    const auto reply = provider.suggest(kFix, nullptr);
    ASSERT_TRUE(reply.has_value());
    const auto* error = std::get_if<AIError>(&*reply);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, AIError::Kind::failed);
    EXPECT_NE(error->text.find("No such file or directory"), std::string::npos) << error->text;
    EXPECT_FALSE(fs::exists(standIn.file("args"))) << "the tool ran anyway";

    // A cancelled request gives nothing and launches nothing.
    base::ProcessHandle handle;
    // The handle is killed before suggest is called, and suggest must then return nullopt without
    // running the tool or making a scratch folder.
    handle.kill();
    EXPECT_EQ(standIn.provider().suggest(kFix, &handle), std::nullopt);
    EXPECT_FALSE(fs::exists(standIn.file("args")));
    EXPECT_TRUE(fs::is_empty(standIn.scratchRoot()));
}

TEST(ClaudeCLIProvider, LocateTriesTheSettingThenTheStandardPlaces) {
    TempDir home;
    fs::create_directories(home.file(".local/bin"));
    const std::string homeTool = home.file(".local/bin/claude");
    const std::string custom = home.file("custom-claude");
    writeExecutable(custom, "#!/bin/sh\n");
    const std::string notExecutable = home.file("plain");
    std::ofstream(notExecutable) << "#!/bin/sh\n";

    // The no-override case can expect nothing only when no executable claude exists in
    // /usr/local/bin or /usr/bin.
    const bool systemTool =
        access("/usr/local/bin/claude", X_OK) == 0 || access("/usr/bin/claude", X_OK) == 0;
    if (!systemTool) {
        EXPECT_EQ(ClaudeCLIProvider::locate(std::nullopt, home.path()), std::nullopt);
    }
    // An executable override is returned as given, even before ~/.local/bin/claude exists.
    EXPECT_EQ(ClaudeCLIProvider::locate(custom, home.path()), custom);

    writeExecutable(homeTool, "#!/bin/sh\n");
    // Once the home tool exists, an absent, empty, non-executable, folder or missing override all
    // fall back to it; only a runnable override wins.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, homeTool},
        {custom, custom},
        {std::string(), homeTool},
        {notExecutable, homeTool},
        {home.file(".local/bin"), homeTool}, // a folder is not a program
        {home.file("missing"), homeTool},
    };
    for (const auto& [override, expected] : cases) {
        EXPECT_EQ(ClaudeCLIProvider::locate(override, home.path()), expected)
            << override.value_or("(absent)");
    }
}

TEST(ClaudeCLIProvider, ParseReplies) {
    const std::string good = kGoodReply;
    const std::string longText(300, 'x');
    // Wraps a result value as an error envelope; dump() writes it as an escaped JSON string.
    auto errorEnvelope = [](const std::string& result) {
        return R"({"type":"result","is_error":true,"result":)" + nlohmann::json(result).dump() +
               "}";
    };
    struct Case {
        const char* name;
        std::string out;
        std::string err;
        int status;
        size_t max;
        SuggestReply expected;
    };
    // Each case gives stdout, stderr, the exit status and the most suggestions to keep.
    const Case cases[] = {
        {"last line is a log line, an earlier one the envelope", good + "\nlog: done\n", "", 0, 1,
         kGoodSuggestions},
        {"later object wins", envelope(R"({"suggestions":[]})") + "\n" + good, "", 0, 1,
         kGoodSuggestions},
        {"other line ends", "log\r" + good + "\u2028log", "", 0, 1, kGoodSuggestions},
        {"pretty-printed over several lines",
         "{\n \"is_error\": false,\n \"structured_output\": {\"suggestions\": [{\"command\": "
         "\"ls\", \"why\": \"w\"}]}\n}\n",
         "", 0, 1, std::vector<Suggestion>{{"ls", "w"}}},
        {"invalid UTF-8 around the envelope", "\xFF\xFE\n" + good + "\n\xC3", "", 0, 1,
         kGoodSuggestions},
        {"login hint", errorEnvelope("Please run /login"), "", 1, 1, AIError::notLoggedIn()},
        {"not logged in, in capitals", errorEnvelope("NOT LOGGED IN"), "", 1, 1,
         AIError::notLoggedIn()},
        {"/login is matched in its exact case", errorEnvelope("run /LOGIN"), "", 1, 1,
         AIError::failed("run /LOGIN")},
        {"other error, cut to 200", errorEnvelope(longText), "", 1, 1,
         AIError::failed(longText.substr(0, 200))},
        {"error without a text", R"({"is_error":true,"result":42})", "", 1, 1, AIError::failed("")},
        {"is_error must be the boolean true",
         R"({"is_error":"true","structured_output":{"suggestions":[]}})", "", 0, 1,
         std::vector<Suggestion>{}},
        {"empty list", envelope(R"({"suggestions":[]})"), "", 0, 1, std::vector<Suggestion>{}},
        {"missing why kept, non-string command skipped",
         envelope(R"({"suggestions":[{"command":7,"why":"n"},{"command":"ls"}]})"), "", 0, 3,
         std::vector<Suggestion>{{"ls", ""}}},
        {"max", envelope(R"({"suggestions":[{"command":"a","why":""},{"command":"b","why":""}]})"),
         "", 0, 1, std::vector<Suggestion>{{"a", ""}}},
        {"sanitised", envelope(R"({"suggestions":[{"command":"```ls```","why":" w "}]})"), "", 0, 1,
         std::vector<Suggestion>{{"ls", "w"}}},
        {"no structured output", R"({"is_error":false,"result":"hi"})", "", 0, 1,
         AIError::badOutput()},
        {"suggestions not a list", envelope(R"({"suggestions":{}})"), "", 0, 1,
         AIError::badOutput()},
        {"an item that is not an object", envelope(R"({"suggestions":["ls"]})"), "", 0, 1,
         AIError::badOutput()},
        {"exit 1, text on stderr", "", "  boom\n", 1, 1, AIError::failed("boom")},
        {"exit 1, long stderr", "not json", longText, 1, 1,
         AIError::failed(longText.substr(0, 200))},
        {"exit 1, nothing on stderr", "", " \n", 1, 1, AIError::badOutput()},
        {"exit 0, empty", "", "ignored", 0, 1, AIError::badOutput()},
        {"a JSON array is no envelope", R"([{"is_error":true}])", "", 0, 1, AIError::badOutput()},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "", 0, 1,
         AIError::badOutput()},
    };
    // Among the rules checked: a later envelope beats an earlier one, across line breaks that
    // include \r and U+2028. /login matches only in its exact case, while not logged in matches in
    // any case. An item that is not an object fails the whole reply, while a non-string command
    // only drops its own item. Stderr is trimmed and cut to 200 characters. A top-level array, or
    // nesting 100000 levels deep, gives badOutput.
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeCLIProvider::parse(c.out, c.err, c.status, c.max), c.expected) << c.name;
    }
}

} // namespace
