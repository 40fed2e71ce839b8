# Thin driver: dependencies, configure, build, run, test.
PRESET ?= default
BUILD  ?= build

PREFIX ?= /usr/local

.PHONY: deps configure build run test test-asan test-desktops fuzz bench format install package clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j2

run: build
	@bash scripts/run

test: build
	@bash scripts/test $(BUILD)

# The host's tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build build-asan -j2
	@ctest --test-dir build-asan --output-on-failure -j2 -LE desktops

# The end-to-end tests under a headless GNOME Shell and a headless KWin, with their daemons.
test-desktops: build
	@bash scripts/install-deps --desktops
	@ctest --test-dir $(BUILD) -L desktops --output-on-failure

# Each libFuzzer target for FUZZ_SECONDS (default 300) from its seed corpus; clang, ASan, UBSan.
FUZZ_SECONDS ?= 300
fuzz: deps
	@bash scripts/fuzz $(FUZZ_SECONDS)

bench: build
	@bash scripts/install-deps --bench
	@bash bench/run

# Into PREFIX (default /usr/local): the program, its launcher entry, icons and metainfo.
install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the build: $(BUILD)/lumabar_<version>_<arch>.deb
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls "$$PWD"/lumabar_*.deb

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	@rm -rf build build-asan build-fuzz ui/dist
