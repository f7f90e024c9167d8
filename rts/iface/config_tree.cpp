// Blocks, keys and values of the configuration engine: creating, finding,
// setting, reading, removing, moving and iterating. A block handle is never
// read before it is found in the set of live blocks, under the set's lock.
#include "iface/config_tree.h"
#include <string.h>
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

namespace {

void* core_alloc(uint32_t length, uint32_t key) { return mem_alloc_core(length, nullptr, nullptr, 1, key); }
void core_release(void* data) { mem_free_core(data, nullptr, 0); }

// The live blocks, linked through their first word. The lock is a leaf:
// nothing else is taken while it is held.
plat_lock live_lock = PLAT_LOCK_INIT;
tarnrun_cf_block* live_first;

__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&live_lock, plat_fork_rank_leaf); }

void live_add(tarnrun_cf_block* block)
{
    plat_lock_enter(&live_lock);
    block->live_next = live_first;
    live_first = block;
    plat_lock_leave(&live_lock);
}

// Takes the block out of the set; false when it was not in it.
bool live_remove(const tarnrun_cf_block* block)
{
    bool found = false;
    plat_lock_enter(&live_lock);
    for (tarnrun_cf_block** at = &live_first; *at; at = &(*at)->live_next)
        if (*at == block) {
            *at = block->live_next;
            found = true;
            break;
        }
    plat_lock_leave(&live_lock);
    return found;
}

uint32_t read_word(const void* datum)
{
    uint32_t v;
    memcpy(&v, datum, sizeof v);
    return v;
}

void free_value(cf_value* v)
{
    bool text = cf_is_text(v->type);
    uint32_t n = v->count < 0 ? 1 : uint32_t(v->count);
    for (uint32_t i = 0; text && i < n; i++)
        cf_memory.release(reinterpret_cast<void*>(v->elements[i].datum));
    if (v->elements != &v->scalar)
        cf_memory.release(v->elements);
    cf_memory.release(v->name);
    cf_memory.release(v);
}

void free_key(cf_key* k)
{
    while (cf_value* v = k->values) {
        k->values = v->next;
        free_value(v);
    }
    cf_memory.release(k->name);
    cf_memory.release(k);
}

void unlink_key(tarnrun_cf_block* block, cf_key* key)
{
    for (cf_key** at = &block->keys; *at; at = &(*at)->next)
        if (*at == key) {
            *at = key->next;
            key->next = nullptr;
            return;
        }
}

void remove_value(cf_key* key, cf_value* value)
{
    for (cf_value** at = &key->values; *at; at = &(*at)->next)
        if (*at == value) {
            *at = value->next;
            free_value(value);
            return;
        }
}

// The value of exactly that id and name, or null.
cf_value* exact_value(const cf_key* key, int32_t id, const char* name)
{
    for (cf_value* v = key->values; v; v = v->next)
        if (v->id == id && cf_names_equal(v->name, name))
            return v;
    return nullptr;
}

// The value found by (id, name), or null; 119 when another value has the
// same present name and another id, or the same id (not -1) and another name.
int find_value(const cf_key* key, int32_t id, const char* name, cf_value** found)
{
    *found = nullptr;
    for (cf_value* v = key->values; v; v = v->next) {
        bool same_name = cf_names_equal(v->name, name);
        if (same_name && v->id == id)
            *found = v;
        else if ((same_name && name) || (id != -1 && v->id == id))
            return cf_conflict;
    }
    return cf_ok;
}

cf_value* new_value(cf_key* key, int32_t id, const char* name, int32_t index, uint32_t type)
{
    auto* v = static_cast<cf_value*>(cf_memory.alloc(sizeof(cf_value), mem_key_cf_value));
    if (!v)
        return nullptr;
    if (name && !(v->name = cf_strdup(name, mem_key_cf_name))) {
        cf_memory.release(v);
        return nullptr;
    }
    v->id = id;
    v->count = index == -1 ? -1 : 0;
    v->type = type | cf_type_new;
    v->elements = index == -1 ? &v->scalar : nullptr;
    v->next = key->values;
    key->values = v;
    return v;
}

bool grow(cf_value* v, uint32_t count)
{
    if (count > UINT32_MAX / sizeof(cf_element))
        return false;
    auto* grown = static_cast<cf_element*>(cf_memory.alloc(uint32_t(count * sizeof(cf_element)), mem_key_cf_elements));
    if (!grown)
        return false;
    if (v->count > 0)
        memcpy(grown, v->elements, uint32_t(v->count) * sizeof(cf_element));
    cf_memory.release(v->elements);
    v->elements = grown;
    v->count = int32_t(count);
    return true;
}

