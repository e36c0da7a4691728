// The integration scripts against real zsh, started through LocalProcess as a tab starts it,
// with fixture user folders. The output goes through the scanner, the output recorder and the
// session model, as in a session, and the tests read the commands' blocks.
#include "LiveShell.h"
#include "ShellEventPrinter.h"
#include "core/editor/SubmitEncoder.h"
#include "core/session/BlockOutputRecorder.h"
#include "core/session/SessionModel.h"
#include "core/shell/ShellEventScanner.h"
#include "core/shell/ShellLaunchConfig.h"
#include "core/shell/ShellProcess.h"
#include "support/TempDirectory.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quarn::Block;
using quarn::SessionMode;
using quarn::ShellEvent;
using quarn::ShellLaunchConfig;
using quarn::ShellRole;
using quarn::SubmitEncoder;
using testing_support::LiveShell;

const ShellEvent kPromptStart = ShellEvent::promptStart();
const ShellEvent kPromptEnd = ShellEvent::promptEnd();
const ShellEvent kCommandStart = ShellEvent::commandStart();

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t occurrences(std::string_view text, std::string_view piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

// Single quotes for zsh.
std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A home folder with the user's startup files and the installed scripts; a shell started from
// them, whose output drives a session model on the test's thread.
class ZshIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/zsh", X_OK) != 0) {
            GTEST_SKIP() << "zsh is not installed";
        }
        ASSERT_FALSE(ShellLaunchConfig::installIntegration(root()));
        std::filesystem::create_directories(home());
    }

    std::filesystem::path home() const { return _temp / "home"; }
    std::filesystem::path root() const { return _temp / "share" / "shell-integration"; }

    // Nothing of the developer's own environment: no dotfiles, a fixed locale and terminal.
    void start(ShellRole role) {
        const base::Environment environment{
            {"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        _nonce = ShellLaunchConfig::makeNonce();
        const auto config = ShellLaunchConfig::make("/usr/bin/zsh", environment, root(),
                                                    home().string(), _nonce, role, std::nullopt);
        _scanner.emplace(_nonce);
        _model.emplace(quarn::SessionClock{}, 3s);
        _shell = std::make_unique<LiveShell>(config);
    }

    // One chunk through the session's path: scanner, output recorder, model.
    void take(std::string_view chunk) {
        _output += chunk;
        const auto marked = _scanner->scanWithOffsets(chunk);
        (void)_model->handle(marked, _recorder.outputs(chunk, marked));
        for (const auto& m : marked) {
            _events.push_back(m.event);
        }
    }

    // After one wait has failed the shell is stuck: the following ones fail at once, so that a
    // broken script costs one deadline, not one per step.
    bool waitUntil(const std::function<bool()>& done) {
        _stuck = _stuck || !_shell->pump([this](std::string_view chunk) { take(chunk); }, done,
                                         _stuck ? 0s : LiveShell::kPatience);
        return !_stuck;
    }

    bool waitForText(size_t from, std::string_view text) {
        return waitUntil([&] { return _output.find(text, from) != std::string::npos; });
    }

    // Waits for a prompt's end among the events from `from` on, after a command's end when
    // `afterCommand`.
    void waitForPrompt(size_t from, bool afterCommand) {
        const bool arrived = waitUntil([&] {
            bool ended = !afterCommand;
            for (size_t i = from; i < _events.size(); ++i) {
                ended = ended || _events[i].is<ShellEvent::CommandEnd>();
                if (ended && _events[i] == kPromptEnd) {
                    return true;
                }
            }
            return false;
        });
        const size_t shown = std::min<size_t>(_output.size(), 4000);
        ASSERT_TRUE(arrived) << "no prompt; the output ends in\n"
                             << _output.substr(_output.size() - shown);
    }

    // Submits `text` as the editor does and waits for the next prompt; the events since,
    // without the redraws of the prompt that was left.
    std::vector<ShellEvent> submit(const std::string& text) {
        const size_t from = _events.size();
        _model->willSubmit(text);
        _shell->send(SubmitEncoder::encode(text));
        waitForPrompt(from, !text.empty());
        std::vector<ShellEvent> events(_events.begin() + static_cast<ptrdiff_t>(from),
                                       _events.end());
        while (!events.empty() && events.front() == kPromptEnd) {
            events.erase(events.begin());
        }
        return events;
    }

    // Runs one command and returns its block.
    Block run(const std::string& text) {
        const size_t blocks = _model->blocks().size();
        submit(text);
        if (_model->blocks().size() != blocks + 1) {
            ADD_FAILURE() << "no block for " << text;
            return {};
        }
        return _model->blocks().back();
    }

    testing_support::TempDirectory _temp;
    std::string _nonce;
    std::optional<quarn::ShellEventScanner> _scanner;
    quarn::BlockOutputRecorder _recorder;
    std::optional<quarn::SessionModel> _model;
    std::unique_ptr<LiveShell> _shell;
    std::string _output;
    std::vector<ShellEvent> _events;
    bool _stuck = false;
};

// A user's configuration: startup files (relative to the home folder, in the order zsh reads
// them) and what a session should see of it.
struct UserConfiguration {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string promptEnding;            // what the prompt shows right before its end mark
    std::string typedFirst;              // left in the line editor before each submit
    std::optional<std::string> histfile; // relative to home
    std::string zdotdir;                 // ZDOTDIR as programs see it, relative to home
    std::string alsoShown;               // raw output the configuration must produce
};

void PrintTo(const UserConfiguration& user, std::ostream* os) {
    *os << user.name;
}

const UserConfiguration kConfigurations[] = {
    {"plain",
     // An exported prompt would carry the nonce to every program once our mark is in it.
     {{".zshenv", ""},
      {".zprofile", ""},
      {".zshrc", "HISTFILE=~/.zsh_history\nexport PROMPT='%~ %% '\n"},
      {".zlogin", ""}},
     "% ",
     "stale words",
     ".zsh_history",
     "",
     ""},
    {"vi mode, redrawn at each change of keymap",
     {{".zshrc", "bindkey -v\n"
                 "zle-keymap-select() { zle reset-prompt }\n"
                 "zle -N zle-keymap-select\n"
                 "PS1='vi> '\n"}},
     "vi> ",
     // ESC: the next line arrives in command mode.
     "stale words\x1b",
     std::nullopt,
     "",
     ""},
    {"a theme that rewrites the prompt every time, from a hook it adds late",
     {{".zshrc", "autoload -Uz add-zsh-hook\n"
                 "theme() { PS1=\"theme$((++n))> \" }\n"
                 "late() { add-zsh-hook precmd theme; add-zsh-hook -d precmd late }\n"
                 "add-zsh-hook precmd late\n"
                 "PS1='first> '\n"}},
     "> ",
     "stale words",
     std::nullopt,
     "",
     ""},
    {"a right prompt",
     {{".zshrc", "PS1='left> '\nexport RPROMPT='%1~ right'\n"}},
     "left> ",
     "stale words",
     std::nullopt,
     "",
     // Tagged as a right prompt, with an unauthenticated end mark after it.
     "\x1b]133;P;k=r\a~ right\x1b]133;B\a"},
    {"a .zshenv that moves ZDOTDIR",
     {{".zshenv", "ZDOTDIR=$HOME/.config/zsh\n"},
      {".config/zsh/.zprofile", ""},
      {".config/zsh/.zshrc", "PS1='moved> '\nHISTFILE=$ZDOTDIR/.zsh_history\n"},
      {".config/zsh/.zlogin", ""}},
     "moved> ",
     "stale words",
     ".config/zsh/.zsh_history",
     ".config/zsh",
     ""},
};

class ZshConfigurations : public ZshIntegration,
                          public ::testing::WithParamInterface<UserConfiguration> {};

TEST_P(ZshConfigurations, ReportPromptsCommandsAndFolders) {
    const UserConfiguration& user = GetParam();
    const auto log = _temp / "loaded";
    std::string expectedOrder;
    for (const auto& [name, text] : user.files) {
        writeFile(home() / name, text + "print -r -- " + name + " >> " + log.string() + "\n");
        expectedOrder += name + "\n";
    }
    const auto histfile = user.histfile
                              ? std::optional<std::string>((home() / *user.histfile).string())
                              : std::nullopt;
    start(ShellRole::interactive);

    // At start: the folder, the history file when there is one, then the prompt.
    waitForPrompt(0, false);
    std::vector<ShellEvent> atStart{ShellEvent::cwd(home().string())};
    if (histfile) {
        atStart.push_back(ShellEvent::histfile(*histfile));
    }
    atStart.insert(atStart.end(), {kPromptStart, kPromptEnd});
    EXPECT_EQ(_events, atStart);
    EXPECT_EQ(readFile(log), expectedOrder);
    EXPECT_EQ(_model->mode(), SessionMode::editing());
    EXPECT_EQ(_model->cwd(), home().string());
    EXPECT_EQ(_model->histfile(), histfile);

    // Whatever was left in the line editor, the submitted line runs alone.
    _shell->send(user.typedFirst);
    EXPECT_EQ(submit("false"), (std::vector<ShellEvent>{kCommandStart, ShellEvent::commandEnd(1),
                                                        kPromptStart, kPromptEnd}));
    ASSERT_EQ(_model->blocks().size(), 1u);
    const Block failed = _model->blocks().back();
    EXPECT_EQ(failed.command, "false");
    EXPECT_EQ(failed.cwd, home().string());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.outputTail, "");

    // An empty line runs nothing: a new prompt, no block.
    EXPECT_EQ(submit(""), (std::vector<ShellEvent>{kPromptStart, kPromptEnd}));
    EXPECT_EQ(_model->blocks().size(), 1u);

    // A multi-line submit runs every line, and the block holds exactly their output.
    _shell->send(user.typedFirst);
    const std::string twoLines = "print -r -- one-$((1+1))\nprint -r -- two-$((2+1))";
    const Block both = run(twoLines);
    EXPECT_EQ(both.command, twoLines);
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_EQ(both.outputTail, "one-2\ntwo-3\n");
    // Output that does not end its line is kept whole: the shell marks it after the block.
    EXPECT_EQ(run("printf 'no line end'").outputTail, "no line end");

    const auto odd = _temp / "a b;c";
    std::filesystem::create_directory(odd);
    EXPECT_EQ(submit("cd " + shellQuoted(odd.string())),
              (std::vector<ShellEvent>{kCommandStart, ShellEvent::commandEnd(0),
                                       ShellEvent::cwd(odd.string()), kPromptStart, kPromptEnd}));
    EXPECT_EQ(_model->cwd(), odd.string());
    const Block where = run("print -r -- \"$PWD\" ${ZDOTDIR-unset}");
    EXPECT_EQ(where.cwd, odd.string());
    const std::string zdotdir = user.zdotdir.empty() ? "unset" : (home() / user.zdotdir).string();
    EXPECT_EQ(where.outputTail, odd.string() + " " + zdotdir + "\n");

    // Nothing a command runs sees the nonce or our variables.
    const Block env = run("env");
    ASSERT_TRUE(env.outputTail);
    EXPECT_NE(env.outputTail->find("TERM=xterm-256color\n"), std::string::npos) << *env.outputTail;
    EXPECT_EQ(env.outputTail->find(_nonce), std::string::npos) << *env.outputTail;
    EXPECT_EQ(env.outputTail->find("QUARN_NONCE"), std::string::npos);
    EXPECT_EQ(env.outputTail->find("QUARN_ROLE"), std::string::npos);
    EXPECT_EQ(env.outputTail->find("QUARN_USER_ZDOTDIR"), std::string::npos);
    EXPECT_EQ(run("print -r -- ${QUARN_NONCE}-x").outputTail, "-x\n");

    // Every prompt drawn ends in exactly one end mark, however the prompt was rewritten.
    const std::string mark = "\x1b]133;B;quarn=" + _nonce + "\a";
    EXPECT_GE(occurrences(_output, mark), 6u);
    EXPECT_EQ(occurrences(_output, mark), occurrences(_output, user.promptEnding + mark))
        << _output;
    EXPECT_NE(_output.find(user.alsoShown), std::string::npos) << _output;
}

