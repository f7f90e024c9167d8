// A program header with its save-area extension, and activations of it, as
// compiled programs lay them out: for tests of the prologue and the chain.
#pragma once
#include <string.h>
#include "kernel/save_areas.h"
#include "kernel/thread_data.h"
#include "tarnrun/program_record.h"

struct test_program {
    char names[64];
    gen_program_record header;
    rt_savarea_ext ext;

    // With `extension`, the header starts with its extension attached.
    explicit test_program(const char* name, bool extension = true)
    {
        memset(names, 0, sizeof names);
        strncpy(names, name, sizeof names - 2);
        memset(&header, 0, sizeof header);
        memset(&ext, 0, sizeof ext);
        header.name = names;
        if (extension) {
            header.save_area = &ext;
            ext.header = &header;
            ext.name = names;
        }
    }
    test_program(const test_program&) = delete;
    test_program& operator=(const test_program&) = delete;
};

struct test_activation {
    gen_frame frame;
    gen_storage_record storage;
    gen_program_record_2 entry;
    uint8_t local[64];

    explicit test_activation(test_program& program)
    {
        memset(&frame, 0, sizeof frame);
        memset(&storage, 0, sizeof storage);
        memset(&entry, 0, sizeof entry);
        memset(local, 0, sizeof local);
        frame.program_ref.program = &program.header;
        frame.program_2 = &entry;
        frame.storage = &storage;
        storage.local_storage = local;
    }
    test_activation(const test_activation&) = delete;
    test_activation& operator=(const test_activation&) = delete;

    // Pushed as _kQgprogchain pushes it, without its other work.
    void push(rt_thread_area* area)
    {
        frame.thread = area;
        frame.program_ref.caller = static_cast<gen_frame*>(area->current_frame);
        area->current_frame = &frame;
    }
};
