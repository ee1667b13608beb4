# The two commands: `make run` (the main job) and `make test` (set-up, build, every test).
BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build bench bootstrap configure clean

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DMURLEX_DEPS_FILE="$$(scripts/bootstrap --where)" $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD_DIR) --target bench -j 1

# Until the desktop host exists, the main job builds everything and asks the CPU probe.
run: build
	@if $(BUILD_DIR)/probe/simdgate; then echo "simdgate: AVX2 code can run here (exit 0)"; \
	 else echo "simdgate: AVX2 code cannot run here (exit 1)"; fi

clean:
	rm -rf $(BUILD_DIR)
