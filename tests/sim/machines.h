// Whole machines, each with load options that use what it has. Call one after sim_reset.
#pragma once

// Every protocol and table, a ramdisk provider, and a processor that needs the virtual map.
void fit_full_machine();

// A ramdisk and a tree from files on two volumes, a TCG 1.2 log, and no random source.
void fit_machine_with_files();

// Measurement registers in place of a TPM, under Secure Boot.
void fit_confidential_guest();
