// The integration scripts against real zsh on a pseudo-terminal, with fixture user folders.
#include "PtyShell.h"
#include "ShellEventPrinter.h"
#include "core/shell/ShellEventScanner.h"
#include "core/shell/ShellLaunchConfig.h"
#include "support/TempDirectory.h"

#include <fstream>

#include <gtest/gtest.h>

namespace {

using quarn::ShellEvent;
using quarn::ShellEventScanner;
using quarn::ShellLaunchConfig;
using quarn::ShellRole;
using testing_support::PtyShell;

const std::string kClear = "\x1b[5555~";

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A home folder with the user's startup files, the installed scripts and a launch.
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

    void userFile(const std::string& name, const std::string& text) {
        writeFile(home() / name, text);
    }

    std::unique_ptr<PtyShell> start(ShellRole role, base::Environment extra = {}) {
        base::Environment env{{"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}};
        env.insert(extra.begin(), extra.end());
        _nonce = ShellLaunchConfig::makeNonce();
        const auto config = ShellLaunchConfig::make("/usr/bin/zsh", env, root(), home().string(),
                                                    _nonce, role, std::nullopt);
        _scanner.emplace(_nonce);
        _scanned = 0;
        return std::make_unique<PtyShell>(config);
    }

    // Waits until the trusted events since the last call end with `last`, and returns them.
    std::vector<ShellEvent> eventsUntil(PtyShell& shell, const ShellEvent& last) {
        std::vector<ShellEvent> events;
        const bool arrived = shell.waitFor(0, [&](std::string_view out) {
            for (auto& event : _scanner->scan(out.substr(_scanned))) {
                events.push_back(std::move(event));
            }
            _scanned = out.size();
            return !events.empty() && events.back() == last;
        });
        EXPECT_TRUE(arrived) << "waiting for " << quarn::describe(last) << " in\n"
                             << shell.output();
        return events;
    }

    std::string submit(PtyShell& shell, const std::string& line) {
        const size_t from = shell.mark();
        shell.send(kClear + line + "\r");
        eventsUntil(shell, ShellEvent::promptEnd());
        return shell.output().substr(from);
    }

    testing_support::TempDirectory _temp;
    std::string _nonce;
    std::optional<ShellEventScanner> _scanner;
    size_t _scanned = 0;
};

TEST_F(ZshIntegration, PlainConfigurationReportsPromptsCommandsAndFolders) {
    const auto log = (_temp / "order").string();
    for (const char* file : {".zshenv", ".zprofile", ".zshrc", ".zlogin"}) {
        userFile(file, std::string("print -r -- ") + file + " >> " + log + "\n");
    }
    // An exported prompt would carry the nonce to every program once our mark is in it.
    userFile(".zshrc",
             "print -r -- .zshrc >> " + log + "\nHISTFILE=~/.zsh_history\nexport PS1='%~ %# '\n");
    auto shell = start(ShellRole::interactive);

    const auto start = eventsUntil(*shell, ShellEvent::promptEnd());
    EXPECT_EQ(start,
              (std::vector<ShellEvent>{ShellEvent::cwd(home().string()),
                                       ShellEvent::histfile((home() / ".zsh_history").string()),
                                       ShellEvent::promptStart(), ShellEvent::promptEnd()}));
    std::ifstream in(log);
    std::string order((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(order, ".zshenv\n.zprofile\n.zshrc\n.zlogin\n");

    shell->send(kClear + "false\r");
    EXPECT_EQ(eventsUntil(*shell, ShellEvent::promptEnd()),
              (std::vector<ShellEvent>{ShellEvent::commandStart(), ShellEvent::commandEnd(1),
                                       ShellEvent::promptStart(), ShellEvent::promptEnd()}));

    const auto odd = _temp / "a b;c";
    std::filesystem::create_directory(odd);
    shell->send(kClear + "cd '" + odd.string() + "'\r");
    EXPECT_EQ(eventsUntil(*shell, ShellEvent::promptEnd()),
              (std::vector<ShellEvent>{ShellEvent::commandStart(), ShellEvent::commandEnd(0),
                                       ShellEvent::cwd(odd.string()), ShellEvent::promptStart(),
                                       ShellEvent::promptEnd()}));

    // A multi-line submit comes as a bracketed paste and runs every line.
    const std::string out =
        submit(*shell, "\x1b[200~print -r -- one-$((1+1))\nprint -r -- two-$((2+1))\x1b[201~");
    EXPECT_NE(out.find("one-2"), std::string::npos) << out;
    EXPECT_NE(out.find("two-3"), std::string::npos) << out;

    // Nothing the user runs sees the nonce or our variables.
    const std::string env = submit(*shell, "env; print -r -- env-done");
    EXPECT_NE(env.find("env-done"), std::string::npos);
    EXPECT_EQ(env.find("QUARN_NONCE"), std::string::npos) << env;
    EXPECT_EQ(env.find("QUARN_ROLE"), std::string::npos);
    EXPECT_EQ(env.find("QUARN_USER_ZDOTDIR"), std::string::npos);
    EXPECT_EQ(env.find("ZDOTDIR"), std::string::npos);
    const std::string commandStart = "\x1b]133;C;quarn=" + _nonce + "\a";
    const std::string count = submit(*shell, "env | grep -c -e \"" + _nonce.substr(0, 16) + "\"\"" +
                                                 _nonce.substr(16) + "\"");
    EXPECT_NE(count.find(commandStart + "0\r\n"), std::string::npos) << count;
    const std::string text = submit(*shell, "print -r -- $QUARN_NONCE-x");
    EXPECT_NE(text.find(commandStart + "-x\r\n"), std::string::npos) << text;
}

TEST_F(ZshIntegration, ViModeThemesAndRightPrompts) {
    userFile(".zshrc", "bindkey -v\n"
                       "RPS1='right-side'\n"
                       "theme() { PS1=\"theme$((++n))> \" }\n"
                       "precmd_functions+=(theme)\n");
    auto shell = start(ShellRole::interactive);
    eventsUntil(*shell, ShellEvent::promptEnd());
    EXPECT_NE(shell->output().find("theme1> \x1b]133;B;quarn=" + _nonce + "\a"), std::string::npos)
        << shell->output();
    // The right prompt is drawn after the end mark, tagged as a right prompt.
    EXPECT_TRUE(shell->waitForText(0, "\x1b]133;P;k=r\aright-side\x1b]133;B\a")) << shell->output();

    // Text typed into the shell, then ESC into command mode: the next line still goes in whole.
    const size_t typed = shell->mark();
    shell->send("xyz\x1b");
    ASSERT_TRUE(shell->waitForText(typed, "xyz"));
    const std::string out = submit(*shell, "print -r -- vi-$((6*7))");
    EXPECT_NE(out.find("vi-42"), std::string::npos) << out;
    EXPECT_EQ(out.find("xyz"), std::string::npos);
    // The theme rewrote PS1 again; the end mark is there once, at its end.
    const std::string mark = "\x1b]133;B;quarn=" + _nonce + "\a";
    const size_t at = out.find("theme2> " + mark);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(mark, at + 8 + mark.size()), std::string::npos);
}

TEST_F(ZshIntegration, UserZshenvMayMoveZdotdir) {
    const auto moved = home() / ".config" / "zsh";
    userFile(".zshenv", "ZDOTDIR=$HOME/.config/zsh\n");
    writeFile(moved / ".zshrc", "PS1='moved> '\n");
    writeFile(moved / ".zlogin", "print -r -- login-from-moved\n");
    auto shell = start(ShellRole::interactive);
    eventsUntil(*shell, ShellEvent::promptEnd());
    EXPECT_NE(shell->output().find("login-from-moved"), std::string::npos) << shell->output();
    EXPECT_NE(shell->output().find("moved> "), std::string::npos);
    const std::string out = submit(*shell, "print -r -- zdotdir=$ZDOTDIR");
    EXPECT_NE(out.find("zdotdir=" + moved.string()), std::string::npos) << out;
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
    void ready(PtyShell& shell, size_t from) {
        ASSERT_TRUE(shell.waitForText(from, "\x1eREADY")) << shell.output();
    }

    Frame complete(PtyShell& shell, const std::string& buffer) {
        const size_t from = shell.mark();
        shell.send(kClear + buffer + "\t");
        EXPECT_TRUE(shell.waitForText(from, "\x1e"
                                            "END"))
            << shell.output().substr(from);
        Frame frame;
        bool open = false;
        int frames = 0;
        for (const auto& fields : records(std::string_view(shell.output()).substr(from))) {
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

    void cd(PtyShell& shell, const std::string& folder) {
        std::string hex;
        char piece[5];
        for (unsigned char c : folder) {
            std::snprintf(piece, sizeof piece, "\\x%02x", c);
            hex += piece;
        }
        const size_t from = shell.mark();
        shell.send(kClear + " _qn_cd '" + hex + "'\r");
        ready(shell, from);
    }
};

TEST_F(CompletionHelper, AnswersWithFramesOfFullWords) {
    userFile(".zshrc", "autoload -Uz compinit && compinit -i -d ~/.zcompdump\n");
    auto shell = start(ShellRole::completionHelper);
    ready(*shell, 0);

    const Frame usr = complete(*shell, "ls /us");
    EXPECT_TRUE(usr.complete);
    EXPECT_NE(std::find(usr.words.begin(), usr.words.end(), "/usr/"), usr.words.end());

    // A TAB inside the command line is text, not a second request.
    const Frame afterTab = complete(*shell, "echo a\tb /us");
    EXPECT_EQ(afterTab.words, std::vector<std::string>{"/usr/"});

    const Frame none = complete(*shell, "ls /no-such-folder-anywhere/x");
    EXPECT_TRUE(none.complete);
    EXPECT_TRUE(none.words.empty());

    // A folder whose name needs every kind of care; the typed folder stays in the word.
    const auto odd = _temp / "it's\na \xc3\xa9t\xc3\xa9";
    std::filesystem::create_directories(odd / "sub folder");
    writeFile(odd / "file one", "");
    cd(*shell, odd.string());
    const Frame here = complete(*shell, "ls ");
    EXPECT_EQ(here.words, (std::vector<std::string>{"file one", "sub folder/"}));
    const Frame typed = complete(*shell, "ls sub\\ folder/../fi");
    EXPECT_EQ(typed.words, std::vector<std::string>{"sub folder/../file one"});

    // A folder that cannot be entered still gets its READY.
    cd(*shell, "/no-such-folder-anywhere");
}

TEST_F(CompletionHelper, StartsCompletionWhenTheUserDoesNotAndKeepsNoHistory) {
    userFile(".zshrc", "HISTFILE=~/.zsh_history\nSAVEHIST=100\nsetopt correct_all\n");
    auto shell = start(ShellRole::completionHelper);
    ready(*shell, 0);
    const Frame usr = complete(*shell, "cd /us");
    EXPECT_EQ(usr.words, std::vector<std::string>{"/usr/"});
    cd(*shell, "/tmp");
    EXPECT_FALSE(std::filesystem::exists(home() / ".zsh_history"));
    EXPECT_FALSE(std::filesystem::exists(home() / ".zcompdump"));
}

} // namespace
