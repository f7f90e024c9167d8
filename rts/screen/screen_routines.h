// The screen and keyboard routines' own state: the registry of saved
// screen blocks, made ready at start-up (or on first use) and emptied at
// the end of the run unit.
#pragma once

void screen_saves_init();
void screen_saves_tidy();
