#pragma once
// Captures what a command prints, from its start event to its end event across any number of
// chunks, and turns it into the plain-text tail kept on its block. Memory is bounded whatever
// the command prints: escape sequences and control strings are removed as the bytes arrive,
// and only the newest 2 × limit + 4,096 bytes of text are kept. Main thread only.

#include "core/session/TerminalText.h"
#include "core/shell/ShellEventScanner.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

class BlockOutputRecorder {
public:
    explicit BlockOutputRecorder(size_t limit = 8192) : _limit(limit) {}

    // For one chunk and the events found in it (with their end offsets): the output text of
    // each command that ended in it, by the index of its end event.
    std::map<size_t, std::string> outputs(std::string_view bytes,
                                          std::span<const ShellEventScanner::MarkedEvent> events);
    // As `outputs`, keeping only the entry with the highest index.
    std::optional<std::string> feed(std::string_view bytes,
                                    std::span<const ShellEventScanner::MarkedEvent> events);
    // The output captured so far of a command that will never end (the shell exited), and stop
    // capturing; absent when not capturing.
    std::optional<std::string> finish();

    size_t limit() const { return _limit; }
    bool capturing() const { return _capturing; }
    size_t bufferedBytes() const { return _buffer.size(); }
    size_t maxBufferedBytes() const { return 2 * _limit + 4096; }

private:
    void append(std::string_view bytes);
    std::string result() const;

    size_t _limit;
    std::string _buffer; // stripped of sequences, not yet decoded
    bool _capturing = false;
    TerminalText::SequenceStripper _stripper;
};

} // namespace quarn
