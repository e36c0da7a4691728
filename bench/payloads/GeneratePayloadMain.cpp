// generate-payload: writes the benchmark payloads to files, to feed other terminals or
// `orvik-run -- cat` with exactly the bytes the in-process benchmarks use.
//
//   generate-payload [--bytes N] [--seed N] [--size COLSxROWS]... [--kind NAME]... DIR
//
// Writes DIR/<kind>-<cols>x<rows>.vt for every kind and size asked for (all six kinds at
// 80x24 and 200x60 by default).
#include "payloads/PayloadGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using orvik::bench::PayloadKind;
using orvik::bench::PayloadRequest;

int usage() {
    std::fprintf(stderr, "usage: generate-payload [--bytes N] [--seed N] [--size COLSxROWS]... "
                         "[--kind plain|sgr|unicode|cursor|region|truecolor]... DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    PayloadRequest base;
    std::vector<PayloadKind> kinds;
    std::vector<std::pair<int, int>> sizes;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag given as the last argument has no value; it falls through to the final branch and
        // is a usage error.
        const bool hasValue = i + 1 < argc;
        if (arg == "--bytes" && hasValue) {
            // Text that is not a number parses as 0, which leaves each payload with little beyond
            // its reset prefix.
            base.bytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && hasValue) {
            // Base 0 also accepts a 0x hex or a leading-0 octal seed.
            base.seed = std::strtoull(argv[++i], nullptr, 0);
        } else if (arg == "--size" && hasValue) {
            int cols = 0;
            int rows = 0;
            // These are the same floors the generator clamps to, so a file name always matches the
            // size actually drawn.
            if (std::sscanf(argv[++i], "%dx%d", &cols, &rows) != 2 || cols < 2 || rows < 3) {
                return usage();
            }
            sizes.emplace_back(cols, rows);
        } else if (arg == "--kind" && hasValue) {
            auto kind = orvik::bench::payloadKindNamed(argv[++i]);
            if (!kind) {
                return usage();
            }
            kinds.push_back(*kind);
        } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
            dir = arg;
        } else {
            return usage();
        }
    }
    if (dir.empty()) {
        return usage();
    }
    if (kinds.empty()) {
        kinds.assign(orvik::bench::kAllPayloadKinds.begin(), orvik::bench::kAllPayloadKinds.end());
    }
    if (sizes.empty()) {
        sizes = {{80, 24}, {200, 60}};
    }
    for (auto [cols, rows] : sizes) {
        for (PayloadKind kind : kinds) {
            // Every file shares the byte count and seed; the generator mixes the kind into the
            // seed itself.
            PayloadRequest request = base;
            request.kind = kind;
            request.cols = cols;
            request.rows = rows;
            const std::string path = dir + "/" + std::string(orvik::bench::payloadName(kind)) +
                                     "-" + std::to_string(cols) + "x" + std::to_string(rows) +
                                     ".vt";
            const std::string bytes = orvik::bench::generatePayload(request);
            // Binary mode keeps the CR LF bytes as generated, and trunc replaces any earlier file.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(bytes.data(), std::streamsize(bytes.size()));
            // A stream that failed to open ignores the write and stays failed, so this one check
            // covers both open and write.
            if (!file) {
                std::fprintf(stderr, "generate-payload: cannot write %s\n", path.c_str());
                // Stops at the first failure; files already written stay.
                return 1;
            }
            std::printf("%s %zu bytes\n", path.c_str(), bytes.size());
        }
    }
    return 0;
}
