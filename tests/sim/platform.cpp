// PCI, SMBIOS, memory attributes and displays.

#include "tests/sim/devices.h"

// PCI

static uint16_t* config_register(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width,
                                 uint32_t offset, size_t count) {
    // Offset 0x04 is the command register and 0x0A the upper half of the class code, subclass in
    // the low byte and class in the high one. A PCI-to-PCI bridge, class 0x06 and subclass 0x04,
    // therefore reads as 0x0604.
    if (width != EfiPciIoWidthUint16 || count != 1 || (offset != 0x04 && offset != 0x0A))
        sim_violation("an unexpected access to PCI configuration space");
    // The handle publishes the address of the whole sim_pci_function as its interface, so self
    // converts straight back. This needs protocol to stay the first member.
    auto& function = *reinterpret_cast<sim_pci_function*>(self);
    return offset == 0x04 ? &function.command : &function.device_class;
}

static EFI_STATUS read_config(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width,
                              uint32_t offset, size_t count, void* buffer) {
    // sim_enter yields a status only when the call is to fail. Returning it before anything else
    // leaves the caller's buffer unwritten.
    if (const auto fault = sim_enter("Pci.Read"))
        return *fault;
    *static_cast<uint16_t*>(buffer) = *config_register(self, width, offset, count);
    return EFI_SUCCESS;
}

// Writes land in the same field that read_config reads, so a later read, or a test holding the
// sim_pci_function, sees the new value.
static EFI_STATUS write_config(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width,
                               uint32_t offset, size_t count, void* buffer) {
    if (const auto fault = sim_enter("Pci.Write"))
        return *fault;
    *config_register(self, width, offset, count) = *static_cast<uint16_t*>(buffer);
    return EFI_SUCCESS;
}

// Segment, device and function are fixed at 1, so the bus number is what tells two simulated
// functions apart.
static EFI_STATUS get_location(EFI_PCI_IO_PROTOCOL* self, size_t* segment, size_t* bus,
                               size_t* device, size_t* function) {
    if (const auto fault = sim_enter("GetLocation"))
        return *fault;
    *segment = *device = *function = 1;
    *bus = reinterpret_cast<sim_pci_function*>(self)->bus;
    return EFI_SUCCESS;
}

static EFI_STATUS disconnect(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
    if (const auto fault = sim_enter("DisconnectController"))
        return *fault;
    // A null driver and child ask for every driver to be disconnected. The call must also come
    // before the first configuration write, because a driver may still be using a device whose
    // bridge no longer forwards.
    if (driver || child || !sim_calls_to("Pci.Write").empty())
        sim_violation("DisconnectController for only some drivers, or behind a stopped bridge");
    // The first protocol on the handle is the PCI one, because sim_add_pci_function creates the
    // handle with it. Protocols appended later do not disturb this, but a handle created for
    // another protocol must not be passed here.
    void* interface = static_cast<sim_handle*>(controller)->protocols.front().second;
    static_cast<sim_pci_function*>(interface)->disconnected = true;
    return EFI_SUCCESS;
}

sim_pci_function& sim_add_pci_function(size_t bus, uint16_t device_class, uint16_t command) {
    // The handle stores a raw pointer, so the function has to live in sim_keep's storage rather
    // than on this stack frame. The returned reference is that same object, which lets a test
    // watch command and disconnected.
    sim_pci_function& function = sim_keep(sim_pci_function{{}, bus, device_class, command, false});
    function.protocol.Pci = {read_config, write_config};
    function.protocol.GetLocation = get_location;
    // sim_reset_services does not fill in this entry, so it is set along with the first PCI
    // function. Setting it again for further functions changes nothing.
    sim.boot_services.DisconnectController = disconnect;
    sim_add_handle(EFI_PCI_IO_PROTOCOL_GUID, &function);
    return function;
}

// SMBIOS

namespace {

// The protocol comes first so that next_record can turn self back into the store and reach the
// record behind it.
struct smbios_store {
    EFI_SMBIOS_PROTOCOL protocol;
    bytes record;
};

} // namespace

static EFI_STATUS next_record(EFI_SMBIOS_PROTOCOL* self, uint16_t* handle, uint8_t* type,
                              EFI_SMBIOS_TABLE_HEADER** record, EFI_HANDLE* /*producer*/) {
    if (const auto fault = sim_enter("GetNext"))
        return *fault;
    // 0xFFFE is the SMBIOS value for starting a search from the beginning, and type 4 is processor
    // information. A search that continues from a real handle ends here, since a store holds a
    // single record.
    if (*handle != 0xFFFE || !type || *type != 4)
        return EFI_NOT_FOUND;
    bytes& stored = reinterpret_cast<smbios_store*>(self)->record;
    *record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(stored.data());
    return EFI_SUCCESS;
}

