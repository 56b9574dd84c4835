# The commands for people. CMake does the building.

FIRMWARE ?= edk2
FUZZ_SECONDS ?= 600

# What the user types reaches the recipes through the environment, untouched by make or the shell.
override KERNEL := $(value KERNEL)
override CODE_EXTENT := $(value CODE_EXTENT)
override OUT := $(value OUT)
override OPTIONS := $(value OPTIONS)
export KERNEL CODE_EXTENT OUT OPTIONS FIRMWARE ARM64_PREFIX
export PYTHONDONTWRITEBYTECODE := 1

.PHONY: run image test lint format fuzz bench clean
.NOTPARALLEL:
.SILENT:

run:
	tools/setup.sh run
	tools/build.sh image demo
	tools/run.py build/image/demo.efi --firmware="$$FIRMWARE" --options="$$OPTIONS"

image:
	tools/setup.sh image
	tools/build.sh image packable
	image/pack.py --link-arguments=build/image/link.rsp \
	    --kernel="$$KERNEL" --code-extent="$$CODE_EXTENT" --out="$$OUT"

test: lint
	tools/build.sh host host_tests fuzzers
	tools/build.sh image demo bench
	ctest --test-dir build/host --parallel "$$(nproc)" --output-on-failure --no-tests=error
	rm -rf build/brief-fuzz
	tools/fuzz.sh build/brief-fuzz -seed=1 -max_total_time=15
	/usr/bin/python3 -m pytest --numprocesses=auto --maxprocesses=8 --quiet tests/boot

lint format:
	tools/setup.sh test
	tools/lint.sh $@

fuzz:
	tools/setup.sh fuzz
	tools/build.sh host fuzzers
	tools/fuzz.sh build/fuzz -max_total_time=$(FUZZ_SECONDS)

bench:
	tools/setup.sh run
	tools/build.sh image bench
	PYTHONPATH=tools tests/bench/bench.py

clean:
	rm -rf build
