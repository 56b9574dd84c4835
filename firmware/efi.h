// The firmware's records, with the names and layouts of the UEFI, PI and TCG standards.
// A member that the image never calls is an untyped pointer that keeps its place, or is left off
// at the record's end: do not rely on the size of a protocol or a service table.
#pragma once

#include <stddef.h>
#include <stdint.h>

using EFI_HANDLE = void*;
using EFI_EVENT = void*;

// Status values

using EFI_STATUS = uint64_t;

// The top bit marks an error, so EFI_LOAD_ERROR is 0x8000000000000001. Warnings lack this bit but
// are not 0 either, so a comparison with EFI_SUCCESS treats them as failures.
constexpr EFI_STATUS efi_error_bit = 1UL << 63;
constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = efi_error_bit | 1;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = efi_error_bit | 2;
constexpr EFI_STATUS EFI_UNSUPPORTED = efi_error_bit | 3;
// Part of the normal path for calls such as GetMemoryMap and GetInfo: a caller that offers too
// little room gets this status together with the size it needs.
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = efi_error_bit | 5;
constexpr EFI_STATUS EFI_NOT_READY = efi_error_bit | 6;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = efi_error_bit | 9;
constexpr EFI_STATUS EFI_NOT_FOUND = efi_error_bit | 14;
constexpr EFI_STATUS EFI_TIMEOUT = efi_error_bit | 18;

// GUIDs

