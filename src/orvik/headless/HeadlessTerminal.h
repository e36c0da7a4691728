#pragma once
// A terminal bound to a child process without any view: the child's output is fed to the
// terminal, and the terminal's replies and the user's input go back to the child. The smallest
// complete host of the engine: the headless runner and the end-to-end tests use it.
//
// Threads: process events arrive on the delivery queue (output on the pipeline's parse thread
// with direct delivery); input, snapshots and the other operations may come from any thread.
// Every access to the terminal takes the host's own recursive lock and then the terminal lock,
// so that events and teardown never overlap.

#include "base/Executor.h"
#include "base/Locked.h"
#include "orvik/headless/TerminalSnapshots.h"
#include "orvik/io/LocalProcess.h"
#include "orvik/terminal/Terminal.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvik {

class HeadlessTerminal final : public TerminalDelegate,
                               public LocalProcessDelegate,
                               public LocalProcessBorrowedDataDelegate,
                               public std::enable_shared_from_this<HeadlessTerminal> {
public:
    using LaunchFailureCallback = std::function<void(const LocalProcessError&)>;
    // The child's exit code, absent when a signal ended it.
    using EndCallback = std::function<void(std::optional<int> exitCode)>;

    // One decoded bitmap a program sent (Sixel, Kitty graphics).
    struct Image {
        std::shared_ptr<const std::vector<uint8_t>> rgba;
        int width = 0;
        int height = 0;
    };

    // `queue` runs the process's exit and failure notifications, and its output unless
    // `directDelivery`. Without `onLaunchFailure` a failed start is written on the screen.
    // `operations` replace the process's descriptor calls in tests.
    static std::shared_ptr<HeadlessTerminal>
    create(std::shared_ptr<base::Executor> queue, TerminalOptions options = {},
           bool directDelivery = false, LaunchFailureCallback onLaunchFailure = nullptr,
           EndCallback onEnd = nullptr,
           LocalProcessDescriptorOperations operations = LocalProcessDescriptorOperations());
    ~HeadlessTerminal() override;

    // Start the child through it (LocalProcess::startProcess). It lives as long as the host.
    LocalProcess& process() const { return *_process; }
    bool directDelivery() const { return _directDelivery; }

    // Runs `body` on the terminal under both locks. Returns its result (false for a body
    // without one), or nothing after teardown. Not from inside a terminal callback: the
    // terminal lock is not re-entrant.
    template <class F>
    auto withTerminal(F&& body) {
        using Result = std::remove_cvref_t<std::invoke_result_t<F&, Terminal&>>;
        std::lock_guard events(_eventLock);
        if constexpr (std::is_void_v<Result>) {
            if (!_terminal) {
                return false;
            }
            _terminal->lock().withLock([&] { body(*_terminal); });
            return true;
        } else {
            if (!_terminal) {
                return std::optional<Result>();
            }
            return std::optional<Result>(
                _terminal->lock().withLock([&]() -> Result { return body(*_terminal); }));
        }
    }

    // User input: the bytes go to the child in the order of the calls.
    void send(std::span<const uint8_t> data);
    void send(std::string_view text);

    // Called after each chunk of output has been fed, outside the terminal lock, on the thread
    // that fed it; for a host that redraws when the screen changes.
    void setOutputObserver(std::function<void()> observer);

    // The terminal's own operations, each under its lock.
    void changeScrollback(std::optional<int> lines);
    void setTerminalVisibility(TerminalVisibility visibility);
    void updatePixelGeometry(int cellWidth, int cellHeight);
    // Resizes the terminal and tells the child.
    void resize(int cols, int rows);
    std::optional<TerminalInputStateSnapshot> terminalInputStateSnapshot();
    std::optional<TerminalContentSnapshot>
    terminalContentSnapshot(TerminalContentRegion region,
                            Terminal::BufferKind buffer = Terminal::BufferKind::normal);
    // The same for whichever buffer is active.
    std::optional<TerminalContentSnapshot> activeContentSnapshot(TerminalContentRegion region);

    // A program can send bitmaps without end, so only the newest are kept: at most this many,
    // and older ones are dropped while they hold more than kMaximumImageBytes together. The
    // newest is always kept, whatever its size (the decoders bound one image).
    static constexpr size_t kMaximumImages = 64;
    static constexpr size_t kMaximumImageBytes = 256 * 1024 * 1024;

    // What the program reported: its current directory (OSC 7) and the newest bitmaps it sent,
    // oldest first.
    std::optional<std::string> hostCurrentDirectory() const { return _hostCurrentDirectory.load(); }
    std::vector<Image> images() const { return _images.load(); }

    // Writes "Process launch failed: " and the error on the screen, on a line of its own: what
    // a failed start shows when nobody else reports it.
    void showLaunchFailure(const LocalProcessError& error);

    // Drops the terminal and asks the child to end; later process events are ignored. Not from
    // inside a terminal callback.
    void teardown();

    // ---- LocalProcessDelegate.
    void dataReceived(std::vector<uint8_t> bytes) override;
    void dataReceivedBorrowed(std::span<const uint8_t> bytes) override;
    void processTerminated(LocalProcess& source, std::optional<int> exitCode) override;
    void processFailedToStart(LocalProcess& source, const LocalProcessError& error) override;
    WindowSize getWindowSize() override;

    // ---- TerminalDelegate (called under the terminal lock).
    void send(Terminal& source, std::span<const uint8_t> data) override;
    void hostCurrentDirectoryUpdated(Terminal& source) override;
    void createImageFromBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> rgba,
                               int width, int height) override;

private:
    HeadlessTerminal(bool directDelivery, LaunchFailureCallback onLaunchFailure, EndCallback onEnd);

    void feed(std::span<const uint8_t> bytes);
    void sendToChild(std::span<const uint8_t> data);
    static WindowSize windowSizeOf(const Terminal& terminal);
    // Runs `body` under the terminal lock, taking it unless this thread already holds it.
    template <class F>
    void underTerminalLock(Terminal& terminal, F&& body) {
        if (terminal.lock().isOwnedByCurrentThread()) {
            body();
        } else {
            terminal.lock().withLock(std::forward<F>(body));
        }
    }

    std::recursive_mutex _eventLock;
    std::unique_ptr<Terminal> _terminal; // guarded by _eventLock
    // Set once by create(), before anyone else can see the host.
    std::shared_ptr<LocalProcess> _process;
    const bool _directDelivery;
    const LaunchFailureCallback _onLaunchFailure;
    const EndCallback _onEnd;
    base::Locked<std::function<void()>> _outputObserver;
    base::Locked<std::optional<std::string>> _hostCurrentDirectory;
    base::Locked<std::vector<Image>> _images;
};

} // namespace orvik
