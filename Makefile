# The two commands of the README: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
DEMO ?= var/demo
PORT ?= 9010
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
TSAN_BUILD ?= build-tsan

.PHONY: all deps build test test-sanitize test-tsan fuzz run demo bench clean install uninstall

# Installation (as root): `make install`, `make uninstall`. DESTDIR stages everything under
# another root (packaging, tests); then nothing outside DESTDIR is touched.
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR ?= $(PREFIX)/bin
LIBDIR ?= $(PREFIX)/lib
SYSCONFDIR ?= /etc
UNITDIR ?= $(SYSCONFDIR)/systemd/system
# Where unixODBC reads odbcinst.ini and odbc.ini (Debian: /etc).
ODBCDIR ?= $(SYSCONFDIR)
STATEDIR ?= /var/lib/socketserver
ODBC_DRIVER ?= Microsoft Visual FoxPro Driver
PROGRAMS = socketserver hotelcli mkhotel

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
	$(MAKE) test-tsan
	$(MAKE) fuzz FUZZ_SECONDS=10
endif

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer (CI runs it).
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The service, file and business tests (and the reliability tests) under ThreadSanitizer.
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target service_tests files_tests business_tests \
		reliability_tests socketserver mkhotel hotelcli
	cd $(TSAN_BUILD) && for t in service files business reliability; do \
		TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./$${t}_tests || exit 1; done

# Every fuzz target of tests/fuzz for FUZZ_SECONDS each with its corpus, built by clang with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer. clang has no GBK execution
# character set: the build compiles a copy of the tree whose literals spell their GBK bytes.
fuzz: deps
	@python3 scripts/gbk-literals.py . $(FUZZ_BUILD)/src CMakeLists.txt cmake platform service \
		files data sql business tools tests
	@cmake -S $(FUZZ_BUILD)/src -B $(FUZZ_BUILD)/obj -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD)/obj -j $(JOBS) --target fuzz_targets mkhotel
	@scripts/run-fuzz.sh $(FUZZ_BUILD)/obj tests/fuzz $(FUZZ_SECONDS)

# The demo hotel, its registry file and its ODBC data source file, made once.
demo: build
	@scripts/make-demo.sh $(BUILD) $(DEMO)

run: demo
	ODBCSYSINI=$(CURDIR)/var $(BUILD)/socketserver --registry $(CURDIR)/var/registry.ini --port $(PORT)

bench: build
	@scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)

# The programs, the ODBC driver (registered in odbcinst.ini), the systemd unit and, when none
# exists yet, the registry file. An existing registry file is never overwritten.
install: build
	install -d $(DESTDIR)$(BINDIR) $(DESTDIR)$(LIBDIR) $(DESTDIR)$(UNITDIR) \
	  $(DESTDIR)$(SYSCONFDIR)/socketserver $(DESTDIR)$(STATEDIR)
	for p in $(PROGRAMS); do install -m 755 $(BUILD)/$$p $(DESTDIR)$(BINDIR)/$$p; done
	install -m 755 $(BUILD)/libhotelvfp.so $(DESTDIR)$(LIBDIR)/libhotelvfp.so
	sed -e 's|/usr/local/bin/|$(BINDIR)/|g' -e 's|/etc/socketserver/|$(SYSCONFDIR)/socketserver/|g' \
	  -e 's|ODBCSYSINI=/etc|ODBCSYSINI=$(ODBCDIR)|' -e 's|/var/lib/socketserver|$(STATEDIR)|g' \
	  packaging/socketserver.service > $(DESTDIR)$(UNITDIR)/socketserver.service
	chmod 644 $(DESTDIR)$(UNITDIR)/socketserver.service
	test -f $(DESTDIR)$(SYSCONFDIR)/socketserver/registry.ini || \
	  install -m 644 packaging/registry.ini.example $(DESTDIR)$(SYSCONFDIR)/socketserver/registry.ini
	packaging/ini-section.sh set $(DESTDIR)$(ODBCDIR)/odbcinst.ini "$(ODBC_DRIVER)" \
	  "Description=Visual FoxPro free tables (hotel SQL engine)" \
	  "Driver=$(LIBDIR)/libhotelvfp.so" "FileUsage=1"
	if [ -z "$(DESTDIR)" ] && [ -d /run/systemd/system ]; then systemctl daemon-reload; fi

# Removes what install put in place, the service's [VFP] data source included. The registry
# file stays when it was edited (it names the hotel's data), and the data is never touched.
uninstall:
	if [ -z "$(DESTDIR)" ] && [ -d /run/systemd/system ]; then \
	  systemctl disable --now socketserver.service 2>/dev/null || true; fi
	for p in $(PROGRAMS); do rm -f $(DESTDIR)$(BINDIR)/$$p; done
	rm -f $(DESTDIR)$(LIBDIR)/libhotelvfp.so $(DESTDIR)$(UNITDIR)/socketserver.service
	if cmp -s packaging/registry.ini.example $(DESTDIR)$(SYSCONFDIR)/socketserver/registry.ini; then \
	  rm -f $(DESTDIR)$(SYSCONFDIR)/socketserver/registry.ini; fi
	rmdir $(DESTDIR)$(SYSCONFDIR)/socketserver $(DESTDIR)$(STATEDIR) 2>/dev/null || true
	packaging/ini-section.sh remove $(DESTDIR)$(ODBCDIR)/odbcinst.ini "$(ODBC_DRIVER)"
	packaging/ini-section.sh remove $(DESTDIR)$(ODBCDIR)/odbc.ini VFP
	if [ -z "$(DESTDIR)" ] && [ -d /run/systemd/system ]; then systemctl daemon-reload; fi
