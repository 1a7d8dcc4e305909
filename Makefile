# Entry points: `make test` (set up, build, run every test) and `make build`.
PRESET ?= debug
JOBS ?= $(shell nproc)
BUILD_DIR := build/$(PRESET)

.PHONY: setup configure build test tsan tidy tidy-run awaited awaited-run asan asan-core bench gallery \
    run screens clean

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
	@$(MAKE) --no-print-directory tidy-run TIDY_FILES='^$(CURDIR)/($(TIDY_CLEAN))/' \
	    TIDY_HEADERS='^$(CURDIR)/($(TIDY_CLEAN))/'
	@$(MAKE) --no-print-directory awaited-run
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory asan-core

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
# `make test` checks the modules found clean so far (TIDY_CLEAN), with header findings only from
# those modules (a header of a module not yet clean is that module's to fix); the others join it as
# their findings are fixed. `make tidy` checks everything.
TIDY_BUDGET ?= $(if $(CI),1800,0)
TIDY_CLEAN_MODULES := base wire_codec ipc_path codesign socket_protocol ipc_client native_host \
    safari_extension app_core testing design_system vault_core/crypto vault_core/generator \
    vault_core/totp vault_core/watchtower vault_core/importers vault_core/exchange \
    vault_core/sharing vault_core/sync vault_core/lan vault_core/relay vault_core/account \
    vault_core/projects vault_core/store vault_core/ffi vault_core/common host apps \
    vault_core/native vault_core/items vault_ui cli
empty :=
space := $(empty) $(empty)
TIDY_CLEAN := $(subst $(space),|,$(strip $(TIDY_CLEAN_MODULES)))
TIDY_FILES ?=
TIDY_HEADERS ?=
tidy: build
	@$(MAKE) --no-print-directory tidy-run
tidy-run:
	@python3 tools/tidy_cached.py -p $(BUILD_DIR) -j $(JOBS) --budget $(TIDY_BUDGET) --files '$(TIDY_FILES)' \
	    --header-filter '$(TIDY_HEADERS)'

# Temporaries alive across a co_await (tools/awaited_temporaries.py): g++ 12 can destroy such a
# temporary twice, so no source holds one. Sources found clean are cached with the tidy results
# (docs/clang-tidy.md): measured on the shared 8-core machine under a load of about 10, a cold
# pass over the 114 sources that await took 4 min with 3 jobs (11 min of CPU), a warm one 2.5 s.
awaited: build
	@$(MAKE) --no-print-directory awaited-run
awaited-run:
	@python3 tools/awaited_temporaries.py -p $(BUILD_DIR) -j $(JOBS)

# The lower modules' and the core's tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report: the code that parses what peers send (frames, requests, imported
# files, sync payloads) and holds the keys. Left out: the sync and sharing back-end tests (real
# WebDAV/HTTP servers; the same engine runs in core_sync_test), the relay test (it runs the
# `tessaro` tool), the browser test (Chromium) and the App's and the CLI's tests (their build
# alone would double the step); `make asan` runs every test. Cost, measured on the shared 8-core
# machine under a load of about 14: building these targets (309 steps, the back-end tests with
# them) took 53 min with 2 jobs and a ccache without sanitizer objects, once (ccache keeps them,
# and its base_dir lets clones share them); with ccache warm, a fresh build/asan takes 1 min to
# configure and 2 min to build with 3 jobs; the tests take 1.5 to 5 min with 3 jobs.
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
	@cmake --build build/asan -j $(JOBS) --target $(ASAN_TESTS)
	@mkdir -p build/asan/logs
	@echo $(ASAN_TESTS) | tr ' ' '\n' | xargs -P $(JOBS) -I{} sh -c \
	    '$(ASAN_ENV) build/asan/tests/{} --gtest_brief=1 >build/asan/logs/{}.log 2>&1 \
	        && echo "asan: {} passed" || { cat build/asan/logs/{}.log; echo "asan: {} FAILED"; exit 255; }'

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
