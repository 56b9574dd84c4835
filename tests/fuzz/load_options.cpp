// Raw load options through the whole boot. The first byte chooses the machine, and whether the
// rest is the options as they are or one byte for each UTF-16 unit, which is easier to guess.

#include "options/parser.h"
#include "tests/sim/audit.h"
#include "tests/sim/machines.h"
#include "tests/sim/trees.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    void (*const machines[])() = {[] {}, fit_full_machine, fit_machine_with_files,
                                  fit_confidential_guest};
    sim_reset();
    machines[data[0] & 3]();
    if (data[0] & 4)
        sim_set_raw_options({data + 1, data + size});
    else
        sim_set_options({data + 1, data + size});

    const sim_outcome outcome = audited_boot();
    if (outcome.entered_kernel) {
        const std::string line = tree_text(outcome.tree, "/chosen", "bootargs").value_or("");
        if (line.size() > command_line_limit || line.find('\n') != std::string::npos)
            sim_violation("the command line goes beyond its end");
    } else if (sim_console().find("device tree") == std::string::npos) {
        sim_violation("something other than a \"dtb=\" file stopped the boot");
    }
    return 0;
}
