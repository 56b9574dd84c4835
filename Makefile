# The commands for people. CMake does the building.

FIRMWARE ?= edk2

# What the user types reaches the recipes through the environment, untouched by make or the shell.
override KERNEL := $(value KERNEL)
override CODE_EXTENT := $(value CODE_EXTENT)
override OUT := $(value OUT)
override OPTIONS := $(value OPTIONS)
export KERNEL CODE_EXTENT OUT OPTIONS FIRMWARE ARM64_PREFIX
export PYTHONDONTWRITEBYTECODE := 1

.PHONY: run image clean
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

clean:
	rm -rf build
