# Ulmaro — build entry points.
#   make run    install what is missing, build, and start the application (without an X
#               display: the lu demo); ARGS="search foo" runs that lu command instead
#   make test   install what is missing, then build and run every test twice:
#               optimised, and under AddressSanitizer + UndefinedBehaviorSanitizer
#               (each fuzz target's corpus and crashes are replayed there too); the
#               sanitizer tree builds beside the optimised tree's tests (scripts/test-trees)
#   make install  (PREFIX=/usr/local, DESTDIR honoured) ulmaro, its application module, lu,
#               the PDF module, the menu entry, the icon and the symbols' licence; make
#               uninstall removes them
#   make check  compile alone, without the unity units and the precompiled headers
#               (build/check), the files a change can break: those changed since the branch
#               left main, those that include a changed file, those not compiled there yet;
#               then that no unit opened a layer it may not use, and that no two files of a
#               folder define file-local functions of one name. Run it before every stop;
#               not part of make test, whose cold build it would double
#   make check-all  the same for every file
#   make mutate removes each bound that scripts/mutate lists, one line at a time, in a scratch
#               copy (build/mutate), and fails unless the tests named with it then fail in
#               every run; not part of make test
#   make fuzz   build the fuzz targets with clang (libFuzzer, ASan, UBSan) in build/fuzz and run
#               each for FUZZ_SECONDS; crashes land in fuzz/<target>/crashes/
JOBS    ?= $(shell nproc)
# ccache keys on paths relative to the checkout, so a fresh clone reuses earlier builds.
export CCACHE_BASEDIR ?= $(CURDIR)
RELEASE := build/release
ASAN    := build/asan
FUZZ    := build/fuzz
CMAKE   := cmake -G Ninja -Wno-dev
ARGS    ?=
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := $(patsubst fuzz/%/Target.cpp,%,$(wildcard fuzz/*/Target.cpp))

CHECK   := build/check
CHECK_SCOPE ?=
# The compiler's dependency files stay beside the objects: scripts/include-layers (the CTest
# test build.include-layers, make check) judges what each unit opened from them.
KEEP_DEPS := -- -d keepdepfile

PREFIX  ?= /usr/local
# Warnings stop the builds that test (CI's); the programs that run and install build over the
# same tree without -Werror, so a newer compiler's new warning does not keep anyone from them
# (going from one to the other recompiles, mostly from the compiler cache).
CONFIGURE_RELEASE = $(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DULMARO_WERROR=$(1) \
	>/dev/null

.PHONY: all deps release release-tested programs asan test test-release test-asan check check-all mutate fuzz run \
	bench format \
	clean install uninstall

all: release

deps:
	@scripts/install-deps

# The tests and programs, and the benchmarks; make test builds all but the benchmarks, which
# no test runs (make check still compiles a changed one).
release: release-tested
	@cmake --build $(RELEASE) -j $(JOBS) --target benches $(KEEP_DEPS)

release-tested: deps
	@$(call CONFIGURE_RELEASE,ON)
	@cmake --build $(RELEASE) -j $(JOBS) $(KEEP_DEPS)

# Only what runs and installs: the two programs, the application module and the PDF module.
programs: deps
	@$(call CONFIGURE_RELEASE,OFF)
	@cmake --build $(RELEASE) -j $(JOBS) --target ulmaro UlmaroAppMain lu UlmaroKitPdf $(KEEP_DEPS)

# -Og and line tables only: what the sanitizers need for their checks and their reports.
# -Og runs fewer passes and inlines less than -O1 over the same checks: a sixth less CPU for
# the tree's cold build, a tenth more for its tests.
ASAN_FLAGS := -Og -g1 -DNDEBUG
CONFIGURE_ASAN = $(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMARO_WERROR=ON \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(ASAN_FLAGS)" \
	-DCMAKE_C_FLAGS_RELWITHDEBINFO="$(ASAN_FLAGS)" \
	-DULMARO_SANITIZE=ON -DULMARO_BENCH=OFF >/dev/null
asan: deps
	@$(CONFIGURE_ASAN)
	@cmake --build $(ASAN) -j $(JOBS) $(KEEP_DEPS)

# The window-manager tests run last, alone: they share one X server and window manager.
X11_CTEST = ctest --output-on-failure -L x11

test-release: release-tested
	@cd $(RELEASE) && ctest --output-on-failure -j $(JOBS) -LE x11 && $(X11_CTEST)

test-asan: asan
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		sh -c 'ctest --output-on-failure -j $(JOBS) -LE x11 && $(X11_CTEST)'

# The sanitizer tree builds beside the optimised tree's tests (scripts/test-trees).
test: release-tested
	@$(CONFIGURE_ASAN)
	@scripts/test-trees -j $(JOBS) $(RELEASE) $(ASAN)

# At -O0, objects only: what is checked is that each file compiles on its own, not the code
# it makes; then that no folder's files define file-local functions of one name, which the
# unity build would make overloads of each other. Configured once; ninja reruns CMake when a
# CMakeLists or a globbed folder changes.
check: deps
	@[ -f $(CHECK)/build.ninja ] || $(CMAKE) -S . -B $(CHECK) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 -DULMARO_UNITY=OFF \
		-DULMARO_PCH=OFF -DULMARO_WERROR=ON >/dev/null
	@scripts/check-alone $(CHECK_SCOPE) -j $(JOBS) $(CHECK)

check-all: CHECK_SCOPE := --all
check-all: check

mutate: deps
	@scripts/mutate -j $(JOBS)

# New inputs go to build/fuzz/corpus/<target>; the committed seeds are read, never grown.
# Scratch files go to RAM where there is some: the targets write files thousands of times a second.
fuzz: deps
	@$(CMAKE) -S . -B $(FUZZ) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMARO_FUZZ=ON -DULMARO_TESTS=OFF \
		-DULMARO_BENCH=OFF -DULMARO_WERROR=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) --target fuzzers
	@failed=""; for t in $(FUZZ_TARGETS); do \
		echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
		mkdir -p $(FUZZ)/corpus/$$t fuzz/$$t/crashes; \
		dict=""; [ -f fuzz/$$t/$$t.dict ] && dict="-dict=fuzz/$$t/$$t.dict"; \
		TMPDIR=$$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp ) \
		$(FUZZ)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -print_final_stats=1 \
			$$dict -artifact_prefix=fuzz/$$t/crashes/ $(FUZZ)/corpus/$$t fuzz/$$t/corpus \
			|| failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: crashes in$$failed (see fuzz/<target>/crashes/)"; exit 1; fi

run: programs
	@scripts/run-app $(RELEASE) $(ARGS)

# DESTDIR is honoured by cmake --install. Every install adds its files, DESTDIR included, to
# $(INSTALLED); uninstall removes those, then the folders of our own that are left empty.
INSTALLED := $(RELEASE)/installed-files.txt
install: programs
	@DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)"
	@sed 's|^|$(DESTDIR)|' $(RELEASE)/install_manifest.txt | cat - $(wildcard $(INSTALLED)) \
		| sort -u > $(INSTALLED).new && mv $(INSTALLED).new $(INSTALLED)

uninstall:
	@if [ -s $(INSTALLED) ]; then \
		xargs -d '\n' rm -fv < $(INSTALLED); \
		sed -n 's|/[^/]*$$||p' $(INSTALLED) | grep '/ulmaro$$' | sort -u \
			| xargs -r -d '\n' rmdir -v --ignore-fail-on-non-empty; \
		rm -f $(INSTALLED); \
	else echo "uninstall: nothing installed from $(RELEASE)"; fi

bench: release
	@for b in $(RELEASE)/bench/bench_*; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
