#include "base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace base {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return _fd; }
    // Reports close's error, which for some file systems is where a failed write shows.
    int close() {
        if (_fd < 0) {
            return 0;
        }
        const int rc = ::close(_fd);
        _fd = -1;
        return rc;
    }

private:
    int _fd;
};

} // namespace

FileContents readRegularFile(const std::filesystem::path& path, size_t maxBytes) {
    FileContents result;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        result.error = lastError();
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = lastError();
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        result.error = std::make_error_code(std::errc::file_too_large);
        return result;
    }
    result.bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (true) {
        if (done == result.bytes.size()) {
            // The file may have grown since fstat: read on until end of file, within the cap.
            if (result.bytes.size() >= maxBytes + 1) {
                break;
            }
            result.bytes.resize(std::min(maxBytes + 1, result.bytes.size() + 4096));
        }
        const ssize_t n = ::read(fd.get(), result.bytes.data() + done, result.bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.error = lastError();
            result.bytes.clear();
            return result;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    result.bytes.resize(done);
    if (done > maxBytes) {
        result.error = std::make_error_code(std::errc::file_too_large);
        result.bytes.clear();
    }
    return result;
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                    mode_t mode) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // A hidden name beside the target; appended piecewise, which GCC's -Wrestrict can follow.
    std::string name(1, '.');
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temporary = (folder / name).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return lastError();
    }
    // Takes the error first: close and unlink may change errno.
    auto fail = [&](std::error_code error) {
        fd.close();
        ::unlink(temporary.c_str());
        return error;
    };
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(lastError());
    }
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail(n < 0 ? lastError() : std::make_error_code(std::errc::io_error));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        return fail(lastError());
    }
    if (fd.close() != 0) {
        return fail(lastError());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(lastError());
    }
    // Makes the rename itself durable. A failure here cannot be undone and the new file is in
    // place, so it is not reported.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
    return {};
}

} // namespace base
