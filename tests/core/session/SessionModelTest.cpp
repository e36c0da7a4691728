/*
 * Tests SessionModel, which turns shell events, submitted command text, clock ticks and process
 * exit into a mode, a list of command blocks and occasional effects. It also tests ModelObserver,
 * which re-runs a reader on an executor when a model value it read changes. Most cases are table
 * driven: each SequenceCase's steps are replayed against a fresh model with a fake clock and a 3 s
 * fallback. Then its final mode, effects and block summaries are compared. Later tests push raw
 * bytes through ShellEventScanner and BlockOutputRecorder into the model to check each block's
 * output tail.
 */
#include "core/session/SessionModel.h"

#include "base/ManualExecutor.h"
#include "core/session/BlockOutputRecorder.h"
#include "core/session/ModelObserver.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace std::chrono_literals;
using quarn::Block;
using quarn::SessionEffect;
using quarn::SessionMode;
using quarn::SessionModel;
using quarn::ShellEvent;

// Wall and monotonic time start from different fixed points and move together. A test that changes
// one alone can therefore tell which one a duration is computed from.
struct FakeClock {
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point(1000s);
    std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::time_point(50s);

    void advance(std::chrono::milliseconds by) {
        wall += by;
        monotonic += by;
    }
    // Both lambdas capture this, so the FakeClock must outlive every model built from it; each
    // test declares the clock first.
    quarn::SessionClock clock() {
        return {[this] { return wall; }, [this] { return monotonic; }};
    }
};

// Each step type stands for one input: Submit calls willSubmit, Advance moves the fake clock, Tick
// calls tick and Terminate calls processTerminated.
struct Submit {
    std::string text;
};
struct Advance {
    std::chrono::milliseconds by;
};
struct Tick {};
struct Terminate {
    std::optional<int32_t> exitCode;
};
using Step = std::variant<ShellEvent, Submit, Advance, Tick, Terminate>;

// What a test expects of one block.
struct BlockSummary {
    std::string command;
    std::string cwd;
    bool ended = false;
    std::optional<int> exitCode;
    // The defaulted equality compares all four fields, so a wrong cwd or exit code fails the case
    // even when the command matches.
    bool operator==(const BlockSummary&) const = default;
};

// Lets gtest print readable summaries when the block vectors differ.
std::ostream& operator<<(std::ostream& out, const BlockSummary& b) {
    out << "{" << b.command << ", " << b.cwd << ", " << (b.ended ? "ended" : "running");
    if (b.exitCode) {
        out << ", " << *b.exitCode;
    }
    return out << "}";
}

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    SessionMode mode;
    std::vector<SessionEffect> effects;
    std::vector<BlockSummary> blocks;
};

const ShellEvent kPromptStart = ShellEvent::promptStart();
const ShellEvent kPromptEnd = ShellEvent::promptEnd();
const ShellEvent kCommandStart = ShellEvent::commandStart();
ShellEvent end(std::optional<int> code) {
    return ShellEvent::commandEnd(code);
}

