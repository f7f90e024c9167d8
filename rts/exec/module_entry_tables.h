// The entry tables of six optional support modules (CGI, checker, COM,
// OCI, ODBC, printing): each routine answers the table of its kind, one
// word per name of the caller's list and a terminating 0, built on its
// first call from the entries CALL finds for the module and the names.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

enum : uint32_t {
    mem_key_module_entry_table = 330,
    xe_module_table_rank = 1150,   // the cancel callback that drops a table
};

extern "C" {
// (module program name, null-ended list of entry names). A module or a name
// that is not found raises 173 naming it; no memory raises 105.
TARNRUN_EXPORT uint32_t* kQ_xe_cgi_load(const char* module, const char* const* names);
TARNRUN_EXPORT uint32_t* kQ_xe_chk_load(const char* module, const char* const* names);
TARNRUN_EXPORT uint32_t* kQ_xe_com_load(const char* module, const char* const* names);
TARNRUN_EXPORT uint32_t* kQ_xe_oci_load(const char* module, const char* const* names);
TARNRUN_EXPORT uint32_t* kQ_xe_odbc_load(const char* module, const char* const* names);
TARNRUN_EXPORT uint32_t* kQ_xe_prt_load(const char* module, const char* const* names);
}