int store_slot(cf_value* v, int32_t index, uint32_t type, const void* datum)
{
    uint32_t code = cf_type_code(type);
    if (code != cf_type_code(v->type) || (index == -1) != (v->count == -1))
        return cf_invalid;
    if (code == tarnrun_cf_envvar && !v->name)
        return cf_invalid;
    if (index >= 0 && index >= v->count && !grow(v, uint32_t(index) + 1))
        return cf_no_memory;
    cf_element& e = index == -1 ? v->scalar : v->elements[index];
    if (cf_is_text(code)) {
        char* copy = cf_strdup(static_cast<const char*>(datum), mem_key_cf_text);
        if (!copy)
            return cf_no_memory;
        cf_memory.release(reinterpret_cast<void*>(e.datum));
        e.datum = reinterpret_cast<uintptr_t>(copy);
    } else if (code == tarnrun_cf_integer) {
        e.datum = read_word(datum);
    } else if (code == tarnrun_cf_boolean) {
        e.datum = *static_cast<const uint8_t*>(datum) != 0;
    } else {
        e.datum = *static_cast<const uint8_t*>(datum);
    }
    e.set = 1;
    v->type &= ~cf_type_new;
    return cf_ok;
}

int set_value(tarnrun_cf_block* block, int32_t key_id, int32_t value_id, const char* name, int32_t index,
              uint32_t type, const void* datum);

// Key 0's switch word: the switch entry of that table, letter and bit is
// set instead, as a boolean without a name; no such entry sets nothing.
int set_switch_entry(tarnrun_cf_block* block, int32_t key_id, uint32_t word)
{
    uint32_t parent = word & 1 ? tn_switch_bytes_alt : tn_switch_bytes;
    uint32_t letter = word >> 1 & 31, bit = word >> 6 & 7;
    uint8_t on = word >> 9 & 1;
    for (uint32_t i = 0; i < rt_tunable_slots; i++) {
        const rt_tunable* t = rt_tunable_descriptor(i);
        if (t && (t->flags & rt_tunable_bits) && t->min == parent && t->max == letter && t->step == bit)
            return set_value(block, key_id, int32_t(i), nullptr, -1, tarnrun_cf_boolean, &on);
    }
    return cf_ok;
}

int set_value(tarnrun_cf_block* block, int32_t key_id, int32_t value_id, const char* name, int32_t index,
              uint32_t type, const void* datum)
{
    if (!cf_block_live(block))
        return cf_invalid;
    cf_key* key = cf_key_find(block, key_id);
    if (!key || !datum || index < -1 || cf_type_code(type) > cf_type_highest)
        return cf_invalid;
    int32_t id = value_id == -1 ? -1 : value_id & 0x7FFFFFFF;
    if (key_id == tarnrun_cf_key_tunables) {
        if (id < 0 || !rt_tunable_descriptor(uint32_t(id)))
            return cf_ok;
        if (id == tn_switch_bit_set)
            return set_switch_entry(block, key_id, read_word(datum));
    }
    cf_value* v = nullptr;
    // The switch word is marked special: every one is a value of its own.
    if (id != tn_switch_bit_set) {
        int rc = find_value(key, id, name, &v);
        if (rc != cf_ok)
            return rc;
    }
    if (!v && !(v = new_value(key, id, name, index, type)))
        return cf_no_memory;
    int rc = store_slot(v, index, type, datum);
    if (rc != cf_ok && (v->type & cf_type_new))
        remove_value(key, v);
    return rc;
}

int merge_keys(tarnrun_cf_block* block, const tarnrun_cf_key_list* list, bool fresh)
{
    if (list->key_count && !list->keys)
        return cf_invalid;
    for (uint32_t k = 0; k < list->key_count; k++) {
        const tarnrun_cf_key_item& key = list->keys[k];
        if (fresh || !cf_key_find(block, key.id)) {
            int rc = kQ_cf_key_create(block, key.id, key.name);
            if (rc != cf_ok)
                return rc;
        }
        if (key.value_count && !key.values)
            return cf_invalid;
        for (uint32_t i = 0; i < key.value_count; i++) {
            const tarnrun_cf_value_item& value = key.values[i];
            uint32_t n = value.count == -1 ? 1 : uint32_t(value.count);
            if (value.count < -1 || (n && !value.elements))
                return cf_invalid;
            for (uint32_t e = 0; e < n; e++) {
                const tarnrun_cf_element_item& element = value.elements[e];
                if (!element.set)
                    continue;
                const void* datum = cf_is_text(value.type) ? static_cast<const void*>(element.text) : &element.value;
                int rc = set_value(block, key.id, value.id, value.name, value.count == -1 ? -1 : int32_t(e),
                                   value.type, datum);
                if (rc != cf_ok)
                    return rc;
            }
        }
    }
    return cf_ok;
}

