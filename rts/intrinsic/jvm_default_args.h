// The default option list of a Java virtual machine started in a COBOL
// process: the class path, the debugging options and the option lines of
// "cobjvm.cfg". The routines themselves (cobjvmgetdefaultargs,
// cobjvmfreedefaultargs) are declared in tarnrun/tarnrun.h.
#pragma once
#include "tarnrun/tarnrun.h"

enum : int { jvm_args_no_class_path = 1 };

// A file of the installation by relative path ("\" or "/" separating): the
// first "$COBDIR" directory that holds it, or, when "COBDIR" is not set, the
// run-time's own directory. A new full path (freed with mem_free_core), or
// null when it is not there.
char* jvm_installation_file_locate(const char* relative);
