#pragma once

// Stops DMA from the devices behind PCI bridges, until the kernel is ready to allow it.
// Nothing here stops the boot.
void quiesce_pci_dma();
