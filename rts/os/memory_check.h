// CBL_MEMCK: whether a range of the address space is usable memory. The
// routine is declared with the library's other host routines.
#pragma once
#include "tarnrun/tarnrun.h"
