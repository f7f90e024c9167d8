// Applying values: the deployment table, the type map between engine and
// descriptor types, one value into the tunables, switches, environment or
// deployment settings, and the applies of a buffer and of a resource file.
// A value is stored only when its type is the one its storage takes.
#include "iface/config_apply.h"
#include <string.h>
#include <strings.h>
#include "iface/config_forwarders.h"
#include "iface/config_tree.h"
#include "iface/environment_isolation.h"
#include "kernel/config_file.h"
#include "kernel/file_system_chain.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/expand_vars.h"
#include "tarnrun/tarnrun.h"

namespace {

enum : uint32_t {
    deploy_word = 0,   // max_success_code
    deploy_bytes = 4,  // the booleans, one byte each
};

constexpr rt_tunable boolean_at(const char* name, uint32_t byte)
{
    return {name, rt_tunable_boolean, deploy_bytes + byte, 0, 1, 1, 0};
}

// Engine types and the descriptor types that take them. A switch entry of
// one bit is a boolean and one of two bits an integer, so they map as their
// types do.
struct type_pair {
    uint32_t engine;
    uint32_t descriptor;   // type bits and rt_tunable_char
};
constexpr type_pair type_map[] = {
    {tarnrun_cf_integer, rt_tunable_integer},
    {tarnrun_cf_text, rt_tunable_string},
    {tarnrun_cf_char, rt_tunable_string | rt_tunable_char},
    {tarnrun_cf_boolean, rt_tunable_boolean},
};

uint32_t read_word(const void* datum)
{
    uint32_t v;
    memcpy(&v, datum, sizeof v);
    return v;
}

uint32_t read_byte(const void* datum) { return *static_cast<const uint8_t*>(datum); }

int skip_other_keys(void*, int32_t key_id, const char*) { return key_id >= 0 && key_id <= 3 ? 0 : 1; }

// The slot's element takes the datum when the types agree. Index -1 is
// element 0; an index beyond the slot is ignored.
int store_setting(cf_apply_state* state, uint8_t* storage, const rt_tunable* t, int32_t index, uint32_t code,
                  const void* datum, uint32_t first_event)
{
    uint32_t at = index < 0 ? 0 : uint32_t(index);
    uint32_t last = t->flags & rt_tunable_array ? t->count : 0;
    if (at > last || cf_engine_type(*t) != code)
        return cf_ok;
    if (code == tarnrun_cf_text) {
        char* copy = cf_strdup(static_cast<const char*>(datum), mem_key_tunable_text);
        if (!copy)
            return cf_no_memory;
        if (storage == rt_tunables_block) {
            cf_tunable_text_store(t, at, copy);
        } else {
            void* old;
            memcpy(&old, storage + t->offset + 4 * at, sizeof old);
            rt_tunable_store_keep(storage, t, at, uintptr_t(copy));
            mem_free_core(old, nullptr, 0);
        }
    } else {
        uint32_t value = code == tarnrun_cf_integer ? read_word(datum) : read_byte(datum);
        rt_tunable_store(storage, t, at, code == tarnrun_cf_boolean ? value != 0 : value);
    }
    if (storage == rt_tunables_block && (t == &rt_tunable_table[tn_memory_strategy] ||
                                         t == &rt_tunable_table[tn_memory_free_check_size]))
        state->flags |= cf_apply_memory;
    cf_trace(first_event + (code >> 4));
    return cf_ok;
}

// A copy of the text converted from UTF-8 to the run-time's code page, or
// null when it cannot be converted or memory is short.
char* from_utf8(const char* text)
{
    uint32_t length = uint32_t(strlen(text)), size = 0;
    if (cf_string_convert(text, length, cf_encoding_utf8, nullptr, &size, cf_encoding_ansi) != 0)
        return nullptr;
    auto* out = static_cast<char*>(cf_memory.alloc(size + 1, mem_key_cf_text));
    if (out && cf_string_convert(text, length, cf_encoding_utf8, out, &size, cf_encoding_ansi) != 0) {
        cf_memory.release(out);
        return nullptr;
    }
    return out;
}

// "NAME=value" with the value's %NAME% references expanded, or null.
char* setting_text(const char* name, const char* value)
{
    char small[256];
    char* expanded = small;
    uint32_t size = sizeof small, n;
    while ((n = os_expand_vars(value, expanded, size)) >= size) {
        if (expanded != small)
            cf_memory.release(expanded);
        size = n + 1;
        if (!(expanded = static_cast<char*>(cf_memory.alloc(size, mem_key_cf_text))))
            return nullptr;
    }
    uint32_t name_length = uint32_t(strlen(name));
    auto* text = static_cast<char*>(cf_memory.alloc(name_length + 1 + n + 1, mem_key_cf_text));
    if (text) {
        memcpy(text, name, name_length);
        text[name_length] = '=';
        memcpy(text + name_length + 1, expanded, n + 1);
    }
    if (expanded != small)
        cf_memory.release(expanded);
    return text;
}

int apply_environment(cf_apply_state* state, const char* name, const char* value)
{
    if (!name || !*name)
        return cf_ok;
    char* converted_name = nullptr;
    char* converted_value = nullptr;
    if (state->old_buffer) {
        converted_name = from_utf8(name);
        converted_value = from_utf8(value);
        name = converted_name;
        value = converted_value;
    }
    int rc = cf_ok;
    if (name && value) {
        char* text = setting_text(name, value);
        if (!text) {
            rc = cf_no_memory;
        } else {
            bool set = cobputenv(text) == 0;
            cf_trace(cf_event_environment);
            if (set && state->program && strcasecmp(name, "COBSW") == 0)
                cf_switches_parse(strchr(text, '=') + 1);
            cf_memory.release(text);
        }
    }
    cf_memory.release(converted_name);
    cf_memory.release(converted_value);
    return rc;
}

int apply_switch_entry(const rt_tunable* t, uint32_t code, const void* datum)
{
    if (cf_engine_type(*t) != code)
        return cf_ok;
    uint32_t value = code == tarnrun_cf_integer ? read_word(datum) : read_byte(datum);
    rt_tunable_store(rt_tunables_block, t, 0, code == tarnrun_cf_boolean ? value != 0 : value & 3);
    cf_trace(t->min == tn_switch_bytes ? cf_event_switch_first : cf_event_switch);
    return cf_ok;
}

// The store refuses a letter beyond the switch bytes: such a word is ignored.
int apply_switch_word(uint32_t code, const void* datum)
{
    if (code != tarnrun_cf_integer)
        return cf_ok;
    uint32_t word = read_word(datum);
    if (rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_switch_bit_set], 0, word) == 0)
        cf_trace(word & 1 ? cf_event_switch_second : cf_event_switch_first);
    return cf_ok;
}


