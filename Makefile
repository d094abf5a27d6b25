# Thin wrapper over CMake. `make` builds into build/, `make test` runs the
# whole suite (plain, then under ASan and UBSan, then the threaded tests
# under TSan, then the Windows suite under Wine when the cross toolchain is
# installed), `make win32` builds the Windows module, `make demo` runs the
# tool on a bundled sample.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE ?= cmake

.PHONY: all build test test-plain test-asan test-tsan win32 test-win32 demo fuzz clean deps-test deps-demo

# `make demo` and `make test` first install what they need and the machine
# lacks (scripts/install-deps.sh says what); RAWFAX_NO_INSTALL=1 only checks.
DEPS := scripts/install-deps.sh
deps-test:
	$(DEPS) test
deps-demo:
	$(DEPS) demo

all: build

build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test-plain: deps-test
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRAWFAX_SANITIZE=address,undefined -DRAWFAX_BUILD_BENCH=OFF
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The threaded tests under ThreadSanitizer: every test of a program that
# starts threads (labelled `threaded` by tests/CMakeLists.txt), then the
# tool's pages in parallel, whose threads the tool starts, not the test
# program: a race makes the tool exit 66, failing the test.
TSAN_BUILD ?= build-tsan
test-tsan:
	$(CMAKE) -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWFAX_SANITIZE=thread \
		-DRAWFAX_BUILD_BENCH=OFF -DRAWFAX_BUILD_TOOL=ON
	$(CMAKE) --build $(TSAN_BUILD) -j $(JOBS) --target rawfax_threaded_tests
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) -L threaded --output-on-failure -j $(JOBS)
	$(CMAKE) --build $(TSAN_BUILD) -j $(JOBS) --target test_tools
	TSAN_OPTIONS=halt_on_error=1:exitcode=66 $(TSAN_BUILD)/tests/test_tools --gtest_filter='*Threads*'

# The 32-bit Windows module (RAWFAX.dll, the stand-in QRASTER.dll) and its
# suite, cross-built with MinGW-w64 and run under Wine.
WIN32_BUILD ?= build-win32
MINGW_CXX ?= i686-w64-mingw32-g++-posix
win32:
	$(CMAKE) -S . -B $(WIN32_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWFAX_BUILD_TOOL=OFF -DRAWFAX_BUILD_BENCH=OFF
	$(CMAKE) --build $(WIN32_BUILD) -j $(JOBS)

test-win32:
	@if ! command -v $(MINGW_CXX) >/dev/null; then \
		echo "test-win32: $(MINGW_CXX) is not installed; the Windows suite is skipped"; \
	elif ! command -v wine >/dev/null; then \
		echo "test-win32: the cross toolchain is here but Wine is not; install wine and wine32" >&2; exit 1; \
	else \
		$(MAKE) --no-print-directory win32 && \
		ctest --test-dir $(WIN32_BUILD) --output-on-failure -j $(JOBS); \
	fi

test: deps-test
	$(MAKE) --no-print-directory test-plain test-asan test-tsan test-win32

# The demo needs only the library and the tool: neither GoogleTest nor
# Google Benchmark.
DEMO_BUILD ?= build-demo
demo: deps-demo
	$(CMAKE) -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWFAX_BUILD_TESTS=OFF -DRAWFAX_BUILD_BENCH=OFF
	$(CMAKE) --build $(DEMO_BUILD) -j $(JOBS) --target rawfax_tool
	./demo/run-demo.sh $(DEMO_BUILD)/rawfax

# libFuzzer with ASan and UBSan: the targets run at once for FUZZ_SECONDS,
# each growing its corpus in fuzz-out/<target>/corpus from the committed seeds.
# Crashes land in fuzz-out/<target>/crashes; copy them to tests/data/crashes/<target>.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz:
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DRAWFAX_SANITIZE=address,undefined -DRAWFAX_LIBFUZZER=ON -DRAWFAX_BUILD_TESTS=OFF \
		-DRAWFAX_BUILD_TOOL=OFF -DRAWFAX_BUILD_BENCH=OFF
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run-campaign.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Builds the benchmarks and runs them pinned to BENCH_CPU when taskset is
# there; BENCH_ARGS go to the program, e.g. BENCH_ARGS="--filter=decode/MMR --rounds=15".
# The codec also decodes the eight CCITT test documents (made PBM from the
# installed JBIG files, never kept in the tree); then the tool's document
# jobs against libtiff's tools (bench/documents.sh, on the same CPU), the
# PDF jobs (bench/pdf.sh), and MH without EOLs against Ghostscript's
# CCITTFaxDecode (bench/ghostscript.sh).
BENCH_CPU ?= 2
BENCH_PIN := $(if $(shell command -v taskset 2>/dev/null),taskset -c $(BENCH_CPU),)
CCITT_DOCUMENTS ?= /usr/share/jbigkit-testdata
# What each decoder loses of damaged pages: the CCITT test documents coded
# MH, MR and MMR, damaged at ten places by a flipped byte, a burst and a cut
# (bench/damage.py; needs jbigkit-testdata and jbigkit-bin).
.PHONY: bench-damage
bench-damage:
	$(DEPS) bench
	$(MAKE) --no-print-directory build
	python3 bench/damage.py $(BUILD)/rawfax --jobs $(JOBS) --documents $(CCITT_DOCUMENTS)

.PHONY: bench
bench:
	$(DEPS) bench
	$(MAKE) --no-print-directory build
	mkdir -p $(BUILD)/bench/ccitt
	for i in 1 2 3 4 5 6 7 8; do jbgtopbm $(CCITT_DOCUMENTS)/ccitt$$i.jbg $(BUILD)/bench/ccitt/ccitt$$i.pbm || exit 1; done
	$(BENCH_PIN) $(BUILD)/bench/rawfax_bench --pbm-dir=$(BUILD)/bench/ccitt $(BENCH_ARGS)
	bench/documents.sh $(BUILD)/rawfax $(BENCH_CPU)
	bench/pdf.sh $(BUILD)/rawfax
	bench/ghostscript.sh $(BUILD)/bench/rawfax_bench $(BENCH_CPU)

# The PDF jobs alone: TIFF to PDF against tiff2pdf and img2pdf, PDF to PNG
# pages against pdfimages and Ghostscript.
.PHONY: bench-pdf
bench-pdf:
	$(DEPS) bench
	$(MAKE) --no-print-directory build
	bench/pdf.sh $(BUILD)/rawfax

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(DEMO_BUILD) $(WIN32_BUILD)