// Each case lists its name, its steps, the expected final mode, the expected effects in order and
// the expected blocks, oldest first. In the first two cases, a tick at 2999 ms keeps the model
// starting, and one more millisecond then a tick switches it to raw. The fallback therefore fires
// at exactly 3 s. Only the case that ends a command while the alternate screen is on (vim, 137)
// yields resetAltScreen.
const SequenceCase kSequences[] = {
    {"no prompt within 3 s: raw",
     {Advance{2999ms}, Tick{}, Advance{1ms}, Tick{}},
     SessionMode::raw(),
     {},
     {}},
    {"not raw before 3 s", {Advance{2999ms}, Tick{}}, SessionMode::starting(), {}, {}},
    {"a prompt prevents the fallback",
     {kPromptStart, kPromptEnd, Advance{5s}, Tick{}},
     SessionMode::editing(),
     {},
     {}},
    {"integration arriving after the fallback still works",
     {Advance{4s}, Tick{}, kPromptEnd},
     SessionMode::editing(),
     {},
     {}},
    {"a command runs and ends",
     {ShellEvent::cwd("/home/me"), kPromptStart, kPromptEnd, Submit{"ls -l"}, kCommandStart, end(0),
      kPromptStart, kPromptEnd},
     SessionMode::editing(),
     {},
     {{"ls -l", "/home/me", true, 0}}},
    {"running until the next prompt",
     {kPromptEnd, Submit{"make"}, kCommandStart, end(2)},
     SessionMode::running(),
     {},
     {{"make", "", true, 2}}},
    {"commandStart without a submit has an empty command",
     {kPromptEnd, kCommandStart},
     SessionMode::running(),
     {},
     {{"", "", false, {}}}},
    {"a submit is used once",
     {kPromptEnd, Submit{"a"}, kCommandStart, end(0), kPromptEnd, kCommandStart},
     SessionMode::running(),
     {},
     {{"a", "", true, 0}, {"", "", false, {}}}},
    {"editor killed in the alternate screen",
     {kPromptEnd, Submit{"vim"}, kCommandStart, ShellEvent::altScreen(true), end(137), kPromptStart,
      kPromptEnd},
     SessionMode::editing(),
     {SessionEffect::resetAltScreen},
     {{"vim", "", true, 137}}},
    {"leaving the alternate screen returns to running",
     {kPromptEnd, kCommandStart, ShellEvent::altScreen(true), ShellEvent::altScreen(false)},
     SessionMode::running(),
     {},
     {{"", "", false, {}}}},
    {"leaving the alternate screen returns to editing",
     {kPromptEnd, ShellEvent::altScreen(true), ShellEvent::altScreen(true),
      ShellEvent::altScreen(false)},
     SessionMode::editing(),
     {},
     {}},
    {"a command started in the alternate screen keeps it",
     {kPromptEnd, ShellEvent::altScreen(true), kCommandStart},
     SessionMode::fullScreen(),
     {},
     {{"", "", false, {}}}},
    {"terminated ignores events",
     {kPromptEnd, Terminate{0}, kPromptEnd, kCommandStart, ShellEvent::altScreen(true),
      ShellEvent::cwd("/x")},
     SessionMode::terminated(0),
     {},
     {}},
    {"terminated is final", {Terminate{1}, Terminate{2}}, SessionMode::terminated(1), {}, {}},
    {"a shell exiting mid-command ends the block",
     {kPromptEnd, Submit{"sleep 9"}, kCommandStart, Terminate{std::nullopt}},
     SessionMode::terminated(std::nullopt),
     {},
     {{"sleep 9", "", true, {}}}},
    {"end without a running block changes nothing",
     {kPromptEnd, end(1), kCommandStart, end(3), end(4)},
     SessionMode::running(),
     {},
     {{"", "", true, 3}}},
    {"a block that lost its end is ended by the next command",
     {kPromptEnd, Submit{"a"}, kCommandStart, Submit{"b"}, kCommandStart, end(0)},
     SessionMode::running(),
     {},
     {{"a", "", true, {}}, {"b", "", true, 0}}},
    {"the folder at the start is the block's",
     {kPromptEnd, ShellEvent::cwd("/a"), kCommandStart, ShellEvent::cwd("/b"), end(0)},
     SessionMode::running(),
     {},
     {{"", "/a", true, 0}}},
};

TEST(SessionModel, EventSequences) {
    for (const auto& c : kSequences) {
        FakeClock clock;
        // The 3 s argument is the delay after which tick falls back to raw mode when no prompt has
        // arrived.
        SessionModel model(clock.clock(), 3s);
        std::vector<SessionEffect> effects;
        for (const Step& step : c.steps) {
            // Only handle returns effects, so the collected list reflects shell events alone.
            if (auto* event = std::get_if<ShellEvent>(&step)) {
                if (auto effect = model.handle(*event)) {
                    effects.push_back(*effect);
                }
            } else if (auto* submit = std::get_if<Submit>(&step)) {
                model.willSubmit(submit->text);
            } else if (auto* advance = std::get_if<Advance>(&step)) {
                clock.advance(advance->by);
            } else if (std::holds_alternative<Tick>(step)) {
                model.tick();
            } else if (auto* terminate = std::get_if<Terminate>(&step)) {
                model.processTerminated(terminate->exitCode);
            }
        }
        std::vector<BlockSummary> blocks;
        for (const Block& b : model.blocks()) {
            // ended is read as !running(). Every block, ended or not, must have both end times or
            // neither.
            blocks.push_back({b.command, b.cwd, !b.running(), b.exitCode});
            EXPECT_EQ(b.endedAt.has_value(), b.endedAtMonotonic.has_value()) << c.name;
        }
        EXPECT_TRUE(model.mode() == c.mode) << c.name;
        EXPECT_EQ(effects, c.effects) << c.name;
        EXPECT_EQ(blocks, c.blocks) << c.name;
    }
}

