// The trace control channel's requests over any bytes, answered with the
// recording fake tracer loaded: a malformed request answers -1 and calls
// no slot; a well-formed one reaches the slot of its operation (or none)
// with its flags and texts that are exactly the body's, each ending inside
// it. The message is allocated to its size, so no read goes past it.
//
// Input: a first byte 'F' fixes the length word of the rest to its body's
// length (most inputs then reach the texts); any other first byte leaves
// the rest as it is.
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "os/dynamic_trace.h"
#include "os/trace_control_channel.h"
#include "support/fake_tracer.h"

namespace {

fake_state* fake;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct reading {
    bool well_formed = false;
    uint32_t op = 0, flags = 0;
    const uint8_t* texts[3] = {};
};

// The framing read plainly.
reading read_request(const uint8_t* m, size_t n)
{
    reading r;
    if (n < 4)
        return r;
    uint32_t length = be32(m);
    if (length < 20 || length > 1024 || length != n - 4)
        return r;
    const uint8_t* body = m + 4;
    for (int i = 0; i < 3; ++i) {
        uint32_t offset = be32(body + 8 + 4 * i);
        if (offset == 0)
            continue;
        if (offset >= length || !memchr(body + offset, 0, length - offset))
            return r;
        r.texts[i] = body + offset;
    }
    r.well_formed = true;
    r.op = be32(body);
    r.flags = be32(body + 4);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    void* handle = dlopen(TARNRUN_FAKE_TRACER, RTLD_NOW);
    fake = handle ? reinterpret_cast<fake_state_fn>(dlsym(handle, "fake_tracer_state"))() : nullptr;
    if (!fake) {
        fprintf(stderr, "the fake tracer %s: %s\n", TARNRUN_FAKE_TRACER, dlerror());
        abort();
    }
    fake->start_answer = 1;
    os_ctf_start(true, 0, 0xFFFFFFFFu);
    if (!os_ctf_module_loaded()) {
        fprintf(stderr, "the fake tracer was not loaded beside the fuzz target\n");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool fix = size > 0 && data[0] == 'F';
    size_t n = size ? size - 1 : 0;
    uint8_t* m = static_cast<uint8_t*>(malloc(n ? n : 1));
    if (n)
        memcpy(m, data + 1, n);
    if (fix && n >= 4) {
        uint32_t body = uint32_t(n - 4);
        m[0] = uint8_t(body >> 24), m[1] = uint8_t(body >> 16), m[2] = uint8_t(body >> 8), m[3] = uint8_t(body);
    }
    reading r = read_request(m, n);
    uint32_t calls = fake->calls;
    int32_t answer = os_trace_channel_answer(m, n);
    static const uint32_t slots[] = {3, 7, 4, 8};
    if (!r.well_formed || r.op > 3) {
        FUZZ_CHECK(answer == (r.well_formed ? 0 : -1), "answer %d to a %s request", answer,
                   r.well_formed ? "well-formed" : "malformed");
        FUZZ_CHECK(fake->calls == calls, "no slot is called");
    } else {
        FUZZ_CHECK(answer == int32_t(0x100 + slots[r.op]), "operation %u answers its slot: %d", r.op, answer);
        FUZZ_CHECK(fake->calls == calls + 1, "one call");
        const fake_call& call = fake->log[calls % 64];
        FUZZ_CHECK(call.slot == slots[r.op] && call.args[0] == r.flags, "slot %u, flags %08x", call.slot,
                   call.args[0]);
        for (int i = 0; i < 3; ++i)
            FUZZ_CHECK(call.args[1 + i] == uint32_t(uintptr_t(r.texts[i])), "text %d is the body's own", i);
    }
    free(m);
    return 0;
}
