/*
 * Moves a view's folder listing through three steps: start() arms a debounce timer on the main
 * executor, the timer posts the listing to the service's queue, and the listing posts its
 * candidates back to the main executor for deliver(). Every task holds the shared State, so a task
 * that runs after the service is gone still finds a valid lock and a false alive flag. A newer
 * start on the service, from any view, stops a queued listing. Cancelling or destroying its
 * FolderListing drops its result.
 */
#include "core/suggest/FolderListingService.h"

#include "base/SerialQueue.h"

#include <mutex>

namespace quarn {

struct FolderListingService::State {
    mutable std::mutex mutex;
    // Bumped by each start on the service. A queued listing whose generation no longer matches
    // skips its work.
    uint64_t latest = 0;
    // False once the service is gone: from then on nothing is posted to the main executor,
    // which may be going away with it.
    bool alive = true;
    base::Executor* main = nullptr;
    base::Executor* queue = nullptr;
    Now now;
};

FolderListingService::FolderListingService(base::Executor& main, base::Executor& queue, Now now)
    : _state(std::make_shared<State>()) {
    _state->main = &main;
    _state->queue = &queue;
    _state->now = now ? std::move(now) : Now([&queue] { return queue.now(); });
}

FolderListingService::FolderListingService(base::Executor& main)
    : _ownQueue(std::make_unique<base::SerialQueue>("quarn-folders")),
      _state(std::make_shared<State>()) {
    _state->main = &main;
    _state->queue = _ownQueue.get();
    _state->now = [] { return base::Clock::now(); };
}

FolderListingService::~FolderListingService() {
    {
        // Cleared under the lock before the owned queue is reset. A debounce task checks alive
        // under the same lock, so it cannot post to a destroyed queue.
        std::lock_guard lock(_state->mutex);
        _state->alive = false;
        ++_state->latest; // a listing still queued returns nothing
    }
    // The owned queue ends here, after the listing it may be running.
    _ownQueue.reset();
}

uint64_t FolderListingService::latest() const {
    std::lock_guard lock(_state->mutex);
    return _state->latest;
}

uint64_t FolderListingService::nextGeneration() {
    std::lock_guard lock(_state->mutex);
    return ++_state->latest;
}

FolderListing::FolderListing(FolderListingService& service, std::function<Editor()> currentEditor,
                             std::function<void(std::vector<Completion>)> onResult)
    : _service(service), _currentEditor(std::move(currentEditor)), _onResult(std::move(onResult)) {}

void FolderListing::cancel() {
    _debounce.cancel();
    _token.reset();
}

void FolderListing::start(FolderSuggest::Context context, Editor editor, std::string cwd,
                          std::string home) {
    cancel();
    if (cwd.empty()) {
        cwd = home; // before the shell has reported its folder it is in the home folder
    }
    // A fresh token for each start. Tasks of the earlier listing keep weak copies of the token
    // that cancel() just released, so they fall silent.
    _token = std::make_shared<const bool>(true);
    const uint64_t generation = _service.nextGeneration();
    std::weak_ptr<const bool> token = _token;
    auto state = _service._state;

    // Runs on the listing queue.
    auto list = [state, generation, token, self = this, context = std::move(context),
                 editor = std::move(editor), cwd = std::move(cwd),
                 home = std::move(home)]() mutable {
        {
            std::lock_guard lock(state->mutex);
            if (state->latest != generation) {
                return;
            }
        }
        const auto started = state->now();
        auto found =
            FolderSuggest::candidates(context, cwd, home, FolderSuggest::kLimit,
                                      started + FolderListingService::kMaxDuration, state->now);
        std::vector<Completion> candidates;
        // A listing that overran or gave up is still delivered, as an empty list, so that
        // pending() ends.
        if (found && state->now() - started <= FolderListingService::kMaxDuration) {
            candidates = std::move(*found);
        }
        // Posting under the lock keeps the destructor from clearing alive between the check and
        // the post.
        std::lock_guard lock(state->mutex);
        if (!state->alive) {
            return;
        }
        state->main->post([token, self, editor = std::move(editor),
                           candidates = std::move(candidates)]() mutable {
            // The token expires after cancel(), a newer start() or destruction of the
            // FolderListing. That also keeps the raw self from being used once it is gone.
            if (token.expired()) {
                return;
            }
            self->deliver(editor, std::move(candidates));
        });
    };

    // The wait runs on the main thread, so that cancelling it is immediate and certain.
    _debounce = state->main->postAfter(FolderListingService::kDebounce,
                                       [state, token, list = std::move(list)]() mutable {
                                           std::lock_guard lock(state->mutex);
                                           if (token.expired() || !state->alive) {
                                               return;
                                           }
                                           state->queue->post(std::move(list));
                                       });
}

void FolderListing::deliver(const Editor& editor, std::vector<Completion> candidates) {
    _token.reset();
    _debounce = {};
    // Text and cursor must both match; otherwise the result is dropped.
    if (!_currentEditor || !_onResult || _currentEditor() != editor) {
        return;
    }
    _onResult(std::move(candidates));
}

} // namespace quarn
