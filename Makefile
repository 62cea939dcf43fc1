# Obscurion: set-up, build, run, test and benchmark in one place.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the project needs to build, test and benchmark.
PACKAGES := build-essential cmake ninja-build pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-svg-dev zlib1g-dev libpcre2-dev qt6-multimedia-dev qt6-qpa-plugins libgl-dev \
	gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
	wine wine64 xvfb xdotool x11-utils imagemagick python3 \
	fonts-dejavu-core openssl xxhash coreutils time e2fsprogs btrfs-progs xfsprogs util-linux strace \
	desktop-file-utils clang libclang-rt-14-dev dpkg-dev fusefat dosfstools lintian nsis zip \
	python3-pyatspi at-spi2-core dbus dbus-x11

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Where the static Qt builds (for obscurion-cli and for Windows) are kept, outside the tree.
QT_CACHE ?= $(HOME)/.cache/obscurion
QT_JOBS ?= $(JOBS)

# Where `make install` puts the program; DESTDIR stages it for a package.
PREFIX ?= /usr/local

.PHONY: all deps build run test test-sanitize fuzz test-tsan bench format clean screenshot install package windows windows-installer test-windows

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${db:Status-Status}\n' $$p 2>/dev/null | grep -qx installed || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -q -o DPkg::Lock::Timeout=600 && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q -o DPkg::Lock::Timeout=600 $$missing; \
	fi

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

# obscurion-cli links a static Qt Core, built once into QT_CACHE (a few minutes; see
# tools/qt/build-qtcore.sh), so that it starts as fast as the system's own tools.
build: deps $(BUILD_DIR)/build.ninja
	@qt=$$(QT_CACHE='$(QT_CACHE)' QT_JOBS='$(QT_JOBS)' bash tools/qt/build-qtcore.sh | tail -n 1) && \
	if ! grep -qsx "OBSCURION_STATIC_QTCORE:PATH=$$qt" $(BUILD_DIR)/CMakeCache.txt; then \
		cmake -S . -B $(BUILD_DIR) -DOBSCURION_STATIC_QTCORE="$$qt" >/dev/null; \
	fi
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/obscurion

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

package: build
	cd $(BUILD_DIR) && cpack -G DEB

# The suite again with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails
# the test that made it. The wine test stays out: the Windows stub it runs is built by
# mingw without the sanitizers, and it is the slowest test.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined \
	-fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0

$(SANITIZE_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"

test-sanitize: deps $(SANITIZE_DIR)/build.ninja
	$(SANITIZE_ENV) cmake --build $(SANITIZE_DIR) -j $(JOBS)
	$(SANITIZE_ENV) ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -E '^(stub_wine|kill_cli|kill_window)$$'
	$(MAKE) --no-print-directory fuzz

# The readers of outside bytes (the archive marker reader, the unpacker) under libFuzzer with
# the same sanitizers and the library's own checks, built with clang, for FUZZ_SECONDS each
# (about a minute in all).
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
	-fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS

$(FUZZ_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBSCURION_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_archivemarker fuzz_unpackarchive
	$(SANITIZE_ENV) bash tests/fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The engines' threads (the block pipeline and the tests that drive it through the engines)
# under ThreadSanitizer. setarch -R turns address randomisation off for the run: the runtime
# cannot place its shadow memory where the kernel randomises addresses with more than 28 bits
# (vm.mmap_rnd_bits), as newer kernels do.
TSAN_DIR ?= build-tsan
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer
TSAN_TESTS := tst_blockpipeline tst_cryptfile tst_buildselfdecryptor tst_unpackarchive \
	tst_filechecksum tst_jobrunner tst_runonthread

$(TSAN_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(TSAN_FLAGS)"

test-tsan: deps $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS=halt_on_error=1:die_after_fork=0:suppressions=$(CURDIR)/tests/sanitize/tsan.supp setarch -R \
		ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) \
		-R '^($(subst $(eval) ,|,$(TSAN_TESTS)))$$'

bench: build
	bash bench/run.sh $(BUILD_DIR)

screenshot: build
	bash tools/screenshot.sh $(BUILD_DIR) docs/screenshot.png

# Windows: a static Qt for mingw-w64 built once into QT_CACHE (outside the work tree), then
# both programs as static .exe files in WINDOWS_DIR. Tested under wine by test-windows.
WINDOWS_DIR ?= build-windows

windows: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target obscurion_icontool
	@mkdir -p $(WINDOWS_DIR)
	@qt=$$(QT_CACHE='$(QT_CACHE)' QT_JOBS='$(QT_JOBS)' bash windows/build-qt.sh | tail -n 1) && \
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$$qt/lib/cmake/Qt6/qt.toolchain.cmake \
		-DOBSCURION_HOST_ICONTOOL=$(abspath $(BUILD_DIR))/selfdecrypt/icontool/obscurion_icontool \
		-DCMAKE_RUNTIME_OUTPUT_DIRECTORY=$(abspath $(WINDOWS_DIR)) \
		-DCMAKE_EXE_LINKER_FLAGS='-static -s' >$(WINDOWS_DIR)/configure.log 2>&1 || \
		{ cat $(WINDOWS_DIR)/configure.log; exit 1; }
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target obscurion obscurion-cli
	@ls -l $(WINDOWS_DIR)/obscurion.exe $(WINDOWS_DIR)/obscurion-cli.exe

# The installer (NSIS) and a portable zip of both programs, named with the project's version.
WINDOWS_VERSION = $(shell sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WINDOWS_DIR)/CMakeCache.txt)
windows-installer: windows
	@version='$(WINDOWS_VERSION)'; [ -n "$$version" ] || { echo "no version in $(WINDOWS_DIR)"; exit 1; }; \
	makensis -V2 -DVERSION=$$version -DPROGRAMS=$(abspath $(WINDOWS_DIR)) \
		-DICON=$(abspath $(WINDOWS_DIR))/app/obscurion.ico \
		-DOUTPUT=$(abspath $(WINDOWS_DIR))/obscurion-$$version-setup.exe windows/installer.nsi && \
	rm -f $(WINDOWS_DIR)/obscurion-$$version-portable.zip && \
	zip -q -j -X $(WINDOWS_DIR)/obscurion-$$version-portable.zip \
		$(WINDOWS_DIR)/obscurion.exe $(WINDOWS_DIR)/obscurion-cli.exe && \
	ls -l $(WINDOWS_DIR)/obscurion-$$version-setup.exe $(WINDOWS_DIR)/obscurion-$$version-portable.zip

# Under wine on a private X server and wine prefix; the pictures go to WINE_SCREENSHOTS.
WINE_SCREENSHOTS ?= $(WINDOWS_DIR)/screenshots
test-windows: windows-installer build
	python3 tests/windows/wine_windows_test.py --linux-cli $(BUILD_DIR)/cli/obscurion-cli \
		--windows $(WINDOWS_DIR) --screenshots $(WINE_SCREENSHOTS) \
		--installer $(WINDOWS_DIR)/obscurion-$(WINDOWS_VERSION)-setup.exe

format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_DIR)
