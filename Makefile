# The two set-up commands: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_JOBS ?= $(JOBS)
PREFIX ?= /usr/local

# Seconds each fuzz target runs: `make fuzz FUZZ_SECONDS=3700` for a campaign (FUZZ_FORK=N: N
# processes per target side by side); `make test` runs each one for TEST_FUZZ_SECONDS.
FUZZ_SECONDS ?= 600
FUZZ_FORK ?= 1
TEST_FUZZ_SECONDS ?= 20

.PHONY: all build run test test-release test-asan test-tsan test-fuzz build-fuzz fuzz bench install clean

all: build

# The release binary build/vesk and nothing else: neither GoogleTest nor Google Benchmark is
# needed for it.
build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target vesk

# Builds the release binary and compares the two virus genomes of examples/.
run: build
	./build/vesk examples/dwv.fasta examples/vdv1.fasta

# The whole suite on the release build, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer (a debug build: it compiles the tests three times faster than an
# optimised one) without the heavy end-to-end tests, then the threaded end-to-end tests under
# ThreadSanitizer. The release tree also builds the kernel benchmarks, so that they keep
# compiling. Last, the three fuzz targets briefly (see tests/fuzz/README.md), so that a
# regression of the reader, the command line or the in-process search shows.
test: test-release test-asan test-tsan test-fuzz

test-release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=ON
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure --no-tests=error -j $(CTEST_JOBS)

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=address -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure --no-tests=error -j $(CTEST_JOBS) -LE 'install|heavy|workflow'

test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=thread -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=OFF -DVESK_UNIT_TESTS=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -j $(CTEST_JOBS) -L threads

bench:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_BENCH=ON
	cmake --build build -j $(JOBS) --target vesk vesk_kernels
	./build/bench/vesk_kernels

# The fuzz targets: a tree of their own, built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (asserts on, lightly optimised).
build-fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
		-DVESK_FUZZ=ON -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)

# The three targets side by side whatever JOBS says, each from its seeds alone (a fresh corpus):
# a short run needs them at once, not in turn, and no longer as the kept corpus grows.
test-fuzz: build-fuzz
	cd build-fuzz && VESK_FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) VESK_FUZZ_FRESH=1 ctest -V --no-tests=error -j 3 -L fuzz

fuzz: build-fuzz
	cd build-fuzz && VESK_FUZZ_SECONDS=$(FUZZ_SECONDS) VESK_FUZZ_FORK=$(FUZZ_FORK) ctest -V --no-tests=error -j 3 -L fuzz \
		--timeout $$(( $(FUZZ_SECONDS) + 300 ))

# The binary into $(PREFIX)/bin and its manual page into $(PREFIX)/share/man/man1.
install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-tsan build-fuzz