struct EFI_GUID {
    // The first three members are numbers, so on a little-endian machine their low byte comes
    // first in memory: 0x888eb0c6 is stored as c6 b0 8e 88. Data4 is stored in the order in which
    // it is written.
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Takes the five groups as a GUID is written, so that a search for one group finds it.
consteval EFI_GUID make_guid(uint32_t first, uint16_t second, uint16_t third, uint16_t fourth,
                             uint64_t fifth) {
    EFI_GUID guid = {first, second, third, {}};
    // Joins the last two groups and cuts them from the top byte down: 0xa8f0 and 0x9aee5cb977c2
    // give a8 f0 9a ee 5c b9 77 c2. The fifth group must stay below 2^48, or it would spill into
    // the fourth.
    const uint64_t tail = (uint64_t{fourth} << 48) | fifth;
    for (int i = 0; i < 8; i++)
        guid.Data4[i] = static_cast<uint8_t>(tail >> (56 - 8 * i));
    return guid;
}

// clang-format off
inline constexpr EFI_GUID
    EFI_CC_FINAL_EVENTS_TABLE_GUID          = make_guid(0xdd4a4648, 0x2de7, 0x4665, 0x964d, 0x21d9ef5fb446),
    EFI_CC_MEASUREMENT_PROTOCOL_GUID        = make_guid(0x96751a3d, 0x72f4, 0x41a6, 0xa794, 0xed5d0e67ae6b),
    EFI_CONSOLE_OUT_DEVICE_GUID             = make_guid(0xd3b36f2c, 0xd551, 0x11d4, 0x9a46, 0x0090273fc14d),
    EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID = make_guid(0x05c99a21, 0xc70f, 0x4ad2, 0x8a5f, 0x35df3343f51e),
    EFI_DTB_TABLE_GUID                      = make_guid(0xb1b621d5, 0xf19c, 0x41a5, 0x830b, 0xd9152c69aae0),
    EFI_FILE_INFO_ID                        = make_guid(0x09576e92, 0x6d3f, 0x11d2, 0x8e39, 0x00a0c969723b),
    EFI_GLOBAL_VARIABLE                     = make_guid(0x8be4df61, 0x93ca, 0x11d2, 0xaa0d, 0x00e098032b8c),
    EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID       = make_guid(0x9042a9de, 0x23dc, 0x4a38, 0x96fb, 0x7aded080516a),
    EFI_LOADED_IMAGE_PROTOCOL_GUID          = make_guid(0x5b1b31a1, 0x9562, 0x11d2, 0x8e3f, 0x00a0c969723b),
    EFI_LOAD_FILE2_PROTOCOL_GUID            = make_guid(0x4006c0c1, 0xfcb3, 0x403e, 0x996d, 0x4a6c8724e06d),
    EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID      = make_guid(0xf4560cf6, 0x40ec, 0x4b4a, 0xa192, 0xbf1d57d0b189),
    EFI_PCI_IO_PROTOCOL_GUID                = make_guid(0x4cf5b200, 0x68b8, 0x4ca5, 0x9eec, 0xb23e3f50029a),
    EFI_RNG_ALGORITHM_RAW                   = make_guid(0xe43176d7, 0xb6e8, 0x4827, 0xb784, 0x7ffdc4b68561),
    EFI_RNG_PROTOCOL_GUID                   = make_guid(0x3152bca5, 0xeade, 0x433d, 0x862e, 0xc01cdc291f44),
    EFI_RT_PROPERTIES_TABLE_GUID            = make_guid(0xeb66918a, 0x7eef, 0x402a, 0x842e, 0x931d21c38ae9),
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID    = make_guid(0x964e5b22, 0x6459, 0x11d2, 0x8e39, 0x00a0c969723b),
    EFI_SMBIOS_PROTOCOL_GUID                = make_guid(0x03583ff6, 0xcb36, 0x4940, 0x947e, 0xb9b39f4afaf7),
    EFI_TCG2_FINAL_EVENTS_TABLE_GUID        = make_guid(0x1e2ed096, 0x30e2, 0x4254, 0xbd89, 0x863bbef82325),
    EFI_TCG2_PROTOCOL_GUID                  = make_guid(0x607f766c, 0x7455, 0x42be, 0x930b, 0xe4d76db2720f);
// clang-format on

// Memory

constexpr uint64_t EFI_PAGE_SIZE = 4096;

enum EFI_ALLOCATE_TYPE : uint32_t {
    AllocateMaxAddress = 1,
    AllocateAddress = 2,
};

// A memory map can hold types that are not named here, so a switch over these values needs a
// default.
enum EFI_MEMORY_TYPE : uint32_t {
    EfiLoaderCode = 1,
    EfiLoaderData = 2,
    EfiConventionalMemory = 7,
    EfiACPIReclaimMemory = 9,
};

// In a memory map these bits describe what a region is capable of; through
// EFI_MEMORY_ATTRIBUTE_PROTOCOL, XP and RO describe how its pages are mapped now.
constexpr uint64_t EFI_MEMORY_XP = 0x4000;
constexpr uint64_t EFI_MEMORY_MORE_RELIABLE = 0x10000;
constexpr uint64_t EFI_MEMORY_RO = 0x20000;
// Memory set aside for a special purpose still has the type EfiConventionalMemory, so a test of
// the type alone would take it for ordinary free memory.
constexpr uint64_t EFI_MEMORY_SP = 0x40000;
constexpr uint64_t EFI_MEMORY_HOT_PLUGGABLE = 0x100000;
// Marks regions that the firmware's runtime services still use after ExitBootServices, so the
// kernel must keep them intact.
constexpr uint64_t EFI_MEMORY_RUNTIME = 1UL << 63;

struct EFI_MEMORY_DESCRIPTOR {
    uint32_t Type;
    uint64_t PhysicalStart;
    uint64_t VirtualStart;
    // Counts units of EFI_PAGE_SIZE, whatever page size the kernel uses: 256 pages are 1 MiB.
    uint64_t NumberOfPages;
    uint64_t Attribute;
};
// The firmware may use longer descriptors than this. Step through a map by the descriptor_size it
// reports, not by sizeof.
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);

struct EFI_MEMORY_ATTRIBUTE_PROTOCOL {
    EFI_STATUS (*GetMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t base,
                                      uint64_t length, uint64_t* attributes);
    // Adds the given bits and leaves the others as they are, which is why making code executable
    // takes a call to ClearMemoryAttributes.
    EFI_STATUS (*SetMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t base,
                                      uint64_t length, uint64_t attributes);
    EFI_STATUS (*ClearMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t base,
                                        uint64_t length, uint64_t attributes);
};

// Device paths. Nodes are byte-packed, and each one's data follows this header.

constexpr uint8_t MEDIA_DEVICE_PATH = 0x04;
constexpr uint8_t MEDIA_VENDOR_DP = 0x03;
constexpr uint8_t MEDIA_FILEPATH_DP = 0x04;
// The end type needs its subtype checked too: with another subtype it ends one instance of a path
// that goes on.
constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7F;
constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

