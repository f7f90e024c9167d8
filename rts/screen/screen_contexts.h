// Screen contexts: start-up makes the context list's lock ready; the end
// of the run unit destroys every context left, whatever its attach count.
#pragma once
#include "screen/screen_state.h"

void screen_contexts_init();
void screen_contexts_tidy();
