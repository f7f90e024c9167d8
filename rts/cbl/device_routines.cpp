// _kQiD78E and _kQiD7A0. The caller's context comes from its marker when
// it left one; without one, the calling thread's area stands for it.
#include "cbl/device_routines.h"
#include "exec/call_glue.h"
#include "iface/cobol_text.h"
#include "iface/file_name_mapping.h"
#include "iface/text_copy.h"
#include "kernel/cobdir_files.h"
#include "kernel/run_time_errors.h"
#include "kernel/save_areas.h"
#include "kernel/thread_data.h"
#include "os/command_vector.h"
#include "rts_error_numbers.h"
#include "tarnrun/program_record.h"
#include <string.h>

namespace {

// Answers two numbered calls by writing short names or flag bytes into fields the caller owns.
// Text answers go through store, while function 0 writes raw bytes and function 7 reads the field
// and answers through the code byte. The calling context is probed first, because function 0 needs
// the marked block and function 5 follows the thread area to the current frame, its program and
// that program's save area. With no frame or program to follow, function 5 stores the empty name.
enum : uint32_t {
    context_pool_offset = 16,        // the fifth word of a marked block
    program_flag_run_directory = 0x10,
    routine_number = 0xA0,
};

void store(const char* name, char* field) { filename_trim_length(name, -1, field, -1); }

// The directory of the run's program file, up to its last separator.
size_t run_directory(char* out, size_t size)
{
    int count = 0;
    char** argv = os_cmdline_vector(&count);
    if (!argv || count < 1 || !argv[0])
        return 0;
    const char* start = argv[0];
    const char* last = nullptr;
    for (const char* p = start; *p; p++)
        if (*p == '/' || *p == '\\')
            last = p;
    if (!last)
        return 0;
    // The separator itself is kept, so a name can be appended directly: "/opt/app/run" has its
    // last one at index 8, giving 9 bytes, "/opt/app/". The bare name "run" has none and gives 0.
    size_t n = size_t(last - start) + 1;
    if (n >= size)
        return 0;
    memcpy(out, start, n);
    out[n] = 0;
    return n;
}

void current_program_file(rt_thread_area* area, char* field)
{
    auto* frame = area ? static_cast<gen_frame*>(area->current_frame) : nullptr;
    gen_program_record* program = frame ? frame->program_ref.program : nullptr;
    if (!program) {
        store("", field);
        return;
    }
    char name[rt_program_file_name_max];
    rt_program_file_name(program, name);
    rt_savarea_ext* e = program->save_area ? rt_savarea_ext_of(program) : nullptr;
    bool no_directory = !e || !e->directory || !*e->directory;
    char joined[rt_program_file_name_max * 2];
    if ((program->flags & program_flag_run_directory) && no_directory) {
        size_t n = run_directory(joined, sizeof joined);
        // Strictly less keeps a byte for the NUL. A run directory of length 0 leaves the name
        // alone in the buffer, and a joined text that is too long falls through to the plain name.
        if (n + strlen(name) < sizeof joined) {
            memcpy(joined + n, name, strlen(name) + 1);
            store(joined, field);
            return;
        }
    }
    store(name, field);
}

} // namespace

int _kQiD78E(char* input, char* output, char* error)
{
    store(":CI:", input);
    store(":CO:", output);
    store("", error);
    return 0;
}

int _kQiD7A0(uint8_t* code, char* field)
{
    uint32_t block = 0, result = 0;
    bool marked = caller_context_probe(&block, &result) && block;
    rt_thread_area* area = marked ? *reinterpret_cast<rt_thread_area**>(uintptr_t(block) + call_context_area_offset)
                                  : nullptr;
    if (!area)
        area = rt_thread_area_current();
    switch (*code) {
    case 0: {
        // An unmarked caller counts as 0 here, giving the bytes 1 and 3; the thread area that
        // stands in above plays no part. The 255 answer writes one byte and leaves field[1] as it
        // was.
        uint32_t pool = marked ? *reinterpret_cast<uint32_t*>(uintptr_t(block) + context_pool_offset) : 0;
        if (pool == 1) {
            field[0] = char(0xFF);
        } else {
            field[0] = 1;
            field[1] = 3;
        }
        break;
    }
    case 2: store(":CI:", field); break;
    case 3: store(":CO:", field); break;
    case 5: current_program_file(area, field); break;
    case 7: {
        char name[fh_map_text_size] = "";
        cob_text_to_cstr(field, -1, name, sizeof name, 0);
        fh_map_record record = {};
        int32_t kind = fh_map_filename(name, &record, 0, 0);
        *code = kind == fh_map_stdin || kind == fh_map_stdout ? 255 : 0;
        break;
    }
    case 10: {
        char path[fh_map_text_size];
        rt_cobdir_path("rts.err", path, 1);
        store(path, field);
        break;
    }
    case 11: store("LPT1", field); break;
    case 12: store("LPT2", field); break;
    case 13: store(":CE:", field); break;
    default: rt_error_in_xroutine(rts_error_unexpected_code, routine_number);
    }
    return 0;
}
