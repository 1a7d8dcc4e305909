# Entry points: `make test` (set up, build, run every test) and `make build`.
PRESET ?= debug
JOBS ?= $(shell nproc)
BUILD_DIR := build/$(PRESET)

.PHONY: setup configure build test tsan tidy tidy-run asan bench gallery run screens clean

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
	@$(MAKE) --no-print-directory tidy-run TIDY_FILES='^$(CURDIR)/($(TIDY_CLEAN))/'
	@$(MAKE) --no-print-directory tsan

# The core's concurrency tests (store writers, items, socket server, dispatcher) under
# ThreadSanitizer.
TSAN_TESTS := core_store_test core_items_test core_native_test core_ffi_test
tsan: setup
	@test -f build/tsan/build.ninja || cmake --preset tsan >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
	    echo "tsan: $$t"; \
	    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" TESSARO_BIN_DIR=$(CURDIR)/build/tsan/bin \
	        build/tsan/tests/$$t --gtest_brief=1 || exit 1; \
	done

# clang-tidy's bug-prone and performance checks (.clang-tidy) over every source of the build,
# with clean results cached in ~/.cache/tessaro-tidy (docs/clang-tidy.md). In CI a run starts no
# new source after TIDY_BUDGET seconds: what is left is listed and checked by the next run.
# `make test` checks the modules found clean so far (TIDY_CLEAN); the others join it as their
# findings are fixed. `make tidy` checks everything.
TIDY_BUDGET ?= $(if $(CI),1800,0)
TIDY_CLEAN := base|wire_codec|ipc_path|codesign|socket_protocol|ipc_client|native_host|safari_extension
TIDY_FILES ?=
tidy: build
	@$(MAKE) --no-print-directory tidy-run
tidy-run:
	@python3 tools/tidy_cached.py -p $(BUILD_DIR) -j $(JOBS) --budget $(TIDY_BUDGET) --files '$(TIDY_FILES)'

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: setup
	@test -f build/asan/build.ninja || cmake --preset asan >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ctest -j $(JOBS) --output-on-failure --timeout 900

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
