/*
 * Checks the static helpers of LocalVolume, which decide whether a path sits on a volume of this
 * machine. mountType reads a mountinfo-style table and returns the filesystem type of the line
 * whose major:minor field matches. isNetworkType and isNetworkFuseType classify kernel type
 * numbers and FUSE type names, and isLocal answers for a real path. The last test feeds the
 * running kernel's own table to the parser.
 */
#include "core/suggest/LocalVolume.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace {

using quarn::LocalVolume;

TEST(LocalVolume, MountTypeByDevice) {
    // The third field of each line is the device as major:minor, and the type is the first field
    // after the lone "-" separator; an escaped space in a mount point does not disturb finding the
    // type.
    const std::string_view table =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 22 0:35 / /home/me/remote rw,nosuid,nodev,relatime shared:20 master:3 - "
        "fuse.sshfs me@host:/srv rw,user_id=1000\n"
        "41 22 0:36 / /mnt/with\\040space rw - fuse.gocryptfs /home/me/.vault rw\n"
        "42 22 0:37 / /broken rw shared:4 fuse.sshfs\n" // no separator: skipped
        "43 22 x:37 / /bad rw - nfs4 host:/ rw\n"       // a bad device: skipped
        "44 22 0:38 / /nfs rw - nfs4 host:/export rw";  // the last line has no LF
    // The device 8:3 appears in no line, and 0:37 is on the line without a separator, so neither
    // gives a type.
    const std::tuple<unsigned, unsigned, std::optional<std::string>> cases[] = {
        {8, 2, "ext4"},        {0, 35, "fuse.sshfs"}, {0, 36, "fuse.gocryptfs"},
        {0, 37, std::nullopt}, {0, 38, "nfs4"},       {8, 3, std::nullopt},
    };
    for (const auto& [major, minor, expected] : cases) {
        EXPECT_EQ(LocalVolume::mountType(table, major, minor), expected) << major << ":" << minor;
    }
    EXPECT_EQ(LocalVolume::mountType("", 8, 2), std::nullopt);
}

TEST(LocalVolume, NetworkTypes) {
    // Pairs of a kernel filesystem type number and the answer isNetworkType is expected to give
    // for it.
    const std::pair<uint64_t, bool> kernelTypes[] = {
        {0x6969, true},      {0xFF534D42, true},  {0xFE534D42, true}, {0x01021997, true},
        {0x00C36400, true},  {0x73757245, true},  {0xEF53, false},    {0x01021994, false},
        {0x9123683E, false}, {0x65735546, false}, // FUSE is decided by its mount type
    };
    for (const auto& [type, network] : kernelTypes) {
        EXPECT_EQ(LocalVolume::isNetworkType(type), network) << std::hex << type;
    }
    // Names must match whole: a known name with extra characters, a bare fuse or fuseblk, or a
    // name without the "fuse." prefix is not counted as network.
    const std::pair<std::string_view, bool> fuseTypes[] = {
        {"fuse.sshfs", true},   {"fuse.rclone", true}, {"fuse.gvfsd-fuse", true},
        {"fuseblk", false},     {"fuse", false},       {"fuse.gocryptfs", false},
        {"fuse.sshfsx", false}, {"sshfs", false},
    };
    for (const auto& [type, network] : fuseTypes) {
        EXPECT_EQ(LocalVolume::isNetworkFuseType(type), network) << type;
    }
}

TEST(LocalVolume, OnThisMachine) {
    testing_support::TempDirectory folder;
    std::ofstream(folder / "file") << "x";
    EXPECT_TRUE(LocalVolume::isLocal(folder.path().string()));
    EXPECT_FALSE(LocalVolume::isLocal((folder / "missing").string())) << "statfs fails";
    // A path that goes through a regular file cannot be examined either, so it is also reported as
    // not local.
    EXPECT_FALSE(LocalVolume::isLocal((folder / "file/x").string()));

    // The parser reads the kernel's own table: the mount of /proc is in it.
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    // The st_dev of /proc supplies the major and minor numbers to look up, and the expected type
    // is the literal "proc".
    struct stat proc {};
    ASSERT_EQ(::stat("/proc", &proc), 0);
    EXPECT_EQ(LocalVolume::mountType(text.str(), major(proc.st_dev), minor(proc.st_dev)), "proc");
}

} // namespace
