# Entry points: `make test` (set up, build, run every test) and `make build`.
PRESET ?= debug
JOBS ?= $(shell nproc)
BUILD_DIR := build/$(PRESET)

.PHONY: setup configure build test bench gallery run screens clean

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

# Builds and starts the desktop program on your own data folder ($$TESSARO_DATA_DIR, else the
# XDG data folder).
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tessaro_desktop tessaro_app tessaro
	@$(BUILD_DIR)/bin/tessaro-desktop

# Renders the App's pages (light/dark, English/Chinese, 788 and 1280 px and a phone width)
# against a seeded vault to $(BUILD_DIR)/screens/*.png.
screens: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tessaro_screens
	@rm -rf $(BUILD_DIR)/screens
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/tessaro-screens $(BUILD_DIR)/screens

bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@for b in build/release/bench/*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	@rm -rf build
