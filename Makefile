# Entry points: `make test` (set up, build, run every test) and `make build`.
PRESET ?= debug
JOBS ?= $(shell nproc)
BUILD_DIR := build/$(PRESET)

.PHONY: setup configure build test bench gallery clean

setup:
	@scripts/setup

$(BUILD_DIR)/build.ninja: CMakeLists.txt CMakePresets.json
	@cmake --preset $(PRESET) >/dev/null

configure: setup
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 600

# Renders every design-system control (light/dark, English/Chinese) to $(BUILD_DIR)/gallery/*.png.
gallery: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velto_gallery
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/velto_gallery $(BUILD_DIR)/gallery

bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@for b in build/release/bench/*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	@rm -rf build
