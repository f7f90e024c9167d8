// Alias tables: the address ranges compiled code has entered, as a binary
// search tree keyed by start address whose nodes also hold the greatest end
// address of their subtree. Nodes come in blocks of 40 and are freed only
// with the table. Addresses compare as unsigned 32-bit values.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"

struct alias_node {
    uint32_t start;
    uint32_t end;           // exclusive
    uint32_t greatest_end;  // of the node's subtree
    alias_node* left;
    alias_node* right;
};
static_assert(sizeof(alias_node) == 20);
static_assert(offsetof(alias_node, greatest_end) == 8 && offsetof(alias_node, right) == 16);

enum : uint32_t { alias_block_nodes = 40 };

struct alias_block {
    alias_block* previous;   // null for the table's first block
    alias_node nodes[alias_block_nodes];
};
static_assert(sizeof(alias_block) == 804);
static_assert(offsetof(alias_block, nodes) == 4);

struct alias_table {
    alias_node* root;      // null while empty
    alias_block* block;    // the block new nodes are taken from
    uint32_t used;         // nodes taken from it, 0-40
};
static_assert(sizeof(alias_table) == 12);
static_assert(offsetof(alias_table, used) == 8);

enum : uint32_t { mem_key_alias_table = 452 };

extern "C" {
// A new empty table with its first block; run-time error 105 when memory
// is exhausted.
TARNRUN_EXPORT alias_table* kQ_create_alias_table();
// 1 when a node met on the search path covers [start, start + length);
// otherwise the range is entered and the answer is 0.
TARNRUN_EXPORT int32_t kQ_add_item_check(alias_table* table, uint32_t start, uint32_t length);
// The covering node's address; else the address of the node of the same
// start whose end was replaced; else the current block's new node count.
TARNRUN_EXPORT uintptr_t kQ_add_item_nocheck(alias_table* table, uint32_t start, uint32_t length);
// Frees every block and the header; a null table is ignored.
TARNRUN_EXPORT void kQ_destroy_alias_table(alias_table* table);
}
