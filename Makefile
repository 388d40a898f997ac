# Entry points. The work is done by scripts/ and CMake.
.PHONY: setup build demo test bench clean

setup:
	@scripts/setup

build: setup
	@scripts/build release

demo: setup
	@scripts/build release quilldrake-job
	@scripts/demo

test: setup
	@scripts/test

bench: build
	@scripts/bench

clean:
	rm -rf build
