#include "loader/gnt_file_types.h"
#include "loader/gnt_entry_listing.h"
#include "loader/gnt_loader.h"
#include "loader/intermediate_code_bridge.h"

enum : uint32_t { gnt_header_length = 28 };

ld_entry* gnt_file_loader(rt_thread_area* area, ld_search* search)
{
    if (!gnt_listing_wanted())
        if (gnt_program* present = gnt_program_of_file(area, search->result->name))
            return present->main_entry;
    return gnt_load(area, search->file, search->result);
}

int gnt_file_checker(rt_thread_area*, ld_search* search)
{
    return gnt_header_check(search->header, gnt_header_length, search->result);
}

void gnt_compiled_code_start()
{
    ld_filetype_register_row(ld_row_gnt_tagged, gnt_file_loader);
    ld_filetype_register_row(ld_row_gnt, gnt_file_loader, gnt_file_checker);
    ld_filetype_register_row(ld_row_int_tagged, ld_int_loader);
    ld_filetype_register_row(ld_row_int, ld_int_loader);
}

void gnt_compiled_code_tidy() { gnt_entry_list_free(); }
