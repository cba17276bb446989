# Thin driver over CMake. `make run` and `make test` work on a fresh Debian machine.
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
REL_DIR  := build/release
FUZZ_DIR := build/fuzz
# Seconds each fuzz target runs for in `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: deps build test tsan bench fuzz run install format format-check clean windows \
        test-windows host-tools deb deb-check pot

PREFIX ?= /usr/local

deps:
	@bash scripts/install-deps

# Configured for PREFIX: an installed program knows itself by running from PREFIX/bin.
build: deps
	cmake -S . -B $(REL_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(REL_DIR) -j $(JOBS)

# Suppressions for races and leaks inside uninstrumented system libraries, for the sanitizer runs
# (the tests' own ctest entries name them too, so a plain ctest run reads them as well).
SANITIZER_ENV := TSAN_OPTIONS="$(TSAN_OPTIONS):suppressions=$(CURDIR)/tests/sanitizers/tsan.supp" \
                 LSAN_OPTIONS="$(LSAN_OPTIONS):suppressions=$(CURDIR)/tests/sanitizers/lsan.supp"

# Every C and C++ source of the project (not the build folders).
SOURCES = $(shell find . -path ./build -prune -o -path ./.git -prune -o -type f \
            \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o -name '*.cpp' -o -name '*.hpp' \) -print)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer, with the sound server
# and display the tests need started for the run and stopped after it.
test: deps
	cmake -S . -B $(ASAN_DIR) -DSANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(SANITIZER_ENV) cmake --build $(ASAN_DIR) -j $(JOBS)
	$(SANITIZER_ENV) bash scripts/with-test-services ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# The threading, pipeline and audio tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(TSAN_DIR) -DSANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(SANITIZER_ENV) cmake --build $(TSAN_DIR) -j $(JOBS)
	$(SANITIZER_ENV) bash scripts/with-test-services ctest --test-dir $(TSAN_DIR) --output-on-failure -L threads -j $(JOBS)

bench: deps
	cmake -S . -B $(REL_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON >/dev/null
	cmake --build $(REL_DIR) -j $(JOBS)
	bash scripts/with-test-services bash scripts/run-benchmarks $(REL_DIR)

# The libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer), each run for
# FUZZ_SECONDS. Inputs they find to break something are kept under build/fuzz/findings.
fuzz:
	@bash scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DSANITIZE=fuzzer -DBUILD_TESTS=OFF -DBUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	bash scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

# The build machine's form compiler, which the Windows builds run to compile the stored window.
HOST_DIR := build/host
HOST_FORMC := $(CURDIR)/$(HOST_DIR)/tools/formc
host-tools: deps
	cmake -S . -B $(HOST_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
	cmake --build $(HOST_DIR) -j $(JOBS) --target formc

# The Windows programs, cross-built: build/windows-i686 (the 32-bit program) and
# build/windows-x86_64, each packed into recorder-<arch>.zip in its folder with its read-me and
# the encoder library lame_enc.dll of its architecture, its licence and the note of its source.
# The library is built from the source of the distribution's lame package by
# scripts/build-lame-dll into build/lame, once: a later run neither fetches nor builds it again.
WINDOWS_ARCHES := i686 x86_64
windows: host-tools
	@bash scripts/install-deps windows
	@set -e; for arch in $(WINDOWS_ARCHES); do \
	  cmake -S . -B build/windows-$$arch -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-$$arch.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DRECORDER_HOST_FORMC=$(HOST_FORMC) >/dev/null; \
	  cmake --build build/windows-$$arch -j $(JOBS) --target recorder_zip; \
	done

# The Windows tests: the x86_64 build with its tests, run by ctest under Wine (a prefix of its
# own and a persistent wineserver, scripts/with-wine), with the test display; then the Windows
# program end to end, driven under Wine by a test built for this machine (build/windows-e2e).
# Both load the encoder library that the x86_64 archive ships (build/lame, as for `windows`).
# The real-time sound tests play into the private sound server through Wine's audio driver, which
# drops sound when the machine is starved of CPU (seen with other builds and tests running beside
# them): a test is run a second time before it counts as failed, and one that fails twice fails
# the run.
WINE_TEST_DIR := build/windows-x86_64-tests
WINE_E2E_DIR := build/windows-e2e
test-windows: host-tools
	@bash scripts/install-deps wine
	cmake -S . -B $(WINE_TEST_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECORDER_HOST_FORMC=$(HOST_FORMC) >/dev/null
	cmake --build $(WINE_TEST_DIR) -j $(JOBS)
	cmake -S . -B $(WINE_E2E_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRECORDER_WINDOWS_TEST_BUILD=$(CURDIR)/$(WINE_TEST_DIR) >/dev/null
	cmake --build $(WINE_E2E_DIR) -j $(JOBS) --target test_windows_e2e
	bash scripts/with-test-services bash scripts/with-wine bash -c \
	  'ctest --test-dir $(WINE_TEST_DIR) --output-on-failure --timeout 300 -j $(JOBS) \
	     --repeat until-pass:2 && \
	   ctest --test-dir $(WINE_E2E_DIR) -R WindowsRecorderE2E --output-on-failure --timeout 300'

run: build
	$(REL_DIR)/shell/recorder

# The program, its translation catalogs, desktop entry, icons, metainfo and manual page under
# $(DESTDIR)$(PREFIX).
install: build
	DESTDIR=$(DESTDIR) cmake --install $(REL_DIR) --prefix $(PREFIX)

# The Debian package, build/recorder_<version>_<arch>.deb: a Release build for the prefix /usr,
# packed by CPack (cmake/Package.cmake).
DEB_DIR := build/deb
deb: deps
	@bash scripts/install-deps deb
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	cmake --build $(DEB_DIR) -j $(JOBS)
	rm -f $(DEB_DIR)/package/*.deb build/recorder_*.deb
	cd $(DEB_DIR) && cpack -G DEB >/dev/null
	cp $(DEB_DIR)/package/recorder_*.deb build/
	@ls build/recorder_*.deb

# The package as a user gets it: installed with apt-get, the installed program run (its version,
# a recording from the command line with a private sound server), nothing written beside it, its
# desktop entry and metainfo validated; the package is removed again however the checks end.
deb-check: deb
	bash scripts/with-test-services bash scripts/check-package build/recorder_*.deb

# The texts to translate, extracted into po/recorder.pot and merged into each catalog (po/README).
pot: deps
	cmake -S . -B $(ASAN_DIR) -DSANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(ASAN_DIR) --target pot
	cp $(ASAN_DIR)/po/recorder.pot po/recorder.pot
	@for po in po/*.po; do msgmerge --quiet --update --backup=none --no-location $$po po/recorder.pot; done

format: deps
	@clang-format -i $(SOURCES)

# Fails, naming the places, when a source is not formatted as `make format` would format it.
format-check: deps
	@clang-format --dry-run -Werror $(SOURCES)

clean:
	rm -rf build
