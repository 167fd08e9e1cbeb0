# Entry points for people and CI. Every target first makes sure the toolchain
# is installed, then drives the CMake presets.
PRESETS := linux-i386 windows-i686
# Built and tested by `make test` only: the whole suite again under the sanitizers.
SANITIZER_PRESETS := linux-i386-asan

.PHONY: bootstrap build test demo $(addprefix build-,$(PRESETS) $(SANITIZER_PRESETS)) $(addprefix test-,$(PRESETS) $(SANITIZER_PRESETS))

bootstrap:
	@tools/bootstrap

build: $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS) $(SANITIZER_PRESETS)): build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $*

$(addprefix test-,$(PRESETS) $(SANITIZER_PRESETS)): test-%: build-%
	ctest --preset $*

# Every suite runs, and any one failing fails the target.
test: bootstrap
	$(MAKE) --no-print-directory test-linux-i386
	$(MAKE) --no-print-directory test-windows-i686
	$(MAKE) --no-print-directory test-linux-i386-asan

demo: build-linux-i386
	build/linux-i386/zintrel-host build/linux-i386/zintrel.so info
