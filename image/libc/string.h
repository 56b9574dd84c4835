// For libfdt's header, which expects a C library.
#pragma once

#include "firmware/memory.h"
#include "firmware/string.h"
