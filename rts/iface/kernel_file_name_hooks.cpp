// What the kernel's file-name records and the OS layer's directory routines
// need from the file-name routines of this layer: the splitter, the path
// composer, the COBOL text copy and the name-to-field copy.
#include "iface/cobol_text.h"
#include "iface/file_names.h"
#include "iface/path_utils.h"
#include "iface/text_copy.h"
#include "kernel/file_name_records.h"
#include "os/library_attach.h"
#include "os/search_handles.h"

__attribute__((constructor(os_hook_priority))) static void offer_file_name_routines()
{
    rt_fname_needs.split = filename_split;
    rt_fname_needs.compose = path_compose;
    os_search_needs.text_to_cstr = cob_text_to_cstr;
    os_search_needs.trim_length = filename_trim_length;
}
