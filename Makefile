# Thin wrapper over CMake + Ninja. Each configuration has a folder of its
# own, so no target quietly rebuilds another's: build/ for make, make test,
# install and package; build-asan/, build-portable/ and build-clang/ for
# the sanitizer, portable-host and clang runs of make test;
# build-bench/ (Release) for make bench; build-fuzz/ (clang) for make fuzz.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
PORTABLE_BUILD ?= build-portable
CLANG_BUILD ?= build-clang
BUILD_TYPE  ?= RelWithDebInfo
PREFIX      ?= /usr/local
FUZZ_SECONDS ?= 600
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo test test-plain test-asan test-portable test-clang format-check deps bench \
	bench-windows fuzz install uninstall package clean format windows test-windows package-windows

all: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target linemend linemend_ship_files

# Only a missing build/ is configured here; one that make test set up keeps
# its settings, and both use the same build type.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DLINEMEND_TESTS=OFF -DLINEMEND_BENCH=OFF

# The first command of a fresh clone: it sets up what building takes, but
# first makes sure there is a terminal to run the demo on.
demo:
	@sh scripts/demo.sh --check
	sh scripts/install-test-deps.sh --build
	$(MAKE) --no-print-directory all
	sh scripts/demo.sh $(BUILD)/linemend

deps:
	sh scripts/install-test-deps.sh

# The runs of make test, one target each. All of them run, also after one
# failed, and the last line counts the tests of every run: "N passed, M
# failed" (exit status 1 when any failed). A new run is one more name here.
TEST_RUNS = test-plain test-asan test-portable test-clang format-check

test: deps
	@sh scripts/test-runs.sh "$(MAKE)" $(TEST_RUNS)

