#pragma once
// What XTSAVE (CSI ? Pm s) stored for XTRESTORE (CSI ? Pm r): one value per saveable DEC private
// mode. Only modes the mode table marks saveable are kept, so a program that saves in a loop
// cannot make it grow: it holds at most one entry per such mode.

#include "orvik/terminal/ModeTables.h"

#include <map>
#include <optional>

namespace orvik {

class SavedPrivateModes {
public:
    // Replaces an earlier entry; false (storing nothing) for a mode XTSAVE cannot save.
    bool save(int mode, bool value) {
        const DecPrivateModeInfo* info = findDecPrivateMode(mode);
        if (!info || !info->saveable) {
            return false;
        }
        _values[mode] = value;
        return true;
    }

    // The saved value; absent when none was saved. Restoring leaves the entry in place.
    std::optional<bool> saved(int mode) const {
        auto it = _values.find(mode);
        return it == _values.end() ? std::nullopt : std::optional<bool>(it->second);
    }

    void erase(int mode) { _values.erase(mode); }
    void clear() { _values.clear(); }
    bool empty() const { return _values.empty(); }
    const std::map<int, bool>& entries() const { return _values; }

    bool operator==(const SavedPrivateModes&) const = default;

private:
    std::map<int, bool> _values;
};

} // namespace orvik
