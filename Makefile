# Entry points; the build itself is CMake's.
SHELL := /bin/bash
BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build run check bench fuzz sanitize install deb clean

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODIRU_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	sh scripts/default-config.sh $(BUILD)/src/daemon/vodiru
	$(BUILD)/src/daemon/vodiru

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

clean:
	rm -rf $(BUILD)

# The executable, an example configuration and the systemd user unit below PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same, in $(BUILD).
deb: build
	cd $(BUILD) && cpack -G DEB

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVODIRU_TESTS=OFF -DVODIRU_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bench/tick_cost_bench --benchmark_min_time=0.5 --benchmark_repetitions=7 \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	$(BUILD)-bench/bench/mpris_tick_bench --benchmark_min_time=0.5 --benchmark_repetitions=7 \
	  --benchmark_report_aggregates_only=true
	$(BUILD)-bench/bench/tag_read_bench --benchmark_min_time=0.5 --benchmark_repetitions=7 \
	  --benchmark_report_aggregates_only=true

FUZZ_SECONDS ?= 60
FUZZ_TARGETS = ConfigFileFuzz Mp3FileFuzz TagsFuzz TitleFuzz
FUZZ_CORPUS = config mp3 tags title

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODIRU_TESTS=OFF -DVODIRU_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -eo pipefail; set -- $(FUZZ_CORPUS); for target in $(FUZZ_TARGETS); do \
	  work=$$(mktemp -d); cp fuzz/corpus/$$1/* $$work/; \
	  echo "fuzzing $$target for $(FUZZ_SECONDS) s"; \
	  $(BUILD)-fuzz/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	    -artifact_prefix=$(CURDIR)/$(BUILD)-fuzz/$$target- $$work 2>&1 | tail -4; \
	  rm -rf $$work; shift; done; rm -rf /tmp/vodiru-fuzz-*

# The whole test suite under AddressSanitizer (with leak detection) and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DVODIRU_SANITIZE=ON -DVODIRU_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300
