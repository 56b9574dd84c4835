// zlib and libfdt are built with the stack protector, and find its guard through a GOT slot.
#pragma once

// The file has no relocations, so the firmware leaves that slot empty. Call this before the first
// call into a library.
extern "C" void fill_stack_guard_slot();
