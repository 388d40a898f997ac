# Entry points. The work is done by scripts/ and CMake.
.PHONY: setup build demo test bench install package clean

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

# The Debian package: build/quilldrake_<version>_amd64.deb (see README, "Install").
package: build
	@packaging/build-package

clean:
	rm -rf build
