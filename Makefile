# The two commands: `make run` and `make test`. Both install what is missing,
# configure and build first.

.PHONY: all deps build run test test-sanitize format clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/bin/gth-sim-run --rounds 5 --interval 0.2

test: build
	ctest --preset default

test-sanitize: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-*
