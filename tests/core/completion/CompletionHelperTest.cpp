// The helper client against scripted helpers (small zsh scripts on a pseudo-terminal that
// print frames the way the real helper does) and against the real helper script.
#include "core/completion/CompletionHelper.h"
#include "core/completion/CompletionEditing.h"
#include "core/shell/ShellLaunchConfig.h"
#include "support/TempDirectory.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quarn::Completion;
using quarn::CompletionHelper;
using quarn::CompletionHelperError;
using quarn::ShellLaunchConfig;

constexpr const char* kZsh = "/usr/bin/zsh";

// A scripted helper. It reads keys one at a time, forgets what came before the clear
// sequence, answers a change of folder with a stale frame and then READY, and a TAB with a
// READY and then a frame whose one candidate is the request as it arrived, described by the
// number of folder changes so far and the last folder argument. `answer` runs before each
// answer is printed; `startup` before the first READY.
std::string scriptedHelper(std::string_view startup = "", std::string_view answer = "") {
    std::string script = R"(
stty raw -echo
log=$1
)";
    script += startup;
    script += R"(
print -rn -- $'\x1eREADY\n'
buf= cwd= cds=0
while read -r -k 1 -u 0 c; do
    case $c in
    ($'\r')
        cwd=${buf#*_qn_cd } buf= cds=$((cds + 1))
        print -rn -- $'\x1eBEGIN\n\x1eC\x1fstale\n\x1eEND\n\x1eREADY\n' ;;
    ($'\t')
        print -r -- $buf >> $log
)";
    script += answer;
    script += R"(
        print -rn -- $'\x1eREADY\n\x1eBEGIN\n\x1eC\x1f'$buf$'\x1f'$cds:$cwd$'\n\x1eEND\n'
        buf= ;;
    (*)
        buf+=$c
        [[ $buf == *$'\e[5555~' ]] && buf= ;;
    esac
done
)";
    return script;
}

class CompletionHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kZsh, X_OK) != 0) {
            GTEST_SKIP() << "zsh is not installed";
        }
        std::filesystem::create_directories(folder());
    }

    std::filesystem::path folder() const { return _temp / "start"; }
    std::filesystem::path log() const { return _temp / "requests.log"; }

    ShellLaunchConfig launch(const std::string& script) const {
        ShellLaunchConfig config;
        config.executable = kZsh;
        config.execName = "zsh";
        config.args = {"-f", "-c", script, "helper", log().string()};
        config.environment = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                              "HOME=" + _temp.path().string()};
        config.currentDirectory = folder().string();
        return config;
    }

    std::vector<std::string> loggedRequests() const {
        std::vector<std::string> lines;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    testing_support::TempDirectory _temp;
};

// The folder argument the scripted helper saw: every byte as \xNN, in single quotes.
std::string hexQuoted(std::string_view folder) {
    std::string out = "'";
    char piece[5];
    for (const unsigned char c : folder) {
        std::snprintf(piece, sizeof piece, "\\x%02x", c);
        out += piece;
    }
    return out + "'";
}

std::vector<Completion> candidatesOf(const CompletionHelper::Result& result) {
    if (const auto* error = std::get_if<CompletionHelperError>(&result)) {
        ADD_FAILURE() << "request failed: " << quarn::describe(*error);
        return {};
    }
    return std::get<std::vector<Completion>>(result);
}

std::optional<CompletionHelperError> errorOf(const CompletionHelper::Result& result) {
    if (const auto* error = std::get_if<CompletionHelperError>(&result)) {
        return *error;
    }
    return std::nullopt;
}

bool processGone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(CompletionHelperRequests, AreTypedAsTheHelperExpects) {
    EXPECT_EQ(CompletionHelper::changeDirectoryRequest("/t'm p\n\xc3\xa9"),
              "\x1b[5555~ _qn_cd '\\x2f\\x74\\x27\\x6d\\x20\\x70\\x0a\\xc3\\xa9'\r");
    // Line feeds and TABs become spaces, other controls go, CR LF is one line break.
    EXPECT_EQ(CompletionHelper::completionRequest("echo a\tb\r\nc\x1b\xc2\x9b d\xc3\xa9"),
              "\x1b[5555~echo a b c d\xc3\xa9\t");
}

