# Drop Eleven: the two everyday commands are `make play` and `make test`.
# Each installs missing Debian packages, configures and builds before it runs.

BUILD      ?= build
BUILD_TYPE ?= Release
ARGS       ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

PACKAGES := cmake make g++ pkg-config \
            libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libbox2d-dev \
            libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core \
            zlib1g-dev libx11-dev xvfb libpq-dev postgresql \
            libcpp-httplib-dev nlohmann-json3-dev libssl-dev libsqlite3-dev libicu-dev \
            libboost-dev \
            nginx openssl

# CI=true turns every warning into an error.
WERROR := $(if $(filter true,$(CI)),ON,OFF)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DDROP_ELEVEN_WERROR=$(WERROR) $(EXTRA_CMAKE_FLAGS)

.PHONY: all play test build bench deps configure sanitize clean format

all: build

deps:
	@tools/install-deps.sh $(PACKAGES)

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	./$(BUILD)/drop-eleven $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	./$(BUILD)/drop-eleven-bench --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json

# The game, its assets, desktop entry and icons under $(DESTDIR)$(PREFIX). `make uninstall`
# (given the same DESTDIR: the manifest leaves it out) removes exactly what the last install
# listed, then the game's own folders once empty.
PREFIX   ?= /usr/local
MANIFEST := $(BUILD)/install_manifest.txt

.PHONY: install uninstall

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@test -f $(MANIFEST) || { echo "uninstall: no $(MANIFEST), so nothing to remove" >&2; exit 1; }
	@while IFS= read -r file || [ -n "$$file" ]; do rm -fv -- "$(DESTDIR)$$file" || exit 1; \
	    done < $(MANIFEST)
	@sed -n 's|^\(.*/drop-eleven\)/.*|\1|p' $(MANIFEST) | sort -u | while IFS= read -r dir; do \
	    [ ! -d "$(DESTDIR)$$dir" ] || find "$(DESTDIR)$$dir" -depth -type d -empty -delete; done

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own tree.
ASAN_BUILD ?= build-asan
ASAN_MAKE  := BUILD=$(ASAN_BUILD) BUILD_TYPE=RelWithDebInfo \
              EXTRA_CMAKE_FLAGS="-DDROP_ELEVEN_SANITIZE=ON -DDROP_ELEVEN_BENCH=OFF"

sanitize:
	@$(MAKE) --no-print-directory test $(ASAN_MAKE)

# The autoplayer plays SOAK_GAMES whole games headless in the sanitizer tree (200 take about
# 6 minutes). Any sanitizer report, a leak at exit or a nonzero exit fails; the run's figures
# (peak memory included) come last. Not part of `make test`.
SOAK_GAMES ?= 200
SOAK_SEED  ?= 1
SOAK_DIR   := $(ASAN_BUILD)/soak
SOAK_ENV   := ASAN_OPTIONS=halt_on_error=1:exitcode=86:detect_leaks=1 \
              UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1

.PHONY: soak

soak:
	@$(MAKE) --no-print-directory build $(ASAN_MAKE)
	@rm -rf $(SOAK_DIR) && mkdir -p $(SOAK_DIR)
	@echo "soak: $(SOAK_GAMES) games, seed $(SOAK_SEED), under AddressSanitizer and UBSan"
	@start=$$(date +%s); \
	env $(SOAK_ENV) HOME="$(SOAK_DIR)" XDG_DATA_HOME="$(SOAK_DIR)/xdg" \
	    ./$(ASAN_BUILD)/drop-eleven --headless --autoplay --games $(SOAK_GAMES) \
	    --seed $(SOAK_SEED) --stats --data-dir "$(SOAK_DIR)/data" \
	    >$(SOAK_DIR)/stats.json 2>$(SOAK_DIR)/log.txt; status=$$?; \
	seconds=$$(( $$(date +%s) - start )); \
	if [ $$status -ne 0 ] || grep -qE 'Sanitizer|runtime error:' $(SOAK_DIR)/log.txt || \
	    ! grep -q '"game_overs": $(SOAK_GAMES),' $(SOAK_DIR)/stats.json; then \
	    tail -n 60 $(SOAK_DIR)/log.txt; \
	    echo "soak: failed after $$seconds s, exit status $$status (log: $(SOAK_DIR)/log.txt)" >&2; \
	    exit 1; \
	fi; \
	cat $(SOAK_DIR)/stats.json; \
	echo "soak: $(SOAK_GAMES) games in $$((seconds / 60)) min $$((seconds % 60)) s, no sanitizer report"

# Every reader of outside input under libFuzzer (fuzz/), built by clang with AddressSanitizer and
# UBSan, each for FUZZ_SECONDS on a copy of its seed corpus so the repository stays as it is.
# A crash or a hang fails; the input that caused it is left in build-fuzz/fuzz/findings/.
FUZZ_SECONDS  ?= 30
FUZZ_TARGETS  := store catalogue replay command-line leaderboard run-request replay-decode
# clang alone leaves out the sanitizer and libFuzzer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_DIR      := build-fuzz/fuzz

