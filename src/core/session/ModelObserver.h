#pragma once
// Re-runs a view update whenever the session model state it read changes: `apply` runs at
// once, and again on the main thread after the next change of anything it read. A burst of
// changes before the main thread gets to it causes one re-run; nothing runs after `stop()` or
// once the observer or the model is gone. Main thread only.

#include "base/Executor.h"
#include "core/session/SessionModel.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quarn {

class ModelObserver {
public:
    using Apply = std::function<void(SessionModel&)>;

    // `mainThread` runs the re-runs and must outlive the observer.
    explicit ModelObserver(base::Executor& mainThread);
    ~ModelObserver();
    ModelObserver(const ModelObserver&) = delete;
    ModelObserver& operator=(const ModelObserver&) = delete;

    // Replaces what was observed before.
    void observe(const std::shared_ptr<SessionModel>& model, Apply apply);
    void stop();

    uint64_t generation() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state;
};

} // namespace quarn
