// The double-byte form table: the two-byte form of every single-byte
// character, filled once at start-up for the configured double-byte code
// page from the built-in rows (generated from tools/dbcs_forms.tsv), and
// the kernel's character classification.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

// The exported words: the table (2032), the table in use (2033: the table,
// or its copy with the double-byte space in every entry without a form)
// and the double-byte class (2020: 0, 1 or 2).
struct rt_dbcs_forms {
    uint8_t e[256][2];
};
static_assert(sizeof(rt_dbcs_forms) == 512);
TARNRUN_EXPORT extern rt_dbcs_forms rt_dbcs_form_table;
TARNRUN_EXPORT extern rt_dbcs_forms* rt_dbcs_form_table_in_use;
TARNRUN_EXPORT extern int32_t rt_dbcs_class;

// A built-in row: an optional block of 94 forms for 0x21-0x7E and an
// optional extra block of `extra_count` forms from `extra_first` on.
struct rt_dbcs_row {
    const uint8_t (*printable)[2];
    uint8_t extra_first;
    uint8_t extra_count;
    const uint8_t (*extra)[2];
};
// Rows 1 to 9 at indexes 0 to 8.
extern const rt_dbcs_row rt_dbcs_rows[9];

// What the fill takes from the OS layer; tests put fakes in its place.
struct rt_dbcs_form_services {
    uint32_t (*max_char_size)();
    int (*sample)(uint8_t out[2]);   // os_dbcs_sample_class
};
extern rt_dbcs_form_services rt_dbcs_form_sources;

// The start-up entry. The table starts from its initial contents (entry 0
// is 00 00, 127 and 255 are FF FF, the rest two blanks: no form) and stays
// so unless the code page's largest character is two bytes; then the
// sample's row is copied in and, when the sample gave the double-byte
// space, the table in use becomes the copy (no memory: run-time error 105).
// Each start fills it afresh; the copy is made once and kept.
void rt_dbcs_forms_init();
// The locale number the sample answered (0 before it ran or when it
// answered -1).
int rt_dbcs_locale_number();

// The kernel's character classification: the first character's length and
// class, as os_char_class answers them.
int rt_char_class(const uint8_t* text, uint32_t length, int* klass);

enum : uint32_t { mem_key_dbcs_forms = 355 };
