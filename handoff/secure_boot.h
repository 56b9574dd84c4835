#pragma once

#include <stdint.h>

// Read by the kernel: the values are fixed.
enum secure_boot_state : uint32_t {
    secure_boot_undetermined = 1,
    secure_boot_off = 2,
    secure_boot_on = 3,
};

secure_boot_state query_secure_boot_state();