// The whole file, when its size is known and it can be read in full.
uint8_t* read_whole(const char* name, uint32_t* size)
{
    uint32_t error;
    rt_fname* parsed = rt_fname_parse(name, -1, &error, rt_fname_is_split);
    if (!parsed)
        return nullptr;
    uint32_t status;
    fs_open_file* file = fs_open(parsed, fs_access_read, &status);
    rt_fname_release(parsed);
    if (!file)
        return nullptr;
    const fs_record* ops = file->mount.record;
    fs_info info{};
    info.request = fs_info_size;
    uint8_t* data = nullptr;
    if (ops->info && ops->info(file, &info) == 0 && file->status == fs_status_ok && !info.size_high &&
        info.size_low >= 8 && (data = static_cast<uint8_t*>(cf_memory.alloc(info.size_low, mem_key_cf_buffer)))) {
        uint32_t got = 0;
        int32_t n;
        while (got < info.size_low && (n = ops->read(file, data + got, info.size_low - got)) > 0)
            got += uint32_t(n);
        if (got != info.size_low) {
            cf_memory.release(data);
            data = nullptr;
        }
        *size = got;
    }
    ops->close(file);
    return data;
}

} // namespace

const rt_tunable cf_deployment_table[cf_deployment_settings] = {
    boolean_at("reuse_container", 0),
    {"max_success_code", rt_tunable_integer, deploy_word, 0, 0xFFFFFFFF, 1, 0},
    boolean_at("max_success_code_enabled", 1),
    boolean_at("app_always_exits", 2),
    boolean_at("reuse_container_after_error", 3),
    boolean_at("application_returns_http_status", 4),
    boolean_at("output_filtering_enabled", 5),
};
static_assert(deploy_bytes + 6 <= cf_deployment_block_size);

