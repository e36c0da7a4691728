#pragma once
// Keeps rows detached from a buffer readable: copies are encoded in the store's own arena, so
// they neither pin the terminal's arena nor break when a reclamation replaces it.
//
// Used under the terminal lock while copying; the copies are then owned by the caller.

#include "orvik/buffer/BufferLine.h"
#include "orvik/cells/CellArena.h"

#include <memory>

namespace orvik {

class TerminalRowStore {
public:
    explicit TerminalRowStore(std::shared_ptr<CellArena> arena) : _arena(std::move(arena)) {}

    const std::shared_ptr<CellArena>& arena() const { return _arena; }

    // A copy of `line` encoded in the store's arena, with the line's identity and generations
    // so that it can be matched with the line it came from.
    BufferLine detach(const BufferLine& line) const;

private:
    std::shared_ptr<CellArena> _arena;
};

} // namespace orvik
