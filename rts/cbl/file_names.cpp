// COBOL names to C names and through the file-name mapping for the file and
// directory routines.
#include "cbl/file_names.h"
#include "iface/file_name_mapping.h"
#include "iface/filename_settings.h"
#include "iface/text_copy.h"
#include "os/error_status.h"
#include <string.h>

// Prepares the names that the file and directory routines work on. A caller's COBOL text becomes a
// C name in a cbl_name, cbl_name_map then replaces it in place with its mapped form, and the
// remaining functions test for a database name and turn status numbers into two-byte statuses. A
// null text gives an empty name.
void cbl_name_from_text(const char* text, cbl_name* out)
{
    out->text[0] = 0;
    if (text)
        cob_text_to_cstr(text, -1, out->text, int(sizeof out->text), 0);
}

uint32_t cbl_name_map(cbl_name* name, int indirect_mode)
{
    char mapped[fh_map_text_size] = "";
    // Only the first text has a buffer, since one name is all that can be used here; pairs and
    // console streams end as 9/004 below.
    fh_map_record record = {0, {mapped, nullptr, nullptr}};
    int32_t kind = indirect_mode < 0 ? fh_map_filename(name->text, &record, 0, 0)
                                     : fh_map_filename_indirect(name->text, &record, 0, indirect_mode);
    switch (kind) {
    case fh_map_failed: return cbl_status_not_found;
    case fh_map_unmapped:
    case fh_map_path:
    case fh_map_cobdata:
        // An empty answer leaves the name as it was given.
        if (*mapped)
            memcpy(name->text, mapped, strlen(mapped) + 1);
        return cbl_status_ok;
    default: return cbl_status_bad_name;
    }
}

bool cbl_name_is_database(const cbl_name& name)
{
    return filename_is_sql(name.text, int(strlen(name.text))) && dbfh_facility_ready();
}

uint32_t cbl_status_of(uint32_t status_number) { return status_number ? os_error_to_status(status_number) : 0; }
