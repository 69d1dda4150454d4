# Drop Eleven: the two everyday commands are `make play` and `make test`.
# Each installs missing Debian packages, configures and builds before it runs.

BUILD      ?= build
BUILD_TYPE ?= Release
ARGS       ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

PACKAGES := cmake make g++ pkg-config \
            libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libbox2d-dev \
            libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core \
            zlib1g-dev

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

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own tree.
sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=RelWithDebInfo \
	    EXTRA_CMAKE_FLAGS="-DDROP_ELEVEN_SANITIZE=ON -DDROP_ELEVEN_BENCH=OFF"

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan
