// The test side of the recording fake tracer module.
#pragma once
#include <string.h>
#include <string>
#include "support/fake_tracer.h"
#include <dlfcn.h>
#include "os/dynamic_trace.h"

inline std::string fake_tracer_path() { return std::string(TARNRUN_FAKE_TRACER); }

// Holds the fake open for the test (so its records outlive an unload by the
// library), clears it, and leaves the facility stopped at the end.
struct fake_tracer_session {
    void* handle = dlopen(fake_tracer_path().c_str(), RTLD_NOW);
    fake_state* fake = handle ? reinterpret_cast<fake_state_fn>(dlsym(handle, "fake_tracer_state"))() : nullptr;

    fake_tracer_session()
    {
        os_ctf_stop();
        if (fake)
            *fake = fake_state{};
    }
    ~fake_tracer_session()
    {
        os_ctf_stop();
        if (handle)
            dlclose(handle);
    }
    // Starts the facility with the module loaded at once, tracing active at `level`.
    void start(uint32_t level = 0, const char* true_properties = "API,MEMORY")
    {
        fake->start_answer = 1;
        fake->level = level;
        strcpy(fake->true_properties, true_properties);
        os_ctf_start(true, 0, 0xFFFFFFFFu);
    }
    const fake_event& last() const { return fake->events[(fake->emitted - 1) % 64]; }
};
