// Handles and protocols, configuration tables and variables.

#include <algorithm>

#include "tests/sim/firmware.h"

// Handles

sim_handle& sim_add_handle(const EFI_GUID& protocol, void* interface, bytes device_path) {
    // The address of the stored element serves as the EFI_HANDLE, so the container must not move
    // its elements when it grows.
    sim.handles.push_back({{{protocol, interface}}, std::move(device_path)});
    return sim.handles.back();
}

// The optional separates a handle without the protocol from one that carries it with a null
// interface, as the console marker does.
static std::optional<void*> interface_of(const sim_handle& handle, const EFI_GUID& protocol) {
    for (const auto& [guid, interface] : handle.protocols) {
        if (guid == protocol)
            return interface;
    }
    return std::nullopt;
}

static EFI_STATUS open_protocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface) {
    if (const auto fault = sim_enter("HandleProtocol", {protocol->Data1}))
        return *fault;
    if (!handle)
        return EFI_INVALID_PARAMETER;
    // Without the protocol the caller gets both a null interface and EFI_UNSUPPORTED, so no stale
    // pointer is left behind.
    const std::optional<void*> found = interface_of(*static_cast<sim_handle*>(handle), *protocol);
    *interface = found.value_or(nullptr);
    return found ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

static EFI_STATUS find_protocol(const EFI_GUID* protocol, void* /*registration*/,
                                void** interface) {
    *interface = nullptr;
    if (const auto fault = sim_enter("LocateProtocol", {protocol->Data1}))
        return *fault;
    // Handles are searched in the order they were added, so the first one with the protocol wins.
    for (const sim_handle& handle : sim.handles) {
        if (const std::optional<void*> found = interface_of(handle, *protocol)) {
            *interface = *found;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// The search type and key are ignored: the search is by protocol, whatever the caller asks for.
static EFI_STATUS find_handles(EFI_LOCATE_SEARCH_TYPE /*search*/, const EFI_GUID* protocol,
                               void* /*key*/, size_t* count, EFI_HANDLE** handles) {
    if (const auto fault = sim_enter("LocateHandleBuffer", {protocol->Data1}))
        return *fault;
    // The addresses are gathered as raw bytes, ready for one pool copy that the caller frees.
    // Three handles make 24 bytes, which divide back into a count of 3.
    bytes found;
    for (const sim_handle& handle : sim.handles) {
        if (interface_of(handle, *protocol))
            append(found, address_of(&handle));
    }
    if (found.empty())
        return EFI_NOT_FOUND;
    *count = found.size() / sizeof(EFI_HANDLE);
    *handles = static_cast<EFI_HANDLE*>(sim_pool_copy(found));
    return EFI_SUCCESS;
}

// A handle matches when its own path is a prefix of the one asked for, and *path then moves on to
// what follows. For a five-byte disk node before a file node, it moves five bytes and points at
// the file node.
static EFI_STATUS find_device(const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path,
                              EFI_HANDLE* device) {
    if (const auto fault = sim_enter("LocateDevicePath", {protocol->Data1}))
        return *fault;
    const auto* start = reinterpret_cast<const uint8_t*>(*path);
    for (sim_handle& handle : sim.handles) {
        // Unlike equal, mismatch stops reading at the first difference.
        const bytes& own = handle.device_path;
        // An empty path would be a prefix of everything, so handles without one are skipped.
        if (!own.empty() && interface_of(handle, *protocol) &&
            std::mismatch(own.begin(), own.end(), start).first == own.end()) {
            *path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(start + own.size());
            *device = &handle;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// Configuration tables

void* sim_table(const EFI_GUID& guid) {
    for (const EFI_CONFIGURATION_TABLE& entry : sim.tables) {
        if (entry.VendorGuid == guid)
            return entry.VendorTable;
    }
    return nullptr;
}

// A null table means removal. A replacement is an erase and an append, so the table moves to the
// end of the list.
void sim_set_table(const EFI_GUID& guid, void* table) {
    std::erase_if(sim.tables, [&](const auto& entry) { return entry.VendorGuid == guid; });
    if (table)
        sim.tables.push_back({guid, table});
    // Changing the vector can move its storage, so the pointer and count in the system table have
    // to be refreshed each time. The map key changes even if nothing was removed.
    sim.system_table.ConfigurationTable = sim.tables.data();
    sim.system_table.NumberOfTableEntries = sim.tables.size();
    sim.map_key++;
}

// The table is the content's own storage, so it is moved into sim_keep before its address is
// published.
void sim_add_table(const EFI_GUID& guid, bytes content) {
    sim_set_table(guid, sim_keep(std::move(content)).data());
}

static EFI_STATUS install_table(const EFI_GUID* guid, void* table) {
    if (const auto fault = sim_enter("InstallConfigurationTable", {guid->Data1, address_of(table)}))
        return *fault;
    // This has to run before sim_set_table, which accepts the removal of a missing table without
    // complaint.
    if (!table && !sim_table(*guid))
        sim_violation("removal of a table that is not installed");
    sim_set_table(*guid, table);
    return EFI_SUCCESS;
}

// Variables

static const sim_variable* find_variable(const char16_t* name, const EFI_GUID& vendor) {
    // The name alone is the key, so two vendors cannot hold variables of the same name. A vendor
    // mismatch looks the same as a missing variable.
    const auto found = sim.variables.find(name);
    return found != sim.variables.end() && found->second.vendor == vendor ? &found->second
                                                                          : nullptr;
}

static EFI_STATUS get_variable(const char16_t* name, const EFI_GUID* vendor, uint32_t* attributes,
                               size_t* size, void* data) {
    if (const auto fault = sim_enter("GetVariable", {*size}, runtime_service))
        return *fault;
    const sim_variable* variable = find_variable(name, *vendor);
    if (!variable)
        return EFI_NOT_FOUND;

    // The caller's room is saved before *size is overwritten with the real size. A query with room
    // 0 for a 32-byte value gets 32 and EFI_BUFFER_TOO_SMALL, and touches neither data nor
    // attributes.
    const size_t room = *size;
    *size = variable->value.size();
    if (room < *size)
        return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(variable->value, static_cast<uint8_t*>(data));
    // The caller may pass null when it has no use for the attributes.
    if (attributes)
        *attributes = variable->attributes;
    return EFI_SUCCESS;
}

static EFI_STATUS set_variable(const char16_t* name, const EFI_GUID* vendor, uint32_t attributes,
                               size_t size, const void* data) {
    if (const auto fault = sim_enter("SetVariable", {}, runtime_service))
        return *fault;
    // Zero attributes, zero size and no data is how UEFI expresses a deletion.
    if (attributes != 0 || size != 0 || data)
        sim_violation("SetVariable for anything but a deletion");
    // The vendor is checked here because the erase below goes by name alone and would otherwise
    // remove another vendor's variable.
    if (!find_variable(name, *vendor))
        return EFI_NOT_FOUND;
    sim.variables.erase(name);
    return EFI_SUCCESS;
}

// This connects the service tables to the functions above but does not clear the handles, tables
// or variables they work on.
void sim_reset_services() {
    sim.boot_services.HandleProtocol = open_protocol;
    sim.boot_services.LocateProtocol = find_protocol;
    sim.boot_services.LocateHandleBuffer = find_handles;
    sim.boot_services.LocateDevicePath = find_device;
    sim.boot_services.InstallConfigurationTable = install_table;
    sim.runtime_services.GetVariable = get_variable;
    sim.runtime_services.SetVariable = set_variable;
}
