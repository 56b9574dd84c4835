#pragma once

#include "firmware/efi.h"

// Reads the file behind each occurrence of the word (UTF-16, word_size bytes, such as "dtb=") and
// joins them in one page buffer. This is a plain search of the raw load options: it knows no
// quotes, no "--" and no word boundaries.
//
// The buffer lies below the soft limit if there is room, and otherwise below the hard limit. The
// caller releases it with release_page_allocation. EFI_NOT_READY, with 0 in both results, means
// that there was not a byte to load. Any other failure holds nothing and writes neither result.
EFI_STATUS load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                  const char16_t* word, uint32_t word_size, uint64_t soft_limit,
                                  uint64_t hard_limit, uint64_t* address, uint64_t* size);
