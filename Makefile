# The two commands: `make run` (the main job) and `make test` (set-up, build, every test).
BUILD_DIR ?= build
JOBS      ?= $(shell scripts/cores)
CMAKE_FLAGS ?=

.PHONY: run test test-full build bench fuzz bootstrap configure clean

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DMURLEX_DEPS_FILE="$$(scripts/bootstrap --where)" $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/run-tests $(BUILD_DIR) $(JOBS)

# Every test with its long tables in full (all languages and sizes, every view of the crawls);
# `make test` runs a share of each table that meets every value.
test-full: build
	@MURLEX_TEST_FULL=1 scripts/run-tests $(BUILD_DIR) $(JOBS)

bench: build
	@cmake --build $(BUILD_DIR) --target bench -j 1

# Long fuzz runs of the engine and the audio agent (make test runs short bounded ones).
fuzz: build
	@cmake --build $(BUILD_DIR) --target fuzz_engine_long fuzz_audio_long -j 1

# The desktop host with the control service (control/control.cjs), through scripts/run-murlex,
# which murlex-cli also starts. Without a display it runs on a private X server (xvfb-run).
run: build
	@MURLEX_BUILD_DIR="$(abspath $(BUILD_DIR))" exec scripts/run-murlex

clean:
	rm -rf $(BUILD_DIR)
