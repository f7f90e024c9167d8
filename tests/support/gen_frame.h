// A generated-code frame for tests: the words below a frame pointer, the
// arithmetic work area they point at, the two program records and a
// single-to-double-byte table. fp() is what generated code passes as EBP.
#pragma once
#include <stdint.h>
#include <string.h>
#include "gencode/item_layouts.h"

struct test_gen_frame {
    alignas(16) arith_work_area work;
    gen_program_record program;
    gen_program_record_2 program_2;
    uint8_t single_to_double[512];
    uint8_t size_error;
    gen_frame frame;          // ends where the frame pointer points
    uint32_t above_fp[4];

    test_gen_frame()
    {
        memset(static_cast<void*>(this), 0, sizeof *this);
        frame.program_ref.program = &program;
        frame.program_2 = &program_2;
        program_2.single_to_double = single_to_double;
        frame.size_error_flag = &size_error;
        frame.work_area_end = reinterpret_cast<uint8_t*>(&work) + sizeof work;
    }
    test_gen_frame(const test_gen_frame&) = delete;
    test_gen_frame& operator=(const test_gen_frame&) = delete;

    char* fp() { return reinterpret_cast<char*>(&frame) + sizeof frame; }

    void set_dbcs_space(uint8_t first, uint8_t second)
    {
        single_to_double[dbcs_table_space_offset] = first;
        single_to_double[dbcs_table_space_offset + 1] = second;
    }
};
