#pragma once
// Whether a folder lies on a local volume, so that folder suggestions never wait on a network
// server. The kernel's file-system type (statfs) names most network file systems; FUSE hides
// the real one, so for FUSE mounts the type the mount table gives ("fuse.sshfs") decides.
// Anything that cannot be determined counts as not local.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct LocalVolume {
    // A mount table larger than this is not read: the answer is "cannot be determined".
    static constexpr size_t kMaxMountTableBytes = size_t{8} << 20;

    // True only when `path` is on a volume known to be local; false also when statfs fails.
    static bool isLocal(const std::string& path);

    // A statfs `f_type` of a network or remote file system (NFS, SMB/CIFS, 9P, Ceph, AFS,
    // Coda, ...).
    static bool isNetworkType(uint64_t statfsType);
    // A FUSE type from the mount table whose file system lives on a server ("fuse.sshfs").
    static bool isNetworkFuseType(std::string_view mountType);
    // The file-system type of the mount whose device is `major`:`minor` in a text in the form
    // of /proc/self/mountinfo; absent when no line names that device.
    static std::optional<std::string> mountType(std::string_view mountInfo, unsigned major,
                                                unsigned minor);
};

} // namespace quarn
