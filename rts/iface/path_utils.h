// Composing, joining, classifying and validating path names.
#pragma once
#include "tarnrun/export.h"

extern "C" {
enum : int { filename_ordinary = 0, filename_drive = 1, filename_device = 2, filename_bad_dots = 3 };

// Composes directory, base name and extension (each may be empty) into the
// 260-byte target, '/' between directory and name and a dot before an
// extension that has none. Answers 0, or 4 when the result is not a valid
// name; raises run-time error 188 when base and extension reach 256
// characters or the whole name 260.
int path_compose(char* target, const char* directory, const char* base, const char* extension);

// Directory, '/' where needed, and the name without its leading separators.
char* path_join(char* target, const char* directory, const char* name);

// 0 ordinary; 1 drive prefix ("C:", *name is moved past it); 2 device,
// pipe or redirection; 3 a component of three or more dots.
int filename_classify(const char** name, int length);

// 0 when the name (after any drive prefix) of a class below 2 is valid, 1
// when not.
int filename_validate(int name_class, const char* name, int length);
}
