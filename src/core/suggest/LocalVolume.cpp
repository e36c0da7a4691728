/*
 * Decides whether a path lies on a volume known to be local. statfs gives the file-system type,
 * which is checked against the network types. Only for a FUSE volume is the path's device looked
 * up in /proc/self/mountinfo to read the subtype. Any failure along the way (statfs, stat, reading
 * the table, a device not found) answers not local. mountType and the two type tests only read
 * their arguments.
 */
#include "core/suggest/LocalVolume.h"

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

namespace quarn {
namespace {

// Values of linux/magic.h and of the file systems' own sources.
constexpr uint64_t kFuseMagic = 0x65735546;
constexpr std::array<uint64_t, 14> kNetworkTypes = {
    0x6969,     // NFS (2, 3 and 4)
    0x517B,     // SMB (the old smbfs)
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2/SMB3
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x5346414F, // AFS (kernel)
    0x6B414653, // AFS (OpenAFS)
    0x73757245, // Coda
    0x564C,     // NCP
    0x0BD00BD0, // Lustre
    0x47504653, // GPFS
    0x13661366, // OrangeFS
    0x19830326, // BeeGFS
};

// FUSE subtypes that reach a server: remote shells, object stores, web folders, cluster file
// systems and the desktop's own remote mounts.
constexpr std::array<std::string_view, 19> kNetworkFuseSubtypes = {
    "sshfs",     "rclone",   "s3fs",      "gcsfuse",       "goofys",    "curlftpfs",  "httpfs",
    "httpdirfs", "davfs",    "smbnetfs",  "glusterfs",     "ceph-fuse", "gvfsd-fuse", "kio-fuse",
    "afpfs",     "blobfuse", "blobfuse2", "mountpoint-s3", "juicefs"};

// Reads the whole table, since the device may be on any line. A table over kMaxMountTableBytes is
// refused, which makes isLocal answer not local.
std::optional<std::string> readMountTable() {
    base::UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        // A read interrupted by a signal is retried, not taken as a failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        if (text.size() + static_cast<size_t>(n) > LocalVolume::kMaxMountTableBytes) {
            return std::nullopt;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

// Both numbers must fill their part exactly: "0:52" gives 0 and 52, while "0:52x" or ":52" fails.
bool parseDevice(std::string_view field, unsigned& major, unsigned& minor) {
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const char* end = field.data() + field.size();
    auto [afterMajor, e1] = std::from_chars(field.data(), field.data() + colon, major);
    auto [afterMinor, e2] = std::from_chars(field.data() + colon + 1, end, minor);
    return e1 == std::errc() && e2 == std::errc() && afterMajor == field.data() + colon &&
           afterMinor == end;
}

} // namespace

bool LocalVolume::isNetworkType(uint64_t statfsType) {
    return std::ranges::find(kNetworkTypes, statfsType) != kNetworkTypes.end();
}

bool LocalVolume::isNetworkFuseType(std::string_view mountType) {
    if (!mountType.starts_with("fuse.")) {
        return false; // "fuse" without a subtype, or "fuseblk" on a local disk
    }
    // Drops "fuse." so that "fuse.sshfs" is looked up as "sshfs".
    mountType.remove_prefix(5);
    return std::ranges::find(kNetworkFuseSubtypes, mountType) != kNetworkFuseSubtypes.end();
}

std::optional<std::string> LocalVolume::mountType(std::string_view mountInfo, unsigned major,
                                                  unsigned minor) {
    // A line: mount id, parent id, major:minor, root, mount point, options, optional fields,
    // "-", file-system type, source, super-block options. Paths escape spaces as \040, so
    // fields never hold one.
    while (!mountInfo.empty()) {
        // The last line may lack a newline; min keeps lineEnd and the removal within the text.
        const size_t lineEnd = std::min(mountInfo.find('\n'), mountInfo.size());
        std::string_view line = mountInfo.substr(0, lineEnd);
        mountInfo.remove_prefix(std::min(lineEnd + 1, mountInfo.size()));

        bool separatorSeen = false;
        for (size_t index = 0; !line.empty(); ++index) {
            const size_t space = std::min(line.find(' '), line.size());
            const std::string_view field = line.substr(0, space);
            line.remove_prefix(std::min(space + 1, line.size()));
            if (index == 2) {
                unsigned lineMajor = 0;
                unsigned lineMinor = 0;
                if (!parseDevice(field, lineMajor, lineMinor) || lineMajor != major ||
                    lineMinor != minor) {
                    // A line for another device, or with an unreadable device field, is skipped
                    // for the next line.
                    break;
                }
            } else if (separatorSeen) {
                if (field.empty()) {
                    break;
                }
                return std::string(field);
            } else if (index >= 6 && field == "-") {
                separatorSeen = true;
            }
        }
    }
    return std::nullopt;
}

bool LocalVolume::isLocal(const std::string& path) {
    struct statfs volume {};
    if (::statfs(path.c_str(), &volume) != 0) {
        return false;
    }
    // Where f_type is a signed 32-bit value, a type such as 0xFF534D42 is stored as a negative
    // number. Going through uint32_t keeps it from being sign-extended and missing the table.
    const auto type = static_cast<uint64_t>(static_cast<uint32_t>(volume.f_type));
    if (isNetworkType(type)) {
        return false;
    }
    // A type that is neither a network type nor FUSE counts as local.
    if (type != kFuseMagic) {
        return true;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    const auto table = readMountTable();
    if (!table) {
        return false;
    }
    const auto mount = mountType(*table, ::major(info.st_dev), ::minor(info.st_dev));
    // A FUSE mount whose device is not in the table counts as not local. A plain "fuse" or
    // "fuseblk" type counts as local.
    return mount && !isNetworkFuseType(*mount);
}

} // namespace quarn
