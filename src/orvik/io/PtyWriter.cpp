/*
 * A writer thread empties a FIFO of byte blocks into a non-blocking descriptor. write() appends
 * under the mutex and wakes the thread. run() copies the front request, writes it without the
 * lock, and pops it only once it is done, so queuedBytes still counts the block in progress.
 * close() sets closed and signals an eventfd, which breaks a write waiting in poll; the thread
 * then cancels everything left and closes the descriptor. State is shared by the handle and the
 * thread, so it lives until both let it go.
 */
#include "orvik/io/PtyWriter.h"

#include "base/ThreadName.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvik {

struct PtyWriter::State {
    base::UniqueFd fd;
    base::UniqueFd cancelFd; // eventfd: readable once closed, wakes a write waiting in poll

    std::mutex mutex;
    std::condition_variable condition;
    struct Request {
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        Completion completion;
    };
    std::deque<Request> queue;
    // Total size of the queued blocks, including the one being written; it never exceeds
    // kMaxQueuedBytes.
    size_t queuedBytes = 0;
    bool closed = false;
};

std::shared_ptr<PtyWriter> PtyWriter::open(base::UniqueFd fd) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // With O_NONBLOCK a child that is not reading makes write return EAGAIN, and the thread waits
    // in poll next to the cancel eventfd instead of blocking where close() cannot reach it.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->fd = std::move(fd);
    state->cancelFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->cancelFd) {
        return nullptr;
    }
    try {
        // The thread holds its own reference to state, so it can outlive the PtyWriter handle that
        // started it.
        std::thread([state] { run(state); }).detach();
    } catch (const std::system_error& error) {
        errno = error.code().value();
        return nullptr;
    }
    return std::shared_ptr<PtyWriter>(new PtyWriter(std::move(state)));
}

PtyWriter::~PtyWriter() {
    close();
}

PtyWriter::Queued PtyWriter::write(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                   Completion completion) {
    std::lock_guard lock(_state->mutex);
    if (_state->closed) {
        return Queued::closed;
    }
    // Example: with 60 MiB queued, a 5 MiB block is refused as full, and its completion is never
    // called.
    if (_state->queuedBytes + bytes->size() > kMaxQueuedBytes) {
        return Queued::full;
    }
    _state->queuedBytes += bytes->size();
    _state->queue.push_back({std::move(bytes), std::move(completion)});
    _state->condition.notify_one();
    return Queued::yes;
}

void PtyWriter::close() {
    std::lock_guard lock(_state->mutex);
    if (_state->closed) {
        return;
    }
    _state->closed = true;
    const uint64_t one = 1;
    // Makes the eventfd readable, which is what the poll in run() watches for.
    [[maybe_unused]] ssize_t ignored = ::write(_state->cancelFd.get(), &one, sizeof one);
    _state->condition.notify_one();
}

void PtyWriter::run(const std::shared_ptr<State>& state) {
    base::setCurrentThreadName("orvik-writer");
    for (;;) {
        State::Request request;
        {
            std::unique_lock lock(state->mutex);
            state->condition.wait(lock, [&] { return state->closed || !state->queue.empty(); });
            if (state->closed) {
                break;
            }
            // Copied, not moved: the request stays at the front until it is written, so its size
            // stays in queuedBytes.
            request = state->queue.front();
        }
        const std::vector<uint8_t>& bytes = *request.bytes;
        size_t written = 0;
        int error = 0;
        while (written < bytes.size()) {
            const ssize_t n =
                ::write(state->fd.get(), bytes.data() + written, bytes.size() - written);
            if (n > 0) {
                written += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd fds[2] = {{state->fd.get(), POLLOUT, 0}, {state->cancelFd.get(), POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                    error = errno;
                    break;
                }
                // Checked even when the descriptor became writable in the same poll: once the
                // channel is closed, the rest of this block is dropped with ECANCELED and
                // `written` keeps the bytes already sent.
                if (fds[1].revents & POLLIN) {
                    error = ECANCELED;
                    break;
                }
                continue;
            }
            // A write that returns 0 is reported as EIO.
            error = n < 0 ? errno : EIO;
            break;
        }
        {
            std::lock_guard lock(state->mutex);
            state->queue.pop_front();
            state->queuedBytes -= bytes.size();
        }
        if (request.completion) {
            request.completion(error, written);
        }
    }
    // Requests still queued when the loop ends are completed outside the lock, with ECANCELED and
    // 0 bytes.
    std::deque<State::Request> cancelled;
    {
        std::lock_guard lock(state->mutex);
        cancelled.swap(state->queue);
        state->queuedBytes = 0;
    }
    for (auto& request : cancelled) {
        if (request.completion) {
            request.completion(ECANCELED, 0);
        }
    }
    state->fd.reset();
}

} // namespace orvik
