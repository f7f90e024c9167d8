// A cached CALL by name against a C indirect call of the same entry: the
// entry is a small native routine of a shared object found along COBPATH.
// CALL_cached_by_name is what generated code does for CALL "name": it asks
// _kQfindp with its call-site cache (warm, flag 0x20) and calls the address
// answered; CALL_indirect calls the same address through a function pointer.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include "loader/find_programs.h"
#include "tarnrun/tarnrun.h"

namespace {

typedef int (*target_routine)(int);

// A call site's cache record with room for the name.
struct call_site {
    ld_call_cache head;
    char more[15];
    call_site()
    {
        memset(static_cast<void*>(this), 0, sizeof *this);
        head.length = 16;
        memset(ld_cache_text(&head), ' ', 16);
        memcpy(ld_cache_text(&head), "CALLTARGET", 10);
    }
};

// The run-time with COBPATH at the benchmark's programs; the entry's address, or null.
void* target_of(call_site& site)
{
    static const bool started = [] {
        setenv("COBPATH", TARNRUN_BENCH_PROGRAMS, 1);
        return cobinit() == 0;
    }();
    if (!started)
        return nullptr;
    return _kQfindp(ld_cache_text(&site.head), 0, &site.head, ld_find_cache_always);
}

void CALL_cached_by_name(benchmark::State& state)
{
    call_site site;
    if (!target_of(site) || !site.head.program) {
        state.SkipWithError("CALLTARGET not found along COBPATH");
        return;
    }
    int x = 0;
    for (auto _ : state) {
        auto routine = reinterpret_cast<target_routine>(
            _kQfindp(ld_cache_text(&site.head), 0, &site.head, ld_find_cache_always));
        x = routine(x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(CALL_cached_by_name);

void CALL_indirect(benchmark::State& state)
{
    call_site site;
    target_routine volatile routine = reinterpret_cast<target_routine>(target_of(site));
    if (!routine) {
        state.SkipWithError("CALLTARGET not found along COBPATH");
        return;
    }
    int x = 0;
    for (auto _ : state) {
        x = routine(x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(CALL_indirect);

} // namespace
