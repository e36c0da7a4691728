/*
 * Tests base::writeFileAtomically and base::readRegularFile inside a temporary directory. A write
 * must replace the whole file with the given mode, and a failed write must keep the old file and
 * leave no temporary; both are checked by listing the folder. A read must refuse fifos, folders
 * and missing paths with an error code, without blocking, and must refuse files over the size cap.
 */
#include "base/Files.h"

#include "support/TempDirectory.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

namespace {

// Sorted file names, so the list compares equal whatever order the directory returns them in.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
    testing_support::TempDirectory temp;
    const auto file = temp / "a.json";
    // The old contents are longer than the new ones, so a write that only overwrote in place would
    // leave a tail behind.
    std::ofstream(file) << "old contents that are longer";
    // An error_code converts to false on success.
    ASSERT_FALSE(base::writeFileAtomically(file, "new", 0640));
    EXPECT_EQ(base::readRegularFile(file).bytes, "new");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"a.json"});
}

TEST(Files, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    testing_support::TempDirectory temp;
    const auto file = temp / "a.json";
    std::ofstream(file) << "old";
    // A file size limit makes write fail part way (EFBIG), as a full disk would, also for
    // root. SIGXFSZ would end the test instead.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 16 bytes is below the 100 bytes written, so the write fails after the temporary file has
    // been started.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::error_code error = base::writeFileAtomically(file, std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, std::make_error_code(std::errc::file_too_large));
    EXPECT_EQ(base::readRegularFile(file).bytes, "old");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"a.json"});
}

TEST(Files, AtomicWriteIntoAMissingFolderFails) {
    testing_support::TempDirectory temp;
    EXPECT_EQ(base::writeFileAtomically(temp / "missing" / "a", "x"),
              std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(Files, ReadRefusesWhatIsNotARegularFileWithoutBlocking) {
    testing_support::TempDirectory temp;
    const auto fifo = temp / "fifo";
    // Opening a fifo for reading would wait for a writer, so the test would hang if the file type
    // were not checked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(base::readRegularFile(fifo).error, std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(base::readRegularFile(temp.path()).error,
              std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(base::readRegularFile(temp / "missing").error,
              std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(Files, ReadHonoursTheSizeCap) {
    testing_support::TempDirectory temp;
    const auto file = temp / "big";
    std::ofstream(file) << std::string(100, 'x');
    // A cap equal to the file size is allowed; one byte less fails and returns no bytes.
    EXPECT_EQ(base::readRegularFile(file, 100).bytes.size(), 100u);
    const auto tooBig = base::readRegularFile(file, 99);
    EXPECT_EQ(tooBig.error, std::make_error_code(std::errc::file_too_large));
    EXPECT_TRUE(tooBig.bytes.empty());
}

} // namespace
