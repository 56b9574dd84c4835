# The AArch64 build: the image's code, and the ways to link it.

set(ARM64_PREFIX ${PROJECT_SOURCE_DIR}/build/arm64/usr CACHE PATH
    "Holds include/ and lib/ with static AArch64 builds of zlib and libfdt")
set(library_folders ${ARM64_PREFIX}/lib ${ARM64_PREFIX}/lib/aarch64-linux-gnu)
find_library(zlib_archive libz.a PATHS ${library_folders} NO_DEFAULT_PATH NO_CACHE REQUIRED)
find_library(fdt_archive libfdt.a PATHS ${library_folders} NO_DEFAULT_PATH NO_CACHE REQUIRED)

# UEFI reserves x18 on AArch64.
target_compile_options(freestanding INTERFACE
    -Os -fpie -fvisibility=hidden -fdirect-access-external-data -ffixed-x18
    -ffunction-sections -fdata-sections)
target_include_directories(freestanding SYSTEM INTERFACE ${ARM64_PREFIX}/include)

add_library(image_code STATIC ${image_sources} firmware/stack_guard.S)
target_link_libraries(image_code PUBLIC freestanding)
add_library(image_header OBJECT image/header.S)

set(image_script ${PROJECT_SOURCE_DIR}/image/image.ld)
set(common_script ${PROJECT_SOURCE_DIR}/image/common.ld)

# With relaxation, whether a library still reads its GOT slot would depend on the order of its
# instructions, and no test could tell if the slot is filled.
set(link_options -pie --no-dynamic-linker --no-relax --gc-sections --fatal-warnings
    --orphan-handling=error --fix-cortex-a53-843419 -z norelro -z notext
    --undefined=fill_stack_guard_slot)
set(link_inputs ${common_script} $<TARGET_FILE:image_code> ${zlib_archive} ${fdt_archive})

# The payload lies between the code and the read-only data, so pack.py links once for each kernel.
set(pack_inputs ${image_script} $<TARGET_OBJECTS:image_header> ${link_inputs})
set(pack_arguments ${PROJECT_BINARY_DIR}/link.rsp)
string(JOIN "\"\n\"" quoted_arguments ${link_options} ${pack_inputs})
file(GENERATE OUTPUT ${pack_arguments} CONTENT "\"${quoted_arguments}\"\n")
add_custom_target(packable DEPENDS image_code image_header)

# NAME.efi, and NAME.elf with its symbols: the boot image around a kernel.
function(add_boot_image name kernel code_extent)
    set(out ${PROJECT_BINARY_DIR}/${name})
    set(pack ${PROJECT_SOURCE_DIR}/image/pack.py)
    add_custom_command(OUTPUT ${out}.efi ${out}.elf
        COMMAND ${pack} --link-arguments ${pack_arguments} --kernel ${kernel}
                --code-extent ${code_extent} --out ${out}.efi --elf ${out}.elf
        DEPENDS ${kernel} ${pack} ${PROJECT_SOURCE_DIR}/image/payload.S ${pack_arguments}
                ${pack_inputs}
        VERBATIM)
    add_custom_target(${name} DEPENDS ${out}.efi)
endfunction()

# A flat file from some sources and whatever they use of the image's code and libraries.
function(add_flat_program file script)
    string(MAKE_C_IDENTIFIER ${file} objects)
    add_library(${objects} OBJECT ${ARGN})
    target_link_libraries(${objects} PRIVATE freestanding)
    add_custom_command(OUTPUT ${file}
        COMMAND ld.lld-19 ${link_options} ${script} $<TARGET_OBJECTS:${objects}> ${link_inputs}
                -o ${file}.elf
        COMMAND llvm-objcopy-19 --output-target=binary ${file}.elf ${file}
        DEPENDS ${script} ${objects} $<TARGET_OBJECTS:${objects}> ${link_inputs}
        COMMAND_EXPAND_LISTS VERBATIM)
endfunction()
