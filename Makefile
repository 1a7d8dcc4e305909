# Entry points: `make run` (the desktop program on your data), `make test` (set up, build, run
# every test and check) and `make build`. CI runs `.ci/run`: `make test` on the ci preset.
PRESET ?= debug
JOBS ?= $(shell nproc)
# Test processes mostly wait on one another (a desktop and its tool, a server and its client):
# twice the cores keeps the machine busy, and no fewer than six, so that on two cores two of the
# journeys (three jobs each, apps/tessaro/tests) run side by side: at four, they ran one at a
# time and the run took twice as long as its tests' CPU.
CTEST_JOBS ?= $(shell j=$$(( $(JOBS) * 2 )); echo $$(( j < 6 ? 6 : j )))
BUILD_DIR := build/$(PRESET)
# The build `make run` starts: optimised, with debug information, without any test door.
RUN_PRESET := run
RUN_DIR := build/$(RUN_PRESET)
# Each step of `make test` prints its wall and CPU time, and appends it to $(STEP_TIMES) if set.
STEP = .ci/step
# A unity build folder (cmake/TessaroHelpers.cmake) whose batches an edit has broken is configured
# again before it builds.
unity-check = python3 tools/unity_groups.py --verify $(1)/unity_batches.txt || cmake $(1) >/dev/null

.PHONY: setup configure build test ctest shipped-check tsan tidy tidy-run tidy-changed awaited \
    awaited-run awaited-changed check-whole asan asan-core bench gallery run run-build screens \
    install clean

setup:
	@scripts/setup

configure: setup
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET) >/dev/null

build: configure
	@$(call unity-check,$(BUILD_DIR))
	@$(STEP) "build $(PRESET)" cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test of the build, the program `make run` starts checked for test doors, clang-tidy and
# the awaited-temporaries check over what changed since the tree was last checked whole, the
# core's concurrency tests under ThreadSanitizer and its parsers' under AddressSanitizer.
test: build
	@$(MAKE) --no-print-directory ctest
	@$(MAKE) --no-print-directory shipped-check
	@$(MAKE) --no-print-directory tidy-changed
	@$(MAKE) --no-print-directory awaited-changed
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory asan-core

# CTest starts the costliest tests first by the times it keeps of earlier runs; a new build
# folder starts from .ci/test-costs.txt (the tests over a second in a two-core run), so the
# longest journeys do not start last and stretch the run.
TEST_COSTS := $(BUILD_DIR)/Testing/Temporary/CTestCostData.txt
ctest:
	@test -f $(TEST_COSTS) || { mkdir -p $(dir $(TEST_COSTS)) && cp .ci/test-costs.txt $(TEST_COSTS); }
	@$(STEP) "ctest $(PRESET)" sh -c 'cd $(BUILD_DIR) && ctest -j $(CTEST_JOBS) --output-on-failure --timeout 600'

# `make run`'s program as built (no TESSARO_TEST_HOOKS): no control socket, no window probe, and
# TESSARO_VERIFY_CALLER=0 changes nothing.
shipped-check: setup
	@test -f $(RUN_DIR)/build.ninja || cmake --preset $(RUN_PRESET) >/dev/null
	@$(call unity-check,$(RUN_DIR))
	@$(STEP) "build $(RUN_PRESET)" cmake --build $(RUN_DIR) -j $(JOBS) --target tessaro_desktop \
	    tessaro_app tessaro shipped_desktop_test
	@$(STEP) "shipped-check" sh -c 'cd $(RUN_DIR) && ctest -j $(JOBS) --output-on-failure -R "^ShippedDesktop\."'

# clang-tidy's bug-prone and performance checks (.clang-tidy) with clean results cached in
# ~/.cache/tessaro-tidy (docs/clang-tidy.md). `make tidy` checks every source and header of the
# modules below; `make test` (and so CI) every one changed since the commit the tree records as
# last checked whole (.ci/checked-whole), in full. `make check-whole` runs the whole-tree checks
# and records the commit when they pass.
TIDY_MODULES := base wire_codec ipc_path codesign socket_protocol ipc_client native_host \
    safari_extension app_core testing design_system vault_core host apps vault_ui cli
empty :=
space := $(empty) $(empty)
TIDY_SCOPE := ^$(CURDIR)/($(subst $(space),|,$(strip $(TIDY_MODULES))))/
CHECKED_WHOLE := .ci/checked-whole
TIDY_ARGS = -p $(BUILD_DIR) -j $(JOBS) --files '$(TIDY_SCOPE)' --header-filter '$(TIDY_SCOPE)'
tidy: build
	@$(MAKE) --no-print-directory tidy-run
tidy-run:
	@$(STEP) "tidy (whole tree)" python3 tools/tidy_cached.py $(TIDY_ARGS)
tidy-changed:
	@$(STEP) "tidy (changed)" python3 tools/tidy_cached.py $(TIDY_ARGS) --changed-since-record $(CHECKED_WHOLE)

# Temporaries alive across a co_await (tools/awaited_temporaries.py): g++ 12 can destroy such a
# temporary twice, so no source holds one. Clean sources are cached with the tidy results.
AWAITED_ARGS = -p $(BUILD_DIR) -j $(JOBS)
awaited: build
	@$(MAKE) --no-print-directory awaited-run
