# Entry points for people and CI. Every target first makes sure the toolchain
# is installed, then drives the CMake presets.
PRESETS := linux-i386 windows-i686
# Built and tested by `make test` only: the whole suite again under the sanitizers.
SANITIZER_PRESETS := linux-i386-asan
# The fuzz targets' preset (clang, libFuzzer and the sanitizers): its build
# preset builds the fuzz targets alone.
FUZZ_PRESET := linux-i386-fuzz
# Fuzzing time per target: `make fuzz` runs FUZZ_SECONDS, `make test` a smoke run.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
# memcheck over the demo: any error or definite or indirect leak fails.
VALGRIND := valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
            --show-leak-kinds=definite,indirect

.PHONY: format check-format lint bootstrap wine-prefix build test demo bench package test-sdk build-fuzz fuzz test-fuzz test-valgrind $(addprefix build-,$(PRESETS) $(SANITIZER_PRESETS) $(FUZZ_PRESET)) $(addprefix test-,$(PRESETS) $(SANITIZER_PRESETS)) $(addprefix package-build-,$(PRESETS))

bootstrap:
	@tools/bootstrap

# The C and C++ sources as .clang-format states the style: `make format`
# rewrites them, `make check-format` (which `make test` runs first) fails on
# any file that is not so, naming it.
FORMATTED := git ls-files -z '*.c' '*.cpp' '*.h'
format: bootstrap
	$(FORMATTED) | xargs -0 clang-format -i
check-format: bootstrap
	@$(FORMATTED) | xargs -0 clang-format --dry-run --Werror

# clang-tidy over the C and C++ sources with .clang-tidy's checks, in parallel
# (LINT_JOBS, 6 by default), from the compile databases that configuring the
# linux-i386 and fuzz presets writes; any finding fails it. See tools/lint.
lint: bootstrap
	cmake --preset linux-i386 >/dev/null
	cmake --preset $(FUZZ_PRESET) >/dev/null
	tools/lint

build: $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS) $(SANITIZER_PRESETS) $(FUZZ_PRESET)): build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $*

$(addprefix test-,$(PRESETS) $(SANITIZER_PRESETS)): test-%: build-%
	ctest --preset $*

# wine makes its prefix on first use; several test programs starting at once
# on a machine that has none race to make it, and all but one fail. It is made
# once, alone, before the Windows suite runs.
WINE_PREFIX := $(or $(WINEPREFIX),$(HOME)/.wine)
test-windows-i686: wine-prefix
wine-prefix:
	@test -d $(WINE_PREFIX) || { wineboot --init >/dev/null 2>&1; wineserver --wait; }

# Every suite runs, and any one failing fails the target. The builds run side
# by side first; the suites then run one after the other.
test: bootstrap
	$(MAKE) --no-print-directory check-format
	$(MAKE) --no-print-directory lint
	$(MAKE) --no-print-directory -j4 $(addprefix build-,$(PRESETS) $(SANITIZER_PRESETS)) build-fuzz
	$(MAKE) --no-print-directory test-linux-i386
	$(MAKE) --no-print-directory test-windows-i686
	$(MAKE) --no-print-directory test-linux-i386-asan
	$(MAKE) --no-print-directory test-fuzz
	$(MAKE) --no-print-directory test-valgrind
	$(MAKE) --no-print-directory test-sdk

# The fuzz targets, built by their preset into build/linux-i386-fuzz.
build-fuzz: build-$(FUZZ_PRESET)

fuzz: build-fuzz
	fuzz/run-fuzzers.sh $(FUZZ_SECONDS)

test-fuzz: build-fuzz
	fuzz/run-fuzzers.sh $(FUZZ_SMOKE_SECONDS)

# The demo's own commands, each run under memcheck. Memcheck replaces the
# allocator the validator watches the library's allocations through, so the
# validator's memory checks could test nothing there (they would be skipped,
# and a skip is never a pass): they are left out.
VALGRIND_CHECK := --exclude 'alloc.*:resources.*'
test-valgrind: build-linux-i386
	$(MAKE) --no-print-directory demo DEMO_RUN="$(VALGRIND)" DEMO_CHECK="$(VALGRIND_CHECK)"

# The emulator at work on the Linux i386 build: what the library declares, the
# module keeping its two pins in step over a four-item list, and the validator's
# verdict (a failing check fails the target).
DEMO_HOST := build/linux-i386/zintrel-host
DEMO_LIBRARY := build/linux-i386/zintrel.so

