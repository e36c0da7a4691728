#pragma once
// Which actions the block action bar offers for a command span and its block.

#include "core/session/Block.h"
#include "core/session/CommandSpans.h"

#include <cstdint>
#include <vector>

namespace quarn {

enum class BlockAction : uint8_t {
    copyOutput,
    copyCommand,
    copyPath,
    openInFinder, // "Open in File Manager"
    fixWithClaude,
    selectOutput,
    putInInput,
};

struct BlockActions {
    // `block` is the session's block for the span, when one matched. `folderExists`: the
    // block's folder is on disk. `canEdit`: the session is at a prompt (mode editing).
    static std::vector<BlockAction> available(const CommandSpan& span, const Block* block,
                                              bool folderExists, bool canEdit);
};

} // namespace quarn
