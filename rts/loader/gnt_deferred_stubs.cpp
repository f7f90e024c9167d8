// Deferred-entry stubs for externals of generated code that no locator
// knows at load time: a few bytes of code that push their record and call
// the resolver, which finds the name then (or raises 173) and answers the
// entry the stub jumps to. The record is written before the code block is
// made executable and the resolved entry lives in the block's writable tail.
//
// LOCAL STAND-IN: replaced by the deferred stubs of program finding.
#include <string.h>
#include "kernel/run_time_errors.h"
#include "loader/gnt_loader.h"
#include "loader/locator_chain.h"
#include "memory/memory.h"
#include "tarnrun/export.h"

namespace {

struct stub_record {
    void* entry;             // once resolved
    char name[260];
};

enum : uint32_t { stub_code_bytes = 16 };

} // namespace

extern "C" TARNRUN_CALLED_FROM_COBOL void* gnt_stub_resolve(stub_record* record)
{
    void* entry = __atomic_load_n(&record->entry, __ATOMIC_ACQUIRE);
    if (entry)
        return entry;
    ld_result result{};
    ld_entry* e = ld_lookup(nullptr, record->name, nullptr, 0);
    if (!e)
        e = ld_locate(rt_thread_area_current(), record->name, ld_request_by_name, &result);
    if (!e || !e->address)
        kQt_ld_error_name(rts_error_program_not_found, record->name);
    __atomic_store_n(&record->entry, e->address, __ATOMIC_RELEASE);
    return e->address;
}

void* gnt_deferred_stub(const char* name, uint32_t length)
{
    uint32_t code = stub_code_bytes;
    auto* block = static_cast<uint8_t*>(mem_code_alloc(&code, sizeof(stub_record)));
    if (!block)
        return nullptr;
    auto* record = reinterpret_cast<stub_record*>(block + code);
    record->entry = nullptr;
    if (length > 259)
        length = 259;
    memcpy(record->name, name, length);
    record->name[length] = 0;
    uint8_t* p = block;
    uint32_t word = uint32_t(uintptr_t(record));
    *p++ = 0x68;   // push record
    memcpy(p, &word, 4);
    p += 4;
    *p++ = 0xE8;   // call gnt_stub_resolve
    word = uint32_t(uintptr_t(&gnt_stub_resolve)) - uint32_t(uintptr_t(p + 4));
    memcpy(p, &word, 4);
    p += 4;
    *p++ = 0x83;   // add $4, %esp
    *p++ = 0xC4;
    *p++ = 0x04;
    *p++ = 0xFF;   // jmp *%eax
    *p++ = 0xE0;
    if (!mem_code_protect(block)) {
        mem_code_free(block);
        return nullptr;
    }
    return block;
}
