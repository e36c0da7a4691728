#include "core/history/HistoryLoader.h"

#include "base/UniqueFd.h"
#include "base/XdgPaths.h"
#include "core/history/CommandHistory.h"
#include "core/history/ZshHistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace quarn {

struct HistoryLoader::State {
    // Written on the main thread; the background reads it to skip loads already superseded.
    std::atomic<uint64_t> latest{0};
    HistoryLoader* owner = nullptr; // main thread only; null once the loader is gone
    // Held while posting to the main executor, which may end with the loader: once `alive`
    // is false nothing is posted there any more.
    std::mutex mutex;
    bool alive = true;
};

HistoryLoader::HistoryLoader(base::Executor& main, base::Executor& background)
    : _main(main), _background(background), _state(std::make_shared<State>()) {
    _state->owner = this;
}

HistoryLoader::~HistoryLoader() {
    _state->owner = nullptr;
    _state->latest.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(_state->mutex);
    _state->alive = false;
}

bool HistoryLoader::load(const std::filesystem::path& file) {
    if (_lastRequested == file) {
        return false;
    }
    _lastRequested = file;
    const uint64_t generation = _state->latest.fetch_add(1, std::memory_order_relaxed) + 1;
    _background.post([state = _state, &main = _main, file, generation] {
        if (state->latest.load(std::memory_order_relaxed) != generation) {
            return;
        }
        auto result = std::make_shared<Result>(read(file));
        if (result->entries.empty()) {
            return;
        }
        std::lock_guard lock(state->mutex);
        if (!state->alive) {
            return;
        }
        main.post([state, generation, result] {
            if (state->owner == nullptr ||
                state->latest.load(std::memory_order_relaxed) != generation ||
                !state->owner->onLoaded) {
                return;
            }
            // A copy: the callback may end the loader, and with it `onLoaded`.
            const auto onLoaded = state->owner->onLoaded;
            onLoaded(std::move(*result));
        });
    });
    return true;
}

std::filesystem::path HistoryLoader::defaultFile(const base::Environment& environment) {
    return base::homeDirectory(environment) / ".zsh_history";
}

std::string HistoryLoader::readFile(const std::filesystem::path& file, size_t maxBytes) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
    base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || maxBytes == 0) {
        return {};
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    // Cut short, the text must begin with a whole entry. Up to two bytes before the cut are
    // read too: the line break just before it, and whether that line went on (ended in a
    // backslash).
    const bool cut = size > maxBytes;
    const uint64_t lookBehind = cut ? std::min<uint64_t>(size - maxBytes, 2) : 0;
    const uint64_t offset = cut ? size - maxBytes - lookBehind : 0;
    std::string bytes(static_cast<size_t>(size - offset), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break; // the file shrank while we read it
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    if (cut) {
        // With less than two bytes of look-behind the read began at the start of the file.
        size_t lineEnd = static_cast<size_t>(lookBehind) - 1;
        while ((lineEnd = bytes.find('\n', lineEnd)) != std::string::npos && lineEnd > 0 &&
               bytes[lineEnd - 1] == '\\') {
            ++lineEnd;
        }
        if (lineEnd == std::string::npos) {
            return {};
        }
        bytes.erase(0, lineEnd + 1);
    }
    return bytes;
}

HistoryLoader::Result HistoryLoader::read(const std::filesystem::path& file, size_t maxBytes) {
    Result result;
    result.entries = ZshHistory::parse(readFile(file, maxBytes));
    std::erase_if(result.entries, [](const std::string& entry) { return isBlankCommand(entry); });
    result.index = HistoryIndex(result.entries);
    return result;
}

} // namespace quarn
