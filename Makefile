# Entry points for people and CI. Every target first makes sure the toolchain
# is installed, then drives the CMake presets.
PRESETS := linux-i386 windows-i686
# Built and tested by `make test` too: the Linux i386 build again with clang,
# the second compiler (it packages nothing).
CLANG_PRESETS := linux-i386-clang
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

.PHONY: format check-format lint bootstrap wine-prefixes $(addprefix wine-prefix-,windows-i686 sdk-test) build test demo bench package test-sdk build-fuzz fuzz test-fuzz test-valgrind test-races $(addprefix build-,$(PRESETS) $(CLANG_PRESETS) $(SANITIZER_PRESETS) $(FUZZ_PRESET)) $(addprefix test-,$(PRESETS) $(CLANG_PRESETS) $(SANITIZER_PRESETS)) $(addprefix package-build-,$(PRESETS) $(CLANG_PRESETS)) \
        $(addprefix logged-,$(TEST_SUITES) build-linux-i386 build-windows-i686 build-linux-i386-asan build-linux-i386-fuzz wine-prefixes)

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
# `make test` runs it beside the suites, once those presets are built.
lint: bootstrap
	$(if $(BUILT),,cmake --preset linux-i386 >/dev/null)
	$(if $(BUILT),,cmake --preset $(FUZZ_PRESET) >/dev/null)
	tools/lint

build: $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS) $(CLANG_PRESETS) $(SANITIZER_PRESETS) $(FUZZ_PRESET)): build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $*

# BUILT=yes (as `make test` runs the suites) takes the builds as done: a
# suite then never builds, so two suites sharing a build folder never build
# or configure it at the same time.
$(addprefix test-,linux-i386 $(CLANG_PRESETS) $(SANITIZER_PRESETS)): test-%: $(if $(BUILT),,build-%)
	ctest --preset $*

# The programs under wine run in a wine prefix of each suite's own under
# build/wine, so that suites running side by side share no wineserver and no
# prefix's state. wine makes a prefix on first use; several test programs
# starting at once in one that does not exist race to make it, and all but
# one fail: each is made once, alone, before its suite runs.
WINE_PREFIXES := windows-i686 sdk-test
wine-prefix-windows-i686 wine-prefix-sdk-test: wine-prefix-%:
	@mkdir -p build/wine
	@test -d build/wine/$* || { WINEPREFIX=$(CURDIR)/build/wine/$* wineboot --init >/dev/null 2>&1; \
	                            WINEPREFIX=$(CURDIR)/build/wine/$* wineserver --wait; }
wine-prefixes: $(addprefix wine-prefix-,$(WINE_PREFIXES))

# The first program wine starts in a prefix starts wine's own services, which
# keep that program's output open while the prefix is in use: the test that
# started them would last as long as the whole suite, holding one of ctest's
# places. They are started before the suite, and the prefix's processes are
# ended after it.
test-windows-i686: export WINEPREFIX := $(CURDIR)/build/wine/windows-i686
test-windows-i686: $(if $(BUILT),,build-windows-i686) wine-prefix-windows-i686
	wineserver -p && wine cmd /c exit >/dev/null 2>&1
	ctest --preset windows-i686; status=$$?; wineserver -k; exit $$status

# Every suite runs, and any one failing fails the target. The format check
# comes first; then the builds, the wine prefixes and the suites run side by
# side, each suite as soon as what it needs is built (they share nothing but
# the build folders they only read), each with its output in
# build/logs/SUITE.log and one line when it ends. The first suite that fails
# is named with its log's last lines, and no suite starts after it.
LOGS := build/logs
TEST_SUITES := lint test-linux-i386 test-windows-i686 test-linux-i386-clang test-linux-i386-asan test-fuzz test-valgrind test-races test-sdk
test: bootstrap
	$(MAKE) --no-print-directory check-format
	@rm -rf $(LOGS)
	@$(MAKE) --no-print-directory -j $(addprefix logged-,$(TEST_SUITES))

# logged-X runs `make X` through tools/run-logged, after the builds X needs.
LOGGED_BUILDS := $(addprefix logged-build-,$(PRESETS) $(CLANG_PRESETS) $(SANITIZER_PRESETS) $(FUZZ_PRESET))
$(LOGGED_BUILDS) logged-wine-prefixes:
	@tools/run-logged $(@:logged-%=%) $(LOGS)/$(@:logged-%=%).log $(MAKE) --no-print-directory $(@:logged-%=%)
$(addprefix logged-,$(TEST_SUITES)):
	@tools/run-logged $(@:logged-%=%) $(LOGS)/$(@:logged-%=%).log $(MAKE) --no-print-directory BUILT=yes $(@:logged-%=%)
