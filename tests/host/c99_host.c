/* A C host built as strict C99 with nothing of the library but
 * tarnrun/tarnrun.h and, as a configuration tool would, tarnrun/config_block.h,
 * linked with libtarnrun.so: it starts the run-time, uses a routine of each
 * family through the headers' declarations and tidies. Ends with 0 when
 * every check held. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tarnrun/config_block.h"
#include "tarnrun/tarnrun.h"

static int failures = 0;

#define CHECK(condition)                                                  \
    do {                                                                  \
        if (!(condition)) {                                               \
            fprintf(stderr, "c99_host: %d: %s\n", __LINE__, #condition); \
            failures++;                                                   \
        }                                                                 \
    } while (0)

static int handled = 0;
static int note_message(void* context, uint32_t message_type, void* data)
{
    (void)context;
    (void)message_type;
    (void)data;
    handled++;
    return 0;
}

static int exits_run = 0;
static void note_exit(void) { exits_run++; }

static void environment(void)
{
    const char* value;
    CHECK(cobputenv("TARNRUN_C99_HOST=from C") == 0);
    value = cobgetenv("tarnrun_c99_host");   /* names match without regard to case */
    CHECK(value != NULL && strcmp(value, "from C") == 0);
    CHECK(cobputenv("TARNRUN_C99_HOST") == -1);   /* no "=": nothing changes */
    value = cobgetenv("TARNRUN_C99_HOST");
    CHECK(value != NULL && strcmp(value, "from C") == 0);
    CHECK(cobrescanenv() == 0);
}

static void memory(void)
{
    int status = -1;
    unsigned char* block = (unsigned char*)cobmemalloc(64, 1, 0x8000, &status);
    unsigned char* grown;
    uint8_t length[4] = {0, 0, 0, 64};
    void* address = block;
    char* copy;
    CHECK(block != NULL && status == 0);
    if (!block)
        return;
    CHECK(block[0] == 0 && block[63] == 0);   /* flag 1 zeroes the data */
    memset(block, 0x5A, 64);
    CHECK(CBL_MEMCK(&address, length) == 0);
    CHECK(length[3] == 64);                   /* the whole range is usable */
    grown = (unsigned char*)cobmemrealloc(block, 128, 1, &status);
    CHECK(grown != NULL && status == 0);
    if (grown) {
        CHECK(grown[63] == 0x5A && grown[64] == 0 && grown[127] == 0);
        block = grown;
    }
    cobmemfree(block);

    CHECK(cobmemalloc(16, 0, 5, &status) == NULL);   /* keys below 0x8000 are the run-time's */
    CHECK(status == 1009);

    copy = cobmemstrdup("a copy", 0, 0x8001, &status);
    CHECK(copy != NULL && status == 0 && strcmp(copy, "a copy") == 0);
    cobmemfree(copy);
}

static void names(void)
{
    char target[16];
    int length = (int)sizeof target;
    CHECK(cobfilename_convert(0, "\"a b\"  ", 7, target, &length) == 0);
    CHECK(length == 3 && strcmp(target, "a b") == 0);
    length = 1;
    CHECK(cobfilename_convert(1, "ab", 0, target, &length) == 40);   /* too small: the length needed */
    CHECK(length == 2);
}

static void messages(void)
{
    tarnrun_message_node* node = cobpostmessageproc(0x18000, 10, note_message);
    CHECK(node != NULL);
    CHECK(cobpostmessageproc(0x1234, 10, note_message) == NULL);   /* not a run-time type */
    CHECK(cobsendmessage(NULL, 0x18000, NULL) == 181);            /* reserved: no handler runs */
    CHECK(handled == 0);
    CHECK(cobremovemessageproc(node) == 0);
}

static void exit_procedures(void)
{
    void* entry = cobpostexitproc(100, note_exit);
    CHECK(entry != NULL);
    CHECK(cobremoveexitproc(entry) == 0);
    CHECK(cobremoveexitproc(entry) == 1);   /* no longer in the list */
    CHECK(cobpostexitproc(100, note_exit) != NULL);   /* runs when the run unit stops */
}

static int values_seen = 0;
static int count_value(void* user, int32_t key_id, int32_t value_id, const char* name, int32_t index,
                       uint32_t type, const void* datum)
{
    (void)user;
    (void)key_id;
    (void)value_id;
    (void)name;
    (void)index;
    (void)type;
    (void)datum;
    values_seen++;
    return 0;
}

static void configuration(void)
{
    static const tarnrun_cf_element_item value = {1, 0, "from a C tool"};
    static const tarnrun_cf_value_item variable = {-1, "TARNRUN_C99_CONFIG", -1, tarnrun_cf_envvar, &value};
    static const tarnrun_cf_key_item key = {tarnrun_cf_key_environment, NULL, 1, &variable};
    tarnrun_cf_key_list list;
    int status = -1;
    tarnrun_cf_block* block;
    uint32_t size;
    uint8_t* buffer;
    const char* set;
    list.key_count = 1;
    list.keys = &key;
    block = kQ_cf_block_build(&list, &status);
    CHECK(block != NULL && status == 0);
    size = kQ_cf_block_getsize(block, NULL, &status);
    CHECK(size > 0 && status == 0);
    buffer = (uint8_t*)malloc(size);
    CHECK(buffer != NULL && kQ_cf_block_write_buffer(block, buffer, NULL) == 0);
    CHECK(kQ_cf_buffer_walk(buffer, NULL, NULL, count_value, NULL) == 0 && values_seen == 1);
    CHECK(kQ_cf_buffer_apply(buffer) == 0);
    set = cobgetenv("TARNRUN_C99_CONFIG");
    CHECK(set != NULL && strcmp(set, "from a C tool") == 0);
    free(buffer);
    kQ_cf_block_destroy(block);
}

static void byte_stream_files(void)
{
    const char* name = "c99_host_byte_stream.tmp ";   /* a COBOL text: the space ends it */
    uint8_t access = 3, deny = 3, device = 0, flags = 0;
    uint8_t offset[8] = {0, 0, 0, 0, 0, 0, 0, 2}, count[4] = {0, 0, 0, 5};
    uint64_t length = 0;
    char buffer[8] = {0};
    void* handle = NULL;
    CHECK(CBL_CREATE_FILE(name, &access, &deny, &device, &handle) == 0);
    CHECK(CBL_WRITE_FILE(&handle, offset, count, &flags, "bytes") == 0);
    CHECK(CBL_FILE_LENGTH(handle, &length) == 0 && length == 7);
    CHECK(CBL_READ_FILE(&handle, offset, count, &flags, buffer) == 0);
    CHECK(memcmp(buffer, "bytes", 5) == 0);
    CHECK(CBL_CLOSE_FILE(&handle) == 0);
    CHECK(CBL_CLOSE_FILE(&handle) == 0x3902);   /* closed: 9/002 */
    remove("c99_host_byte_stream.tmp");
}

int main(void)
{
    CHECK(cobinit() == 0);
    environment();
    memory();
    names();
    messages();
    exit_procedures();
    configuration();
    byte_stream_files();
    /* Without a tracer module the forwarders answer 0. */
    CHECK(CBL_CTF_LEVEL(0u, "", "", "") == 0);
    CHECK(cobtidy() == 0);
    CHECK(exits_run == 1);
    if (failures)
        fprintf(stderr, "c99_host: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
