// The C interface to libraries: cobdlload, cobdlgetsym and cobdlunload.
// A handle is used only once it is found in the set of handles that
// cobdlload gave out and cobdlunload has not taken back.
#pragma once
#include "tarnrun/tarnrun.h"

// Whether the handle is one cobdlload gave out and that is still loaded.
bool ld_dl_handle_live(void* handle);
// Shut-down: the set is emptied (the libraries stay loaded to the end).
void ld_dl_handles_tidy();
