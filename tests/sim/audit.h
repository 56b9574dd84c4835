#pragma once

#include "tests/sim/firmware.h"

// Boots, and checks what must hold at the end of any boot, whatever went wrong on the way: the
// kernel has a consistent hand-off or the firmware has an error, nothing is leaked or left open,
// no table points at freed memory, and no seed lies in it. Each breach goes to sim_violation.
sim_outcome audited_boot();

// Whether any eight consecutive bytes of a seed were in a pool block when it was freed.
bool seed_left_in_freed_memory();
