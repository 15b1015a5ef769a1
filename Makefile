# The two set-up commands: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
# Where `make install` puts the program; DESTDIR (staging) is honoured.
PREFIX ?= /usr/local

.PHONY: run build test test-build bench fuzz tsan deps clean install uninstall package

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display is set: starting the editor under xvfb-run (a virtual screen)."; \
	  xvfb-run -a -s "-screen 0 1280x1024x24" ./build/editor/kinovanta; \
	else ./build/editor/kinovanta; fi

install: build
	@DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" bash scripts/uninstall.sh build/install_manifest.txt

# The Debian package, left in this folder: kinovanta_<version>_<architecture>.deb. lintian, when
# installed, checks it: an error fails the target, warnings are shown.
package: build
	@rm -f build/kinovanta_*.deb
	@cd build && cpack -G DEB >/dev/null
	@mv build/kinovanta_*.deb .
	@ls kinovanta_*.deb
	@if command -v lintian >/dev/null; then lintian --fail-on error kinovanta_*.deb; \
	else echo "lintian is not installed: the package is not checked (apt-get install lintian)."; fi

test-build: deps
	@cmake -S . -B build-test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_WERROR=ON >/dev/null
	@cmake --build build-test -j $(JOBS)

test: test-build
	@cd build-test && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

tsan: deps
	@cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON -DKV_WERROR=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@# Tests start the ffmpeg tools with posix_spawn (see tests/common/Fixtures.cpp), which the
	@# sanitizer does not take for a fork.
	@cd build-tsan && TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp ctest --output-on-failure -j $(JOBS) -R '^(AudioOut|WavePlayer|AudioSink|Playback|MainFormTest|AudioIn|CaptureSource|VideoCap|VideoCapTest)\.'

bench: deps
	@cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash bench/compare.sh build-bench/bench

fuzz: deps
	@dpkg-query -W -f='$${Status}' clang libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed.*install ok installed' || \
	  (apt-get update -qq && apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null)
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKV_TESTS=OFF -DKV_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@echo "fuzz targets are in build-fuzz/fuzz/"

clean:
	rm -rf build build-test build-tsan build-bench build-fuzz
