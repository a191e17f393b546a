# Thin wrapper over CMake: `make run` builds and runs the demo, `make test` builds and runs every test.
BUILD     ?= build
SANBUILD  ?= build-san
TSANBUILD ?= build-tsan
FUZZBUILD ?= build-fuzz
COVBUILD  ?= build-fuzzcov
FUZZ_SECONDS ?= 60
CLANGXX   ?= clang++
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
DEMO      ?= examples/cluster.dat
PREFIX    ?= /usr/local

.PHONY: all deps deps-test build run test test-san test-tsan bench fuzz fuzz-build fuzz-merge fuzz-coverage clean
.PHONY: install deb

all: build

# What the build needs (tools/deps holds the one list), installed when missing.
deps:
	tools/deps build

deps-test:
	tools/deps build test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/orvant-c $(DEMO) xy $(BUILD)/demo-end.dat "demo run"

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The programs, their manual pages, the examples, the copyright and the changelog under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, orvant-c_VERSION_amd64.deb in the build folder, checked by lintian: any
# error fails (lintian is heavy, so make test leaves it to this target).
deb: build
	tools/deps test deb
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/orvant-c_*_amd64.deb

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-san:
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DORVANT_SANITIZE=ON -DORVANT_BENCH=OFF
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ctest --output-on-failure -j $(JOBS)

# The gravity tests, whose threaded passes share the table between threads, under
# ThreadSanitizer.
test-tsan:
	cmake -S . -B $(TSANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANT_TSAN=ON -DORVANT_BENCH=OFF
	cmake --build $(TSANBUILD) -j $(JOBS) --target orvant-tests
	cd $(TSANBUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R Gravity

bench: build
	./$(BUILD)/bench/orvant-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# libFuzzer targets (clang++), each run for FUZZ_SECONDS; fails when one finds a fault.
FUZZCONF = -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CLANGXX) -DORVANT_FUZZ=ON \
           -DORVANT_BENCH=OFF -DORVANT_TESTS=OFF

fuzz-build:
	cmake -S . -B $(FUZZBUILD) $(FUZZCONF)
	cmake --build $(FUZZBUILD) -j $(JOBS) --target reader_fuzz loop_fuzz roundtrip_fuzz

fuzz: fuzz-build
	fuzz/run.sh $(FUZZBUILD) $(FUZZ_SECONDS)

# Adds to tests/corpus/ what the last runs found that covers more.
fuzz-merge: fuzz-build
	fuzz/run.sh $(FUZZBUILD) merge

# Line coverage of the kept inputs (needs llvm-profdata and llvm-cov).
fuzz-coverage:
	cmake -S . -B $(COVBUILD) $(FUZZCONF) \
	  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate"
	cmake --build $(COVBUILD) -j $(JOBS) --target reader_fuzz loop_fuzz roundtrip_fuzz
	fuzz/run.sh $(COVBUILD) coverage

clean:
	rm -rf $(BUILD) $(SANBUILD) $(TSANBUILD) $(FUZZBUILD) $(COVBUILD)
