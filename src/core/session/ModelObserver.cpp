#include "core/session/ModelObserver.h"

namespace quarn {

struct ModelObserver::State {
    base::Executor* mainThread = nullptr;
    uint64_t generation = 0;
    std::weak_ptr<SessionModel> model;
    Apply apply;
    uint64_t registration = 0; // in the model's registrar; 0 when none

    void unregister() {
        if (auto m = model.lock(); m && registration != 0) {
            m->registrar().remove(registration);
        }
        registration = 0;
    }
};

ModelObserver::ModelObserver(base::Executor& mainThread) : _state(std::make_shared<State>()) {
    _state->mainThread = &mainThread;
}

ModelObserver::~ModelObserver() {
    stop();
}

uint64_t ModelObserver::generation() const {
    return _state->generation;
}

void ModelObserver::observe(const std::shared_ptr<SessionModel>& model, Apply apply) {
    _state->unregister();
    ++_state->generation;
    _state->model = model;
    _state->apply = std::move(apply);
    run(_state);
}

void ModelObserver::stop() {
    _state->unregister();
    ++_state->generation;
    _state->apply = nullptr;
}

void ModelObserver::run(const std::shared_ptr<State>& state) {
    const std::shared_ptr<SessionModel> model = state->model.lock();
    if (!model || !state->apply) {
        return;
    }
    const uint64_t generation = state->generation;
    // `apply` may stop or replace the observation; keep what it runs alive meanwhile.
    const Apply apply = state->apply;
    const auto read = ObservationRegistrar::track(model->registrar(), [&] { apply(*model); });
    if (read == 0 || state->generation != generation) {
        return;
    }
    // One registration at a time, removed when it fires: later changes in the same burst find
    // none, so they cause no second re-run.
    std::weak_ptr<State> weak = state;
    state->registration = model->registrar().add(read, [weak, generation] {
        auto s = weak.lock();
        if (!s || s->generation != generation) {
            return;
        }
        s->registration = 0;
        s->mainThread->post([weak, generation] {
            auto s = weak.lock();
            if (s && s->generation == generation) {
                run(s);
            }
        });
    });
}

} // namespace quarn
