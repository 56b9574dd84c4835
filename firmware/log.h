// The levelled log. A message begins with the byte 0x01 and its level; one without always prints.
#pragma once

#include <stdint.h>

#define LOG_ERROR "\0013ERROR: "
#define LOG_WARNING "\0014WARNING: "
#define LOG_INFO "\0016"

constexpr int32_t log_level_quiet = 4;
constexpr int32_t log_level_default = 5;
constexpr int32_t log_level_debug = 10;

// A message prints when its level is below this. Set by the option parser.
extern int32_t log_level;

// Gives the length of the expanded text, 0 for a message that its level hides, and -1 for one
// that was cut to 255 bytes.
[[gnu::format(printf, 1, 2)]] int log_message(const char* format, ...);
