# `make` builds the program; `make run` builds and starts it; `make test` builds and runs every
# test, also under AddressSanitizer and UndefinedBehaviorSanitizer, and checks the installed
# files and the package. Run as root, `make run`, `make test` and every target that builds a test,
# fuzz or bench tree (screenshots, package-check, test-release, test-sanitize, fuzz, bench,
# stress and their *-build steps) install the Debian packages they need; build, install,
# package and uninstall only say what is missing. Every build tree is a preset of
# CMakePresets.json, built in build/<preset>.
JOBS ?= $(shell nproc)
# The builds' own makes say nothing of the folders they enter.
MAKEFLAGS += --no-print-directory
RELEASE := build/release
# Under a parallel make, builds share its job slots; otherwise each takes JOBS of its own.
PARALLEL = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(JOBS))

PREFIX ?= /usr/local
DESTDIR ?=
# A trailing slash names the same place: /usr/ is /usr, and / stays /.
drop_slashes = $(shell printf '%s' '$(1)' | sed 's:\(.\)/*$$:\1:')
prefix := $(call drop_slashes,$(PREFIX))
destdir := $(call drop_slashes,$(DESTDIR))

.PHONY: all run build install uninstall package package-check screenshots test test-release \
	test-sanitize fuzz test-build package-check-after-test-build sanitize-build fuzz-build bench \
	bench-build stress format deps

all: build

run:
	@scripts/install-deps run
	@$(MAKE) build
	./$(RELEASE)/marrowtindale

build:
	@scripts/install-deps --check run
	cmake --preset release >/dev/null
	+cmake --build --preset release $(PARALLEL) --target marrowtindale compressed_docs

# The program in $(DESTDIR)$(PREFIX)/bin, its manual page in share/man/man1 and its changelog and
# copyright in share/doc/marrowtindale. Every file installed is added to a manifest kept for
# each destination, for `make uninstall` with the same PREFIX and DESTDIR, which leaves a marker
# in its place (MANIFEST.removed) so that a second uninstall says so and succeeds. The folders it
# makes are 0755 whatever the builder's umask, which would otherwise narrow them.
MANIFEST = $(RELEASE)/install-manifests/$(shell printf '%s' '$(destdir)|$(prefix)' | sha256sum | cut -c1-16)

install: build
	umask 022 && DESTDIR="$(destdir)" cmake --install $(RELEASE) --prefix "$(prefix)"
	@mkdir -p $(dir $(MANIFEST))
	@{ cat $(RELEASE)/install_manifest.txt; echo; cat $(MANIFEST) 2>/dev/null || true; } | \
		sed '/^$$/d' | sort -u >$(MANIFEST).new && mv $(MANIFEST).new $(MANIFEST)
	@rm -f $(MANIFEST).removed

uninstall:
	@scripts/install-deps --check uninstall
	cmake -DMANIFEST="$(MANIFEST)" -DDESTDIR="$(destdir)" -DPREFIX="$(prefix)" -P cmake/uninstall.cmake

# A Debian package in $(RELEASE)/package, the same bytes from the same sources wherever and
# whenever it is built (cmake/packaging.cmake sets its times); cpack gives the members of its
# outer archive and its folders modes the umask narrows, so it runs under a fixed one.
package: build
	@scripts/install-deps --check package
	rm -f $(RELEASE)/package/*.deb
	cd $(RELEASE) && umask 022 && cpack -G DEB >/dev/null
	@ls $(RELEASE)/package/*.deb

# The README's pictures, drawn from the screens of the real program in a pseudo-terminal.
screenshots: deps
	cmake --preset test >/dev/null
	+cmake --build --preset test $(PARALLEL) --target screenshot
	mkdir -p screenshots
	./build/test/tests/screenshot screenshots

package-check: deps
	+JOBS=$(JOBS) scripts/check-package

deps:
	scripts/install-deps test

# The sanitized tree, whose tests take the longest, is built first, with the small fuzz tree
# filling the job slots it leaves free. Then its tests and the fuzz runs go on while the other
# test tree is built, and each part starts once its own build is done; the package's check,
# which builds three trees of its own, waits for the test tree, whose tests come next on the
# longest path. Builds share JOBS job slots; each part's output is shown whole when it ends.
test: deps
	+$(MAKE) -j $(JOBS) sanitize-build fuzz-build
	+$(MAKE) -j $(JOBS) --output-sync=target \
	  test-sanitize fuzz test-release package-check-after-test-build

package-check-after-test-build: test-build
	+$(MAKE) package-check

# A short run of every fuzz target (FUZZ_SECONDS each, side by side).
fuzz: fuzz-build
	scripts/fuzz

test-release: test-build
	ctest --preset test -j $(JOBS)

test-sanitize: sanitize-build
	ctest --preset sanitize -j $(JOBS)

test-build sanitize-build fuzz-build: %-build: deps
	cmake --preset $* >/dev/null
	+cmake --build --preset $* $(PARALLEL)

bench-build:
	scripts/install-deps bench
	cmake --preset bench >/dev/null
	+cmake --build --preset bench $(PARALLEL)

# The benchmarks: in-memory micro-benchmarks, a text of SCREEN_MIB MiB decoded onto a
# pseudo-terminal against cat, then whole files of BENCH_MIB MiB (1 GiB by default).
BENCH_MIB ?= 1024
SCREEN_MIB ?= 24
bench: bench-build
	./build/bench/bench/micro_bench
	./build/bench/bench/screen_bench $(SCREEN_MIB) --folder build/bench-data
	./build/bench/bench/long_line_bench $(BENCH_MIB) --folder build/bench-data
	./build/bench/bench/file_bench $(BENCH_MIB) --folder build/bench-data

# A 4 GiB file through the encoder and decoder: too long for CI.
stress: bench-build
	scripts/stress

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