TEST_F(CompletionHelperTest, AnswersRequestsAndFollowsTheFolder) {
    CompletionHelper helper(launch(scriptedHelper()), 2s, 10s);
    ASSERT_EQ(helper.start(), std::nullopt);
    ASSERT_TRUE(helper.processID());

    // The helper starts in its launch folder: no change of folder is typed for it. The READY
    // printed before the frame is skipped.
    EXPECT_EQ(candidatesOf(helper.complete("ls a\tb\nc", folder().string())),
              (std::vector<Completion>{{"ls a b c", "0:"}}));

    // A new folder is typed once; the stale frame before its READY is skipped.
    const auto other = _temp / "it's\na \xc3\xa9t\xc3\xa9";
    const auto inOther = candidatesOf(helper.complete("cd x", other.string()));
    EXPECT_EQ(inOther, (std::vector<Completion>{{"cd x", "1:" + hexQuoted(other.string())}}));
    EXPECT_EQ(candidatesOf(helper.complete("cd y", other.string())),
              (std::vector<Completion>{{"cd y", "1:" + hexQuoted(other.string())}}));
    EXPECT_EQ(candidatesOf(helper.complete("cd z", folder().string())),
              (std::vector<Completion>{{"cd z", "2:" + hexQuoted(folder().string())}}));
    EXPECT_FALSE(helper.isDisabled());
}

TEST_F(CompletionHelperTest, AHelperThatNeverAnswersIsKilledAndReplaced) {
    CompletionHelper helper(launch(scriptedHelper("", "sleep 1000")), 2s, 10s);
    ASSERT_EQ(helper.start(), std::nullopt);
    const auto first = helper.processID();
    ASSERT_TRUE(first);

    EXPECT_EQ(errorOf(helper.complete("ls", folder().string())), CompletionHelperError::timedOut);
    EXPECT_TRUE(processGone(*first));
    // A new helper was started in the background; start() waits for it.
    EXPECT_EQ(helper.start(), std::nullopt);
    ASSERT_TRUE(helper.processID());
    EXPECT_NE(*helper.processID(), *first);
    EXPECT_FALSE(helper.isDisabled());
}

TEST_F(CompletionHelperTest, AHelperThatEndsDuringARequestIsReplaced) {
    CompletionHelper helper(launch(scriptedHelper("", "exit 3")), 2s, 10s);
    ASSERT_EQ(helper.start(), std::nullopt);
    const auto first = helper.processID();
    EXPECT_EQ(errorOf(helper.complete("ls", folder().string())), CompletionHelperError::notRunning);
    EXPECT_EQ(helper.start(), std::nullopt);
    EXPECT_NE(helper.processID(), first);
}

TEST_F(CompletionHelperTest, TwoFailedStartsDisableTheHelper) {
    struct Case {
        const char* name;
        ShellLaunchConfig launch;
        CompletionHelperError error;
    };
    ShellLaunchConfig missing = launch("");
    missing.executable = (_temp / "no-such-shell").string();
    const Case cases[] = {
        {"never ready", launch(scriptedHelper("sleep 1000")),
         CompletionHelperError::startupTimedOut},
        {"ends before it is ready", launch(scriptedHelper("exit 0")),
         CompletionHelperError::notRunning},
        {"cannot be run", missing, CompletionHelperError::notRunning},
    };
    for (const auto& c : cases) {
        CompletionHelper helper(c.launch, 2s, 500ms);
        EXPECT_EQ(helper.start(), c.error) << c.name;
        EXPECT_FALSE(helper.isDisabled()) << c.name;
        EXPECT_EQ(helper.start(), c.error) << c.name;
        EXPECT_TRUE(helper.isDisabled()) << c.name;
        // Given up: nothing starts again.
        EXPECT_EQ(helper.start(), CompletionHelperError::notRunning) << c.name;
        EXPECT_EQ(errorOf(helper.complete("ls", folder().string())),
                  CompletionHelperError::notRunning)
            << c.name;
        EXPECT_FALSE(helper.processID()) << c.name;
    }
}

TEST_F(CompletionHelperTest, ATabWhileTheHelperStartsLeavesItStarting) {
    CompletionHelper helper(launch(scriptedHelper("sleep 3")), 200ms, 10s);
    EXPECT_EQ(errorOf(helper.complete("ls", folder().string())), CompletionHelperError::notRunning);
    const auto starting = helper.processID();
    ASSERT_TRUE(starting);
    EXPECT_EQ(errorOf(helper.complete("ls", folder().string())), CompletionHelperError::notRunning);
    EXPECT_EQ(helper.processID(), starting);

    EXPECT_EQ(helper.start(), std::nullopt);
    EXPECT_EQ(helper.processID(), starting);
    EXPECT_EQ(candidatesOf(helper.complete("ls", folder().string())),
              (std::vector<Completion>{{"ls", "0:"}}));
}

TEST_F(CompletionHelperTest, RequestsAreAnsweredInArrivalOrder) {
    // Answers wait until the test lets them go, so that every caller queues behind the first.
    CompletionHelper helper(
        launch(scriptedHelper("", "while [[ ! -e $log.release ]]; do sleep 0.05; done")), 20s, 10s);
    ASSERT_EQ(helper.start(), std::nullopt);
    std::vector<std::thread> callers;
    std::vector<CompletionHelper::Result> results(4);
    for (size_t i = 0; i < results.size(); ++i) {
        callers.emplace_back([&, i] {
            results[i] = helper.complete("request " + std::to_string(i), folder().string());
        });
        while (helper.pendingRequests() < i + 1) {
            std::this_thread::sleep_for(1ms);
        }
    }
    std::ofstream(log().string() + ".release") << "";
    for (auto& caller : callers) {
        caller.join();
    }
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(candidatesOf(results[i]),
                  (std::vector<Completion>{{"request " + std::to_string(i), "0:"}}));
    }
    EXPECT_EQ(loggedRequests(),
              (std::vector<std::string>{"request 0", "request 1", "request 2", "request 3"}));
}

