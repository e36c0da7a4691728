#pragma once
// Runs the built orvik-run for the end-to-end tests, in a fixed environment (locale, HOME in a
// fresh folder, no user configuration), and compares its output with golden files.

#include "base/Files.h"
#include "base/ProcessRun.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvik::run {

inline std::filesystem::path testSourceFolder() {
    const char* source = std::getenv("QUARN_SOURCE_DIR");
    const std::filesystem::path root =
        source != nullptr ? std::filesystem::path(source)
                          : std::filesystem::path(__FILE__).parent_path() / ".." / "..";
    return root / "tests" / "orvik-run";
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The tool's exit status and output. The limit only ends a run that hangs; nothing here
// measures speed.
inline base::ProcessRun::Outcome runTool(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& home = {},
                                         const std::string& directory = {}) {
    testing_support::TempDirectory fallbackHome;
    base::ProcessRun run;
    run.executable = ORVIK_RUN_PATH;
    run.arguments = arguments;
    run.directory = directory;
    run.environment = std::vector<std::string>{
        "PATH=/usr/bin:/bin", "HOME=" + (home.empty() ? fallbackHome.path() : home).string(),
        "LANG=C.UTF-8",       "USER=orvik",
        "LOGNAME=orvik",
    };
    auto result = run.result(std::chrono::minutes(2));
    if (auto* outcome = std::get_if<base::ProcessRun::Outcome>(&result)) {
        return *outcome;
    }
    ADD_FAILURE() << "orvik-run did not run to its end";
    base::ProcessRun::Outcome failed;
    failed.status = -1;
    return failed;
}

// Compares with tests/orvik-run/golden/<name>. With ORVIK_UPDATE_GOLDEN=1 in the environment
// the file is rewritten instead: review the difference before committing it.
inline void expectGolden(const std::string& name, const std::string& actual) {
    const auto path = testSourceFolder() / "golden" / name;
    if (const char* update = std::getenv("ORVIK_UPDATE_GOLDEN"); update && *update == '1') {
        writeFile(path, actual);
        return;
    }
    const base::FileContents expected = base::readRegularFile(path);
    ASSERT_FALSE(expected.error) << path << ": " << expected.error.message();
    EXPECT_EQ(actual, expected.bytes) << "golden file " << path;
}

} // namespace orvik::run
