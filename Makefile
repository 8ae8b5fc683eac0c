# make run   installs what is missing, builds, starts the program
# make test  installs what is missing (test peers included), checks the module graph and the
#            layout of the changed files, builds, runs every test
# make bench builds and runs the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DMOOR_WERROR=ON
endif

.PHONY: run test bench build build-app deps test-deps configure module-graph format-check thread-safety test-asan test-tsan fuzz fuzz-build test-fuzz clean

deps:
	@echo "== Checking the packages the build needs"
	scripts/install-deps.sh

test-deps:
	scripts/install-deps.sh --test
	scripts/install-test-tools.sh

configure:
	@echo "== Configuring the build in $(BUILD)"
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: the tests and benchmarks are built by make test and make bench.
build-app: configure
	@echo "== Building the program (the first build takes a few minutes; later ones only what changed)"
	cmake --build $(BUILD) -j $(JOBS) --target quillmoor-app

run: deps build-app
	@echo "== Starting $(BUILD)/quillmoor/main/quillmoor-app"
	$(BUILD)/quillmoor/main/quillmoor-app $(ARGS)

# Include directions against the modules' declared dependencies (each module
# folder's CMakeLists.txt); fails on an undeclared include or a cycle.
module-graph:
	/usr/bin/python3 scripts/check-module-graph.py

# The layout (.clang-format) of the C/C++ files changed since origin/main (or
# in the last commit) and of uncommitted ones; scripts/check-format.sh --all
# checks every file.
format-check: test-deps
	scripts/check-format.sh

test: test-deps module-graph format-check build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
ifeq ($(CI),true)
	$(MAKE) thread-safety
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-fuzz
endif

# A compile-only clang build of the engine and the service in which clang's
# thread-safety analysis fails the build: every field marked GUARDED_BY is
# used only under its mutex (CI runs this too).
thread-safety: test-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-thread-safety -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS=-Werror=thread-safety -DMOOR_BUILD_TESTS=OFF -DMOOR_BUILD_BENCH=OFF -DMOOR_BUILD_GUI=OFF
	cmake --build $(BUILD)-thread-safety -j $(JOBS) --target moor_layers

# The unit tests again under AddressSanitizer and UBSan (CI runs this too),
# the window and its journeys included.
test-asan: test-deps
	cmake -S . -B $(BUILD)-asan -G Ninja $(CMAKE_FLAGS) -DMOOR_SANITIZE=address,undefined \
	  -DMOOR_BUILD_BENCH=OFF -DMOOR_BUILD_GUI=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE 'slow|tsan-only'

# The threaded parts of the core kit again under ThreadSanitizer (CI runs this too).
# Only the modules whose tests run under ThreadSanitizer are built there.
TSAN_TARGETS = moor_core_cancel_test moor_core_net_test moor_core_parallel_test moor_core_retry_test \
  moor_core_transfer_test moor_core_snapshot_test moor_core_snapshot_incremental_test
# The archive tests whose work runs on threads of their own (digest, hashing,
# flush, base and window threads).
TSAN_ARCHIVE_TESTS = EntryHashersTest|TarWriterTest|TarReaderTest|ReaderTest\.ALarge|AssemblyTest|SnapshotStepTest|InheritanceWindowTest|IncrementalCopyTest

test-tsan: test-deps
	cmake -S . -B $(BUILD)-tsan -G Ninja $(CMAKE_FLAGS) -DMOOR_SANITIZE=thread \
	  -DMOOR_BUILD_BENCH=OFF -DMOOR_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -L 'cancel|lanes|retry|transfer'
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -R '$(TSAN_ARCHIVE_TESTS)'

bench: deps build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	scripts/run-benchmarks.sh $(BUILD)

# libFuzzer targets, built with clang; FUZZ_SECONDS per target. Each target
# first replays its committed corpus (testing/fuzz-corpus/<target>/).
FUZZ_SECONDS ?= 60
fuzz-build: test-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DMOOR_FUZZ=ON -DMOOR_BUILD_TESTS=OFF \
	  -DMOOR_BUILD_BENCH=OFF -DMOOR_BUILD_GUI=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	scripts/run-fuzzers.sh $(BUILD)-fuzz/fuzz $(FUZZ_SECONDS)

# CI: every fuzz target replays its committed corpus, then fuzzes a fixed
# number of inputs from it with a fixed seed, so that a commit gets the same
# result on every run and every machine (about 15 s per target).
CI_FUZZ_RUNS ?= 400000
CI_FUZZ_SEED ?= 1
test-fuzz: fuzz-build
	scripts/run-fuzzers.sh --runs $(CI_FUZZ_RUNS) --seed $(CI_FUZZ_SEED) $(BUILD)-fuzz/fuzz

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-thread-safety