template <class T> T* nth(T* first, uint32_t n)
{
    while (first && n--)
        first = first->next;
    return first;
}

} // namespace

// Positions, not pointers: the block may change between calls, so each
// call walks to the element after the last one it gave.
struct tarnrun_cf_iterator {
    tarnrun_cf_block* block;
    int32_t key_id;
    uint32_t type;
    uint32_t key_at, value_at, element_at;
};

cf_memory_services cf_memory = {core_alloc, core_release};

char* cf_strdup(const char* text, uint32_t key)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    if (n > UINT32_MAX)
        return nullptr;
    auto* copy = static_cast<char*>(cf_memory.alloc(uint32_t(n), key));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

bool cf_block_live(const tarnrun_cf_block* block)
{
    if (!block)
        return false;
    plat_lock_enter(&live_lock);
    tarnrun_cf_block* b = live_first;
    while (b && b != block)
        b = b->live_next;
    plat_lock_leave(&live_lock);
    return b != nullptr;
}

cf_key* cf_key_find(const tarnrun_cf_block* block, int32_t key_id)
{
    for (cf_key* k = block->keys; k; k = k->next)
        if (k->id == key_id)
            return k;
    return nullptr;
}

bool cf_names_equal(const char* a, const char* b) { return a && b ? strcmp(a, b) == 0 : a == b; }

uint32_t cf_type_code(uint32_t type) { return type & tarnrun_cf_type_mask; }

bool cf_is_text(uint32_t type)
{
    uint32_t code = cf_type_code(type);
    return code == tarnrun_cf_text || code == tarnrun_cf_envvar;
}

uint32_t cf_set_elements(const cf_value* value)
{
    uint32_t n = value->count < 0 ? 1 : uint32_t(value->count), set = 0;
    for (uint32_t i = 0; i < n; i++)
        set += value->elements[i].set;
    return set;
}

bool cf_filter_admits(const int32_t* filter, int32_t key_id)
{
    if (!filter || *filter == -1)
        return true;
    for (; *filter != -1; filter++)
        if (*filter == key_id)
            return true;
    return false;
}

tarnrun_cf_block* kQ_cf_block_create(const char* name, int* status)
{
    auto* block = static_cast<tarnrun_cf_block*>(cf_memory.alloc(sizeof(tarnrun_cf_block), mem_key_cf_block));
    if (block && name && !(block->name = cf_strdup(name, mem_key_cf_name))) {
        cf_memory.release(block);
        block = nullptr;
    }
    if (status)
        *status = block ? cf_ok : cf_no_memory;
    if (block)
        live_add(block);
    return block;
}

void kQ_cf_block_destroy(tarnrun_cf_block* block)
{
    if (!live_remove(block))
        return;
    while (cf_key* k = block->keys) {
        block->keys = k->next;
        free_key(k);
    }
    cf_memory.release(block->name);
    cf_memory.release(block);
}

int kQ_cf_key_create(tarnrun_cf_block* block, int32_t key_id, const char* name)
{
    if (!cf_block_live(block))
        return cf_invalid;
    if (cf_key* existing = cf_key_find(block, key_id))
        return cf_names_equal(existing->name, name) ? cf_ok : cf_invalid;
    auto* key = static_cast<cf_key*>(cf_memory.alloc(sizeof(cf_key), mem_key_cf_key));
    if (!key)
        return cf_no_memory;
    if (name && !(key->name = cf_strdup(name, mem_key_cf_name))) {
        cf_memory.release(key);
        return cf_no_memory;
    }
    key->id = key_id;
    key->next = block->keys;
    block->keys = key;
    return cf_ok;
}

int kQ_cf_key_destroy(tarnrun_cf_block* block, int32_t key_id)
{
    if (!cf_block_live(block))
        return cf_invalid;
    cf_key* key = cf_key_find(block, key_id);
    if (!key)
        return cf_not_found;
    unlink_key(block, key);
    free_key(key);
    return cf_ok;
}

int kQ_cf_key_exists(tarnrun_cf_block* block, int32_t key_id)
{
    return cf_block_live(block) && cf_key_find(block, key_id) ? 1 : 0;
}

// The key is looked for in `from` first: when it is not there nothing
// changes, and `to` keeps its own key of that id.
int kQ_cf_key_move(tarnrun_cf_block* from, int32_t key_id, tarnrun_cf_block* to)
{
    if (!cf_block_live(from) || (to && !cf_block_live(to)))
        return cf_invalid;
    cf_key* key = cf_key_find(from, key_id);
    if (!key)
        return cf_not_found;
    if (to == from)
        return cf_ok;
    if (to)
        kQ_cf_key_destroy(to, key_id);
    unlink_key(from, key);
    if (!to) {
        free_key(key);
        return cf_ok;
    }
    key->next = to->keys;
    to->keys = key;
    return cf_ok;
}

