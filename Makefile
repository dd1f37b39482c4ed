# The two commands a streamer or a maintainer needs: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CTEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n > 8 ? 8 : n )))
FUZZ_SECONDS ?= 20

CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all setup build test unit-asan fuzz format format-check bench run deb clean

all: build

setup:
	@tools/setup

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer and fuzz runs come first so that the whole suite's summary closes the output.
test: build format-check
	$(MAKE) --no-print-directory unit-asan
	$(MAKE) --no-print-directory fuzz
	ctest --test-dir $(BUILD) --output-on-failure -j $(CTEST_JOBS)

# The unit tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
unit-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSORABEL_SANITIZE=ON \
	  -DSORABEL_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -L unit --output-on-failure -j $(CTEST_JOBS)

# libFuzzer targets, each run for a bounded time from its seed corpus.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSORABEL_FUZZ=ON -DSORABEL_BUILD_APP=OFF -DSORABEL_BUILD_SERVER=OFF -DSORABEL_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	tools/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@files=$$(git ls-files -co --exclude-standard -- '*.cpp' '*.h'); \
	if [ -n "$$files" ]; then clang-format --dry-run --Werror $$files; fi
	@echo "format-check: ok"

bench: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	tools/run-bench $(BUILD)

run: build
	tools/run $(BUILD)

# The Debian packages sorabel and sorabel-server, made from the build folder and checked with
# lintian, appstreamcli and desktop-file-validate; they land in $(BUILD)/deb.
DEB_REVISION ?= 1
deb: build
	packaging/make-deb $(BUILD) $(BUILD)/deb $(DEB_REVISION)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
