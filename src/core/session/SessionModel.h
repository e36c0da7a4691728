#pragma once
// What the shell of one tab is doing: at a prompt, running a command, showing a full-screen
// program, without integration, or ended; its folder, history file and terminal title; and
// one block per command it ran. Driven by the shell's integration events, the editor's submit,
// a periodic tick and the child's exit. Main thread only.

#include "core/session/Block.h"
#include "core/session/ObservationRegistrar.h"
#include "core/shell/ShellEvent.h"
#include "core/shell/ShellEventScanner.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct SessionMode {
    enum class Kind : uint8_t {
        terminated, // the shell ended
        starting,   // no prompt seen yet
        editing,    // at a prompt: the input editor owns the keyboard
        running,    // a command runs: keys go to the child
        fullScreen, // a program switched to the alternate screen
        raw,        // no shell integration: a plain terminal
    };

    Kind kind = Kind::starting;
    std::optional<int32_t> exitCode; // of a terminated shell, when known

    static SessionMode terminated(std::optional<int32_t> exitCode) {
        return {Kind::terminated, exitCode};
    }
    static SessionMode starting() { return {Kind::starting, std::nullopt}; }
    static SessionMode editing() { return {Kind::editing, std::nullopt}; }
    static SessionMode running() { return {Kind::running, std::nullopt}; }
    static SessionMode fullScreen() { return {Kind::fullScreen, std::nullopt}; }
    static SessionMode raw() { return {Kind::raw, std::nullopt}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const SessionMode&) const = default;
};

enum class SessionEffect : uint8_t {
    resetAltScreen, // the caller must feed ESC [?1049l to the terminal
};

// Clocks the model reads; tests replace them.
struct SessionClock {
    std::function<std::chrono::system_clock::time_point()> wall = [] {
        return std::chrono::system_clock::now();
    };
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
        return std::chrono::steady_clock::now();
    };
};

class SessionModel {
public:
    // Output tails are kept for this many of the newest blocks.
    static constexpr size_t kBlocksWithOutput = 20;

    enum Property : ObservationRegistrar::Properties {
        modeProperty = 1,
        cwdProperty = 2,
        histfileProperty = 4,
        programTitleProperty = 8,
        blocksProperty = 16,
    };

    // `rawFallbackAfter`: how long to wait for a first prompt before acting as a plain
    // terminal (the application uses 3 s).
    SessionModel(SessionClock clock, std::chrono::steady_clock::duration rawFallbackAfter);
    SessionModel(const SessionModel&) = delete;
    SessionModel& operator=(const SessionModel&) = delete;

    // Observable state: reading it inside ModelObserver's apply subscribes to its changes.
    const SessionMode& mode() const;
    const std::string& cwd() const;
    const std::optional<std::string>& histfile() const;
    const std::optional<std::string>& programTitle() const;
    const std::vector<Block>& blocks() const; // oldest first
    size_t finishedCommands() const;          // blocks that have ended

    const std::optional<std::string>& pendingCommand() const { return _pendingCommand; }
    std::chrono::system_clock::time_point startedAt() const { return _startedAt; }

    [[nodiscard]] std::optional<SessionEffect> handle(const ShellEvent& event);
    // One chunk's events in order; `outputs` maps an event's index to the output recorded up
    // to it (BlockOutputRecorder::outputs), attached before the event is handled.
    [[nodiscard]] std::vector<SessionEffect>
    handle(std::span<const ShellEventScanner::MarkedEvent> events,
           const std::map<size_t, std::string>& outputs);

    void willSubmit(std::string text);
    void tick();
    // The shell ended: the mode is final, and a command it was running has ended too.
    void processTerminated(std::optional<int32_t> exitCode);
    void setProgramTitle(std::string_view title);
    // The output of the running block; also drops the tails of all but the newest blocks.
    void attachOutput(std::string text);

    ObservationRegistrar& registrar() { return _registrar; }

private:
    void setMode(SessionMode mode);
    Block* runningBlock();
    void endRunningBlock(std::optional<int> exitCode);

    SessionClock _clock;
    std::chrono::steady_clock::duration _rawFallbackAfter;
    std::chrono::system_clock::time_point _startedAt;
    std::chrono::steady_clock::time_point _startedAtMonotonic;

    SessionMode _mode = SessionMode::starting();
    std::string _cwd;
    std::optional<std::string> _histfile;
    std::optional<std::string> _programTitle;
    std::vector<Block> _blocks;

    std::optional<std::string> _pendingCommand;
    SessionMode _modeBeforeFullScreen = SessionMode::running();
    bool _sawPrompt = false;

    ObservationRegistrar _registrar;
};

} // namespace quarn
