// A stand-in for the kernel on QEMU's virt board: it prints what it was handed.

#include <libfdt.h>

#include "boot/memreserve.h"
#include "firmware/format.h"
#include "firmware/memory_map.h"
#include "firmware/stack_guard.h"
#include "firmware/system.h"
#include "tables/event_log.h"
#include "tables/initrd.h"
#include "tables/screen.h"
#include "tables/seed.h"

// The serial port

static void put_byte(char byte) {
    constexpr uint64_t pl011_data = 0x09000000;
    *pointer_to<volatile uint32_t>(pl011_data) = static_cast<uint8_t>(byte);
}

[[gnu::format(printf, 1, 2)]] static void print(const char* format, ...) {
    // A message is formatted whole before its first byte goes out, so this bounds its length, that
    // of the command line included.
    char text[2200];
    va_list arguments;
    va_start(arguments, format);
    vformat_text(text, sizeof text, format, arguments);
    va_end(arguments);
    for (const char* cursor = text; *cursor != '\0'; cursor++) {
        // A terminal needs the carriage return to get back to the first column.
        if (*cursor == '\n')
            put_byte('\r');
        put_byte(*cursor);
    }
}

// The device tree

static uint64_t big_endian(const void* value, int length) {
    // Serves 32-bit and 64-bit properties alike: the bytes 00 00 02 00 give 0x200. A length of
    // zero or below gives 0.
    uint64_t number = 0;
    for (int i = 0; i < length; i++)
        number = (number << 8) | static_cast<const uint8_t*>(value)[i];
    return number;
}

static uint64_t chosen_number(const void* tree, const char* name) {
    int length = 0;
    // If the node or the property is missing, libfdt stores a negative error code in length, and
    // the result is 0. A tree without the map's size thus gives an empty map, over which the loops
    // do not run.
    const void* value = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), name, &length);
    return big_endian(value, length);
}

// Whatever is not known to be harmless, the seeds above all, shows only its size.
static void print_property(const char* name, const void* value, int length) {
    // The property's length serves as the precision, so the text is not read beyond the property
    // even where no terminator ends it.
    if (strcmp(name, "bootargs") == 0 || strcmp(name, "stdout-path") == 0)
        print("  %s = \"%.*s\"\n", name, length, static_cast<const char*>(value));
    else if (starts_with(name, "orvik,"))
        print("  %s = %#lx\n", name, big_endian(value, length));
    else
        print("  %s: %d bytes\n", name, length);
}

static void print_chosen(const void* tree) {
    print("/chosen, in a tree of %u bytes\n", fdt_totalsize(tree));
    int property = 0;
    // Without a /chosen node the path offset is negative, the first property offset is then
    // negative too, and the loop ends before it begins.
    fdt_for_each_property_offset(property, tree, fdt_path_offset(tree, "/chosen")) {
        const char* name = nullptr;
        int length = 0;
        const void* value = fdt_getprop_by_offset(tree, property, &name, &length);
        print_property(name, value, length);
    }
}

// The memory map

namespace {

// Steps go by stride, the descriptor size that the tree states, and not by the size of the C type.
// The firmware's descriptors may be longer than the type, and indexing first as an array would
// then land in the middle of one.
struct memory_map {
    EFI_MEMORY_DESCRIPTOR* first;
    uint64_t size;
    uint64_t stride;
};

} // namespace

static void print_memory_map(const memory_map& map) {
    // The names stand in the order of the UEFI memory type numbers, so type 7 is "free" and type 9
    // "ACPI reclaim". From 15 on a type has no name here and prints as "other".
    constexpr uint32_t known_types = 15;
    static constexpr char type_names[known_types][16] = {
        "reserved",     "loader code",  "loader data", "boot code", "boot data",
        "runtime code", "runtime data", "free",        "unusable",  "ACPI reclaim",
        "ACPI NVS",     "MMIO",         "MMIO port",   "PAL code",  "persistent"};

    print("memory map\n");
    for (uint64_t offset = 0; offset < map.size; offset += map.stride) {
        const EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map.first, offset);
        print("  %#012lx %7lu pages  %s", region.PhysicalStart, region.NumberOfPages,
              region.Type < known_types ? type_names[region.Type] : "other");
        // The virtual address has a meaning just for the regions that the firmware keeps using
        // after the hand-off.
        if (region.Attribute & EFI_MEMORY_RUNTIME)
            print(", virtual %#lx", region.VirtualStart);
        print("\n");
    }
}