INSTANTIATE_TEST_SUITE_P(Users, ZshConfigurations, ::testing::ValuesIn(kConfigurations),
                         [](const auto& info) { return "config" + std::to_string(info.index); });

TEST_F(ZshIntegration, HangingUpEndsTheShellAndTheCommandItRan) {
    writeFile(home() / ".zshrc", "PS1='> '\n");
    start(ShellRole::interactive);
    waitForPrompt(0, false);

    const size_t from = _events.size();
    _model->willSubmit("sleep 1000");
    _shell->send(SubmitEncoder::encode("sleep 1000"));
    ASSERT_TRUE(waitUntil([&] { return _model->mode() == SessionMode::running(); }));
    EXPECT_EQ(_events.back(), kCommandStart);

    EXPECT_TRUE(quarn::ShellProcess::hangUp(_shell->process()));
    ASSERT_TRUE(waitUntil([&] { return _shell->ended().has_value(); }));
    _model->processTerminated(*_shell->ended());
    EXPECT_TRUE(_model->mode().is(SessionMode::Kind::terminated));
    ASSERT_EQ(_model->blocks().size(), 1u);
    EXPECT_FALSE(_model->blocks().back().running());
    EXPECT_EQ(_model->blocks().back().exitCode, std::nullopt);
    EXPECT_EQ(_events.size(), from + 1) << "no events after the hang-up";

    // The shell has been reaped: nothing is sent to a process id that may be someone else's.
    EXPECT_FALSE(quarn::ShellProcess::hangUp(_shell->process()));
}

