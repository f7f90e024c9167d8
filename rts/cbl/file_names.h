// What the file and directory routines share: a COBOL name made a C name,
// the file-name mapping's answer made a name or a status, and the
// two-byte statuses they give.
#pragma once
#include <stdint.h>
#include "kernel/file_name_records.h"

enum : uint32_t {
    cbl_status_ok = 0,
    cbl_status_bad_name = 0x3904,        // 9/004: any other mapping failure
    cbl_status_not_found = 0x390D,       // 9/013
    cbl_status_is_directory = 0x3915,    // 9/021
    cbl_status_in_use = 0x391D,          // 9/029
    cbl_status_sharing = 0x3941,         // 9/065
    cbl_status_too_long = 0x39BC,        // 9/188
};

// A C name of at most 259 characters.
struct cbl_name {
    char text[rt_fname_limit];
};

// The COBOL text (space-, quote- or NUL-ended) as a C name; "" when it
// does not fit.
void cbl_name_from_text(const char* text, cbl_name* out);
// Maps the name in place (fh_map_filename, or the indirect form with
// `indirect_mode` 0 or 1 when it is not -1): 0, 9/013 when the mapping finds
// nothing, 9/004 for a kind a whole-file routine cannot use.
uint32_t cbl_name_map(cbl_name* name, int indirect_mode = -1);
// The database form while the facility is present.
bool cbl_name_is_database(const cbl_name& name);
// The two-byte status of a status number; 0 stays 0.
uint32_t cbl_status_of(uint32_t status_number);