TEST_F(CompletionHelperTest, StopWakesEveryWaiterAndIsFinal) {
    CompletionHelper answering(launch(scriptedHelper("", "sleep 1000")), 60s, 60s);
    ASSERT_EQ(answering.start(), std::nullopt);
    const auto pid = answering.processID();
    CompletionHelper starting(launch(scriptedHelper("sleep 1000")), 60s, 60s);

    std::vector<std::optional<CompletionHelperError>> errors(4);
    std::vector<std::thread> waiters;
    // One request waits for its answer, one for its turn, one for a helper that is starting,
    // and one start-up.
    waiters.emplace_back([&] { errors[0] = errorOf(answering.complete("a", folder().string())); });
    waiters.emplace_back([&] { errors[1] = errorOf(answering.complete("b", folder().string())); });
    waiters.emplace_back([&] { errors[2] = starting.start(); });
    std::this_thread::sleep_for(300ms);
    waiters.emplace_back([&] { errors[3] = errorOf(starting.complete("c", folder().string())); });
    std::this_thread::sleep_for(300ms);
    answering.stop();
    starting.stop();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    for (const auto& error : errors) {
        EXPECT_EQ(error, CompletionHelperError::notRunning);
    }
    EXPECT_TRUE(processGone(*pid));
    EXPECT_TRUE(answering.isDisabled());
    EXPECT_EQ(answering.start(), CompletionHelperError::notRunning);
    EXPECT_FALSE(answering.processID());
}

// The real helper script, installed as a session installs it.
class RealHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kZsh, X_OK) != 0) {
            GTEST_SKIP() << "zsh is not installed";
        }
        const auto root = _temp / "share" / "shell-integration";
        ASSERT_FALSE(ShellLaunchConfig::installIntegration(root));
        std::filesystem::create_directories(home());
        const base::Environment environment{
            {"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        _launch = ShellLaunchConfig::make(kZsh, environment, root, home().string(),
                                          ShellLaunchConfig::makeNonce(),
                                          quarn::ShellRole::completionHelper, std::nullopt);
    }

    std::filesystem::path home() const { return _temp / "home"; }

    testing_support::TempDirectory _temp;
    ShellLaunchConfig _launch;
};

std::vector<std::string> wordsOf(const std::vector<Completion>& completions) {
    std::vector<std::string> words;
    for (const auto& c : completions) {
        words.push_back(c.word);
    }
    return words;
}

TEST_F(RealHelperTest, CompletesInAnyFolder) {
    // Generous deadlines: the first request loads the completion functions.
    CompletionHelper helper(_launch, 10s, 20s);
    ASSERT_EQ(helper.start(), std::nullopt);

    const auto usr = wordsOf(candidatesOf(helper.complete("ls /us", home().string())));
    EXPECT_NE(std::find(usr.begin(), usr.end(), "/usr/"), usr.end());

    const auto odd = _temp / "it's\na \xc3\xa9t\xc3\xa9";
    std::filesystem::create_directories(odd / "sub folder");
    std::ofstream(odd / "file one") << "x";
    EXPECT_EQ(wordsOf(candidatesOf(helper.complete("ls ", odd.string()))),
              (std::vector<std::string>{"file one", "sub folder/"}));
    const auto file = candidatesOf(helper.complete("cat fi", odd.string()));
    EXPECT_EQ(quarn::CompletionEditing::outcome(file, u"cat fi", 6),
              (quarn::CompletionOutcome{quarn::CompletionOutcome::Edit{{u"cat file\\ one ", 14}}}));

    const auto none = candidatesOf(helper.complete("ls /no-such-folder-anywhere/x", odd.string()));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(quarn::CompletionEditing::outcome(none, u"ls /no-such-folder-anywhere/x", 29)
                    .is<quarn::CompletionOutcome::None>());

    // A parameter comes back as a reference and goes in unescaped.
    const auto home = candidatesOf(helper.complete("echo $HOM", odd.string()));
    EXPECT_EQ(wordsOf(home), std::vector<std::string>{"$HOME"});
    EXPECT_EQ(quarn::CompletionEditing::outcome(home, u"echo $HOM", 9),
              (quarn::CompletionOutcome{quarn::CompletionOutcome::Edit{{u"echo $HOME ", 11}}}));
}

} // namespace
