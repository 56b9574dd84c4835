#pragma once

#include "firmware/efi.h"

// Loads every file that the word (UTF-16, word_size bytes, such as "dtb=") names into one page
// buffer, back to back in the order of their names. The word is sought in the raw load options:
// quotes, "--" and word boundaries mean nothing here.
//
// The buffer lies below the soft limit if there is room, and otherwise below the hard limit. The
// caller releases it with release_page_allocation. EFI_NOT_READY, with 0 in both results, means
// that there was not a byte to load. Any other failure holds nothing and writes neither result.
EFI_STATUS load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                  const char16_t* word, uint32_t word_size, uint64_t soft_limit,
                                  uint64_t hard_limit, uint64_t* address, uint64_t* size);
