#pragma once
// What the suite benchmarks share: clocks, medians, and the summary rows that `make bench`
// gathers from every benchmark into one table. The machines are shared and noisy, so each
// figure is the median of several runs, and every comparison is made within one run.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::bench {

// CPU time of the calling thread: on a loaded machine it leaves out the time other processes
// hold the core, which wall time would charge to whoever was running.
inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// (max - min) / median: how much the runs disagree.
inline double spread(const std::vector<double>& values) {
    if (values.empty()) {
        return 0;
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double m = median(values);
    return m > 0 ? (*high - *low) / m : 0;
}

inline std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// One line of the suite's table: what was measured, our figure, the baseline measured in the
// same run, their ratio and the target. Written tab-separated to the file named by
// --summary, which `make bench` prints at the end.
struct SummaryRow {
    std::string benchmark;
    std::string what;
    std::string ours;
    std::string baseline;
    std::string ratio;
    std::string target;
    bool met = true;
};

class SummaryFile {
public:
    explicit SummaryFile(std::string path) : _path(std::move(path)) {}
    void add(const SummaryRow& row) const {
        if (_path.empty()) {
            return;
        }
        if (FILE* file = std::fopen(_path.c_str(), "a")) {
            std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", row.benchmark.c_str(),
                         row.what.c_str(), row.ours.c_str(), row.baseline.c_str(),
                         row.ratio.c_str(), row.target.c_str(), row.met ? "yes" : "NO");
            std::fclose(file);
        }
    }

private:
    std::string _path;
};

} // namespace orvik::bench
