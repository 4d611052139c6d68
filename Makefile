# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench clean

setup:
	@bash scripts/setup.sh

# ccache takes the suites' precompiled header only with these two sloppinesses (its own
# manual's advice for precompiled headers); without them it compiles those files uncached.
CCACHE_LAUNCHER = 'env;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache'

configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja \
	  $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE_LAUNCHER))

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/penlark

test: build
	@bash scripts/test.sh $(BUILD)

bench: build
	@bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
