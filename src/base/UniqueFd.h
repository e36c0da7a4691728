#pragma once
// Sole owner of one file descriptor: closes it exactly once, when the owner ends or resets it.

#include <unistd.h>

#include <utility>

namespace base {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : _fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : _fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return _fd; }
    bool valid() const noexcept { return _fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(_fd, -1); }

    // Linux releases the descriptor even when close fails (EINTR included): never retried.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(_fd, fd);
        if (old >= 0) {
            ::close(old);
        }
    }

private:
    int _fd = -1;
};

} // namespace base
