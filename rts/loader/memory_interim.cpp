// Keyed blocks over the C heap, until the memory manager with its guards,
// block tables and checks takes their place behind the same entries.
#include "loader/memory.h"
#include <stdlib.h>
#include <string.h>

namespace {

struct header {
    uint32_t size;
    uint32_t key;
    header* prev;          // neighbours in the chain (newer, older)
    header* next;
    mem_release_callback callback;
    uint32_t pad[3];
};
static_assert(sizeof(header) % 8 == 0);

header* of(void* data) { return static_cast<header*>(data) - 1; }
void* data_of(header* h) { return h + 1; }

void unlink(header* h, void** chain_head)
{
    if (h->prev)
        h->prev->next = h->next;
    else if (chain_head)
        *chain_head = h->next ? data_of(h->next) : nullptr;
    if (h->next)
        h->next->prev = h->prev;
}

} // namespace

void* mem_alloc_core(uint32_t length, void** chain_head, mem_release_callback callback, int zero, uint32_t key)
{
    if (length == 0 || length > 0xFFFFFFFFu - sizeof(header))
        return nullptr;
    auto* h = static_cast<header*>(zero ? calloc(1, sizeof(header) + length) : malloc(sizeof(header) + length));
    if (!h)
        return nullptr;
    memset(h, 0, sizeof *h);
    h->size = length;
    h->key = key;
    h->callback = callback;
    if (chain_head) {
        h->next = *chain_head ? of(*chain_head) : nullptr;
        if (h->next)
            h->next->prev = h;
        *chain_head = data_of(h);
    }
    return data_of(h);
}

int mem_free_core(void* data, void** chain_head, int run_callback)
{
    if (!data)
        return 0;
    header* h = of(data);
    unlink(h, chain_head);
    if (run_callback && h->callback)
        h->callback(data);
    free(h);
    return 0;
}

void mem_free_chain(void** chain_head, int run_callbacks)
{
    while (*chain_head)
        mem_free_core(*chain_head, chain_head, run_callbacks);
}

void* mem_realloc_core(void* data, uint32_t new_length, int zero)
{
    header* h = of(data);
    if (new_length <= h->size)
        return data;
    if (new_length > 0xFFFFFFFFu - sizeof(header))
        return nullptr;
    uint32_t old = h->size;
    auto* n = static_cast<header*>(realloc(h, sizeof(header) + new_length));
    if (!n)
        return nullptr;
    n->size = new_length;
    if (zero)
        memset(reinterpret_cast<char*>(n + 1) + old, 0, new_length - old);
    return n + 1;
}
