/* A plain library whose exports the module tests list and bind: two
   functions, a data word, an ordinal table, a "system" of its own (which
   a foreign module may not bind) and names that are not exported. */
#include "tarnrun/ordinals.h"

__attribute__((visibility("default"))) int fixture_add(int a, int b) { return a + b; }
__attribute__((visibility("default"))) int fixture_twice(int a) { return 2 * a; }
__attribute__((visibility("default"))) int fixture_data = 42;
__attribute__((visibility("default"))) int system(const char* command) { return command ? 7 : 8; }
__attribute__((visibility("hidden"))) int fixture_hidden(void) { return 1; }
static int fixture_static(void) { return 2; }
int (*fixture_keep)(void) = fixture_static;

__attribute__((visibility("default"))) const tarnrun_ordinal_entry tarnrun_ordinals[] = {
    {1, (const void*)&fixture_twice, "fixture_twice"},
    {5, (const void*)&fixture_add, "fixture_add"},
    {0, 0, 0},
};
__attribute__((visibility("default"))) const uint32_t tarnrun_ordinal_count = 2;

/* Program entries for the lookup under name variants: a 30-character name,
   one in lower and one in upper case. */
__attribute__((visibility("default"))) int ABCDEFGHIJKLMNOPQRSTUVWXYZ0123(void) { return 30; }
__attribute__((visibility("default"))) int lowerprog(void) { return 1; }
__attribute__((visibility("default"))) int UPPERPROG(void) { return 2; }
