#pragma once
// What the terminal fuzz targets share: a host that answers every question a program can make
// the terminal ask and keeps what the terminal sends back, the terminal lock held as the I/O
// thread holds it, and the check that stops a run at the first broken engine invariant with
// enough said to find it.

#include "orvik/terminal/Terminal.h"
#include "orvik/terminal/WindowManipulationCommand.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace fuzzing {

// A host as a view would be: it answers size, colour and clipboard questions, and records a
// resize request for the harness to apply after the feed, never from inside the callback.
class FuzzHost : public orvik::TerminalDelegate {
public:
    // Replies beyond this are counted, not kept: a flood of queries must not grow the harness.
    static constexpr size_t kMaxKeptReplyBytes = 1 << 16;

    void send(orvik::Terminal&, std::span<const uint8_t> data) override {
        sentBytes += data.size();
        const size_t room = kMaxKeptReplyBytes - std::min(kMaxKeptReplyBytes, replies.size());
        replies.append(reinterpret_cast<const char*>(data.data()), std::min(room, data.size()));
    }
    std::optional<std::string>
    windowCommand(orvik::Terminal& terminal,
                  const orvik::WindowManipulationCommand& command) override {
        using Kind = orvik::WindowManipulationCommand::Kind;
        if (command.kind == Kind::resizeTo || command.kind == Kind::resizeTerminal) {
            requestedSize = {command.cols(), command.rows()};
        }
        if (command.kind == Kind::reportTextAreaCharacters) {
            return "\x1b[8;" + std::to_string(terminal.rows()) + ";" +
                   std::to_string(terminal.cols()) + "t";
        }
        return std::nullopt;
    }
    std::optional<orvik::CellPixelSize> cellSizeInPixels(orvik::Terminal&) override {
        return orvik::CellPixelSize{9, 18};
    }
    std::optional<std::string> clipboardRead(orvik::Terminal&) override {
        return std::string("clip\xe2\x80\x94 board");
    }
    // A host may set a dynamic colour back from here; the terminal must not loop.
    void setForegroundColor(orvik::Terminal& terminal, orvik::Color color) override {
        terminal.setForegroundColor(color);
    }

    std::string replies;
    size_t sentBytes = 0;
    std::optional<std::pair<int, int>> requestedSize;
};

// Holds a terminal's lock while a harness uses it, as the I/O thread does: the
// synchronized-output time-out takes it from the timer thread. Declared after the terminal,
// so that it is released before the terminal goes.
class Hold {
public:
    explicit Hold(orvik::Terminal& terminal) : _lock(terminal.lock()) { _lock.lock(); }
    ~Hold() { _lock.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    orvik::TerminalLock& _lock;
};

inline void check(orvik::Terminal& terminal, const char* after) {
    const char* broken = terminal.brokenInvariant();
    const auto [x, y] = terminal.getCursorLocation();
    if (!broken && (x < 0 || x >= terminal.cols() || y < 0 || y >= terminal.rows())) {
        broken = "the cursor location";
    }
    if (!broken) {
        if (auto range = terminal.getUpdateRange();
            range &&
            (range->startY < 0 || range->startY > range->endY || range->endY >= terminal.rows())) {
            broken = "the dirty rows";
        }
    }
    if (broken) {
        const orvik::Buffer& buffer = terminal.buffer();
        std::fprintf(stderr,
                     "broken after %s: %s\n  size %dx%d cursor %d,%d base %d disp %d lines %d/%d "
                     "region %d-%d margins %d-%d %s\n",
                     after, broken, terminal.cols(), terminal.rows(), buffer.x(), buffer.y(),
                     buffer.yBase(), buffer.yDisp(), buffer.lineCount(), buffer.lines().maxLength(),
                     buffer.scrollTop(), buffer.scrollBottom(), buffer.marginLeft(),
                     buffer.marginRight(), terminal.isAltBufferActive() ? "alternate" : "normal");
        std::abort();
    }
}

} // namespace fuzzing
