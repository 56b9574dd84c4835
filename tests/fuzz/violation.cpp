#include <cstdio>
#include <cstdlib>

#include "tests/sim/firmware.h"

// A crash is what makes libFuzzer keep the input.
void sim_violation(const std::string& what) {
    std::fprintf(stderr, "Violation: %s\nConsole:\n%s", what.c_str(), sim_console().c_str());
    std::abort();
}
