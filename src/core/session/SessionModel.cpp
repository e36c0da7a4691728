/*
 * Holds one shell session's state and updates it from shell events, submissions, ticks and the
 * process's end. Each getter reports a read to the registrar and each setter reports a change only
 * when the value differs, so observers re-run only on real changes. Blocks are only appended, and
 * a start closes any running block first, so only the last block can be running. Once terminated,
 * further events are ignored.
 */
#include "core/session/SessionModel.h"

#include <algorithm>
#include <type_traits>

namespace quarn {
namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

SessionModel::SessionModel(SessionClock clock, std::chrono::steady_clock::duration rawFallbackAfter)
    : _clock(std::move(clock)), _rawFallbackAfter(rawFallbackAfter), _startedAt(_clock.wall()),
      _startedAtMonotonic(_clock.monotonic()) {}

const SessionMode& SessionModel::mode() const {
    _registrar.access(modeProperty);
    return _mode;
}

const std::string& SessionModel::cwd() const {
    _registrar.access(cwdProperty);
    return _cwd;
}

const std::optional<std::string>& SessionModel::histfile() const {
    _registrar.access(histfileProperty);
    return _histfile;
}

const std::optional<std::string>& SessionModel::programTitle() const {
    _registrar.access(programTitleProperty);
    return _programTitle;
}

const std::vector<Block>& SessionModel::blocks() const {
    _registrar.access(blocksProperty);
    return _blocks;
}

size_t SessionModel::finishedCommands() const {
    // Goes through blocks() so counting also registers a read of the blocks.
    const auto& all = blocks();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [](const Block& b) { return !b.running(); }));
}

void SessionModel::setMode(SessionMode mode) {
    // Equal modes send no change notice, so observers are not re-run for nothing.
    if (mode == _mode) {
        return;
    }
    _mode = mode;
    _registrar.didChange(modeProperty);
}

Block* SessionModel::runningBlock() {
    // Only the last block can be running, so checking it suffices.
    if (_blocks.empty() || !_blocks.back().running()) {
        return nullptr;
    }
    return &_blocks.back();
}

void SessionModel::endRunningBlock(std::optional<int> exitCode) {
    Block* block = runningBlock();
    if (!block) {
        return;
    }
    block->endedAt = _clock.wall();
    block->endedAtMonotonic = _clock.monotonic();
    block->exitCode = exitCode;
    _registrar.didChange(blocksProperty);
}

std::optional<SessionEffect> SessionModel::handle(const ShellEvent& event) {
    if (_mode.is(SessionMode::Kind::terminated)) {
        return std::nullopt;
    }
    std::optional<SessionEffect> effect;
    std::visit(
        [&](const auto& e) {
            using Event = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Event, ShellEvent::PromptEnd>) {
                _sawPrompt = true;
                // A full-screen program that died without leaving the alternate screen.
                if (_mode.is(SessionMode::Kind::fullScreen)) {
                    // The effect tells the caller to reset the alternate screen; the mode still
                    // goes to editing.
                    effect = SessionEffect::resetAltScreen;
                }
                setMode(SessionMode::editing());
            } else if constexpr (std::is_same_v<Event, ShellEvent::CommandStart>) {
                // The shell runs one command at a time: one still open lost its end event.
                endRunningBlock(std::nullopt);
                Block block;
                block.id = base::Uuid::random();
                // The text from willSubmit, or "" for a command typed elsewhere; it is cleared
                // below so it serves this one start only.
                block.command = _pendingCommand.value_or("");
                block.cwd = _cwd;
                block.startedAt = _clock.wall();
                block.startedAtMonotonic = _clock.monotonic();
                _blocks.push_back(std::move(block));
                _pendingCommand.reset();
                _registrar.didChange(blocksProperty);
                // A start while full screen keeps that mode, so leaving the alternate screen
                // restores the mode saved on entry.
                if (!_mode.is(SessionMode::Kind::running) &&
                    !_mode.is(SessionMode::Kind::fullScreen)) {
                    setMode(SessionMode::running());
                }
            } else if constexpr (std::is_same_v<Event, ShellEvent::CommandEnd>) {
                endRunningBlock(e.exitCode);
            } else if constexpr (std::is_same_v<Event, ShellEvent::Cwd>) {
                if (_cwd != e.path) {
                    _cwd = e.path;
                    _registrar.didChange(cwdProperty);
                }
            } else if constexpr (std::is_same_v<Event, ShellEvent::Histfile>) {
                if (_histfile != e.path) {
                    _histfile = e.path;
                    _registrar.didChange(histfileProperty);
                }
            } else if constexpr (std::is_same_v<Event, ShellEvent::AltScreen>) {
                const bool fullScreen = _mode.is(SessionMode::Kind::fullScreen);
                if (e.entered && !fullScreen) {
                    // Example: running, enter gives fullScreen, leave gives running again; a
                    // repeated enter or leave is ignored.
                    _modeBeforeFullScreen = _mode;
                    setMode(SessionMode::fullScreen());
                } else if (!e.entered && fullScreen) {
                    setMode(_modeBeforeFullScreen);
                }
            }
            // PromptStart changes nothing.
        },
        event.value);
    return effect;
}

