// Alias tables. The coverage search follows one path from the root and does
// not back up, so a covering node off that path is not found: the caller
// then enters a range it already had, which costs a node and nothing else.
#include "gencode/alias_tables.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"

namespace {

void* allocate_or_raise(uint32_t length)
{
    void* data = mem_alloc_core(length, nullptr, nullptr, 0, mem_key_alias_table);
    if (!data)
        kQt_execerr(rts_error_memory_short);
    return data;
}

alias_node* covering_node(const alias_table* table, uint32_t start, uint32_t end)
{
    for (alias_node* n = table->root; n;) {
        if (n->start <= start && end <= n->end)
            return n;
        n = n->left && n->left->greatest_end > start ? n->left : n->right;
    }
    return nullptr;
}

// Enters [start, end): the node of the same start when there is one (its
// end replaced), else null once a new node is linked in.
alias_node* enter_range(alias_table* table, uint32_t start, uint32_t end)
{
    alias_node** link = &table->root;
    while (alias_node* n = *link) {
        if (n->start == start) {
            n->end = end;
            if (end > n->greatest_end)
                n->greatest_end = end;
            return n;
        }
        if (end > n->greatest_end)
            n->greatest_end = end;
        link = start < n->start ? &n->left : &n->right;
    }
    if (table->used == alias_block_nodes) {
        auto* block = static_cast<alias_block*>(allocate_or_raise(sizeof(alias_block)));
        block->previous = table->block;
        table->block = block;
        table->used = 0;
    }
    alias_node* node = &table->block->nodes[table->used++];
    *node = {start, end, end, nullptr, nullptr};
    *link = node;
    return nullptr;
}

} // namespace

alias_table* kQ_create_alias_table()
{
    auto* table = static_cast<alias_table*>(allocate_or_raise(sizeof(alias_table)));
    auto* block = static_cast<alias_block*>(mem_alloc_core(sizeof(alias_block), nullptr, nullptr, 0,
                                                           mem_key_alias_table));
    if (!block) {
        mem_free_core(table, nullptr, 0);
        kQt_execerr(rts_error_memory_short);
    }
    block->previous = nullptr;
    *table = {nullptr, block, 0};
    return table;
}

int32_t kQ_add_item_check(alias_table* table, uint32_t start, uint32_t length)
{
    uint32_t end = start + length;
    if (covering_node(table, start, end))
        return 1;
    enter_range(table, start, end);
    return 0;
}

uintptr_t kQ_add_item_nocheck(alias_table* table, uint32_t start, uint32_t length)
{
    uint32_t end = start + length;
    if (alias_node* n = covering_node(table, start, end))
        return uintptr_t(n);
    if (alias_node* n = enter_range(table, start, end))
        return uintptr_t(n);
    return table->used;
}

void kQ_destroy_alias_table(alias_table* table)
{
    if (!table)
        return;
    for (alias_block* b = table->block; b;) {
        alias_block* previous = b->previous;
        mem_free_core(b, nullptr, 0);
        b = previous;
    }
    mem_free_core(table, nullptr, 0);
}
