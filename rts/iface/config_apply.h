// Applying configuration to the running run-time: tunables, run-time
// switches, environment variables and the deployment settings, from a
// buffer, a resource file or a program's own buffers.
#pragma once
#include <stdint.h>
#include "kernel/tunables.h"
#include "kernel/thread_data.h"

// The deployment settings (key 4), by value id.
enum cf_deployment_id : uint32_t {
    cf_deploy_reuse_container = 0,
    cf_deploy_max_success_code = 1,
    cf_deploy_max_success_code_enabled = 2,
    cf_deploy_app_always_exits = 3,
    cf_deploy_reuse_container_after_error = 4,
    cf_deploy_application_returns_http_status = 5,
    cf_deploy_output_filtering_enabled = 6,
    cf_deployment_settings = 7,
    cf_deployment_block_size = 12,
};

// The process's deployment table: its descriptors and their storage.
extern const rt_tunable cf_deployment_table[cf_deployment_settings];
extern uint8_t cf_deployment_block[cf_deployment_block_size];
// The descriptor of a value id, or null.
const rt_tunable* cf_deployment_descriptor(int32_t id);
inline uint32_t cf_deployment_value(cf_deployment_id id)
{
    return rt_tunable_read(cf_deployment_block, cf_deployment_table[id], 0);
}

enum : uint32_t { cf_no_type = 0xFFFFFFFF };
// The engine type (0x00, 0x10, 0x20, 0x30) that a descriptor's storage
// takes, or cf_no_type.
uint32_t cf_engine_type(const rt_tunable& descriptor);

// The walk's user record of an apply.
struct cf_apply_state {
    uint32_t flags;     // cf_apply_memory
    bool program;       // a program's buffer: a "COBSW" setting is parsed as switches
    bool old_buffer;    // a buffer without the magic: its environment texts are UTF-8
};
enum : uint32_t { cf_apply_memory = 0x1 };   // a memory tunable changed: re-read the strategy

// The value callback of the applies (keys 0-3), and that of a program's
// buffers (keys 0-4). 0, or 105 when a copy cannot be made.
int cf_value_apply(void* user, int32_t key_id, int32_t value_id, const char* name, int32_t index, uint32_t type,
                   const void* datum);
int cf_program_value_apply(void* user, int32_t key_id, int32_t value_id, const char* name, int32_t index,
                           uint32_t type, const void* datum);

// Reads the named file through the file-system chain and, when it begins
// with the magic, applies the buffer after it as kQ_cf_buffer_apply does.
void cf_resource_apply(const char* name);
// The kernel's block apply: the file that start-up names.
void cf_block_apply(rt_thread_area* area, const char* path);

// A tunable's text element takes a fresh copy; the copy it replaces is
// freed unless a program's save still holds it (config_program_hooks.cpp).
void cf_tunable_text_store(const rt_tunable* tunable, uint32_t index, char* copy);

// Start-up: the deployment table takes its initial values and the hooks are registered.
void cf_engine_start();
// Registers the start-up hook that registers the per-program hooks.
void cf_hooks_register();
// Tidy: the programs' save areas are freed, with the text copies only they held.
void cf_program_saves_tidy();

// Trace events of the engine (untyped).
enum : uint32_t {
    cf_event_resource = 3,
    cf_event_environment = 4,
    cf_event_tunable = 5,        // + the type's code >> 4: 5 integer, 6 text, 7 character, 8 boolean
    cf_event_deployment = 9,     // the same, 9 to 12
    cf_event_switch = 13,        // a switch entry of another parent
    cf_event_switch_first = 14,  // a switch entry or switch word of the first table
    cf_event_switch_second = 15,
    cf_event_program_buffer = 19,
};
void cf_trace(uint32_t event);