std::vector<SessionEffect>
SessionModel::handle(std::span<const ShellEventScanner::MarkedEvent> events,
                     const std::map<size_t, std::string>& outputs) {
    std::vector<SessionEffect> effects;
    for (size_t i = 0; i < events.size(); ++i) {
        // Output for event i is attached before event i is handled, while its block is still
        // running; handling an end event closes the block. Keys are event indices, as
        // BlockOutputRecorder::outputs returns them.
        if (auto output = outputs.find(i); output != outputs.end()) {
            attachOutput(output->second);
        }
        if (auto effect = handle(events[i].event)) {
            effects.push_back(*effect);
        }
    }
    return effects;
}

void SessionModel::willSubmit(std::string text) {
    _pendingCommand = std::move(text);
}

void SessionModel::tick() {
    // Falls to raw mode only while still starting and no prompt end has come within
    // rawFallbackAfter of construction.
    if (_mode.is(SessionMode::Kind::starting) && !_sawPrompt &&
        _clock.monotonic() - _startedAtMonotonic >= _rawFallbackAfter) {
        setMode(SessionMode::raw());
    }
}

void SessionModel::processTerminated(std::optional<int32_t> exitCode) {
    // A second termination keeps the first exit code.
    if (_mode.is(SessionMode::Kind::terminated)) {
        return;
    }
    // A shell that exits in the middle of a command never reports the command's end.
    endRunningBlock(std::nullopt);
    setMode(SessionMode::terminated(exitCode));
}

void SessionModel::setProgramTitle(std::string_view title) {
    // Example: "  vim \n" becomes "vim"; a blank title becomes absent.
    while (!title.empty() && isWhiteSpace(title.front())) {
        title.remove_prefix(1);
    }
    while (!title.empty() && isWhiteSpace(title.back())) {
        title.remove_suffix(1);
    }
    std::optional<std::string> value;
    if (!title.empty()) {
        value = std::string(title);
    }
    if (value != _programTitle) {
        _programTitle = std::move(value);
        _registrar.didChange(programTitleProperty);
    }
}

void SessionModel::attachOutput(std::string text) {
    bool changed = false;
    // Without a running block the text is dropped, but pruning below still runs.
    if (Block* block = runningBlock(); block && block->outputTail != text) {
        block->outputTail = std::move(text);
        changed = true;
    }
    // Only the newest kBlocksWithOutput blocks keep a tail. Example: were it 3 with 5 blocks,
    // blocks 0 and 1 lose theirs.
    const size_t keep = std::min(_blocks.size(), kBlocksWithOutput);
    for (size_t i = 0; i + keep < _blocks.size(); ++i) {
        if (_blocks[i].outputTail) {
            _blocks[i].outputTail.reset();
            changed = true;
        }
    }
    // One notice covers both the new tail and the pruning.
    if (changed) {
        _registrar.didChange(blocksProperty);
    }
}

} // namespace quarn