logged-test-linux-i386 logged-test-races: logged-build-linux-i386
logged-test-linux-i386-clang: logged-build-linux-i386-clang
logged-test-valgrind: logged-build-linux-i386 logged-build-linux-i386-clang
logged-test-windows-i686: logged-build-windows-i686 logged-wine-prefixes
logged-test-linux-i386-asan: logged-build-linux-i386-asan
logged-test-fuzz: logged-build-$(FUZZ_PRESET)
logged-test-sdk: logged-build-linux-i386 logged-build-windows-i686 logged-build-linux-i386-clang logged-wine-prefixes
logged-lint: logged-build-linux-i386 logged-build-$(FUZZ_PRESET)

# The fuzz targets, built by their preset into build/linux-i386-fuzz.
build-fuzz: build-$(FUZZ_PRESET)

fuzz: build-fuzz
	fuzz/run-fuzzers.sh $(FUZZ_SECONDS)

test-fuzz: $(if $(BUILT),,build-fuzz)
	fuzz/run-fuzzers.sh $(FUZZ_SMOKE_SECONDS)

# The demo's own commands, each run under memcheck, on the GCC build and on
# the clang one. Memcheck replaces the allocator the validator watches the
# library's allocations through, so the validator's memory checks could test
# nothing there (they would be skipped, and a skip is never a pass): they are
# left out.
VALGRIND_CHECK := --exclude 'alloc.*:resources.*'
test-valgrind: $(if $(BUILT),,build-linux-i386 build-linux-i386-clang)
	$(MAKE) --no-print-directory demo DEMO_RUN="$(VALGRIND)" DEMO_CHECK="$(VALGRIND_CHECK)"
	$(MAKE) --no-print-directory demo DEMO_BUILD=build/linux-i386-clang DEMO_RUN="$(VALGRIND)" DEMO_CHECK="$(VALGRIND_CHECK)"

# valgrind's DRD over every test that starts threads, on the Linux i386 build
# (the thread sanitizer has no 32-bit x86 runtime): any conflicting access
# it reports fails the target, and so does a failing test. Suppressions, each
# with its reason, are in tests/races.supp. The program's own malloc is left
# as it is (nouserintercepts), so that the C host still makes its threads'
# allocations fail; DRD still sees every block through the C library's.
# Stack variables are checked too: the tests and the validator's check share
# their locals with the threads they start. Not run here, as valgrind cannot:
# the Windows capture thread, and the second thread of the validator's
# allocation sweeps (those checks are skipped once valgrind's allocator has
# taken the place of operator new).
DRD := valgrind -q --tool=drd --error-exitcode=98 --soname-synonyms=somalloc=nouserintercepts --check-stack-var=yes \
       --suppressions=tests/races.supp
RACES_BUILD := build/linux-i386
# The validator's concurrent-creation check, in the validator's process, on
# our library and on the sound fixtures of each shape.
RACES_LIBRARIES := zintrel.so fixture-sound.so fixture-no-gui-pins.so fixture-two-modules.so \
                   fixture-three-gui-pins.so fixture-calloc-only.so
# The host tests that start threads: the fixtures' and the play positions'
# runs of the emulator, side by side.
RACES_HOST_TESTS := Fixtures/BrokenFixtureTest.*:PlayTest.*
# The kit's test of the calling convention, which starts no thread, changes
# the x87 precision and MXCSR's flush-to-zero, which valgrind does not emulate.
RACES_UNEMULATED := StackCheckedCallTest.EveryRuleOfTheConventionIsHeldAndTheHostGoesOnAsBefore
test-races: $(if $(BUILT),,build-linux-i386)
	@echo "== races: c-host threads"
	@$(DRD) $(RACES_BUILD)/c-host $(RACES_BUILD)/zintrel.so threads 2000
	@echo "== races: host_kit_tests"
	@$(DRD) $(RACES_BUILD)/host_kit_tests --gtest_brief=1 --gtest_filter='-$(RACES_UNEMULATED)'
	@echo "== races: host_tests --gtest_filter=$(RACES_HOST_TESTS)"
	@$(DRD) $(RACES_BUILD)/host_tests --gtest_brief=1 --gtest_filter='$(RACES_HOST_TESTS)'
	@set -e; for library in $(RACES_LIBRARIES); do \
	    echo "== races: zintrel-host check $$library --only threads.concurrent-creation --in-process"; \
	    $(DRD) $(RACES_BUILD)/zintrel-host check $(RACES_BUILD)/$$library --only threads.concurrent-creation --in-process; \
	done

# The emulator at work on the Linux i386 build: what the library declares, the
# module keeping its two pins in step over a four-item list, and the validator's
# verdict (a failing check fails the target).
# DEMO_BUILD names another Linux i386 build folder to show, e.g.
# build/linux-i386-clang once built.
DEMO_BUILD ?= build/linux-i386
DEMO_HOST = $(DEMO_BUILD)/zintrel-host
DEMO_LIBRARY = $(DEMO_BUILD)/zintrel.so

