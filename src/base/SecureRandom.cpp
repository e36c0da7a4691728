#include "base/SecureRandom.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace base {

namespace {

bool fillFromUrandom(std::span<std::byte> out) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

} // namespace

void secureRandomBytes(std::span<std::byte> out) {
    size_t done = 0;
    while (done < out.size()) {
        // Flags 0: blocks only until the kernel's pool is first initialised, early at boot.
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // ENOSYS on an old kernel or a seccomp filter that forbids the call.
        if (fillFromUrandom(out.subspan(done))) {
            return;
        }
        std::abort();
    }
}

Uuid Uuid::random() {
    Uuid uuid;
    secureRandomBytes(std::as_writable_bytes(std::span(uuid.bytes)));
    uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x40); // version 4
    uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return uuid;
}

std::string Uuid::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string Uuid::string() const {
    std::string text = hex();
    for (size_t at : {20u, 16u, 12u, 8u}) {
        text.insert(at, 1, '-');
    }
    return text;
}

size_t UuidHash::operator()(const Uuid& uuid) const noexcept {
    // The bytes are random already: any eight of them make a good hash.
    size_t value = 0;
    std::memcpy(&value, uuid.bytes.data(), sizeof value);
    return value;
}

} // namespace base
