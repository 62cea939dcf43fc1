# Obscurion: set-up, build, run, test and benchmark in one place.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the project needs to build, test and benchmark.
PACKAGES := build-essential cmake ninja-build pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-qpa-plugins libgl-dev \
	gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
	wine wine64 xvfb xdotool x11-utils imagemagick python3 \
	fonts-dejavu-core openssl xxhash coreutils time e2fsprogs util-linux \
	desktop-file-utils clang libclang-rt-14-dev dpkg-dev \
	python3-pyatspi at-spi2-core dbus dbus-x11

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Where `make install` puts the program; DESTDIR stages it for a package.
PREFIX ?= /usr/local

.PHONY: all deps build run test bench format clean screenshot install package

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

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/obscurion

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

package: build
	cd $(BUILD_DIR) && cpack -G DEB

bench: build
	bash bench/run.sh $(BUILD_DIR)

screenshot: build
	bash tools/screenshot.sh $(BUILD_DIR) docs/screenshot.png

format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
