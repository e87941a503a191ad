# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan

# The examples are every examples/*.c, one program each.
EXAMPLES := $(basename $(notdir $(wildcard examples/*.c)))

.PHONY: deps configure build demo test test-fast asan tsan clean

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs the library and the examples, not the test programs; it
# also builds libqvrx, so that `cmake --install` right after it finds every
# file it installs.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target zelvio1310 qvrx $(EXAMPLES)
	@echo "=== running examples/demo ==="
	@$(BUILD)/examples/demo

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZLV_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer: clang with LLVM's OpenMP runtime, only the tests that start
# threads (label "threads"); their environment (Archer, TSAN_OPTIONS, one
# OpenBLAS thread) is set by tests/CMakeLists.txt.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZLV_TSAN=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_threads
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L threads

test: test-fast asan tsan

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