struct [[gnu::packed]] EFI_DEVICE_PATH_PROTOCOL {
    uint8_t Type;
    uint8_t SubType;
    // Includes this 4-byte header, so the next node starts Length bytes after the start of this
    // one, and a value below 4 would keep a walk from advancing properly.
    uint16_t Length;
};

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
    void* ConvertTextToDeviceNode;
    // The result is allocated from pool and belongs to the caller, who frees it with FreePool; it
    // is null when the conversion fails.
    EFI_DEVICE_PATH_PROTOCOL* (*ConvertTextToDevicePath)(const char16_t* text);
};

// Console

struct EFI_INPUT_KEY {
    uint16_t ScanCode;
    char16_t UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    void* Reset;
    // Does not wait: with no key pending it returns EFI_NOT_READY. To block, pass WaitForKey to
    // WaitForEvent first.
    EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key);
    EFI_EVENT WaitForKey;
};

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    void* Reset;
    EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const char16_t* text);
};

// Boot services

struct EFI_TABLE_HEADER {
    uint64_t Signature;
    uint32_t Revision;
    uint32_t HeaderSize;
    uint32_t CRC32;
    uint32_t Reserved;
};

constexpr uint32_t EVT_TIMER = 0x80000000;

enum EFI_TIMER_DELAY : uint32_t {
    TimerRelative = 2,
};

enum EFI_LOCATE_SEARCH_TYPE : uint32_t {
    ByProtocol = 2,
};

// The position of a member is what selects the service, so a placeholder may be given its real
// type but must not be moved or removed. On AArch64 the firmware uses the ordinary calling
// convention, so the pointers need no attribute.
struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    void *RaiseTPL, *RestoreTPL;
    // The address is read as well as written: it holds the highest acceptable address for
    // AllocateMaxAddress and the exact start for AllocateAddress.
    EFI_STATUS (*AllocatePages)(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages,
                                uint64_t* address);
    EFI_STATUS (*FreePages)(uint64_t address, size_t pages);
    // On entry size is the room in the buffer, on return the size of the map. Allocating a buffer
    // can itself add descriptors, so leave room for a few more than were reported.
    EFI_STATUS (*GetMemoryMap)(size_t* size, EFI_MEMORY_DESCRIPTOR* map, size_t* key,
                               size_t* descriptor_size, uint32_t* descriptor_version);
    EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE type, size_t size, void** block);
    EFI_STATUS (*FreePool)(void* block);
    EFI_STATUS (*CreateEvent)(uint32_t type, size_t notify_tpl, void* notify_function,
                              void* notify_context, EFI_EVENT* event);
    // The time is in units of 100 nanoseconds, so one second is 10,000,000.
    EFI_STATUS (*SetTimer)(EFI_EVENT event, EFI_TIMER_DELAY delay, uint64_t trigger_time);
    EFI_STATUS (*WaitForEvent)(size_t count, EFI_EVENT* events, size_t* index);
    void* SignalEvent;
    EFI_STATUS (*CloseEvent)(EFI_EVENT event);
    void* CheckEvent;
    void *InstallProtocolInterface, *ReinstallProtocolInterface, *UninstallProtocolInterface;
    EFI_STATUS (*HandleProtocol)(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
    void *Reserved, *RegisterProtocolNotify, *LocateHandle;
    // Moves path forward to the part that the device found did not match, so pass a copy if the
    // start is still needed.
    EFI_STATUS (*LocateDevicePath)(const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path,
                                   EFI_HANDLE* device);
    // Stores the pointer and not a copy, so the table's memory must stay allocated. A null table
    // removes the entry.
    EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID* guid, void* table);
    void *LoadImage, *StartImage, *Exit, *UnloadImage;
    // The key comes from the latest GetMemoryMap. If the map has changed since, the call fails and
    // the map must be fetched again.
    EFI_STATUS (*ExitBootServices)(EFI_HANDLE image, size_t map_key);
    void* GetNextMonotonicCount;
    EFI_STATUS (*Stall)(size_t microseconds);
    void *SetWatchdogTimer, *ConnectController;
    EFI_STATUS (*DisconnectController)(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);
    void *OpenProtocol, *CloseProtocol, *OpenProtocolInformation, *ProtocolsPerHandle;
    // The array of handles is allocated from pool, and the caller frees it with FreePool.
    EFI_STATUS (*LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol,
                                     void* search_key, size_t* count, EFI_HANDLE** handles);
    // Gives the first instance found, on whichever handle it is. Use LocateHandleBuffer where
    // several devices may offer the protocol.
    EFI_STATUS (*LocateProtocol)(const EFI_GUID* protocol, void* registration, void** interface);
    void *InstallMultipleProtocolInterfaces, *UninstallMultipleProtocolInterfaces, *CalculateCrc32;
    void (*CopyMem)(void* destination, const void* source, size_t length);
    void (*SetMem)(void* buffer, size_t size, uint8_t value);
    void* CreateEventEx;
};
// A 24-byte header and 44 pointers: 24 + 44 * 8 = 376. This catches a lost or added placeholder,
// but not two that have changed places.
static_assert(sizeof(EFI_BOOT_SERVICES) == 376);

