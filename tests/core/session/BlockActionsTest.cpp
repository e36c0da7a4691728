/*
 * Checks which actions BlockActions::available offers for a command span. The answer depends on
 * the block recorded for the span, whether its folder still exists and whether the input can be
 * edited. Each case lists the expected actions in the order they are returned.
 */
#include "core/session/BlockActions.h"

#include <gtest/gtest.h>

namespace {

using quarn::Block;
using quarn::BlockAction;
using quarn::BlockActions;
using quarn::CommandSpan;
using quarn::RowRange;
using A = BlockAction;

// Setting endedAt makes the block count as ended; the exit code may be absent.
Block ended(std::optional<int> exitCode, std::string cwd = "/src") {
    Block b;
    b.cwd = std::move(cwd);
    b.endedAt = std::chrono::system_clock::now();
    b.exitCode = exitCode;
    return b;
}

TEST(BlockActions, OfferedByTheirConditions) {
    const CommandSpan withOutput{0, 3, "make", RowRange{1, 3}};
    const CommandSpan bare{0, 0, "", std::nullopt};
    const Block running;
    const Block failed = ended(2);
    const Block succeeded = ended(0);
    const Block noCode = ended(std::nullopt);
    const Block noFolder = ended(1, "");

    struct Case {
        const char* name;
        const CommandSpan& span;
        const Block* block;
        bool folderExists;
        bool canEdit;
        std::vector<BlockAction> expected;
    };
    // From the cases: output actions need output rows. Copying the command needs a command, and
    // putting it in the input also needs editing. Copying the path needs an ended block with a
    // folder, and opening it needs the folder to exist. Fixing needs a nonzero exit code and
    // editing, but no output or folder.
    const Case cases[] = {
        {"everything",
         withOutput,
         &failed,
         true,
         true,
         {A::copyOutput, A::copyCommand, A::copyPath, A::openInFinder, A::fixWithClaude,
          A::selectOutput, A::putInInput}},
        {"not editing",
         withOutput,
         &failed,
         true,
         false,
         {A::copyOutput, A::copyCommand, A::copyPath, A::openInFinder, A::selectOutput}},
        {"folder gone",
         withOutput,
         &succeeded,
         false,
         true,
         {A::copyOutput, A::copyCommand, A::copyPath, A::selectOutput, A::putInInput}},
        {"still running",
         withOutput,
         &running,
         true,
         true,
         {A::copyOutput, A::copyCommand, A::selectOutput, A::putInInput}},
        {"unknown block",
         withOutput,
         nullptr,
         true,
         true,
         {A::copyOutput, A::copyCommand, A::selectOutput, A::putInInput}},
        {"no exit code", bare, &noCode, true, true, {A::copyPath, A::openInFinder}},
        {"no folder", bare, &noFolder, true, true, {A::fixWithClaude}},
        {"nothing", bare, nullptr, false, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockActions::available(c.span, c.block, c.folderExists, c.canEdit), c.expected)
            << c.name;
    }
}

} // namespace
