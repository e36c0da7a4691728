#pragma once
// Finds the shell integration's sequences in the raw output of the shell, independently of the
// terminal engine, which gets the same bytes unchanged. Only sequences that carry the session's
// nonce are trusted, so a program that prints a look-alike (cat of a file holding one) cannot
// fake a prompt, an exit status or a folder. Alternate-screen switches of any program are
// reported too.
//
// A value owned by one session and run under that session's I/O lock. One pass over each
// chunk with constant work per byte; memory is bounded by the OSC and CSI limits.

#include "core/shell/ShellEvent.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class ShellEventScanner {
public:
    enum class State { ground, escape, osc, oscEscape, oscOverflow, oscOverflowEscape, csi };

    // An OSC payload longer than this is skipped whole; a longer CSI parameter part abandons
    // the sequence.
    static constexpr size_t kMaxOscBytes = 4096;
    static constexpr size_t kMaxCsiBytes = 64;

    struct MarkedEvent {
        ShellEvent event;
        // Offset within the chunk just past the byte that completed the sequence.
        size_t end = 0;
        bool operator==(const MarkedEvent&) const = default;
    };

    // Without a nonce every integration sequence is accepted.
    explicit ShellEventScanner(std::optional<std::string> nonce);

    // The events completed inside `bytes`, in stream order. State carries over between calls,
    // so a sequence split across reads is reported once, by the chunk that completes it.
    std::vector<ShellEvent> scan(std::span<const uint8_t> bytes);
    std::vector<MarkedEvent> scanWithOffsets(std::span<const uint8_t> bytes);
    std::vector<ShellEvent> scan(std::string_view bytes);
    std::vector<MarkedEvent> scanWithOffsets(std::string_view bytes);

    // The percent-decoded path of a "file://host/path" URL; the host is skipped. Absent without
    // the scheme or a path. An escape that does not decode (bad hex, NUL, invalid UTF-8) leaves
    // the path undecoded.
    static std::optional<std::string> parseFileURL(std::string_view text);

    State state() const { return _state; }
    const std::string& buffer() const { return _buffer; }
    const std::optional<std::string>& nonce() const { return _nonce; }

private:
    void step(uint8_t byte, size_t end, std::vector<MarkedEvent>& out);
    void afterEscape(uint8_t byte);
    void finishOsc(size_t end, std::vector<MarkedEvent>& out);
    void finishCsi(uint8_t final, size_t end, std::vector<MarkedEvent>& out);
    std::optional<ShellEvent> parseOsc(std::string_view text) const;

    State _state = State::ground;
    std::string _buffer;
    std::optional<std::string> _nonce;
};

} // namespace quarn
