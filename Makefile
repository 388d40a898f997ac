# Entry points. The work is done by scripts/ and CMake.
.PHONY: setup build demo test bench install clean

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

# The application, its desktop entry and icons under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	@cmake --install build/release --prefix "$(PREFIX)"

clean:
	rm -rf build
