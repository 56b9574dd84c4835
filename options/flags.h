// The boot flags, all clear at load. The option parser sets them, and log_level beside the log.
#pragma once

// "nokaslr", or the firmware gave no random bytes.
extern bool no_random_placement;

// "noinitrd".
extern bool skip_initrd;

// "efi=nosoftreserve".
extern bool ignore_soft_reserved;

// "efi=disable_early_pci_dma".
extern bool quiesce_pci_at_exit;

// "efi=novamap", or the machine does not need or support a virtual map. Never cleared.
extern bool skip_virtual_map;

// Whether memory marked EFI_MEMORY_SP is to be left alone.
inline bool soft_reserved_respected() {
    return !ignore_soft_reserved;
}
