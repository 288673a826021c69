# The two commands of the README: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
DEMO ?= var/demo
PORT ?= 9010
CMAKE_FLAGS ?=

.PHONY: all deps build test test-sanitize run demo bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
ifeq ($(CI),true)
	$(MAKE) test-sanitize
endif

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer (CI runs it).
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The demo hotel, its registry file and its ODBC data source file, made once.
demo: build
	@scripts/make-demo.sh $(BUILD) $(DEMO)

run: demo
	ODBCSYSINI=$(CURDIR)/var $(BUILD)/socketserver --registry $(CURDIR)/var/registry.ini --port $(PORT)

bench: build
	@scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
