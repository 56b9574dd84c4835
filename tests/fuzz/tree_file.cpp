// The bytes of a "dtb=" file through the whole boot.

#include <algorithm>
#include <random>

#include "tests/sim/audit.h"
#include "tests/sim/devices.h"
#include "tests/sim/trees.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t room);

// A tag, a length or an offset that is only just wrong, or wrong in a way that wraps.
static uint32_t awkward_word(std::minstd_rand& random, size_t file_size) {
    const uint32_t centres[] = {0, 0, 16, 2_MiB, 1U << 31, static_cast<uint32_t>(file_size)};
    const uint32_t distance = random() % 2 == 0 ? random() % 33 - 16 : 4 * (random() % 33 - 16);
    return centres[random() % std::size(centres)] + distance;
}

// libfdt is not instrumented and gives the fuzzer no hints. So start from a valid tree now and
// then, and mostly change whole words.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t room, unsigned seed) {
    std::minstd_rand random(seed);
    static const bytes valid = sample_tree("fuzz", 8);
    if ((size < 4 || random() % 8 == 0) && valid.size() <= room)
        size = std::ranges::copy(valid, data).out - data;
    if (size < 4 || random() % 4 == 0)
        return LLVMFuzzerMutate(data, size, room);

    constexpr size_t header_words = 10;
    const size_t words = random() % 3 == 0 ? std::min(header_words, size / 4) : size / 4;
    const uint32_t word = __builtin_bswap32(awkward_word(random, size));
    std::ranges::copy(bytes_at(address_of(&word), 4), data + 4 * (random() % words));
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim_reset();
    sim_add_rng();
    sim_add_own_volume({{u"tree", {{data, data + size}}}});
    sim_set_options(u"dtb=tree");

    const sim_outcome outcome = audited_boot();
    if (!outcome.entered_kernel && sim_console().find("device tree") == std::string::npos)
        sim_violation("the boot stopped without blaming the tree");
    return 0;
}
