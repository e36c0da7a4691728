#pragma once
// Reads the completion helper's framed replies out of its terminal output. Records start with
// RS and end with LF, their fields are separated by US and percent-encoded; everything else the
// helper's terminal shows (echo, prompts, escape sequences) lies outside records and is skipped.
// Memory is bounded whatever the helper prints: one record, and one frame of candidates.

#include "core/completion/Completion.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace quarn {

struct CompletionFrameEvent {
    // One whole frame, in the order the helper sent the candidates.
    struct Candidates {
        std::vector<Completion> completions;
        bool operator==(const Candidates&) const = default;
    };
    // The helper's line editor waits for input (at start and after each change of folder).
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    using Value = std::variant<Candidates, Ready>;
    Value value;

    static CompletionFrameEvent candidates(std::vector<Completion> completions) {
        return {Candidates{std::move(completions)}};
    }
    static CompletionFrameEvent ready() { return {Ready{}}; }

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const CompletionFrameEvent&) const = default;
};

class CompletionFrameParser {
public:
    // A longer record is dropped with the frame it belongs to.
    static constexpr size_t kMaxRecordBytes = 65'536;
    // Candidates kept from one frame; later ones are dropped and the frame still ends normally.
    // A completion that lists every file of a huge folder stays usable and bounded.
    static constexpr size_t kMaxCandidates = 10'000;
    // Bytes of words and descriptions kept from one frame: 10,000 candidates of the longest
    // record would otherwise hold 640 MiB.
    static constexpr size_t kMaxFrameBytes = size_t{4} << 20;

    // Events completed by `bytes`; a record may be split across calls at any byte.
    std::vector<CompletionFrameEvent> feed(std::string_view bytes);

    bool inRecord() const { return _inRecord; }
    const std::string& record() const { return _record; }
    // Absent while no frame is open.
    const std::optional<std::vector<Completion>>& frame() const { return _frame; }

private:
    void finishRecord(std::vector<CompletionFrameEvent>& events);
    void addCandidate(std::string word, std::optional<std::string> description);
    void closeFrame();

    bool _inRecord = false;
    std::string _record;
    std::optional<std::vector<Completion>> _frame;
    std::unordered_set<std::string> _seen;
    size_t _frameBytes = 0;
};

// "ready", "candidates(a, b)": for logs and test output. Candidates are the user's file names:
// log them only where the category is meant for it.
std::string describe(const CompletionFrameEvent& event);

} // namespace quarn