// Helper frames: RS ... LF records, fields split at US and percent-decoded.
struct Frame {
    std::vector<std::string> words;
    bool complete = false;
};

std::string percentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::vector<std::string>> records(std::string_view out) {
    std::vector<std::vector<std::string>> result;
    size_t at = 0;
    while ((at = out.find('\x1e', at)) != std::string_view::npos) {
        const size_t end = out.find('\n', at);
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view body = out.substr(at + 1, end - at - 1);
        if (!body.empty() && body.back() == '\r') {
            body.remove_suffix(1);
        }
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            const size_t us = body.find('\x1f', start);
            fields.push_back(percentDecode(body.substr(start, us - start)));
            if (us == std::string_view::npos) {
                break;
            }
            start = us + 1;
        }
        result.push_back(fields);
        at = end;
    }
    return result;
}

class CompletionHelper : public ZshIntegration {
protected:
    void ready(size_t from) {
        ASSERT_TRUE(waitForText(from, "\x1eREADY"))
            << _output.substr(std::min(from, _output.size()));
    }

    Frame complete(const std::string& buffer) {
        const size_t from = _output.size();
        _shell->send(std::string(SubmitEncoder::clearBufferSequence) + buffer + "\t");
        EXPECT_TRUE(waitForText(from, "\x1e"
                                      "END"))
            << _output.substr(from);
        Frame frame;
        bool open = false;
        int frames = 0;
        for (const auto& fields : records(std::string_view(_output).substr(from))) {
            if (fields[0] == "BEGIN") {
                open = true;
                ++frames;
            } else if (fields[0] == "C" && open && fields.size() > 1) {
                frame.words.push_back(fields[1]);
            } else if (fields[0] == "END" && open) {
                frame.complete = true;
            }
        }
        EXPECT_EQ(frames, 1) << "one TAB, one frame: " << buffer;
        return frame;
    }

