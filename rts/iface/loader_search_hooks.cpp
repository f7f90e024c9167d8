// Gives the loader's program search, which lies below this layer, the path
// composer, the file handler's name mapping and the process environment.
#include <string.h>
#include "iface/environment.h"
#include "iface/file_name_mapping.h"
#include "iface/path_utils.h"
#include "loader/program_search.h"
#include "os/library_attach.h"

namespace {

bool map_name(const char* name, char* mapped)
{
    fh_map_record record = {0, {mapped, nullptr, nullptr}};
    int32_t kind = fh_map_filename(name, &record, 1, 0);
    return kind == fh_map_path && strcmp(mapped, name) != 0;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_loader_search_hooks()
{
    ld_search_needs.compose = path_compose;
    ld_search_needs.map_name = map_name;
    ld_search_needs.putenv = cobputenv;
}
