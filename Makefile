# Entry points for people and CI. Every target first makes sure the toolchain
# is installed, then drives the CMake presets.
PRESETS := linux-i386 windows-i686

.PHONY: bootstrap build test demo bench $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

bootstrap:
	@tools/bootstrap

build: $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS)): build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $*

$(addprefix test-,$(PRESETS)): test-%: build-%
	ctest --preset $*

# Both suites run, and either failing fails the target.
test: bootstrap
	$(MAKE) --no-print-directory test-linux-i386
	$(MAKE) --no-print-directory test-windows-i686

demo: build-linux-i386
	build/linux-i386/zintrel-host build/linux-i386/zintrel.so info

# The benchmarks run on the Linux i386 build only, and end with one summary
# table. BENCH_OPTIONS passes Google Benchmark options, e.g.
# BENCH_OPTIONS=--benchmark_filter=pinChange.
bench: build-linux-i386
	@test -x build/linux-i386/zintrel-bench || { echo "bench: zintrel-bench was not built (is libbenchmark-dev:i386 installed?)" >&2; exit 1; }
	build/linux-i386/zintrel-bench build/linux-i386/zintrel.so $(BENCH_OPTIONS)
