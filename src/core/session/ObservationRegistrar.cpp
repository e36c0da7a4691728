/*
 * track pushes a Tracking frame on a per-thread stack, runs the body and returns the bits that
 * access recorded meanwhile; nested tracks each collect reads of their own registrar. didChange
 * removes each registration whose bits overlap the change before calling it, so a callback given
 * to add fires at most once.
 */
#include "core/session/ObservationRegistrar.h"

#include <algorithm>

namespace quarn {
namespace {

struct Tracking {
    const ObservationRegistrar* registrar = nullptr;
    ObservationRegistrar::Properties read = 0;
    Tracking* outer = nullptr;
};

// The innermost active frame on this thread; each frame links to the one it interrupted.
thread_local Tracking* currentTracking = nullptr;

} // namespace

ObservationRegistrar::Properties ObservationRegistrar::track(const ObservationRegistrar& registrar,
                                                             const std::function<void()>& body) {
    Tracking tracking{&registrar, 0, currentTracking};
    currentTracking = &tracking;
    // Restoring in a destructor keeps the stack right even when body throws.
    struct Restore {
        Tracking* outer;
        ~Restore() { currentTracking = outer; }
    } restore{tracking.outer};
    body();
    return tracking.read;
}

void ObservationRegistrar::access(Properties property) const {
    // Every enclosing frame for this registrar collects the read, so an outer track also sees what
    // a nested one read.
    for (Tracking* t = currentTracking; t; t = t->outer) {
        if (t->registrar == this) {
            t->read |= property;
        }
    }
}

void ObservationRegistrar::didChange(Properties properties) {
    std::vector<std::function<void()>> due;
    auto covered = [&](const Registration& r) { return (r.properties & properties) != 0; };
    for (auto& r : _registrations) {
        if (covered(r)) {
            // The callbacks are moved out before erase_if, so they outlive their registrations.
            due.push_back(std::move(r.onChange));
        }
    }
    std::erase_if(_registrations, covered);
    // Told after the removal, so that a callback may register again.
    for (auto& onChange : due) {
        onChange();
    }
}

uint64_t ObservationRegistrar::add(Properties properties, std::function<void()> onChange) {
    const uint64_t id = _nextId++;
    _registrations.push_back({id, properties, std::move(onChange)});
    return id;
}

void ObservationRegistrar::remove(uint64_t id) {
    std::erase_if(_registrations, [id](const Registration& r) { return r.id == id; });
}

} // namespace quarn
