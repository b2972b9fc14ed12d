# Front door of the project: `make demo` runs a whole simulated device,
# `make test` builds every preset and runs every host test.
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
SIM := build/host/bin/updater_sim
FUZZ_SECONDS ?= 30

.PHONY: all deps build build-host build-target test demo fuzz bench fonts images target gfx-size clean

all: build

deps:
	@scripts/deps.sh

build-host: deps
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)

build-target: deps
	cmake --preset target >/dev/null
	cmake --build --preset target -j $(JOBS)

build: build-host build-target

target: build-target

test: build
	ctest --preset host -j $(CTEST_JOBS)

# The demo device: a card with a complete update package (made by
# card_tool and update_pack), its flash and retained settings beside it.
demo: build-host
	@scripts/demo.sh build/host/bin build/demo

bench: deps
	cmake --preset host-release >/dev/null
	cmake --build --preset host-release -j $(JOBS)
	build/host-release/bin/kernel_bench
	build/host-release/bin/toolbox_bench
	build/host-release/bin/archive_bench
	build/host-release/bin/coproc_bench
	build/host-release/bin/display_bench
	build/host-release/bin/anim_bench
	bench/fatfs_bench.sh build/host-release/bin/card_tool
	bench/gfx_bench.sh build/host-release/bin/gfx_bench
	bench/demo_bench.sh build/host-release/bin

# Code size and static RAM of the graphics library on the chip (-Os): the
# text, data and bss of libgfx.a's objects summed; text holds the built-in
# fonts' data too.
gfx-size: build-target
	@arm-none-eabi-size build/target/lib/gfx/libgfx.a | awk 'NR > 1 { t += $$1; d += $$2; b += $$3; \
		if($$6 ~ /^lv_font_nolt_/) f += $$1 } END { \
		printf "gfx on the target (-Os): text %d (of which built-in fonts %d), data %d, bss %d bytes: code %d, static RAM %d\n", \
		t, f, d, b, t + d, d + b }'

# The built-in fonts' C++ sources, regenerated from assets/fonts/.
fonts: deps
	cmake --preset host >/dev/null
	cmake --build --preset host --target fontconv -j $(JOBS)
	scripts/gen_fonts.sh --fontconv build/host/bin/fontconv

# The built-in images' C++ sources, regenerated from assets/images/.
images: deps
	cmake --preset host >/dev/null
	cmake --build --preset host --target imgconv -j $(JOBS)
	scripts/gen_images.sh --imgconv build/host/bin/imgconv

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@scripts/fuzz_run.sh $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
