/*
 * Derives a few flags from the span and its optional block, then offers each action whose flag
 * holds, in a fixed order that becomes the bar's order. With no matched block, only the actions
 * that need just the span's output or command can appear.
 */
#include "core/session/BlockActions.h"

namespace quarn {

std::vector<BlockAction> BlockActions::available(const CommandSpan& span, const Block* block,
                                                 bool folderExists, bool canEdit) {
    const bool hasOutput = span.outputRows.has_value();
    const bool hasCommand = !span.command.empty();
    // A null block counts as not ended, so the path and failure actions need a matched, finished
    // block.
    const bool ended = block && !block->running();
    const bool hasPath = ended && !block->cwd.empty();
    // An absent exit code, from a lost end event or an exited shell, is not a failure; only a
    // known non-zero code is.
    const bool failed = ended && block->exitCode && *block->exitCode != 0;

    std::vector<BlockAction> actions;
    auto offer = [&](bool condition, BlockAction action) {
        if (condition) {
            actions.push_back(action);
        }
    };
    offer(hasOutput, BlockAction::copyOutput);
    offer(hasCommand, BlockAction::copyCommand);
    offer(hasPath, BlockAction::copyPath);
    offer(hasPath && folderExists, BlockAction::openInFinder);
    offer(canEdit && failed, BlockAction::fixWithClaude);
    offer(hasOutput, BlockAction::selectOutput);
    offer(canEdit && hasCommand, BlockAction::putInInput);
    return actions;
}

} // namespace quarn
