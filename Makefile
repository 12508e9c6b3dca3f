# Thin wrapper over CMake + Ninja.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo test test-plain test-asan deps bench fuzz install clean format

all: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target linemend

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DLINEMEND_TESTS=OFF -DLINEMEND_BENCH=OFF

demo: all
	sh scripts/demo.sh $(BUILD)/linemend

deps:
	sh scripts/install-test-deps.sh

test: deps
	$(MAKE) test-plain test-asan

test-plain:
	cmake -S . -B $(BUILD) -G Ninja -DLINEMEND_TESTS=ON -DLINEMEND_BENCH=ON -DLINEMEND_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DLINEMEND_TESTS=ON -DLINEMEND_BENCH=OFF -DLINEMEND_WERROR=ON -DLINEMEND_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD) -G Ninja -DLINEMEND_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	sh scripts/run-benchmarks.sh $(BUILD)

fuzz:
	sh scripts/run-fuzzers.sh

install: all
	cmake --install $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
