# Entry points for people and CI. Every target first makes sure the toolchain
# is installed, then drives the CMake presets.
PRESETS := linux-i386 windows-i686

.PHONY: bootstrap build test demo $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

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

# The emulator at work on the Linux i386 build: what the library declares, the
# module keeping its two pins in step over a four-item list, and the validator's
# verdict (a failing check fails the target).
DEMO_HOST := build/linux-i386/zintrel-host
DEMO_LIBRARY := build/linux-i386/zintrel.so

demo: build-linux-i386
	@echo '$$ zintrel-host $(DEMO_LIBRARY) info'
	@$(DEMO_HOST) $(DEMO_LIBRARY) info
	@echo
	@echo '$$ zintrel-host $(DEMO_LIBRARY) play --list "red,green,blue,white" --sweep 0:1:0.125'
	@$(DEMO_HOST) $(DEMO_LIBRARY) play --list "red,green,blue,white" --sweep 0:1:0.125
	@echo
	@echo '$$ zintrel-host check $(DEMO_LIBRARY)'
	@$(DEMO_HOST) check $(DEMO_LIBRARY)
