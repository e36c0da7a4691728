/*
 * Copies buffer lines into the store's own arena for use outside the buffer.
 */
#include "orvik/buffer/TerminalRowStore.h"

namespace orvik {

BufferLine TerminalRowStore::detach(const BufferLine& line) const {
    BufferLine copy;
    copy.copyForSnapshot(line, _arena);
    return copy;
}

} // namespace orvik