.PHONY: fuzz

fuzz:
	@tools/install-deps.sh $(PACKAGES) $(FUZZ_PACKAGES)
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DDROP_ELEVEN_WERROR=$(WERROR) -DDROP_ELEVEN_FUZZ=ON -DDROP_ELEVEN_TESTS=OFF \
	    -DDROP_ELEVEN_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@failed=; for t in $(FUZZ_TARGETS); do \
	    rm -rf $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/findings/$$t && \
	    mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/findings/$$t && \
	    cp -R fuzz/corpus/$$t $(FUZZ_DIR)/corpus/$$t || exit 1; \
	    if $(FUZZ_DIR)/fuzz-$$t -max_total_time=$(FUZZ_SECONDS) -timeout=5 \
	        -artifact_prefix=$(FUZZ_DIR)/findings/$$t/ $(FUZZ_DIR)/corpus/$$t \
	        >$(FUZZ_DIR)/$$t.log 2>&1; then \
	        sed -n "s/^Done \(.*\)/fuzz-$$t: \1, no crash or hang/p" $(FUZZ_DIR)/$$t.log; \
	    else \
	        tail -n 40 $(FUZZ_DIR)/$$t.log; failed="$$failed $$t"; \
	    fi; \
	done; \
	[ -z "$$failed" ] || { echo "fuzz: crash or hang in:$$failed (inputs in $(FUZZ_DIR)/findings)" >&2; exit 1; }

# The README's picture, drawn by the game itself: a fresh install, the autoplayer, one minute in.
SHOT_DIR := $(BUILD)/screenshot-data

.PHONY: screenshot

screenshot: build
	@rm -rf $(SHOT_DIR)
	@./$(BUILD)/drop-eleven --headless --autoplay --seed 11 --network none --frames 3600 \
	    --data-dir $(SHOT_DIR) --screenshot docs/screenshot.png
	@echo "screenshot: docs/screenshot.png"

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz

# The browser build: emscripten compiles the same tree against libraries built from Debian's
# source packages into a cache outside the clone (tools/web/build-deps.sh); build-web/ gets the
# page. `make web-serve` serves it on 127.0.0.1; `make web-test` runs the layers' tests under
# node and plays the page in a real headless Chromium.
WEB_BUILD    ?= build-web
WEB_PORT     ?= 8080
# vorbis-tools (oggenc) encodes the page's music, fonttools (pyftsubset) cuts its font, brotli and
# gzip precompress its files.
WEB_PACKAGES := emscripten nodejs dpkg-dev bzip2 xz-utils patch cmake make libgtest-dev libgmock-dev \
                fonts-dejavu-core nlohmann-json3-dev vorbis-tools fonttools brotli gzip
# nginx (with its brotli module) serves the page as docs/hosting.md says, for the install test.
WEB_TEST_PACKAGES := chromium nginx libnginx-mod-http-brotli-static
# Debian's emscripten finds its JavaScript modules (acorn) only here under this node.
export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
NODE := $(shell command -v node 2>/dev/null || echo node)

.PHONY: web web-serve web-test

# A build folder configured on other libraries (the deps were rebuilt) is configured afresh:
# CMake would keep the packages it found there before.
web:
	@tools/install-deps.sh $(WEB_PACKAGES)
	@prefix=$$(tools/web/build-deps.sh) && \
	    if [ "$$(cat $(WEB_BUILD)/deps-prefix 2>/dev/null)" != "$$prefix" ]; then \
	        rm -f $(WEB_BUILD)/CMakeCache.txt; fi && \
	    emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	        -DDROP_ELEVEN_WERROR=$(WERROR) -DDROP_ELEVEN_BENCH=OFF \
	        -DCMAKE_PREFIX_PATH="$$prefix" -DCMAKE_FIND_ROOT_PATH="$$prefix" \
	        "-DCMAKE_CROSSCOMPILING_EMULATOR=$(NODE);--no-experimental-fetch" >/dev/null && \
	    echo "$$prefix" > $(WEB_BUILD)/deps-prefix
	@cmake --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	@$(NODE) web/serve.mjs $(WEB_BUILD) $(WEB_PORT)

web-test: web build
	@tools/install-deps.sh $(WEB_TEST_PACKAGES)
	cd $(WEB_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@command -v npm >/dev/null 2>&1 || tools/install-deps.sh npm
	@cd web/test && npm ci --no-audit --no-fund --loglevel=error
	$(NODE) web/test/page-test.mjs $(WEB_BUILD) $(BUILD)
	$(NODE) web/test/install-test.mjs $(WEB_BUILD)
	$(NODE) web/test/phone-test.mjs $(WEB_BUILD)
