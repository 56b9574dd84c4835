/*
 * Stops DMA from PCI devices in two passes over the handles that carry the PCI I/O protocol. The
 * first disconnects the drivers of functions behind a bridge, and the second clears bus mastering
 * on the bridges themselves. A function that cannot be queried is skipped, and a failure is at
 * most logged.
 */
#include "handoff/pci.h"

#include "firmware/log.h"
#include "firmware/system.h"

constexpr uint32_t command_register = 0x04;
// The subclass lies at this offset and the base class in the byte after it, so one 16-bit read
// gives 0x0604 for base class 06 and subclass 04.
constexpr uint32_t class_register = 0x0A;
constexpr uint16_t bus_master_enable = 0x0004;
constexpr uint16_t class_vga_display = 0x0300;
constexpr uint16_t class_pci_bridge = 0x0604;

static EFI_PCI_IO_PROTOCOL* pci_function_of(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = nullptr;
    return handle_protocol(handle, EFI_PCI_IO_PROTOCOL_GUID, pci) == EFI_SUCCESS ? pci : nullptr;
}

static bool read_register(EFI_PCI_IO_PROTOCOL* pci, uint32_t offset, uint16_t& value) {
    return pci->Pci.Read(pci, EfiPciIoWidthUint16, offset, 1, &value) == EFI_SUCCESS;
}

static bool is_behind_bridge(EFI_PCI_IO_PROTOCOL* pci) {
    size_t segment = 0;
    size_t bus = 0;
    size_t device = 0;
    size_t function = 0;
    // A failed query counts as not behind a bridge, which leaves the drivers connected.
    return pci->GetLocation(pci, &segment, &bus, &device, &function) == EFI_SUCCESS && bus != 0;
}

// A VGA display keeps its driver, since it may be showing the console.
static void disconnect_drivers(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = pci_function_of(handle);
    uint16_t device_class = 0;
    // A class that cannot be read also keeps the driver. The two null arguments ask for all
    // drivers of the controller to let go.
    if (pci && is_behind_bridge(pci) && read_register(pci, class_register, device_class) &&
        device_class != class_vga_display)
        boot_services()->DisconnectController(handle, nullptr, nullptr);
}

static void stop_bridge_mastering(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = pci_function_of(handle);
    uint16_t device_class = 0;
    if (!pci || !read_register(pci, class_register, device_class) ||
        device_class != class_pci_bridge)
        return;

    uint16_t command = 0;
    if (!read_register(pci, command_register, command) || !(command & bus_master_enable))
        return;

    // Only this bit changes: 0x0007 becomes 0x0003, so the bridge goes on decoding memory and I/O.
    command &= ~bus_master_enable;
    if (pci->Pci.Write(pci, EfiPciIoWidthUint16, command_register, 1, &command) != EFI_SUCCESS)
        log_message(LOG_ERROR "Failed to disable PCI busmastering\n");
}

void quiesce_pci_dma() {
    [[gnu::cleanup(release_pool_ref)]] EFI_HANDLE* handles = nullptr;
    size_t count = 0;
    if (boot_services()->LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL_GUID, nullptr, &count,
                                            &handles) != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to locate PCI I/O handles\n");
        return;
    }

    // Drivers first: one may need DMA to stop its device.
    for (size_t i = 0; i < count; i++)
        disconnect_drivers(handles[i]);
    for (size_t i = 0; i < count; i++)
        stop_bridge_mastering(handles[i]);
}
