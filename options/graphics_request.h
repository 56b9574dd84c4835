// What "video=efifb:..." asks of the graphics output.
#pragma once

#include <stdint.h>

enum graphics_request_kind : uint32_t {
    graphics_request_none = 0,
    graphics_request_mode = 1,
    graphics_request_resolution = 2,
    graphics_request_auto = 3,
    graphics_request_list = 4,
};

constexpr int32_t any_pixel_format = -1;

struct graphics_request_record {
    graphics_request_kind request_kind;
    uint32_t mode_or_width;
    uint32_t height;
    int32_t pixel_format;
    uint8_t bits_per_pixel; // 0 for any depth.
};

extern graphics_request_record graphics_request;

// Reads the comma list behind "efifb:". The last item that can be read decides.
void parse_efifb_options(const char* text);
