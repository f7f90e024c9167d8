// The loader's steps of the tidy list that end more than one of its parts.
#include "loader/locator_chain.h"
#include "loader/name_lists.h"

// Early in the tidy list: the entries of name lists leave the table, and
// the locator chain goes back to its built-in records.
void ld_entries_tidy()
{
    ld_name_lists_tidy();
    ld_locator_chain_tidy();
}