awaited-run:
	@$(STEP) "awaited (whole tree)" python3 tools/awaited_temporaries.py $(AWAITED_ARGS)
awaited-changed:
	@$(STEP) "awaited (changed)" python3 tools/awaited_temporaries.py $(AWAITED_ARGS) \
	    --changed-since-record $(CHECKED_WHOLE)

# The whole-tree checks, before an issue closes (with `make asan`, every test under the
# sanitizers): every benchmark program and the screens tool build (the ci preset's plain build
# leaves them out), and clang-tidy and the awaited check pass over every source. When they pass
# on a tree without local changes, its commit becomes the one later runs check from (commit
# $(CHECKED_WHOLE) then).
check-whole: build
	@$(STEP) "build benchmarks" cmake --build $(BUILD_DIR) -j $(JOBS) --target tessaro_benchmarks \
	    $(if $(filter ci,$(PRESET)),tessaro_screens)
	@$(MAKE) --no-print-directory tidy-run
	@$(MAKE) --no-print-directory awaited-run
	@.ci/record-checked-whole $(CHECKED_WHOLE)

# The core's concurrency tests (store writers, items, socket server, dispatcher) under
# ThreadSanitizer.
TSAN_TESTS := core_store_test core_items_test core_native_test core_ffi_test
tsan: setup
	@test -f build/tsan/build.ninja || cmake --preset tsan >/dev/null
	@$(call unity-check,build/tsan)
	@$(STEP) "build tsan" cmake --build build/tsan -j $(JOBS) --target $(TSAN_TESTS)
	@$(STEP) "tsan tests" sh -c 'for t in $(TSAN_TESTS); do \
	    echo "tsan: $$t"; \
	    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" TESSARO_BIN_DIR=$(CURDIR)/build/tsan/bin \
	        build/tsan/tests/$$t --gtest_brief=1 || exit 1; \
	done'

# The lower modules' and the core's tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report: the code that parses what peers send (frames, requests, imported
# files, sync payloads) and holds the keys. Left out: the sync and sharing back-end tests (real
# WebDAV/HTTP servers; the same engine runs in core_sync_test), the relay test (it runs the
# `tessaro` tool), the browser test (Chromium) and the App's and the CLI's tests (their build
# alone would double the step); `make asan` runs every test.
ASAN_TESTS := base_test wire_codec_test socket_protocol_test ipc_client_test ipc_path_test \
    codesign_test native_host_test safari_extension_test core_error_test core_crypto_test \
    core_store_test core_items_test core_account_test core_exchange_test core_sharing_test \
    core_importers_test core_lan_test core_sync_test core_sync_calls_test core_ffi_test \
    core_ffi_exchange_test core_native_test core_native_items_test totp_test \
    project_resolver_test password_generator_test password_strength_test watchtower_scan_test \
    expiry_date_test pwned_range_client_test
ASAN_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp TESSARO_BIN_DIR=$(CURDIR)/build/asan/bin
asan-core: setup
	@test -f build/asan/build.ninja || cmake --preset asan >/dev/null
	@$(call unity-check,build/asan)
	@$(STEP) "build asan" cmake --build build/asan -j $(JOBS) --target $(ASAN_TESTS)
	@mkdir -p build/asan/logs
	@$(STEP) "asan tests" sh -c 'echo $(ASAN_TESTS) | tr " " "\n" | xargs -P $(JOBS) -I{} sh -c \
	    "$(ASAN_ENV) build/asan/tests/{} --gtest_brief=1 >build/asan/logs/{}.log 2>&1 \
	        && echo \"asan: {} passed\" || { cat build/asan/logs/{}.log; echo \"asan: {} FAILED\"; exit 255; }"'

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: setup
	@test -f build/asan/build.ninja || cmake --preset asan >/dev/null
	@$(call unity-check,build/asan)
	@$(STEP) "build asan (all)" cmake --build build/asan -j $(JOBS)
	@$(STEP) "ctest asan" sh -c 'cd build/asan && ctest -j $(CTEST_JOBS) --output-on-failure --timeout 900'

# Renders every design-system control (light/dark, English/Chinese) to $(BUILD_DIR)/gallery/*.png.
gallery: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velto_gallery
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/velto_gallery $(BUILD_DIR)/gallery

# Builds and starts the desktop program on your own data folder ($$TESSARO_DATA_DIR, else the
# XDG data folder), built without test doors (the run preset, build/run).
run-build: setup
	@test -f $(RUN_DIR)/build.ninja || cmake --preset $(RUN_PRESET) >/dev/null
	@$(call unity-check,$(RUN_DIR))
	@cmake --build $(RUN_DIR) -j $(JOBS) --target tessaro_desktop tessaro_app tessaro tessaro_native_host
run: run-build
	@$(RUN_DIR)/bin/tessaro-desktop

# Installs the run build (PREFIX, default /usr/local; DESTDIR for a staged install).
PREFIX ?= /usr/local
install: setup
	@test -f $(RUN_DIR)/build.ninja || cmake --preset $(RUN_PRESET) >/dev/null
	@$(call unity-check,$(RUN_DIR))
	@cmake --build $(RUN_DIR) -j $(JOBS) --target tessaro_installables
	@cmake --install $(RUN_DIR) --prefix $(PREFIX)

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
