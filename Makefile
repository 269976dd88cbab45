# make test   : install what is missing, configure, build, run every test (ctest)
# make demo   : install, build orvan alone (no tests), pack the demo content and play it (screenshots in build/main/demo)
# make bench  : build and run the benchmarks
# make fuzz   : clang build of the fuzz targets in build/fuzz, each run FUZZ_SECONDS (default 60)
# SANITIZE=address,undefined or SANITIZE=thread selects a sanitizer build in its own folder.
SANITIZE ?=
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),)
BUILD_DIR ?= build/main
else
BUILD_DIR ?= build/san-$(subst $(comma),-,$(SANITIZE))
endif
comma := ,

.PHONY: all deps configure build test demo bench fuzz clean

all: build

deps:
	./scripts/setup-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSANITIZE=$(SANITIZE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvan
	$(BUILD_DIR)/tools/orvan/orvan demo --out $(BUILD_DIR)/demo

bench: build
	@if [ -x $(BUILD_DIR)/bench/run-all ]; then $(BUILD_DIR)/bench/run-all; else ./bench/run-all $(BUILD_DIR); fi

FUZZ_SECONDS ?= 60
FUZZ_DIR ?= build/fuzz
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	./fuzz/run-all $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf build
