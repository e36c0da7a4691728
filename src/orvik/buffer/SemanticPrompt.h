#pragma once
// The semantic-prompt values that lines and buffers carry: the marks a shell's prompt sequences
// leave on a line and the per-buffer prompt state. Handling the sequences is the terminal's
// business; the buffer keeps these so that they travel with lines through scrolling, reflow
// and recycling.

#include <cstdint>
#include <optional>

namespace orvik {

enum class SemanticPromptKind : uint8_t { initial, right, continuation, secondary };

// The tag printed cells carry, numbered as a packed cell stores it (0-6).
enum class SemanticContent : uint8_t {
    none = 0,
    promptInitial = 1,
    promptRight = 2,
    promptContinuation = 3,
    promptSecondary = 4,
    input = 5,
    output = 6,
};

enum class SemanticInputState : uint8_t { idle, prompt, armed, submitted };

enum class SemanticPromptCursorClickMode : uint8_t {
    line,
    multiple,
    conservativeVertical,
    smartVertical
};

struct SemanticPromptClickMode {
    enum class Kind : uint8_t { none, cursorKeys, clickEventsAbsolute, clickEventsRelative };
    Kind kind = Kind::none;
    // Only meaningful for `cursorKeys`.
    SemanticPromptCursorClickMode cursorMode = SemanticPromptCursorClickMode::line;
    bool operator==(const SemanticPromptClickMode&) const = default;
};

struct SemanticMark {
    SemanticPromptKind kind = SemanticPromptKind::initial;
    int column = 0;
    // 0: no group.
    uint64_t group = 0;
    bool operator==(const SemanticMark&) const = default;
};

// A line named by identity rather than by row, so that it can be found again after scrolling;
// the recycle generation tells a reused line object from the one that was meant.
struct LineReference {
    uint64_t identity = 0;
    uint32_t recycleGeneration = 0;
    bool operator==(const LineReference&) const = default;
};

struct BufferSemanticState {
    SemanticContent content = SemanticContent::none;
    SemanticInputState input = SemanticInputState::idle;
    SemanticPromptClickMode clickMode;
    bool usesSpecialCursorKeys = false;
    std::optional<LineReference> promptStartLine;
    int promptStartRowCache = 0;
    int promptRowScanCount = 0;
    uint64_t groupCounter = 0;
    uint64_t activeGroupID = 0;
};

} // namespace orvik
