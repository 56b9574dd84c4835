// Makes the freshly written kernel ready to run. Nothing here stops the boot.
#pragma once

#include <stdint.h>

// Makes the kernel's code visible to instruction fetch, then protects the image.
void prepare_image_for_execution(uint64_t base, uint64_t size);

// Where the firmware can, leaves no page of the kernel both writable and executable.
void protect_kernel_image(uint64_t base, uint32_t size, uint64_t code_extent);