// Runtime services

constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 1;

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    void *GetTime, *SetTime, *GetWakeupTime, *SetWakeupTime;
    // Valid after ExitBootServices and then just once, so the map passed must already hold the
    // final virtual addresses.
    EFI_STATUS (*SetVirtualAddressMap)(size_t map_size, size_t descriptor_size,
                                       uint32_t descriptor_version, EFI_MEMORY_DESCRIPTOR* map);
    void* ConvertPointer;
    // The size is in bytes, not characters; it gives the room on entry and the length of the data
    // on return.
    EFI_STATUS (*GetVariable)(const char16_t* name, const EFI_GUID* vendor, uint32_t* attributes,
                              size_t* size, void* data);
    void* GetNextVariableName;
    EFI_STATUS (*SetVariable)(const char16_t* name, const EFI_GUID* vendor, uint32_t attributes,
                              size_t size, const void* data);
};
// Eight pointers lie between the header and this member: 24 + 8 * 8 = 88.
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 88);

constexpr uint32_t EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

struct EFI_RT_PROPERTIES_TABLE {
    uint16_t Version;
    uint16_t Length;
    uint32_t RuntimeServicesSupported;
};

// The system table and the loaded image

struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24);

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    char16_t* FirmwareVendor;
    uint32_t FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    // Installing a table can change both this count and the array, so read them again for a new
    // search.
    size_t NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120);

struct EFI_LOADED_IMAGE_PROTOCOL {
    uint32_t Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_HANDLE DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL* FilePath;
    void* Reserved;
    // In bytes, not in char16_t units: a 20-byte option string has 10 units. Use it as the bound,
    // since the text need not end with a zero.
    uint32_t LoadOptionsSize;
    const char16_t* LoadOptions;
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56);

// Files

constexpr uint64_t EFI_FILE_MODE_READ = 1;

struct EFI_FILE_PROTOCOL {
    uint64_t Revision;
    // The name is looked up relative to self, which is the volume's root when it comes from
    // OpenVolume. The opened file needs its own Close.
    EFI_STATUS (*Open)(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** file, const char16_t* name,
                       uint64_t mode, uint64_t attributes);
    EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* self);
    void* Delete;
    // On return size holds the number of bytes read, which may be less than asked for; 0 means the
    // end of the file.
    EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* self, size_t* size, void* buffer);
    void *Write, *GetPosition, *SetPosition;
    EFI_STATUS (*GetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, size_t* size,
                          void* buffer);
};

// The file's name follows.
struct EFI_FILE_INFO {
    uint64_t Size;
    // The length of the contents. Size is the length of this record with its name, and
    // PhysicalSize the space taken on the volume.
    uint64_t FileSize;
    uint64_t PhysicalSize;
    uint8_t CreateTime[16], LastAccessTime[16], ModificationTime[16];
    uint64_t Attribute;
};
static_assert(sizeof(EFI_FILE_INFO) == 80);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    uint64_t Revision;
    EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root);
};

struct EFI_LOAD_FILE2_PROTOCOL {
    // A first call with a null buffer returns EFI_BUFFER_TOO_SMALL and the size; a second one
    // loads the data.
    EFI_STATUS (*LoadFile)(EFI_LOAD_FILE2_PROTOCOL* self, const EFI_DEVICE_PATH_PROTOCOL* path,
                           bool boot_policy, size_t* size, void* buffer);
};

// Random numbers