demo: build-linux-i386
	@echo '$$ zintrel-host $(DEMO_LIBRARY) info'
	@$(DEMO_RUN) $(DEMO_HOST) $(DEMO_LIBRARY) info
	@echo
	@echo '$$ zintrel-host $(DEMO_LIBRARY) play --list "red,green,blue,white" --sweep 0:1:0.125'
	@$(DEMO_RUN) $(DEMO_HOST) $(DEMO_LIBRARY) play --list "red,green,blue,white" --sweep 0:1:0.125
	@echo
	@echo "$$ zintrel-host check $(DEMO_LIBRARY) $(DEMO_CHECK)"
	@$(DEMO_RUN) $(DEMO_HOST) check $(DEMO_LIBRARY) $(DEMO_CHECK)

# The benchmarks run on the Linux i386 build only, pinned to one CPU where
# taskset is there (BENCH_CPU, the last CPU by default), and end with one
# report, which also becomes docs/benchmarks.md behind its fixed opening.
# BENCH_OPTIONS passes options, e.g. BENCH_OPTIONS="--rounds 600".
BENCH_CPU ?= $(shell echo $$(( $$(nproc) - 1 )))
BENCH_PIN := $(if $(shell command -v taskset),taskset -c $(BENCH_CPU))
BENCH_REPORT := build/linux-i386/benchmarks-report.md

bench: build-linux-i386
	@test -x build/linux-i386/zintrel-bench || { echo "bench: zintrel-bench was not built (is libbenchmark-dev:i386 installed?)" >&2; exit 1; }
	$(BENCH_PIN) build/linux-i386/zintrel-bench build/linux-i386/zintrel.so --report $(BENCH_REPORT) $(BENCH_OPTIONS)
	cat bench/benchmarks-opening.md $(BENCH_REPORT) > docs/benchmarks.md

# The release archives, one per platform, and the SDK archives (a .tar.gz and
# a .zip of one folder holding both targets), in build/packages. CPack packs
# each build (see package/), stamping every entry with the commit's time, so
# one commit gives the same archives in any folder; sdk/PackSdk.cmake packs
# the SDK the same way. Only what the archives hold is built.
PACKAGE_DIR := build/packages
PACKAGED_TARGETS := zintrel zintrel-host zintrel_frame
SDK_BUILDS := build/linux-i386;build/windows-i686
$(addprefix package-build-,$(PRESETS)): package-build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $* --target $(PACKAGED_TARGETS)

package: $(addprefix package-build-,$(PRESETS))
	cd build/linux-i386 && cpack -B $(CURDIR)/$(PACKAGE_DIR)
	cd build/windows-i686 && cpack -B $(CURDIR)/$(PACKAGE_DIR)
	cmake -DZINTREL_SDK_BUILDS="$(SDK_BUILDS)" -DZINTREL_SDK_OUTPUT=$(CURDIR)/$(PACKAGE_DIR) \
	      -P build/linux-i386/sdk/PackSdk.cmake
	@cd $(PACKAGE_DIR) && sha256sum zintrel-*-linux-i386.tar.gz zintrel-*-windows-i686.zip zintrel-sdk-*.tar.gz zintrel-sdk-*.zip

# The SDK as an author gets it: the archive unpacked into an empty folder,
# each example configured with the SDK's toolchain file for each target,
# built, and validated by its ctest (the Windows one under wine).
SDK_TEST_DIR := build/sdk-test
SDK_EXAMPLES := c-trimmed-text cpp-amount
test-sdk: package wine-prefix
	rm -rf $(SDK_TEST_DIR) && mkdir -p $(SDK_TEST_DIR)
	cd $(SDK_TEST_DIR) && cmake -E tar xf $(CURDIR)/$(PACKAGE_DIR)/zintrel-sdk-$$(sed -n 's/^project(Zintrel VERSION \([0-9.]*\).*/\1/p' $(CURDIR)/CMakeLists.txt).tar.gz
	@set -e; sdk=$$(echo $(CURDIR)/$(SDK_TEST_DIR)/zintrel-sdk-*); \
	for example in $(SDK_EXAMPLES); do for target in $(PRESETS); do \
	    echo "== $$example for $$target, from $$sdk"; \
	    cmake -S $$sdk/examples/$$example -B $(SDK_TEST_DIR)/build/$$example-$$target \
	          --toolchain $$sdk/lib/cmake/Zintrel/$$target.cmake -DCMAKE_PREFIX_PATH=$$sdk >/dev/null; \
	    cmake --build $(SDK_TEST_DIR)/build/$$example-$$target; \
	    ctest --test-dir $(SDK_TEST_DIR)/build/$$example-$$target --output-on-failure; \
	done; done