// SetVirtualAddressMap has converted the system table's pointers, but we run on the old mapping.
static uint64_t to_physical(const memory_map& map, uint64_t address) {
    for (uint64_t offset = 0; offset < map.size; offset += map.stride) {
        const EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map.first, offset);
        // For a region with virtual start 0x20000000 and physical start 0x40000000, the address
        // 0x20001018 lies 0x1018 into it and becomes 0x40001018, provided the region has at least
        // two pages. An address below the start makes this wrap, which is why the condition also
        // compares the two directly.
        const uint64_t distance = address - region.VirtualStart;
        if ((region.Attribute & EFI_MEMORY_RUNTIME) && address >= region.VirtualStart &&
            distance < region.NumberOfPages * EFI_PAGE_SIZE)
            return region.PhysicalStart + distance;
    }
    // An address outside the virtual range of every runtime region comes back unchanged.
    return address;
}

// The configuration tables

template <typename table> static const table* announce(const char* name, const EFI_GUID& guid) {
    const auto* found = static_cast<const table*>(find_config_table(guid));
    print("  %-11s %s", name, found ? "" : "none\n");
    return found;
}

static void print_tables() {
    print("tables\n");
    // The descriptors begin right behind the record, hence map + 1.
    if (const auto* map = announce<memory_map_record>("memory map", exit_memory_map_table))
        print("%lu bytes of descriptors at %#lx\n", map->memory_map_size, address_of(map + 1));
    if (const auto* table = announce<memreserve_config_table>("memreserve", memreserve_table_guid))
        print("at %#lx\n", address_of(table));
    if (const auto* initrd = announce<initrd_table>("ramdisk", ORVIK_EFI_INITRD_MEDIA_GUID))
        print("%lu bytes at %#lx\n", initrd->size, initrd->address);
    if (const auto* seed = announce<seed_table>("seed", seed_table_guid))
        print("%u bytes\n", seed->seed_size);
    if (const auto* log = announce<event_log_table>("event log", event_log_table_guid))
        print("%u bytes in format %u, %u bytes of final events\n", log->log_size, log->log_format,
              log->final_events_bytes);
    // The address comes in two halves: high 1 and low 0x80000000 make 0x180000000. The high half
    // is widened first, since a 32-bit value cannot be shifted by 32.
    if (const auto* screen = announce<screen_table>("screen", screen_table_guid))
        print("%ux%u, %u bits, %u bytes a line, at %#lx\n", screen->screen_width,
              screen->screen_height, screen->screen_depth, screen->line_bytes,
              (uint64_t{screen->fb_base_high} << 32) | screen->fb_base_low);
}

// The order matters: the header is tested before any property is read, and the memory map is read
// before the tables, as to_physical needs it to find them. The registers, the base and the level
// are just printed.
extern "C" void report_handoff(const void* tree, uint64_t x1, uint64_t x2, uint64_t x3,
                               uint64_t base, uint64_t level) {
    // The routines borrowed from the image need a system table: one without boot services.
    static EFI_SYSTEM_TABLE physical_table;
    // Static storage starts as zeros, so this table has no entries until they are filled in below.
    firmware_system_table = &physical_table;
    fill_stack_guard_slot();

    print("\nOrvik demo kernel at %#lx, EL%lu\n", base, level);
    print("x0=%#lx x1=%#lx x2=%#lx x3=%#lx\n", address_of(tree), x1, x2, x3);
    if (fdt_check_header(tree) != 0) {
        print("x0 does not point at a device tree\n");
        return;
    }
    print_chosen(tree);

    const memory_map map = {
        pointer_to<EFI_MEMORY_DESCRIPTOR>(chosen_number(tree, "orvik,uefi-mmap-start")),
        chosen_number(tree, "orvik,uefi-mmap-size"),
        chosen_number(tree, "orvik,uefi-mmap-desc-size")};
    print_memory_map(map);

    const auto* system_table =
        pointer_to<EFI_SYSTEM_TABLE>(chosen_number(tree, "orvik,uefi-system-table"));
    // The count is a plain number and is copied as it is, while the pointer has to be turned back
    // into a physical address. Both must be in place before print_tables looks anything up.
    physical_table.NumberOfTableEntries = system_table->NumberOfTableEntries;
    physical_table.ConfigurationTable = pointer_to<EFI_CONFIGURATION_TABLE>(
        to_physical(map, address_of(system_table->ConfigurationTable)));
    print_tables();
    print("Hand-off complete, powering off\n");
}
