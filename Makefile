# The one entry point. `make run` and `make test` work on a fresh Debian 12 machine.

GENERATOR   := -G Ninja
export CCACHE_BASEDIR := $(CURDIR)
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CLANG_FORMAT ?= $(shell command -v clang-format-14 || command -v clang-format)
FORMAT_DIRS := src tests tools bench fuzz
FORMAT_FILES = $(shell find $(FORMAT_DIRS) \( -name '*.h' -o -name '*.cpp' \) \
                 -not -name '*.generated.h' 2>/dev/null)

.PHONY: all deps run release test test-build tsan-build bench bench-micro fuzz format format-check unicode-tables clean

all: release

deps:
	@scripts/install-deps.sh

build/release/build.ninja:
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

# The main job: the headless runner with the user's login shell, until the desktop app exists.
# Without $SHELL: zsh when installed, else sh.
run: release
	@shell="$${SHELL:-$$(command -v zsh || echo /bin/sh)}"; \
	exec build/release/tools/orvik-run/orvik-run --interactive -- "$$shell" -l

build/test/build.ninja:
	cmake -S . -B build/test $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DQUARN_SANITIZE=ON

test-build: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)

# The threaded code (base, orvik/io, the completion helper) again under ThreadSanitizer:
# only those suites are built.
TSAN_TARGETS := base_tests orvik_tests core_tests

build/tsan/build.ninja:
	cmake -S . -B build/tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DQUARN_TSAN=ON

tsan-build: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_TARGETS)

test: test-build tsan-build
	cd build/test && ctest --output-on-failure -j $(JOBS) -LE fuzz
	cd build/test && ctest --output-on-failure -j $(JOBS) -L fuzz
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -LE fuzz

build/bench/build.ninja:
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
		-DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCH=ON

# The engine's suite (throughput against libvterm, scrollback memory, orvik-run end to end) in
# one table; `bench-micro` runs every Google Benchmark of the modules.
BENCH_SUITE := bench_throughput bench_memory bench_e2e

bench: deps build/bench/build.ninja
	cmake --build build/bench -j $(JOBS)
	@bench/run-suite.sh build/bench

bench-micro: deps build/bench/build.ninja
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do \
		case " $(BENCH_SUITE) " in *" $${b##*/} "*) continue ;; esac; \
		echo "== $$b"; $$b || exit 1; \
	done

build/fuzz/build.ninja:
	CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz $(GENERATOR) \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_TESTS=OFF -DQUARN_FUZZ=ON

fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/fuzz_*; do \
		name=$${f##*/fuzz_}; work=build/fuzz/corpus/$$name; mkdir -p $$work; \
		dict=fuzz/dict/$$name.dict; opts=; [ -f $$dict ] && opts=-dict=$$dict; \
		echo "== $$name for $(FUZZ_SECONDS)s"; \
		$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$opts $$work fuzz/corpus/$$name \
			|| exit 1; \
	done

format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check: deps
	$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES)

# Rewrites the committed Unicode tables from ICU and Unicode's data files (Debian unicode-data).
unicode-tables: deps
	cmake -S . -B build/unicode $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
		-DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_UNICODE_GENERATOR=ON
	cmake --build build/unicode --target generate-unicode-tables -j $(JOBS)
	build/unicode/tools/unicode/generate-unicode-tables src/orvik/cells/UnicodeTables.generated.h

clean:
	rm -rf build