struct EFI_RNG_PROTOCOL {
    void* GetInfo;
    // A null algorithm selects the firmware's default generator.
    EFI_STATUS (*GetRNG)(EFI_RNG_PROTOCOL* self, const EFI_GUID* algorithm, size_t size,
                         void* buffer);
};

// Measurement and the event log (TCG EFI Protocol and PC Client Platform Firmware Profile)

constexpr uint32_t EV_NO_ACTION = 3;
constexpr uint32_t EV_EVENT_TAG = 6;
constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1;
constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2;

struct [[gnu::packed]] EFI_TCG2_EVENT_HEADER {
    // Covers this header alone, 4 + 2 + 4 + 4 = 14 bytes, unlike the Size of the event around it.
    uint32_t HeaderSize;
    uint16_t HeaderVersion;
    uint32_t PCRIndex;
    uint32_t EventType;
};

// The event data follows. An EFI_CC_EVENT is the same bytes, with MrIndex in place of PCRIndex.
struct [[gnu::packed]] EFI_TCG2_EVENT {
    // Counts the whole event, itself included: with 10 bytes of event data it is 18 + 10 = 28.
    uint32_t Size;
    EFI_TCG2_EVENT_HEADER Header;
};
static_assert(sizeof(EFI_TCG2_EVENT) == 18);

struct EFI_TCG2_PROTOCOL {
    void* GetCapability;
    // last_entry is the start of the last entry, not its end, so finding the length of the log
    // means measuring that entry too.
    EFI_STATUS (*GetEventLog)(EFI_TCG2_PROTOCOL* self, uint32_t format, uint64_t* location,
                              uint64_t* last_entry, uint8_t* truncated);
    EFI_STATUS (*HashLogExtendEvent)(EFI_TCG2_PROTOCOL* self, uint64_t flags, uint64_t data,
                                     uint64_t size, EFI_TCG2_EVENT* event);
};

struct EFI_CC_MEASUREMENT_PROTOCOL {
    void* GetCapability;
    EFI_STATUS (*GetEventLog)(EFI_CC_MEASUREMENT_PROTOCOL* self, uint32_t format,
                              uint64_t* location, uint64_t* last_entry, uint8_t* truncated);
    EFI_STATUS (*HashLogExtendEvent)(EFI_CC_MEASUREMENT_PROTOCOL* self, uint64_t flags,
                                     uint64_t data, uint64_t size, EFI_TCG2_EVENT* event);
    // PCR numbers do not apply to the measurement registers used here; translate them with this
    // call and put the result where PCRIndex stands in the event.
    EFI_STATUS (*MapPcrToMrIndex)(EFI_CC_MEASUREMENT_PROTOCOL* self, uint32_t pcr,
                                  uint32_t* mr_index);
};

// A TCG 1.2 entry, and the first entry of a crypto-agile log. The event data follows.
struct [[gnu::packed]] TCG_PCR_EVENT {
    uint32_t PCRIndex;
    uint32_t EventType;
    uint8_t Digest[20];
    // The step to the next entry is 32 + EventSize, so 28 bytes of event data make an entry of 60.
    uint32_t EventSize;
};
static_assert(sizeof(TCG_PCR_EVENT) == 32);

struct [[gnu::packed]] TCG_EfiSpecIdEventAlgorithmSize {
    // Crypto-agile entries give an algorithm's id but not its digest size. A parser needs these
    // pairs to step over the digests, and cannot get past an id that is not listed.
    uint16_t algorithmId;
    uint16_t digestSize;
};

// The data of a crypto-agile log's first entry. The algorithms' sizes follow.
struct [[gnu::packed]] TCG_EfiSpecIDEventStruct {
    char signature[16];
    uint32_t platformClass;
    uint8_t specVersionMinor, specVersionMajor, specErrata, uintnSize;
    uint32_t numberOfAlgorithms;
};
static_assert(sizeof(TCG_EfiSpecIDEventStruct) == 28);

// A crypto-agile entry. The digests follow, each behind its 16-bit algorithm id; then a 32-bit
// EventSize and the event data.
struct [[gnu::packed]] TCG_PCR_EVENT2 {
    uint32_t PCRIndex;
    uint32_t EventType;
    // With one SHA-1 and one SHA-256 digest, (2 + 20) + (2 + 32) = 56 bytes lie between this
    // member and EventSize.
    uint32_t DigestCount;
};

