// Gives the loader, which lies below this layer, the file-name splitter
// for the names it locates.
#include "iface/file_names.h"
#include "loader/parsed_names.h"
#include "os/library_attach.h"

__attribute__((constructor(os_hook_priority))) static void fill_loader_name_hooks()
{
    ld_name_needs.split = filename_split;
}
