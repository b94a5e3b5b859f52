# Thin wrapper: everything real lives in CMakePresets.json. JOBS is the number of compile and test
# jobs (make test JOBS=3).
JOBS ?= $(shell nproc)

.PHONY: deps demo test test-default test-asan test-tsan consumer fuzz bench clean
# One target at a time, in the order written, whatever make's -j: deps is done before any configure,
# two targets never configure one build directory at once, and JOBS alone sets the parallelism.
.NOTPARALLEL:

deps:
	@bash scripts/install-deps.sh

demo: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default --target queldapay_demo -j $(JOBS)
	@./build/default/queldapay_demo

test: deps test-default test-asan

test-default: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Another project's view: the installed package (find_package), the source tree (add_subdirectory)
# and pkg-config, each building and running tests/consumer/. The install is the default build's
# library, built here if need be.
consumer: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target queldapay
	JOBS=$(JOBS) bash scripts/check-consumer.sh build/default

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target queldapay_concurrency_tests
	ctest --preset tsan -j $(JOBS)

# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs each for
# FUZZ_SECONDS; any finding fails.
FUZZ_SECONDS ?= 20
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh $(FUZZ_SECONDS) build/fuzz

bench: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target queldapay_bench
	./build/default/queldapay_bench

clean:
	rm -rf build
