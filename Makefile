# The README's commands: `make demo` runs zunta's main job, `make test` runs the test suite.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: all setup build demo test bench install clean

all: build

setup:
	BUILD_DIR=$(BUILD) scripts/setup

build: setup
	cmake --build $(BUILD) -j $(JOBS)

# The demo runs the program alone: it builds zunta and its modules, not the tests.
demo: setup
	cmake --build $(BUILD) -j $(JOBS) --target zunta
	scripts/demo $(BUILD)/cli/zunta

# The real agent CLIs of the real-agents tier come with the tests, never with the demo.
test: build
	scripts/setup-node
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# ccusage, a reference of the figures, comes with the benchmarks; without it their row is left out.
bench: setup
	scripts/setup-node bench/node || echo "aviso: ccusage não foi instalado; a comparação com ele fica de fora" >&2
	cmake -S . -B $(BUILD) -DZUNTA_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	scripts/bench $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD)
