# The two commands: `make run` and `make test`. Both install what is missing,
# configure and build first.

.PHONY: all deps build run test test-sanitize fuzz-smoke format clean
.PHONY: format-check tidy tidy-all
.PHONY: build-armhf build-aarch64 test-armhf test-aarch64 package
.PHONY: perf perf-count perf-scale

all: build

# ctest in a build tree, then every test it skipped with the reason it gave.
RUN_CTEST = bash scripts/run_ctest.sh

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/bin/sensor-bench run examples/bench.json --rounds 20 --interval 1

test: build
	$(RUN_CTEST) build --preset default

# Cross builds for ARM controllers (armhf: 32-bit ARMv7 hard-float, aarch64),
# into build-armhf/ and build-aarch64/; their suites run under qemu-user.
# LINE_TABLES_ONLY=1 builds them with line tables only (-g1), as CI does to
# fit a two-core machine: the debug level never changes the code the suite
# runs, only what a debugger sees of it. Given every time, so that a build
# tree never keeps the other setting.
CROSS_CONFIGURE = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 \
  $(if $(filter 1,$(LINE_TABLES_ONLY)),-g1,-g) -DNDEBUG"
build-armhf build-aarch64: build-%:
	@bash scripts/install-deps.sh --$*
	cmake --preset $* $(CROSS_CONFIGURE)
	cmake --build --preset $*

test-armhf test-aarch64: test-%: build-%
	$(RUN_CTEST) build-$* --preset $*

# Debian packages for amd64 and armhf: build/*.deb and build-armhf/*.deb.
package: build build-armhf
	cmake --build --preset default --target package
	cmake --build --preset armhf --target package

# The cost of every case (docs/performance.md): Google Benchmark timings and
# heap per device, as JSON and tables in build/bench/, with the instruction
# counts of `make perf-count` beside them when they are there. BENCH_FLAGS
# passes more flags to the benchmark (e.g. --benchmark_filter=round/v1).
BENCH_FLAGS ?= --benchmark_repetitions=3
perf: build
	mkdir -p build/bench
	./build/bin/perf_benchmark --benchmark_out=build/bench/results.json \
	  --benchmark_out_format=json --markdown=build/bench/results.md \
	  $(foreach f,$(wildcard build/bench/counts-x86_64.tsv build/bench/counts-arm.tsv),--counts=$(f)) $(BENCH_FLAGS)

# The bench's own cost (docs/performance.md "The bench"): sensor-bench against
# a bare libmodbus master on one sensor-sim pty, then one bench polling 2,000
# in-process emulated sensors and 4,000 in sensor-sim processes, a round a
# second. SCALE_FLAGS passes flags to perf_scale (e.g. --rounds 60).
SCALE_FLAGS ?=
perf-scale: build
	./build/bin/perf_vs_libmodbus
	./build/bin/perf_scale $(SCALE_FLAGS)

# Exact instructions per case: x86-64 under callgrind, armhf under qemu-user
# with the counting plug-in, split into our code, the C/C++ runtime and the
# other libraries; our code is checked against benchmarks/counts/baseline.tsv
# (more than 3 % growth fails); tables in build/bench/counts-*.md.
# UPDATE=1 writes the counts into the baseline instead. A baseline of another
# compiler is reported, not checked (exit 77).
COUNT_CHECK = bash benchmarks/counts/check_counts.sh \
  --baseline benchmarks/counts/baseline.tsv --out build/bench $(if $(UPDATE),--update)
perf-count: build build-armhf
	@status=0; \
	$(COUNT_CHECK) --arch x86_64 --driver build/bin/count_driver || \
	  [ $$? -eq 77 ] || status=1; \
	$(COUNT_CHECK) --arch arm --driver build-armhf/bin/count_driver \
	  --qemu "$$(command -v qemu-arm)" \
	  --plugin build-armhf/lib/qemu/libinsn_count.so || \
	  [ $$? -eq 77 ] || status=1; \
	exit $$status

test-sanitize: deps
	cmake --preset asan
	cmake --build --preset asan
	$(RUN_CTEST) build-asan --preset asan
	cmake --preset tsan
	cmake --build --preset tsan
	$(RUN_CTEST) build-tsan --preset tsan

# Each fuzz target for FUZZ_SECONDS, starting from its committed seeds; new
# inputs go to build-fuzz/corpus/, crashes to build-fuzz/artifacts/. Paths are
# absolute: the rule-file targets work in a scratch site folder.
FUZZ_SECONDS ?= 30
FUZZ_TARGETS = fuzz_text_line fuzz_modbus_answer fuzz_init_setting fuzz_rule_file \
  fuzz_alarm_round

fuzz-smoke: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	@for t in $(FUZZ_TARGETS); do \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  mkdir -p build-fuzz/corpus/$$t build-fuzz/artifacts; \
	  ./build-fuzz/bin/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(CURDIR)/build-fuzz/artifacts/$$t- \
	    $(CURDIR)/build-fuzz/corpus/$$t $(CURDIR)/fuzz/corpus/$$t || exit 1; \
	done

# Each mutant of scripts/mutants/mutants.txt against the suite and the fuzz
# targets (MUTANT_FUZZ_SECONDS each), in a scratch copy of the tree under
# build-mutants/; docs/testing.md "Mutants". Not in CI: it takes over an hour.
MUTANT_FUZZ_SECONDS ?= 120
.PHONY: mutants
mutants: deps
	MUTANT_FUZZ_SECONDS=$(MUTANT_FUZZ_SECONDS) MUTANTS="$(MUTANTS)" \
	  bash scripts/mutants/run.sh

# The tracked sources laid out by .clang-format: `make format` rewrites them,
# `make format-check` fails if any of them differs, and shows where.
FORMAT_SOURCES = git ls-files -z '*.cpp' '*.h'
format:
	$(FORMAT_SOURCES) | xargs -0 clang-format -i

format-check: deps
	$(FORMAT_SOURCES) | xargs -0 clang-format --dry-run --Werror

# clang-tidy with the checks of .clang-tidy, any finding an error, over the
# translation units of the native build (build/compile_commands.json):
# `make tidy` (CI) those of the layers that ship (host, config, device,
# plugin, tools) with the headers they include; `make tidy-all` the tests
# and benchmarks too, which takes four times as long (about 16
# minutes on two cores against 4). TIDY_JOBS runs that many at once.
TIDY_JOBS ?= $(shell nproc)
TIDY = run-clang-tidy-14 -p build -j $(TIDY_JOBS) -quiet \
  -clang-tidy-binary clang-tidy-14
tidy: build
	$(TIDY) '$(CURDIR)/(host|config|device|plugin|tools)/'
tidy-all: build
	$(TIDY)

clean:
	rm -rf build build-*