    void cd(const std::string& folder) {
        std::string hex;
        char piece[5];
        for (unsigned char c : folder) {
            std::snprintf(piece, sizeof piece, "\\x%02x", c);
            hex += piece;
        }
        const size_t from = _output.size();
        _shell->send(std::string(SubmitEncoder::clearBufferSequence) + " _qn_cd '" + hex + "'\r");
        ready(from);
    }
};

TEST_F(CompletionHelper, AnswersWithFramesOfFullWords) {
    writeFile(home() / ".zshrc", "autoload -Uz compinit && compinit -i -d ~/.zcompdump\n");
    start(ShellRole::completionHelper);
    ready(0);

    const Frame usr = complete("ls /us");
    EXPECT_TRUE(usr.complete);
    EXPECT_NE(std::find(usr.words.begin(), usr.words.end(), "/usr/"), usr.words.end());

    // A TAB inside the command line is text, not a second request.
    const Frame afterTab = complete("echo a\tb /us");
    EXPECT_EQ(afterTab.words, std::vector<std::string>{"/usr/"});

    const Frame none = complete("ls /no-such-folder-anywhere/x");
    EXPECT_TRUE(none.complete);
    EXPECT_TRUE(none.words.empty());

    // A folder whose name needs every kind of care; the typed folder stays in the word.
    const auto odd = _temp / "it's\na \xc3\xa9t\xc3\xa9";
    std::filesystem::create_directories(odd / "sub folder");
    writeFile(odd / "file one", "");
    cd(odd.string());
    const Frame here = complete("ls ");
    EXPECT_EQ(here.words, (std::vector<std::string>{"file one", "sub folder/"}));
    const Frame typed = complete("ls sub\\ folder/../fi");
    EXPECT_EQ(typed.words, std::vector<std::string>{"sub folder/../file one"});

    // A folder that cannot be entered still gets its READY.
    cd("/no-such-folder-anywhere");
}

TEST_F(CompletionHelper, StartsCompletionWhenTheUserDoesNotAndKeepsNoHistory) {
    writeFile(home() / ".zshrc", "HISTFILE=~/.zsh_history\nSAVEHIST=100\nsetopt correct_all\n");
    start(ShellRole::completionHelper);
    ready(0);
    const Frame usr = complete("cd /us");
    EXPECT_EQ(usr.words, std::vector<std::string>{"/usr/"});
    cd("/tmp");
    EXPECT_FALSE(std::filesystem::exists(home() / ".zsh_history"));
    EXPECT_FALSE(std::filesystem::exists(home() / ".zcompdump"));
}

} // namespace
