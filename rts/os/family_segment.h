// The shared-memory segment of a run-unit family: one mapping and one
// mutex, named after the process that started the family.
#pragma once
#include <stdint.h>

enum : uint32_t {
    os_shm_created = 0,
    os_shm_opened = 1,
    os_shm_failed = 200,
};

// The id of the process that started the family. The run-unit control
// area fills this word; while it is null the family is the process's own.
extern uint32_t (*os_family_owner_hook)();

// Opens the family's segment, or creates it with `size` bytes. Answers 0
// with status 0 (created) or 1 (opened), or 1 with status 200. The view is
// kept for the process; a second call answers it again with status 1.
int os_shm_open(uint32_t* status, uint32_t size);
// 1 waits for the segment's mutex, 0 releases it; answers 0, or 1 when
// there is no segment or the mutex cannot be had.
int os_shm_lock(int flag);
// The process's view of the segment (null when none) and its size.
void* os_shm_address(uint32_t* size);
// Gives up this process's view and handles.
void os_shm_close();
