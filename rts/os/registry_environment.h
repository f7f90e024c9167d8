// The registry environment: settings of the maker, of the product's release
// and of its components, applied to the process environment once per family
// of processes ("COBREG_PARSED" marks an environment already served).
#pragma once
#include "platform/registry.h"

// Applies the registry environment; the first call in a process does the
// work, later calls return at once.
void os_registry_env_start();
// Applies one "Environment" key's values in order. With `only_unset`, a
// variable that is already set is left alone. An expandable "LIB" is not
// applied; a value that cannot be read, or is too long, is skipped.
void os_registry_env_apply(plat_reg_hive hive, const char* key, bool only_unset);
// The work of os_registry_env_start, each time it is called.
void os_registry_env_run();
