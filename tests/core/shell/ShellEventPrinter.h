#pragma once
// Readable test failures for shell events.

#include "core/shell/ShellEvent.h"

#include <ostream>

namespace quarn {
inline void PrintTo(const ShellEvent& event, std::ostream* os) {
    *os << describe(event);
}
} // namespace quarn