tarnrun_cf_block* kQ_cf_block_build(const tarnrun_cf_key_list* keys, int* status)
{
    int rc = cf_ok;
    tarnrun_cf_block* block = kQ_cf_block_create(nullptr, &rc);
    if (block && keys && (rc = merge_keys(block, keys, true)) != cf_ok) {
        kQ_cf_block_destroy(block);
        block = nullptr;
    }
    if (status)
        *status = rc;
    return block;
}

int kQ_cf_block_merge(tarnrun_cf_block* block, const tarnrun_cf_key_list* keys)
{
    if (!cf_block_live(block))
        return cf_invalid;
    return keys ? merge_keys(block, keys, false) : cf_ok;
}

int kQ_cf_tune_set(tarnrun_cf_block* block, int32_t key_id, int32_t value_id, const char* name, int32_t index,
                   uint32_t type, const void* datum)
{
    return set_value(block, key_id, value_id, name, index, type, datum);
}

// The word: letter in bits 1-5, bit in bits 6-8, on in bit 9 (the first
// switch table: bit 0 clear).
int kQ_cf_rts_switch_set(tarnrun_cf_block* block, int32_t key_id, uint32_t letter, uint32_t bit, int on)
{
    if (letter > 25 || bit > 7)
        return cf_invalid;
    uint32_t word = letter << 1 | bit << 6 | uint32_t(on != 0) << 9;
    return set_value(block, key_id, tn_switch_bit_set, nullptr, -1, tarnrun_cf_integer, &word);
}

int kQ_cf_tune_get(tarnrun_cf_block* block, int32_t key_id, int32_t value_id, tarnrun_cf_element* element,
                   int32_t index)
{
    if (!element || !cf_block_live(block))
        return 0;
    cf_key* key = cf_key_find(block, key_id);
    int32_t id = value_id == -1 ? -1 : value_id & 0x7FFFFFFF;
    cf_value* v = key ? exact_value(key, id, element->name) : nullptr;
    if (!v || (index == -1) != (v->count == -1) || (index >= 0 && index >= v->count))
        return 0;
    const cf_element& e = index == -1 ? v->scalar : v->elements[index];
    if (!e.set)
        return 0;
    element->name = v->name;
    element->type = v->type;
    element->index = index;
    element->datum = e.datum;
    return 1;
}

int kQ_cf_tune_unset(tarnrun_cf_block* block, int32_t key_id, int32_t value_id, const char* name, int32_t index)
{
    if (!cf_block_live(block))
        return cf_not_found;
    cf_key* key = cf_key_find(block, key_id);
    int32_t id = value_id == -1 ? -1 : value_id & 0x7FFFFFFF;
    cf_value* v = key ? exact_value(key, id, name) : nullptr;
    if (!v)
        return cf_not_found;
    if (index == -1 && v->count == -1) {
        remove_value(key, v);
        return cf_ok;
    }
    if (index >= 0 && index < v->count) {
        v->elements[index].set = 0;
        return cf_ok;
    }
    return cf_not_found;
}

tarnrun_cf_iterator* kQ_cf_iter_create(tarnrun_cf_block* block, int32_t key_id, uint32_t type)
{
    if (!cf_block_live(block))
        return nullptr;
    auto* it = static_cast<tarnrun_cf_iterator*>(cf_memory.alloc(sizeof(tarnrun_cf_iterator), mem_key_cf_iterator));
    if (it) {
        it->block = block;
        it->key_id = key_id;
        it->type = cf_type_code(type);
    }
    return it;
}

int kQ_cf_iter_next(tarnrun_cf_iterator* it, tarnrun_cf_element* element)
{
    if (!it || !element || !cf_block_live(it->block))
        return cf_not_found;
    for (cf_key* k = nth(it->block->keys, it->key_at); k; k = k->next) {
        if (it->key_id == -1 || k->id == it->key_id) {
            for (cf_value* v = nth(k->values, it->value_at); v; v = v->next) {
                uint32_t n = v->count < 0 ? 1 : uint32_t(v->count);
                while (cf_type_code(v->type) == it->type && it->element_at < n) {
                    uint32_t i = it->element_at++;
                    if (!v->elements[i].set)
                        continue;
                    element->name = v->name;
                    element->type = v->type;
                    element->index = v->count < 0 ? -1 : int32_t(i);
                    element->datum = v->elements[i].datum;
                    return cf_ok;
                }
                it->value_at++;
                it->element_at = 0;
            }
        }
        it->key_at++;
        it->value_at = 0;
        it->element_at = 0;
    }
    return cf_not_found;
}
