/*
 * Splits each chunk at its event offsets and passes the bytes between a start and an end event
 * through the sequence stripper into a buffer, trimming the buffer's front once it passes the
 * bound. At an end event, or at finish, the buffer is resolved through carriage returns and cut to
 * its last limit bytes. The capturing flag, the buffer and the stripper's state carry over between
 * chunks, so a command may start in one chunk and end in a later one.
 */
#include "core/session/BlockOutputRecorder.h"

#include <algorithm>

namespace quarn {

void BlockOutputRecorder::append(std::string_view bytes) {
    _stripper.feed(bytes, _buffer);
    if (_buffer.size() <= maxBufferedBytes()) {
        return;
    }
    // Cut at a character boundary, so the kept text does not start with a broken character.
    size_t cut = _buffer.size() - maxBufferedBytes();
    while (cut < _buffer.size() && (static_cast<uint8_t>(_buffer[cut]) & 0xC0) == 0x80) {
        ++cut;
    }
    _buffer.erase(0, cut);
}

std::string BlockOutputRecorder::result() const {
    return TerminalText::suffix(TerminalText::applyCarriageReturns(_buffer), _limit);
}

std::map<size_t, std::string>
BlockOutputRecorder::outputs(std::string_view bytes,
                             std::span<const ShellEventScanner::MarkedEvent> events) {
    std::map<size_t, std::string> results;
    size_t position = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        // Clamping keeps an offset from going back before the last one or past the chunk, so the
        // length is never negative.
        const size_t end = std::clamp(events[i].end, position, bytes.size());
        if (_capturing) {
            append(bytes.substr(position, end - position));
        }
        const ShellEvent& event = events[i].event;
        if (event.is<ShellEvent::CommandStart>()) {
            // A start drops the text of an earlier command that never ended, and the stripper
            // reset stops a sequence cut off before the start from swallowing new text.
            _capturing = true;
            _buffer.clear();
            _stripper.reset();
        } else if (event.is<ShellEvent::CommandEnd>() && _capturing) {
            results[i] = result();
            _capturing = false;
            _buffer.clear();
            // Releases the memory a long output grew, since the buffer idles until the next start.
            _buffer.shrink_to_fit();
        }
        position = end;
    }
    // Bytes after the last event belong to the running command and stay buffered for the next
    // chunk.
    if (_capturing) {
        append(bytes.substr(position));
    }
    return results;
}

std::optional<std::string>
BlockOutputRecorder::feed(std::string_view bytes,
                          std::span<const ShellEventScanner::MarkedEvent> events) {
    auto results = outputs(bytes, events);
    if (results.empty()) {
        return std::nullopt;
    }
    return std::move(results.rbegin()->second);
}

std::optional<std::string> BlockOutputRecorder::finish() {
    if (!_capturing) {
        return std::nullopt;
    }
    std::string text = result();
    _capturing = false;
    _buffer.clear();
    _buffer.shrink_to_fit();
    return text;
}

} // namespace quarn
