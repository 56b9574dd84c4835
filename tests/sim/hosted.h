// Put in front of each of the image's sources when it is compiled for the host.
#pragma once

// The host has a C library and a zlib of its own, which the tests need.
#define memchr image_memchr
#define memcmp image_memcmp
#define memmove image_memmove
#define memset image_memset
#define strcmp image_strcmp
#define strlen image_strlen
#define strncmp image_strncmp
#define strnlen image_strnlen
#define strrchr image_strrchr
#define strstr image_strstr
#define zcalloc image_zcalloc
#define zcfree image_zcfree

// Gathers the image's globals, so that each test can start from a freshly loaded image.
#pragma clang section data = "image_data" bss = "image_bss"
