# `make run` builds and starts the program; `make test` builds and runs every test, also under
# AddressSanitizer and UndefinedBehaviorSanitizer, and checks the installed files and the package.
JOBS ?= $(shell nproc)
RELEASE := build/release
SANITIZE := build/sanitize

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run build install uninstall package package-check screenshots test test-release \
	test-sanitize fuzz bench bench-build stress format deps

run: build
	./$(RELEASE)/marrowtindale

build:
	@scripts/install-deps run
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS) --target marrowtindale compressed_docs

# The program in $(DESTDIR)$(PREFIX)/bin, its manual page in share/man/man1 and its changelog and
# copyright in share/doc/marrowtindale. Every file installed is added to a manifest kept for
# each destination, for `make uninstall` with the same PREFIX and DESTDIR.
MANIFEST = $(RELEASE)/install-manifests/$(shell printf '%s' '$(DESTDIR)|$(PREFIX)' | sha256sum | cut -c1-16)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)"
	@mkdir -p $(dir $(MANIFEST))
	@{ cat $(RELEASE)/install_manifest.txt; echo; cat $(MANIFEST) 2>/dev/null || true; } | \
		sed '/^$$/d' | sort -u >$(MANIFEST).new && mv $(MANIFEST).new $(MANIFEST)

uninstall:
	cmake -DMANIFEST="$(MANIFEST)" -DDESTDIR="$(DESTDIR)" -DPREFIX="$(PREFIX)" -P cmake/uninstall.cmake

# A Debian package in $(RELEASE)/package.
package: build
	@scripts/install-deps package
	rm -f $(RELEASE)/package/*.deb
	cd $(RELEASE) && cpack -G DEB >/dev/null
	@ls $(RELEASE)/package/*.deb

# The README's pictures, drawn from the screens of the real program in a pseudo-terminal.
screenshots: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DMARROW_TESTS=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS) --target screenshot
	mkdir -p screenshots
	./$(RELEASE)/tests/screenshot screenshots

package-check: deps
	JOBS=$(JOBS) scripts/check-package

deps:
	scripts/install-deps test

test: test-release test-sanitize fuzz package-check

# A short run of every fuzz target (FUZZ_SECONDS each, side by side).
fuzz: deps
	scripts/fuzz

test-release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DMARROW_TESTS=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)
	cd $(RELEASE) && ctest -j $(JOBS) --output-on-failure

test-sanitize: deps
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DMARROW_TESTS=ON -DMARROW_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)
	cd $(SANITIZE) && ctest -j $(JOBS) --output-on-failure

bench-build:
	scripts/install-deps bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMARROW_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)

# The benchmarks: in-memory micro-benchmarks, a text of SCREEN_MIB MiB decoded onto a
# pseudo-terminal against cat, then whole files of BENCH_MIB MiB (1 GiB by default).
BENCH_MIB ?= 1024
SCREEN_MIB ?= 24
bench: bench-build
	./build/bench/bench/micro_bench
	./build/bench/bench/screen_bench $(SCREEN_MIB) --folder build/bench-data
	./build/bench/bench/file_bench $(BENCH_MIB) --folder build/bench-data

# A 4 GiB file through the encoder and decoder: too long for CI.
stress: bench-build
	scripts/stress

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