demo: $(if $(BUILT),,build-linux-i386)
	@echo '$$ zintrel-host $(DEMO_LIBRARY) info'
	@$(DEMO_RUN) $(DEMO_HOST) $(DEMO_LIBRARY) info
	@echo
	@echo '$$ zintrel-host $(DEMO_LIBRARY) play --list "red,green,blue,white" --sweep 0:1:0.125'
	@$(DEMO_RUN) $(DEMO_HOST) $(DEMO_LIBRARY) play --list "red,green,blue,white" --sweep 0:1:0.125
	@echo
	@echo "$$ zintrel-host check $(DEMO_LIBRARY) $(DEMO_CHECK)"
	@$(DEMO_RUN) $(DEMO_HOST) check $(DEMO_LIBRARY) $(DEMO_CHECK)

# The benchmarks run on the Linux i386 build only, pinned to one CPU where
# taskset is there (BENCH_CPU, by default the last CPU of those this make may
# run on, as `taskset -cp` lists them: under `taskset -c 13,14 make bench` it
# is 14), and end with one report, which also becomes docs/benchmarks.md
# behind its fixed opening, and a plot of it, docs/benchmarks.svg.
# BENCH_OPTIONS passes options, e.g. BENCH_OPTIONS="--rounds 600".
BENCH_CPU ?= $(shell taskset -cp $$$$ 2>/dev/null | sed -e 's/.*: *//' -e 's/.*[,-]//')
BENCH_PIN := $(if $(shell command -v taskset),taskset -c $(BENCH_CPU))
BENCH_REPORT := build/linux-i386/benchmarks-report.md

# The validator's own speed is measured on both targets, the Windows one
# under wine in the Windows suite's prefix.
BENCH_WINDOWS := --windows-validator build/windows-i686/zintrel-host.exe build/windows-i686/zintrel.dll
bench: export WINEPREFIX := $(CURDIR)/build/wine/windows-i686
bench: export WINEDEBUG := -all
bench: build-linux-i386 build-windows-i686 wine-prefix-windows-i686
	@test -x build/linux-i386/zintrel-bench || { echo "bench: zintrel-bench was not built (is libbenchmark-dev:i386 installed?)" >&2; exit 1; }
	$(BENCH_PIN) build/linux-i386/zintrel-bench build/linux-i386/zintrel.so --report $(BENCH_REPORT) --plot docs/benchmarks.svg $(BENCH_WINDOWS) $(BENCH_OPTIONS)
	cat bench/benchmarks-opening.md $(BENCH_REPORT) > docs/benchmarks.md

# The release archives, one per platform, and the SDK archives (a .tar.gz and
# a .zip of one folder holding both targets), in build/packages. CPack packs
# each build (see package/), stamping every entry with the commit's time, so
# one commit gives the same archives in any folder; sdk/PackSdk.cmake packs
# the SDK the same way. Only what the archives hold is built.
PACKAGE_DIR := build/packages
PACKAGED_TARGETS := zintrel zintrel-host zintrel_frame
SDK_BUILDS := build/linux-i386;build/windows-i686;build/linux-i386-clang
$(addprefix package-build-,$(PRESETS)): package-build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $* --target $(PACKAGED_TARGETS)
# The clang build gives the SDK its frame library only.
$(addprefix package-build-,$(CLANG_PRESETS)): package-build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $* --target zintrel_frame

package: $(if $(BUILT),,$(addprefix package-build-,$(PRESETS) $(CLANG_PRESETS)))
	cd build/linux-i386 && cpack -B $(CURDIR)/$(PACKAGE_DIR)
	cd build/windows-i686 && cpack -B $(CURDIR)/$(PACKAGE_DIR)
	cmake -DZINTREL_SDK_BUILDS="$(SDK_BUILDS)" -DZINTREL_SDK_OUTPUT=$(CURDIR)/$(PACKAGE_DIR) \
	      -P build/linux-i386/sdk/PackSdk.cmake
	@cd $(PACKAGE_DIR) && sha256sum zintrel-*-linux-i386.tar.gz zintrel-*-windows-i686.zip zintrel-sdk-*.tar.gz zintrel-sdk-*.zip

# The SDK as an author gets it, from the archive unpacked into an empty
# folder: both examples built and validated with each of its toolchain files
# (GCC and clang for each target), the C++ one by its Makefile on the
# pkg-config files too, and the package's and the header's messages for a
# 64-bit target (see tools/test-sdk).
SDK_TEST_DIR := build/sdk-test
test-sdk: export WINEPREFIX := $(CURDIR)/build/wine/sdk-test
test-sdk: package wine-prefix-sdk-test
	tools/test-sdk $(CURDIR)/$(PACKAGE_DIR)/zintrel-sdk-$$(sed -n 's/^project(Zintrel VERSION \([0-9.]*\).*/\1/p' $(CURDIR)/CMakeLists.txt).tar.gz $(SDK_TEST_DIR)