// The crypto-agile entries follow.
struct [[gnu::packed]] EFI_TCG2_FINAL_EVENTS_TABLE {
    uint64_t Version;
    // Counts events logged since the first GetEventLog call, so it depends on when that call was
    // made.
    uint64_t NumberOfEvents;
};

// PCI

enum EFI_PCI_IO_PROTOCOL_WIDTH : uint32_t {
    EfiPciIoWidthUint16 = 1,
};

// Declared ahead because the access functions take a pointer to the protocol, which in turn
// contains them.
struct EFI_PCI_IO_PROTOCOL;

struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
    // The offset is in bytes, but the count is in units of the width: two units of
    // EfiPciIoWidthUint16 move four bytes.
    EFI_STATUS (*Read)(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset,
                       size_t count, void* buffer);
    EFI_STATUS (*Write)(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset,
                        size_t count, void* buffer);
};

struct EFI_PCI_IO_PROTOCOL {
    // Mem and Io are pairs of a read and a write function, hence two slots each.
    void *PollMem, *PollIo, *Mem[2], *Io[2];
    EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
    void *CopyMem, *Map, *Unmap, *AllocateBuffer, *FreeBuffer, *Flush;
    EFI_STATUS (*GetLocation)(EFI_PCI_IO_PROTOCOL* self, size_t* segment, size_t* bus,
                              size_t* device, size_t* function);
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112);

// SMBIOS

constexpr uint16_t SMBIOS_HANDLE_PI_RESERVED = 0xFFFE;

struct [[gnu::packed]] EFI_SMBIOS_TABLE_HEADER {
    uint8_t Type;
    // Covers the fixed part of the record. Its strings come after that and end with an empty one.
    uint8_t Length;
    uint16_t Handle;
};

constexpr uint8_t SMBIOS_TYPE_PROCESSOR_INFORMATION = 4;

struct [[gnu::packed]] SMBIOS_TABLE_TYPE4 {
    EFI_SMBIOS_TABLE_HEADER Hdr;
    uint8_t Socket, ProcessorType, ProcessorFamily, ProcessorManufacturer;
    uint32_t ProcessorId[2];
    // Not text but the number of a string behind the record, counted from 1; 0 means that there is
    // none.
    uint8_t ProcessorVersion;
};
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ProcessorVersion) == 16);

struct EFI_SMBIOS_PROTOCOL {
    void *Add, *UpdateString, *Remove;
    // The handle goes in and out: start with SMBIOS_HANDLE_PI_RESERVED and pass back what was
    // returned. The type, if not null, filters the records.
    EFI_STATUS (*GetNext)(EFI_SMBIOS_PROTOCOL* self, uint16_t* handle, uint8_t* type,
                          EFI_SMBIOS_TABLE_HEADER** record, EFI_HANDLE* producer);
};

// Graphics output

enum EFI_GRAPHICS_PIXEL_FORMAT : int32_t {
    PixelRedGreenBlueReserved8BitPerColor = 0,
    PixelBlueGreenRedReserved8BitPerColor = 1,
    PixelBitMask = 2,
    // Such a mode has no frame buffer that can be written directly, so drawing is possible through
    // Blt alone.
    PixelBltOnly = 3,
};

struct EFI_PIXEL_BITMASK {
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t ReservedMask;
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
    uint32_t Version;
    uint32_t HorizontalResolution;
    uint32_t VerticalResolution;
    EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
    // Valid when PixelFormat is PixelBitMask; the other formats fix the layout themselves.
    EFI_PIXEL_BITMASK PixelInformation;
    // May exceed HorizontalResolution because of padding. With 4-byte pixels, 2048 per line make a
    // stride of 8192 bytes even if 1920 are visible.
    uint32_t PixelsPerScanLine;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
    // The number of modes, so valid mode numbers run from 0 to MaxMode - 1.
    uint32_t MaxMode;
    uint32_t Mode;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
    size_t SizeOfInfo;
    // Describes the current mode, so read it again after SetMode.
    uint64_t FrameBufferBase;
    size_t FrameBufferSize;
};

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
    // The record returned is allocated from pool for the caller to free, whereas the one behind
    // Mode->Info belongs to the firmware.
    EFI_STATUS (*QueryMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode, size_t* size,
                            EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
    EFI_STATUS (*SetMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode);
    void* Blt;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};