// The record starts with type, length and a two-byte handle. The id lands at offset 8 as eight
// bytes and the version at offset 16. The version is a string number counted from 1, not text, so
// 1 picks the first of the strings and 0 means none.
void sim_add_processor_record(uint32_t id, uint8_t version,
                              const std::vector<std::string>& strings) {
    constexpr uint8_t length = 42;
    bytes record = {4, length, 0, 0, 0, 0, 0, 0};
    append(record, uint64_t{id});
    append(record, version);
    // The 17 bytes so far are padded with zeros to the length that the header declares, because
    // the strings must start exactly there.
    record.resize(length);
    for (const std::string& text : strings)
        record = record + bytes_at(address_of(text.c_str()), text.size() + 1);
    // An extra zero ends the string area, and an area without strings is two zeros. One string "A"
    // gives 41 00 00, none gives 00 00.
    record = record + bytes(strings.empty() ? 2 : 1);

    sim_add_handle(EFI_SMBIOS_PROTOCOL_GUID,
                   &sim_keep(smbios_store{{nullptr, nullptr, nullptr, next_record}, record}));
}

// Memory attributes

namespace {

// The attributes are the fixed answer of get_attributes. Setting or clearing does not change them.
struct page_mapper {
    EFI_MEMORY_ATTRIBUTE_PROTOCOL protocol;
    uint64_t attributes;
};

} // namespace

// The range is passed to sim_enter but does not affect the answer: each range reports the same
// attributes.
static EFI_STATUS get_attributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t base,
                                 uint64_t length, uint64_t* attributes) {
    if (const auto fault = sim_enter("GetMemoryAttributes", {base, length}))
        return *fault;
    *attributes = reinterpret_cast<page_mapper*>(self)->attributes;
    return EFI_SUCCESS;
}

// Nothing is stored, so a later get_attributes still gives the original value. A test has to look
// at the recorded call and its arguments to see what was asked for.
static EFI_STATUS set_attributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL* /*self*/, uint64_t base,
                                 uint64_t length, uint64_t attributes) {
    return sim_enter("SetMemoryAttributes", {base, length, attributes}).value_or(EFI_SUCCESS);
}

static EFI_STATUS clear_attributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL* /*self*/, uint64_t base,
                                   uint64_t length, uint64_t attributes) {
    return sim_enter("ClearMemoryAttributes", {base, length, attributes}).value_or(EFI_SUCCESS);
}

void sim_add_memory_attributes(uint64_t attributes) {
    // This local ends with the function, so the handle gets the address of the copy that sim_keep
    // returns.
    const page_mapper mapper = {{get_attributes, set_attributes, clear_attributes}, attributes};
    sim_add_handle(EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID, &sim_keep(mapper));
}

// Displays

static EFI_STATUS query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode, size_t* size,
                             sim_mode** info) {
    if (const auto fault = sim_enter("QueryMode", {mode}))
        return *fault;
    // A mode number past the end makes at() throw instead of producing an EFI status. The caller
    // receives a pool copy of the entry, not a pointer into the display, and frees it itself.
    const sim_mode& wanted = reinterpret_cast<sim_display*>(self)->modes.at(mode);
    *size = sizeof wanted;
    *info = static_cast<sim_mode*>(sim_pool_copy(bytes_at(address_of(&wanted), sizeof wanted)));
    return EFI_SUCCESS;
}

// Mode and Info must change together. Info points into the modes vector, so growing or replacing
// that vector later would leave it dangling.
static void switch_mode(sim_display& display, uint32_t mode) {
    display.state.Mode = mode;
    display.state.Info = &display.modes.at(mode);
}

static EFI_STATUS set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode) {
    // A failing call returns before the switch, so the display stays in its earlier mode.
    if (const auto fault = sim_enter("SetMode", {mode}))
        return *fault;
    switch_mode(*reinterpret_cast<sim_display*>(self), mode);
    return EFI_SUCCESS;
}

// The width is repeated as the pixels per scan line, so rows have no padding. A test that wants a
// wider stride has to change that field afterwards.
sim_mode mode_of(uint32_t width, uint32_t height, int32_t format, EFI_PIXEL_BITMASK masks) {
    return {0, width, height, static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(format), masks, width};
}

sim_display& sim_add_display(std::vector<sim_mode> modes, uint32_t current, bool is_console) {
    sim_display& display = sim_keep(sim_display{{}, {}, std::move(modes)});
    // The protocol points at the state inside the same kept object, so this assignment has to
    // follow sim_keep. The null entry is Blt, which must not be called.
    display.protocol = {query_mode, set_mode, nullptr, &display.state};
    display.state.MaxMode = display.modes.size();
    display.state.FrameBufferBase = 2_GiB;
    // This sets the first mode without a recorded SetMode call. The current mode must be an index
    // into modes, or at() throws.
    switch_mode(display, current);

    sim_handle& handle = sim_add_handle(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &display);
    // The console marker has a null interface. It is still found, because interface_of tells a
    // missing protocol from one with a null interface.
    if (is_console)
        handle.protocols.emplace_back(EFI_CONSOLE_OUT_DEVICE_GUID, nullptr);
    return display;
}
