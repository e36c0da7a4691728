#pragma once
// Lists folders for folder suggestions off the main thread, for every tab: one serial queue,
// a short debounce so that only the word the user paused on is listed, a generation counter
// that makes a listing queued behind a newer one return nothing, and a time limit after which
// a listing (a slow disk, a folder of a million entries) is given up as having found nothing.
//
// Threads: FolderListingService and FolderListing are used on the main thread; the listing
// itself runs on the service's queue. `latest` is guarded by the service's lock.

#include "base/Executor.h"
#include "core/completion/Completion.h"
#include "core/suggest/FolderSuggest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace base {
class SerialQueue;
}

namespace quarn {

class FolderListingService {
public:
    // Typing pauses shorter than this start no listing.
    static constexpr auto kDebounce = std::chrono::milliseconds(40);
    // A listing that takes longer is given up: its result would arrive after the user moved on.
    static constexpr auto kMaxDuration = std::chrono::milliseconds(150);

    using Now = std::function<base::Clock::time_point()>;

    // `main` runs the debounce timers and receives results; `queue` runs the listings, one at
    // a time; `now` times them (the queue's clock when empty). Both executors must outlive
    // the service, and the service every FolderListing made with it.
    FolderListingService(base::Executor& main, base::Executor& queue, Now now = {});
    // With a queue of its own on a thread named "quarn-folders".
    explicit FolderListingService(base::Executor& main);
    ~FolderListingService();

    FolderListingService(const FolderListingService&) = delete;
    FolderListingService& operator=(const FolderListingService&) = delete;

    // The generation of the listing started last.
    uint64_t latest() const;

private:
    friend class FolderListing;
    struct State;

    uint64_t nextGeneration();

    std::unique_ptr<base::SerialQueue> _ownQueue;
    std::shared_ptr<State> _state;
};

// The pending folder listing of one session view. Starting a listing ends the one before it;
// a result reaches `onResult` only while this object lives, the listing was not cancelled,
// and the editor still shows the text and cursor the listing was started for.
class FolderListing {
public:
    struct Editor {
        std::u16string text;
        size_t cursor = 0;
        bool operator==(const Editor&) const = default;
    };

    // `currentEditor` reads the editor when a result arrives; `onResult` shows it. Both run
    // on the main thread.
    FolderListing(FolderListingService& service, std::function<Editor()> currentEditor,
                  std::function<void(std::vector<Completion>)> onResult);
    ~FolderListing() { cancel(); }

    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Lists the candidates of `context` (at most FolderSuggest::kLimit) after the debounce,
    // for the editor state `editor`. An empty `cwd` means `home`.
    void start(FolderSuggest::Context context, Editor editor, std::string cwd, std::string home);
    void cancel();
    // A listing was started and has neither delivered nor been cancelled.
    bool pending() const { return _token != nullptr; }

private:
    void deliver(const Editor& editor, std::vector<Completion> candidates);

    FolderListingService& _service;
    std::function<Editor()> _currentEditor;
    std::function<void(std::vector<Completion>)> _onResult;
    // Names the current listing; the tasks of a listing hold it weakly, so resetting it (or
    // destroying this object) silences them.
    std::shared_ptr<const bool> _token;
    base::TimerHandle _debounce;
};

} // namespace quarn