// commandStart with no prompt before it still opens a block, stamped with the fake wall time of
// 1000 s.
TEST(SessionModel, BlockTimesAndIdentity) {
    FakeClock clock;
    SessionModel model(clock.clock(), 3s);
    (void)model.handle(kCommandStart);
    clock.advance(1500ms);
    // While the block runs, duration() is empty. After end(0) at 1500 ms, it reads 1.5 seconds.
    EXPECT_FALSE(model.blocks()[0].duration());
    (void)model.handle(end(0));
    (void)model.handle(kCommandStart);

    const Block& first = model.blocks()[0];
    EXPECT_EQ(first.startedAt, std::chrono::system_clock::time_point(1000s));
    EXPECT_EQ(first.endedAt, std::chrono::system_clock::time_point(1000s) + 1500ms);
    EXPECT_DOUBLE_EQ(first.duration().value(), 1.5);
    // Each block gets its own id, and finishedCommands counts only the one that has ended.
    EXPECT_NE(first.id, model.blocks()[1].id);
    EXPECT_EQ(model.finishedCommands(), 1u);

    // A wall clock set back does not make the next duration negative.
    clock.wall -= 1h;
    // The wall clock goes back an hour while the monotonic clock moves 2 s. The second block's
    // duration comes out as 2.0, so durations come from monotonic times.
    clock.monotonic += 2s;
    (void)model.handle(end(0));
    EXPECT_DOUBLE_EQ(model.blocks()[1].duration().value(), 2.0);
}

TEST(SessionModel, ProgramTitleIsTrimmedAndEmptyIsAbsent) {
    FakeClock clock;
    SessionModel model(clock.clock(), 3s);
    // Leading and trailing white space, newline included, is trimmed; a title of only white space
    // becomes absent.
    model.setProgramTitle("  vim main.c \n");
    EXPECT_EQ(model.programTitle(), "vim main.c");
    model.setProgramTitle(" \t\n");
    EXPECT_EQ(model.programTitle(), std::nullopt);
}

// A session's output path: scan, record, hand the events and outputs to the model.
struct Session {
    FakeClock clock;
    // Declared after clock, so clock exists when the model's initializer calls clock.clock().
    SessionModel model{clock.clock(), 3s};
    quarn::ShellEventScanner scanner{std::nullopt};
    quarn::BlockOutputRecorder recorder;

    std::vector<SessionEffect> deliver(std::string_view bytes) {
        // The scanner's events, with their byte positions, and the recorder's outputs for the same
        // bytes go to the model together. The effects of the whole chunk are returned.
        const auto events = scanner.scanWithOffsets(bytes);
        return model.handle(events, recorder.outputs(bytes, events));
    }
};

TEST(SessionModel, OnlyTheNewestTwentyBlocksKeepTheirOutput) {
    Session s;
    // Prompt start and prompt end marks (OSC 133 A and B) put the model in editing before the
    // first command.
    s.deliver("\x1b]133;A\x07\x1b]133;B\x07");
    for (int i = 0; i < 25; ++i) {
        s.model.willSubmit("echo " + std::to_string(i));
        // Each chunk starts a command (C), prints one line, ends it with status 0 (D;0) and draws
        // the next prompt. The model therefore ends in editing.
        s.deliver("\x1b]133;C\x07out " + std::to_string(i) + "\r\n\x1b]133;D;0\x07" +
                  "\x1b]133;A\x07$ \x1b]133;B\x07");
    }
    const auto& blocks = s.model.blocks();
    ASSERT_EQ(blocks.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        // Of 25 blocks, only the newest 20 keep outputTail: blocks 0 to 4 lose theirs. Every kept
        // tail has CRLF turned into "\n".
        if (i < 5) {
            EXPECT_FALSE(blocks[i].outputTail) << i;
        } else {
            EXPECT_EQ(blocks[i].outputTail, "out " + std::to_string(i) + "\n") << i;
        }
        EXPECT_EQ(blocks[i].exitCode, 0) << i;
    }
    EXPECT_TRUE(s.model.mode() == SessionMode::editing());
}

