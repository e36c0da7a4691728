#pragma once
// Change tracking for observable models: a model's getters report which properties were read,
// its setters report which changed, and whoever tracked a read is told once at the next change
// of that property. Main thread only, like the models that use it.

#include <cstdint>
#include <functional>
#include <vector>

namespace quarn {

class ObservationRegistrar {
public:
    using Properties = uint32_t; // a bit per observable property

    // Runs `body` and returns the properties of `registrar` that it read.
    static Properties track(const ObservationRegistrar& registrar,
                            const std::function<void()>& body);

    // Called by getters.
    void access(Properties property) const;
    // Called by setters after a real change: each registration that covers `properties` is
    // removed, then told.
    void didChange(Properties properties);

    // `onChange` runs once, at the first change of any of `properties`.
    uint64_t add(Properties properties, std::function<void()> onChange);
    void remove(uint64_t id);
    size_t registrationCount() const { return _registrations.size(); }

private:
    struct Registration {
        uint64_t id = 0;
        Properties properties = 0;
        std::function<void()> onChange;
    };
    std::vector<Registration> _registrations;
    uint64_t _nextId = 1;
};

} // namespace quarn
