// Device trees to boot with, and a look into the one that the kernel got.
#pragma once

#include "tests/sim/firmware.h"

// A packed tree with a "model", two memory reservations, and a "/chosen" whose "bootargs" is "old"
// and whose "kaslr-seed" is "oldseed". The filler is one more property of that many bytes.
bytes sample_tree(const std::string& model, size_t filler = 0);

std::optional<bytes> tree_property(uint64_t tree, const char* path, const char* name);
std::optional<std::string> tree_text(uint64_t tree, const char* path, const char* name);
std::optional<uint64_t> tree_number(uint64_t tree, const char* path, const char* name, size_t size);