uint8_t cf_deployment_block[cf_deployment_block_size];

const rt_tunable* cf_deployment_descriptor(int32_t id)
{
    return id >= 0 && id < int32_t(cf_deployment_settings) ? &cf_deployment_table[id] : nullptr;
}

uint32_t cf_engine_type(const rt_tunable& t)
{
    uint32_t descriptor = t.flags & (rt_tunable_type | rt_tunable_char);
    for (const type_pair& p : type_map)
        if (p.descriptor == descriptor)
            return p.engine;
    return cf_no_type;
}

void cf_trace(uint32_t event)
{
    if (rt_trace_on(rt_trace_config, 1))
        rt_trace_event(event, 1);
}

int cf_value_apply(void* user, int32_t, int32_t value_id, const char* name, int32_t index, uint32_t type,
                   const void* datum)
{
    auto* state = static_cast<cf_apply_state*>(user);
    uint32_t code = cf_type_code(type);
    if (code == tarnrun_cf_envvar)
        return apply_environment(state, name, static_cast<const char*>(datum));
    const rt_tunable* t = value_id < 0 ? nullptr : rt_tunable_descriptor(uint32_t(value_id));
    if (!t)
        return cf_ok;
    if (t->flags & rt_tunable_bits)
        return apply_switch_entry(t, code, datum);
    if (value_id == tn_switch_bit_set)
        return apply_switch_word(code, datum);
    return store_setting(state, rt_tunables_block, t, index, code, datum, cf_event_tunable);
}

int cf_program_value_apply(void* user, int32_t key_id, int32_t value_id, const char* name, int32_t index,
                           uint32_t type, const void* datum)
{
    if (key_id != tarnrun_cf_key_deployment)
        return cf_value_apply(user, key_id, value_id, name, index, type, datum);
    const rt_tunable* t = cf_deployment_descriptor(value_id);
    if (!t)
        return cf_ok;
    return store_setting(static_cast<cf_apply_state*>(user), cf_deployment_block, t, index, cf_type_code(type),
                         datum, cf_event_deployment);
}

int kQ_cf_buffer_apply(const void* buffer)
{
    cf_apply_state state{};
    int rc = kQ_cf_buffer_walk(buffer, nullptr, skip_other_keys, cf_value_apply, &state);
    if (state.flags & cf_apply_memory)
        rt_memory_tunables_apply();
    return rc;
}

// Nothing happens when the file cannot be opened or read, is smaller than
// the magic or does not begin with it. The walk is bounded by the file's size.
void cf_resource_apply(const char* name)
{
    cf_trace(cf_event_resource);
    if (!name)
        return;
    uint32_t size = 0;
    uint8_t* data = read_whole(name, &size);
    if (data && memcmp(data, TARNRUN_CF_MAGIC, 8) == 0) {
        cf_apply_state state{};
        cf_buffer_walk_sized(data + 8, size - 8, nullptr, skip_other_keys, cf_value_apply, &state);
        if (state.flags & cf_apply_memory)
            rt_memory_tunables_apply();
    }
    cf_memory.release(data);
}

void cf_block_apply(rt_thread_area*, const char* path) { cf_resource_apply(path); }

// The hooks are registered before any program can load.
void cf_engine_start()
{
    memset(cf_deployment_block, 0, sizeof cf_deployment_block);
    cf_hooks_register();
    env_isolation_register();
}
