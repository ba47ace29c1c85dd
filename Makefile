# Tamris: every set-up step lives here, so a fresh Debian machine needs only
# `make run` or `make test`.

BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
DIFFTEST_SECONDS ?= 600
JOBS         ?= $(shell nproc)

CONFIGURE = cmake -S . -G Ninja -Wno-dev

.PHONY: all deps build build-asan test test-release test-asan run bench fuzz difftest soak clean

all: build

# Each purpose installs only what it needs (scripts/install-deps.sh).
deps:
	@scripts/install-deps.sh test

build: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMRIS_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@$(CONFIGURE) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRIS_SANITIZE=ON -DTAMRIS_TESTS=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# Every test, in the release build and again under AddressSanitizer and UBSan.
test: test-release test-asan

test-release: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The demo game; without a display it runs headless for 8 seconds (its
# movie, then the title) and leaves its picture in $(BUILD)/demo.png. Only
# the runtime and the game are built.
DEMO = $(BUILD)/examples/demo
run:
	@scripts/install-deps.sh run
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tamris demo_game
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/src/tamris --log - $(DEMO); \
	else \
	  $(BUILD)/src/tamris --headless --log - --quit-after 8 --screenshot $(BUILD)/demo.png $(DEMO) && \
	  echo "No display: the game ran headless; its picture is in $(BUILD)/demo.png"; \
	fi

bench:
	@scripts/install-deps.sh bench
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMRIS_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target bench

# Each fuzz target runs FUZZ_SECONDS; findings land in $(FUZZ_BUILD)/findings.
fuzz:
	@scripts/install-deps.sh fuzz
	@$(CONFIGURE) -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTAMRIS_FUZZ=ON -DTAMRIS_WERROR=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@mkdir -p $(FUZZ_BUILD)/findings
	@for target in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  name=$$(basename $$target); corpus=$(FUZZ_BUILD)/corpus/$$name; mkdir -p $$corpus; \
	  seeds=$$([ -d fuzz/corpus/$$name ] && echo fuzz/corpus/$$name); \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 -artifact_prefix=$(FUZZ_BUILD)/findings/$$name- \
	    $$corpus $$seeds || exit 1; \
	done

# The compiler's differential tester on every core for DIFFTEST_SECONDS, from
# random seeds; findings land in $(BUILD)/difftest-findings.
difftest: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMRIS_TESTS=ON >/dev/null
	@cmake --build $(BUILD) --target difftest -j $(JOBS)
	@$(BUILD)/tests/difftest/difftest --seconds $(DIFFTEST_SECONDS) --jobs $(JOBS) \
	  --findings $(BUILD)/difftest-findings

# Ten minutes of the demo game headless, its memory and threads watched.
soak:
	@scripts/install-deps.sh run
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tamris demo_game
	@scripts/soak.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