test-plain:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DLINEMEND_TESTS=ON -DLINEMEND_BENCH=ON -DLINEMEND_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DLINEMEND_TESTS=ON -DLINEMEND_BENCH=OFF -DLINEMEND_WERROR=ON -DLINEMEND_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The POSIX host from portable calls only (no renameat2, sync_file_range,
# madvise or entry types from the listing), as on a host without Linux's own
# calls: the whole suite.
test-portable:
	cmake -S . -B $(PORTABLE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DLINEMEND_TESTS=ON -DLINEMEND_BENCH=OFF -DLINEMEND_WERROR=ON -DLINEMEND_PORTABLE_POSIX=ON
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	cd $(PORTABLE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The portable POSIX host as macOS and the BSDs build it: clang with libc++.
# GoogleTest is built here from its source with the same library, since the
# system's copy is built against libstdc++; libvterm is C and links as it is.
CLANG_GTEST_PREFIX = $(CURDIR)/$(CLANG_BUILD)/googletest
CLANG_CXX_FLAGS = -stdlib=libc++
test-clang:
	cmake -S /usr/src/googletest -B $(CLANG_BUILD)/googletest-build -G Ninja \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS=$(CLANG_CXX_FLAGS) -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
	  -DCMAKE_INSTALL_PREFIX=$(CLANG_GTEST_PREFIX)
	cmake --build $(CLANG_BUILD)/googletest-build -j $(JOBS) --target install
	cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=$(CLANG_CXX_FLAGS) \
	  -DCMAKE_PREFIX_PATH=$(CLANG_GTEST_PREFIX) \
	  -DLINEMEND_TESTS=ON -DLINEMEND_BENCH=ON -DLINEMEND_WERROR=ON -DLINEMEND_PORTABLE_POSIX=ON
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every C++ file as the repository's .clang-format lays it out.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# The Windows console build, cross-compiled, and its tests under wine. The
# POSIX program and pty test program those tests compare with are built in
# a folder of their own under build-windows/, so no other target's build
# changes and a fresh clone needs nothing else first.
WINDOWS_BUILD = build-windows
WINDOWS_POSIX_BUILD = $(WINDOWS_BUILD)/posix
WINDOWS_CONFIGURE = cmake -S . -B $(WINDOWS_BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DLINEMEND_WERROR=ON

windows:
	sh scripts/install-windows-deps.sh
	$(WINDOWS_CONFIGURE)
	cmake --build $(WINDOWS_BUILD) --target linemend

test-windows:
	sh scripts/install-test-deps.sh
	cmake -S . -B $(WINDOWS_POSIX_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DLINEMEND_TESTS=ON -DLINEMEND_BENCH=OFF -DLINEMEND_WERROR=ON
	cmake --build $(WINDOWS_POSIX_BUILD) -j $(JOBS) --target linemend windows_pty_tests
	LINEMEND_POSIX_BINARY=$(CURDIR)/$(WINDOWS_POSIX_BUILD)/linemend \
	  LINEMEND_PTY_TESTS=$(CURDIR)/$(WINDOWS_POSIX_BUILD)/tests/windows_pty_tests \
	  sh scripts/test-windows.sh $(WINDOWS_BUILD)

# build-windows/linemend-<version>-win64.zip: the stripped program, and
# README.txt (written for Windows users) and LICENSE.txt with CR LF line ends.
package-windows: windows
	cmake --build $(WINDOWS_BUILD) --target windows_package
	@ls $(WINDOWS_BUILD)/linemend-*-win64.zip

# The Windows build's pass under wine beside the POSIX build's.
bench-windows:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DLINEMEND_TESTS=OFF -DLINEMEND_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target linemend
	sh scripts/install-windows-deps.sh
	$(WINDOWS_CONFIGURE)
	cmake --build $(WINDOWS_BUILD) --target linemend interpreter_launcher
	sh bench/windows_pass_bench.sh $(WINDOWS_BUILD)/linemend.exe $(BENCH_BUILD)/linemend

bench:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DLINEMEND_TESTS=OFF -DLINEMEND_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	sh scripts/run-benchmarks.sh $(BENCH_BUILD)

fuzz:
	sh scripts/run-fuzzers.sh $(FUZZ_SECONDS) $(FUZZ_BUILD)

# DESTDIR is honoured by cmake --install itself. The manifest it writes
# lists every installed file without DESTDIR, so uninstall takes the same one.
# It also keeps the list of folders it made (and the program's own doc
# folder), merged with the list of an earlier install from this build, so
# that uninstall takes away those left empty and no other.
install: all
	rm -f $(BUILD)/install_folders.new
	LINEMEND_FOLDER_LIST="$(abspath $(BUILD))/install_folders.new" DESTDIR="$(DESTDIR)" \
	  cmake --install $(BUILD) --strip --prefix "$(PREFIX)"
	{ cat $(BUILD)/install_folders.new; cat $(BUILD)/install_folders.txt 2>/dev/null; } | \
	  LC_ALL=C sort -u > $(BUILD)/install_folders.txt.new
	mv $(BUILD)/install_folders.txt.new $(BUILD)/install_folders.txt
	rm -f $(BUILD)/install_folders.new

uninstall:
	@if [ ! -f $(BUILD)/install_manifest.txt ]; then \
	  echo "uninstall: no $(BUILD)/install_manifest.txt, nothing installed from $(BUILD)" >&2; \
	  exit 1; \
	fi
	while IFS= read -r file || [ -n "$$file" ]; do \
	  rm -f -- "$(DESTDIR)$$file"; \
	done < $(BUILD)/install_manifest.txt
	if [ -f $(BUILD)/install_folders.txt ]; then \
	  LC_ALL=C sort -r -u $(BUILD)/install_folders.txt | while IFS= read -r folder; do \
	    if [ -n "$$folder" ] && [ -d "$(DESTDIR)$$folder" ] && [ ! -L "$(DESTDIR)$$folder" ] && \
	       [ -z "$$(ls -A -- "$(DESTDIR)$$folder")" ]; then \
	      rmdir -- "$(DESTDIR)$$folder"; \
	    fi; \
	  done; \
	fi
	rm -f $(BUILD)/install_manifest.txt $(BUILD)/install_folders.txt

package: all
	cd $(BUILD) && cpack

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PORTABLE_BUILD) $(CLANG_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) \
	  build-windows scratch