TEST(SessionModel, OutputOfACommandSpreadOverChunksReachesItsBlock) {
    Session s;
    s.deliver("\x1b]133;B\x07");
    s.model.willSubmit("cat big");
    s.deliver("\x1b]133;C\x07"
              "first ");
    s.deliver("second\r\nthird");
    // The output is still incomplete, so the block has no tail until its end mark arrives.
    EXPECT_FALSE(s.model.blocks()[0].outputTail);
    const auto effects = s.deliver("\r\n\x1b]133;D;1\x07\x1b]133;A\x07");
    EXPECT_TRUE(effects.empty());
    // The pieces from three chunks are joined in order, with each CRLF stored as "\n".
    EXPECT_EQ(s.model.blocks()[0].outputTail, "first second\nthird\n");
    EXPECT_EQ(s.model.blocks()[0].exitCode, 1);
}

TEST(ModelObserver, RerunsOncePerBurstOfChangesToWhatItRead) {
    base::ManualExecutor main;
    FakeClock clock;
    auto model = std::make_shared<SessionModel>(clock.clock(), 3s);
    quarn::ModelObserver observer(main);
    std::vector<SessionMode> seen;
    // observe calls the reader once immediately, which is why one value is already seen.
    observer.observe(model, [&](SessionModel& m) { seen.push_back(m.mode()); });
    ASSERT_EQ(seen.size(), 1u);

    // Not read: no re-run.
    (void)model->handle(ShellEvent::cwd("/tmp"));
    // The reader reads only mode, so a cwd change does not schedule a re-run.
    main.runUntilIdle();
    EXPECT_EQ(seen.size(), 1u);

    // Two changes before the main thread runs: one re-run, with the latest state.
    (void)model->handle(kPromptEnd);
    (void)model->handle(kCommandStart);
    // The two changes together schedule a single run, which happens only when the executor runs
    // and then sees the latest mode, running.
    EXPECT_EQ(seen.size(), 1u);
    main.runUntilIdle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1] == SessionMode::running());

    // Still observing after a re-run.
    (void)model->handle(end(0));
    (void)model->handle(kPromptEnd);
    main.runUntilIdle();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2] == SessionMode::editing());

    // A change already scheduled does nothing after stop().
    (void)model->handle(kCommandStart);
    // stop() raises the generation, so the run already queued for the commandStart change does
    // nothing, and later changes schedule nothing. The model is left with no registration.
    const uint64_t generation = observer.generation();
    observer.stop();
    EXPECT_GT(observer.generation(), generation);
    main.runUntilIdle();
    (void)model->handle(kPromptEnd);
    main.runUntilIdle();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(model->registrar().registrationCount(), 0u);
}

TEST(ModelObserver, NothingRunsOnceTheObserverOrTheModelIsGone) {
    base::ManualExecutor main;
    FakeClock clock;
    auto model = std::make_shared<SessionModel>(clock.clock(), 3s);
    int runs = 0;
    {
        quarn::ModelObserver observer(main);
        observer.observe(model, [&](SessionModel& m) {
            (void)m.blocks();
            ++runs;
        });
        (void)model->handle(kCommandStart);
    }
    // The observer was destroyed before the executor ran, so its queued run is dropped and only
    // the first immediate run counts.
    main.runUntilIdle();
    EXPECT_EQ(runs, 1);

    quarn::ModelObserver observer(main);
    observer.observe(model, [&](SessionModel& m) {
        (void)m.blocks();
        ++runs;
    });
    (void)model->handle(end(0));
    // Releasing the model before the queued run executes means that run does nothing: runs goes
    // from 1 only to 2, from the immediate call.
    model.reset();
    main.runUntilIdle();
    EXPECT_EQ(runs, 2);

    // Observing another model replaces the first.
    auto other = std::make_shared<SessionModel>(clock.clock(), 3s);
    observer.observe(other, [&](SessionModel& m) {
        (void)m.cwd();
        ++runs;
    });
    (void)other->handle(ShellEvent::cwd("/x"));
    main.runUntilIdle();
    // Observing the other model runs the reader at once (3). The reader reads cwd, so the cwd
    // event re-runs it (4).
    EXPECT_EQ(runs, 4);
}

} // namespace
