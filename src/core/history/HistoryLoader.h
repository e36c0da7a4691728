#pragma once
// Reads a zsh history file off the main thread, parses and indexes it there, and hands the
// result to the main thread. Each load gets a generation number and only the newest load's
// result is delivered, so a slow read of an older file can never overwrite a newer one.
//
// The loader itself lives on the main thread; the file is read on the background executor.

#include "base/Environment.h"
#include "base/Executor.h"
#include "core/history/HistoryIndex.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class HistoryLoader {
public:
    // History files are read from the end; older commands beyond this are left out, so an
    // enormous file costs bounded time and memory.
    static constexpr size_t kMaxBytes = size_t{64} << 20;

    struct Result {
        std::vector<std::string> entries; // oldest first, none blank
        HistoryIndex index;               // of `entries`
    };

    // Called on the main thread with the result of the newest load, when it found entries.
    // A file that is missing, unreadable or holds nothing delivers nothing.
    std::function<void(Result)> onLoaded;

    HistoryLoader(base::Executor& main, base::Executor& background);
    // A load still in flight delivers nothing once the loader is gone.
    ~HistoryLoader();
    HistoryLoader(const HistoryLoader&) = delete;
    HistoryLoader& operator=(const HistoryLoader&) = delete;

    // Starts reading `file` unless it is the file requested last; true when a load started.
    // Any earlier load still in flight will not be delivered.
    bool load(const std::filesystem::path& file);
    const std::optional<std::filesystem::path>& lastRequested() const { return _lastRequested; }

    // <home>/.zsh_history, read before the shell has said which file it uses.
    static std::filesystem::path defaultFile(const base::Environment& environment);

    // The newest whole entries in at most `maxBytes` at the end of `file`. The open never
    // blocks and never takes a terminal; anything but a regular file reads as empty.
    static std::string readFile(const std::filesystem::path& file, size_t maxBytes = kMaxBytes);
    // readFile, parsed and indexed.
    static Result read(const std::filesystem::path& file, size_t maxBytes = kMaxBytes);

private:
    struct State;
    base::Executor& _main;
    base::Executor& _background;
    std::shared_ptr<State> _state;
    std::optional<std::filesystem::path> _lastRequested;
};

} // namespace quarn
