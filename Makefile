# `make run` builds and starts the program; `make test` builds and runs every test, also under
# AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS ?= $(shell nproc)
RELEASE := build/release
SANITIZE := build/sanitize

.PHONY: run build test test-release test-sanitize bench format deps

run: build
	./$(RELEASE)/marrowtindale

build:
	@command -v cmake >/dev/null && command -v g++ >/dev/null || scripts/install-deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS) --target marrowtindale

deps:
	scripts/install-deps

test: test-release test-sanitize

test-release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DMARROW_TESTS=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)
	cd $(RELEASE) && ctest -j $(JOBS) --output-on-failure

test-sanitize: deps
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DMARROW_TESTS=ON -DMARROW_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)
	cd $(SANITIZE) && ctest -j $(JOBS) --output-on-failure

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
