/*
 * Cuts a copy of the command line into names and values and turns the known words into boot flags,
 * the log level and the graphics request. Words are applied from left to right, so a later "quiet"
 * overrides the level of an earlier "efi=debug". Unknown words are passed over without a message.
 */
#include "options/parser.h"

#include "firmware/characters.h"
#include "firmware/log.h"
#include "firmware/memory.h"
#include "firmware/string.h"
#include "firmware/system.h"
#include "options/flags.h"
#include "options/graphics_request.h"
#include "options/tokens.h"

static void apply_efi_list(const char* list) {
    if (option_list_contains(list, "novamap"))
        skip_virtual_map = true;
    // Unlike the others, this one is decided by the last list alone.
    ignore_soft_reserved = option_list_contains(list, "nosoftreserve");
    if (option_list_contains(list, "disable_early_pci_dma"))
        quiesce_pci_at_exit = true;
    // Tested second, so within one list this word wins over the one above, whatever their order
    // there.
    if (option_list_contains(list, "no_disable_early_pci_dma"))
        quiesce_pci_at_exit = false;
    if (option_list_contains(list, "debug"))
        log_level = log_level_debug;
}

static void apply_option(const char* name, const char* value) {
    if (strcmp(name, "nokaslr") == 0)
        no_random_placement = true;
    else if (strcmp(name, "quiet") == 0)
        log_level = log_level_quiet;
    else if (strcmp(name, "noinitrd") == 0)
        skip_initrd = true;
    else if (strcmp(name, "efi") == 0 && value)
        apply_efi_list(value);
    else if (strcmp(name, "video") == 0 && value && take_word(value, "efifb:"))
        parse_efifb_options(value);
}

EFI_STATUS apply_stub_options(const char* line) {
    if (!line)
        return EFI_SUCCESS;

    // Tokens are cut in place, and the kernel needs the line whole.
    [[gnu::cleanup(release_pool_ref)]] char* copy = nullptr;
    // A longer line is cut at 2047 bytes, and words beyond that have no effect here.
    const size_t length = strnlen(line, command_line_limit);
    const EFI_STATUS status = allocate_pool(EfiLoaderData, length + 1, copy);
    if (status != EFI_SUCCESS)
        return status;
    memmove(copy, line, length);
    copy[length] = '\0';

    for (char* cursor = skip_blanks(copy); *cursor != '\0';) {
        char* name = nullptr;
        char* value = nullptr;
        cursor = take_next_param(cursor, name, value);
        // Words behind a bare "--" are not applied. With a value, as in "--=x", it does not stop
        // the loop.
        if (strcmp(name, "--") == 0 && !value)
            break;
        apply_option(name, value);
    }
    return EFI_SUCCESS;
}
