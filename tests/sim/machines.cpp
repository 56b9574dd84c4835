/*
 * Builds three machines out of the parts in devices.h, each ending with load options that name the
 * files and display settings to use. The helpers supply the event log, display and volumes that
 * the machines share, while the differences lie in the random source, the kind of measurement and
 * the tables. The parts add to the state in sim, so a machine is fitted to a freshly reset one.
 */
#include "tests/sim/machines.h"

#include "tests/sim/devices.h"
#include "tests/sim/trees.h"

// The same event goes into the log and into the final events table, so a reader that joins the two
// meets it twice.
static void add_event_log(sim_measurer& measurer, const EFI_GUID& final_events_guid) {
    const bytes event = agile_event(1, {sha1, sha256}, 7);
    measurer.logs[EFI_TCG2_EVENT_LOG_FORMAT_TCG_2] = event_log_of({spec_id_event(), event});
    sim_add_table(final_events_guid, final_events_of({event}));
}

static void add_display() {
    // The three modes differ in how pixels can be reached: a fixed 32-bit format, no linear frame
    // buffer at all, and masks of 5, 6 and 5 bits, which make 16-bit pixels.
    sim_add_display({mode_of(640, 480, PixelBlueGreenRedReserved8BitPerColor),
                     mode_of(800, 600, PixelBltOnly),
                     mode_of(1024, 768, PixelBitMask, {0xF800, 0x07E0, 0x001F, 0})},
                    0, true);
}

static void add_volumes() {
    // At 16 KiB a read, the 40 KiB of "a" take at least three reads, so a loader that reads only
    // once comes up short.
    sim_add_own_volume({{u"a", {noise(40_KiB, 5)}}, {u"empty", {}}, {u"tree", {sample_tree("a")}}});
    sim_add_second_volume({{u"b", {noise(30_KiB, 6)}}});
}

void fit_full_machine() {
    sim_add_rng();
    sim_add_seed_variable(noise(24, 7));
    sim_add_earlier_seed_table(noise(40, 8));
    add_event_log(sim_add_tpm(), EFI_TCG2_FINAL_EVENTS_TABLE_GUID);
    sim_add_memory_attributes(EFI_MEMORY_XP);
    sim_add_processor_record(0, 1, {"eMAG"});
    sim_add_provider(noise(5000, 9));
    sim_add_table(EFI_DTB_TABLE_GUID, sample_tree("firmware"));
    sim_add_table(EFI_RT_PROPERTIES_TABLE_GUID, {1, 0, 8, 0, 0xFF, 0x3F, 0, 0});
    sim_add_pci_function(0, 0x0604, 0x0007);
    sim_add_pci_function(1, 0x0200, 0x0007);
    add_display();
    add_volumes();
    // A key is already waiting, so a wait that includes the key event ends with it and not with
    // the timer.
    sim.key_pressed = true;
    sim_set_options(u"efi=debug,disable_early_pci_dma video=efifb:list initrd=a");
}

void fit_machine_with_files() {
    sim_add_seed_variable(noise(24, 7));
    sim_add_tpm().logs[EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2] = event_log_of({legacy_event(1, {})});
    sim_add_processor_record(0x0A160001, 0, {});
    add_display();
    add_volumes();
    sim_set_options(u"video=efifb:mode=2 initrd=a initrd=empty initrd=Disk(2)/b dtb=tree");
}

void fit_confidential_guest() {
    sim_enable_secure_boot();
    sim_add_rng();
    add_event_log(sim_add_confidential_guest(), EFI_CC_FINAL_EVENTS_TABLE_GUID);
    sim_add_memory_attributes(0);
    add_display();
    add_volumes();
    sim_set_options(u"video=efifb:auto initrd=a dtb=tree");
}
