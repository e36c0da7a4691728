#pragma once
// When a failed command is worth asking the AI for a fix without being asked: it failed for a
// reason of its own, not because the user interrupted or suspended it.

#include "core/session/Block.h"

#include <optional>

namespace quarn {

struct FixTrigger {
    // Exit statuses of a command stopped by the user: Control-C (128 + SIGINT) and Control-Z
    // (zsh's 128 + SIGTSTP).
    static constexpr int kInterrupted = 130;
    static constexpr int kSuspended = 148;

    // True for a finished block whose exit status says it failed; also what marks a block for
    // the fix hint.
    static bool failed(const Block& block) { return failed(block.exitCode); }
    static bool failed(std::optional<int> exitCode) {
        return exitCode && *exitCode != 0 && *exitCode != kInterrupted && *exitCode != kSuspended;
    }

    // The command was typed in the input editor, the view is on screen, and it failed.
    static bool shouldAutoAsk(const Block& block, bool fromInputEditor, bool visible) {
        return visible && fromInputEditor && failed(block);
    }
};

} // namespace quarn
