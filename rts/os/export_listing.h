// The names a library exports, read from its ELF32 ".dynsym" without
// loading it (loading would run its constructors). CBL_GET_ENTRYPOINTS
// walks them through the three routines the listing hands out.
#pragma once
#include <stdint.h>

struct os_export_list;
typedef const char* (*os_export_name_routine)(void* area, os_export_list* list, uint32_t* length);
typedef void (*os_export_end_routine)(void* area, os_export_list* list);

// Answers the listing of the library's defined, visible functions and data
// (or null for a file that is missing, damaged, not an ELF32 library, has no
// dynamic symbols or no memory) and the first-name, next-name and end
// routines. A name is answered with its length and is NUL-terminated; next
// answers null after the last; end frees the listing.
os_export_list* os_export_list_open(void* area, const char* library, os_export_name_routine* first,
                                    os_export_name_routine* next, os_export_end_routine* end);
