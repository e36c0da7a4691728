/*
 * Joins a Terminal to a LocalProcess with no view. The child's output arrives through dataReceived
 * or dataReceivedBorrowed and is fed to the terminal under _eventLock and then the terminal lock.
 * After that the output observer runs, outside both locks. User input and the replies the terminal
 * emits both reach the child through sendToChild. create builds the host first, then the terminal,
 * then the process, because both of those need a weak pointer to a host that a shared_ptr already
 * owns. teardown moves the terminal out under _eventLock, so any later event finds it null and
 * returns early.
 */
#include "orvik/headless/HeadlessTerminal.h"

#include <algorithm>

namespace orvik {

std::shared_ptr<HeadlessTerminal>
HeadlessTerminal::create(std::shared_ptr<base::Executor> queue, TerminalOptions options,
                         bool directDelivery, LaunchFailureCallback onLaunchFailure,
                         EndCallback onEnd, LocalProcessDescriptorOperations operations) {
    // Built with new because the constructor is private. weak_from_this yields a usable pointer
    // only once this shared_ptr owns the host, which is why the terminal and the process are
    // created after it.
    std::shared_ptr<HeadlessTerminal> host(
        new HeadlessTerminal(directDelivery, std::move(onLaunchFailure), std::move(onEnd)));
    auto terminal = std::make_unique<Terminal>(host->weak_from_this(), std::move(options));
    {
        // Taken even though no other thread can reach the host yet, so that _terminal is only ever
        // written under _eventLock.
        std::lock_guard events(host->_eventLock);
        host->_terminal = std::move(terminal);
    }
    // The process comes last, so none of its events can find a host without its terminal.
    host->_process = LocalProcess::create(host->weak_from_this(), std::move(queue), directDelivery,
                                          std::move(operations));
    return host;
}

HeadlessTerminal::HeadlessTerminal(bool directDelivery, LaunchFailureCallback onLaunchFailure,
                                   EndCallback onEnd)
    : _directDelivery(directDelivery), _onLaunchFailure(std::move(onLaunchFailure)),
      _onEnd(std::move(onEnd)) {}

HeadlessTerminal::~HeadlessTerminal() {
    teardown();
}

void HeadlessTerminal::teardown() {
    // The terminal is moved out under the lock but destroyed only when this local goes out of
    // scope, after the lock is released and the child has been asked to end.
    std::unique_ptr<Terminal> terminal;
    {
        std::lock_guard events(_eventLock);
        terminal = std::move(_terminal);
    }
    if (_process) {
        _process->terminate();
    }
}

// ---- user input and the terminal's operations ----

void HeadlessTerminal::send(std::span<const uint8_t> data) {
    // An empty span is dropped here, while replies from the terminal go through the delegate send
    // straight to sendToChild.
    if (!data.empty()) {
        sendToChild(data);
    }
}

void HeadlessTerminal::sendToChild(std::span<const uint8_t> data) {
    _process->send(data);
}

void HeadlessTerminal::send(std::string_view text) {
    // Views the characters as bytes without copying them.
    send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void HeadlessTerminal::setOutputObserver(std::function<void()> observer) {
    // Kept in its own Locked slot rather than under _eventLock, so feed can load it after
    // releasing both locks.
    _outputObserver.store(std::move(observer));
}

void HeadlessTerminal::changeScrollback(std::optional<int> lines) {
    withTerminal([&](Terminal& terminal) { terminal.changeScrollback(lines); });
}

void HeadlessTerminal::setTerminalVisibility(TerminalVisibility visibility) {
    withTerminal([&](Terminal& terminal) { terminal.setTerminalVisibility(visibility); });
}

void HeadlessTerminal::updatePixelGeometry(int cellWidth, int cellHeight) {
    withTerminal([&](Terminal& terminal) { terminal.updatePixelGeometry(cellWidth, cellHeight); });
}

void HeadlessTerminal::resize(int cols, int rows) {
    // Holding the recursive _eventLock across the resize and the child notification keeps teardown
    // from running between them.
    std::lock_guard events(_eventLock);
    auto size = withTerminal([&](Terminal& terminal) {
        terminal.resize(cols, rows);
        // The size sent to the child is read back from the terminal and clamped by windowSizeOf,
        // rather than taken from cols and rows.
        return windowSizeOf(terminal);
    });
    if (size) {
        _process->updateWindowSize(*size);
    }
}

std::optional<TerminalInputStateSnapshot> HeadlessTerminal::terminalInputStateSnapshot() {
    return withTerminal(
        [](Terminal& terminal) { return makeTerminalInputStateSnapshot(terminal); });
}

std::optional<TerminalContentSnapshot>
HeadlessTerminal::terminalContentSnapshot(TerminalContentRegion region,
                                          Terminal::BufferKind buffer) {
    return withTerminal(
        [&](Terminal& terminal) { return makeTerminalContentSnapshot(terminal, region, buffer); });
}

std::optional<TerminalContentSnapshot>
HeadlessTerminal::activeContentSnapshot(TerminalContentRegion region) {
    return withTerminal([&](Terminal& terminal) {
        // The buffer is chosen under the same lock as the copy, so a switch of buffers cannot fall
        // between the two.
        return makeTerminalContentSnapshot(terminal, region,
                                           terminal.isAltBufferActive()
                                               ? Terminal::BufferKind::alternate
                                               : Terminal::BufferKind::normal);
    });
}

// ---- process events ----

void HeadlessTerminal::feed(std::span<const uint8_t> bytes) {
    // Stays false after teardown, so the observer is not called for bytes that went nowhere.
    bool fed = false;
    {
        std::lock_guard events(_eventLock);
        if (_terminal) {
            // The terminal lock is not re-entrant, so underTerminalLock takes it only if this
            // thread does not already hold it.
            underTerminalLock(*_terminal, [&] { _terminal->feed(bytes); });
            fed = true;
        }
    }
    if (fed) {
        // The observer is loaded and called with no lock held, so it can take a snapshot itself.
        if (auto observer = _outputObserver.load()) {
            observer();
        }
    }
}

void HeadlessTerminal::dataReceived(std::vector<uint8_t> bytes) {
    feed(bytes);
}

void HeadlessTerminal::dataReceivedBorrowed(std::span<const uint8_t> bytes) {
    feed(bytes);
}

void HeadlessTerminal::processTerminated(LocalProcess&, std::optional<int> exitCode) {
    std::lock_guard events(_eventLock);
    if (!_terminal) {
        return;
    }
    underTerminalLock(*_terminal, [&] {
        // A pointer shape the program asked for means nothing once it has gone.
        _terminal->normalBuffer().mousePointerShapes.clear();
        _terminal->altBuffer().mousePointerShapes.clear();
    });
    // _onEnd runs while _eventLock is held, so a teardown on another thread waits until it
    // returns.
    if (_onEnd) {
        _onEnd(exitCode);
    }
}

void HeadlessTerminal::processFailedToStart(LocalProcess&, const LocalProcessError& error) {
    std::lock_guard events(_eventLock);
    if (!_terminal) {
        return;
    }
    // Ignored after teardown. With no callback, the error is written to the screen through feed,
    // which takes the recursive _eventLock again.
    if (_onLaunchFailure) {
        _onLaunchFailure(error);
    } else {
        showLaunchFailure(error);
    }
}

void HeadlessTerminal::showLaunchFailure(const LocalProcessError& error) {
    const std::string text = "\r\nProcess launch failed: " + error.description() + "\r\n";
    feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

WindowSize HeadlessTerminal::getWindowSize() {
    std::lock_guard events(_eventLock);
    if (!_terminal) {
        // After teardown the child gets a default WindowSize.
        return {};
    }
    WindowSize size;
    underTerminalLock(*_terminal, [&] { size = windowSizeOf(*_terminal); });
    return size;
}

WindowSize HeadlessTerminal::windowSizeOf(const Terminal& terminal) {
    // Values are clamped into the 16-bit fields: -3 becomes 0 and 70000 becomes 65535. The last
    // two fields are always 16.
    const auto clamp = [](int value) { return uint16_t(std::clamp(value, 0, 0xFFFF)); };
    return {clamp(terminal.rows()), clamp(terminal.cols()), 16, 16};
}

// ---- TerminalDelegate ----

void HeadlessTerminal::send(Terminal&, std::span<const uint8_t> data) {
    sendToChild(data);
}

void HeadlessTerminal::hostCurrentDirectoryUpdated(Terminal& source) {
    // Called under the terminal lock. The directory is copied into its own slot, so
    // hostCurrentDirectory() reads it without that lock.
    _hostCurrentDirectory.store(source.hostCurrentDirectory());
}

void HeadlessTerminal::createImageFromBitmap(Terminal&,
                                             std::shared_ptr<const std::vector<uint8_t>> rgba,
                                             int width, int height) {
    // The new image is appended first, then the oldest are counted off from the front while more
    // than one remains and either the count exceeds kMaximumImages or the total bytes exceed
    // kMaximumImageBytes. With 65 small images the first is dropped, while a single image over the
    // byte limit stays. Everything counted is then erased in one step.
    _images.withLock([&](std::vector<Image>& images) {
        images.push_back({std::move(rgba), width, height});
        size_t bytes = 0;
        for (const Image& image : images) {
            bytes += image.rgba ? image.rgba->size() : 0;
        }
        size_t dropped = 0;
        while (images.size() - dropped > 1 &&
               (images.size() - dropped > kMaximumImages || bytes > kMaximumImageBytes)) {
            bytes -= images[dropped].rgba ? images[dropped].rgba->size() : 0;
            ++dropped;
        }
        images.erase(images.begin(), images.begin() + std::ptrdiff_t(dropped));
    });
}

} // namespace orvik
