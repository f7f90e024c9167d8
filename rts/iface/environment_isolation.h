// Program-level environment isolation: the loader's per-program hooks 1-3
// that keep and give back the variables a program changes while the
// tunable program_environment_mapper is on.
#pragma once
#include <stdint.h>

// Start-up: hook 1 order 0 rank 6, hook 2 order 50 rank 7, hook 3 order 400
// rank 8; raises 105 when they cannot be registered.
void env_isolation_register();
// The programs counted as savers now.
uint32_t env_isolation_savers();
// Shut-down: kept entries go back, every save list is freed.
void env_isolation_tidy();
