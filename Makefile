# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DEMO ?= var/demo
PORT ?= 9010
CMAKE_FLAGS ?=

.PHONY: all deps build test run demo bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo hotel, its registry file and its ODBC data source file, made once.
demo: build
	@scripts/make-demo.sh $(BUILD) $(DEMO)

run: demo
	ODBCSYSINI=$(CURDIR)/var $(BUILD)/socketserver --registry $(CURDIR)/var/registry.ini --port $(PORT)

bench: build
	@scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
