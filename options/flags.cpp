/*
 * Defines the storage of the flags that the header declares.
 */
#include "options/flags.h"

bool no_random_placement;
bool skip_initrd;
bool ignore_soft_reserved;
bool quiesce_pci_at_exit;
bool skip_virtual_map;
