/*
 * Sets up simulated PCI functions, runs quiesce_pci_dma and checks which drivers were disconnected
 * and which command registers changed. The last test reaches the same code through a boot option,
 * on a machine that has no PCI at all.
 */
#include "handoff/pci.h"

#include "tests/host/support.h"
#include "tests/sim/audit.h"

namespace {

// The PCI class code of a bridge from one PCI bus to another.
constexpr uint16_t bridge = 0x0604;

TEST(Pci, DriversBehindBridgesStopAndThenTheBridgesDo) {
    // Drivers are disconnected on buses other than 0, except for a VGA display. Bridges lose bit 2
    // of the command, the right to master the bus, and keep the rest: 0x0507 becomes 0x0503.
    const struct {
        const char* name;
        size_t bus;
        uint16_t device_class, command;
        bool disconnected;
        uint16_t command_after;
    } functions[] = {
        {"a bridge on bus 0", 0, bridge, 0x0507, false, 0x0503},
        {"a bridge that is already quiet", 1, bridge, 0x0003, true, 0x0003},
        {"a network card on bus 0", 0, 0x0200, 0x0007, false, 0x0007},
        {"a network card", 1, 0x0200, 0x0007, true, 0x0007},
        {"a VGA display", 1, 0x0300, 0x0007, false, 0x0007},
        {"another display", 2, 0x0380, 0x0007, true, 0x0007},
    };
    // These pointers are read after later functions were added, so the simulation must not move
    // its entries.
    std::vector<const sim_pci_function*> added;
    for (const auto& function : functions)
        added.push_back(
            &sim_add_pci_function(function.bus, function.device_class, function.command));
    quiesce_pci_dma();

    for (size_t i = 0; i < added.size(); i++) {
        EXPECT_EQ(added[i]->disconnected, functions[i].disconnected) << functions[i].name;
        EXPECT_EQ(added[i]->command, functions[i].command_after) << functions[i].name;
    }
    // The bridge whose bit is already clear must not be written again.
    EXPECT_EQ(sim_calls_to("Pci.Write").size(), 1);
}

TEST(Pci, AFailedWriteIsReportedAndTheNextBridgeIsStillStopped) {
    sim_add_pci_function(0, bridge, 4);
    const sim_pci_function& second = sim_add_pci_function(0, bridge, 4);
    sim_fail("Pci.Write", EFI_DEVICE_ERROR, 1);
    quiesce_pci_dma();
    EXPECT_EQ(sim_console(), error_line("Failed to disable PCI busmastering"));
    EXPECT_EQ(second.command, 0);
}

TEST(Pci, AMachineWithoutPciStillBoots) {
    sim_set_options(u"efi=disable_early_pci_dma");
    EXPECT_TRUE(audited_boot().entered_kernel);
    EXPECT_EQ(sim_console(), error_line("Failed to locate PCI I/O handles"));
}

} // namespace
