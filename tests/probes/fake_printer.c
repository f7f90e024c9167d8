/* A fake of the user's printer routines: it records each call in order,
   with the arguments it received, and its open answers what the test
   asks for. */
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

struct fake_printer_log {
    int sequence;               /* calls so far */
    int open_at, write_at, close_at;
    uint16_t title_length;
    char title[64];
    uint32_t open_flags;
    void* open_window;
    void* write_handle;         /* what the handle held at the write */
    char written[64];
    uint32_t write_count;
    void* close_handle;
    int open_result;            /* what the next open answers */
    int write_result;
};

static struct fake_printer_log log_record;

EXPORT struct fake_printer_log* fake_printer_log(void) { return &log_record; }

EXPORT int PC_PRINTER_OPEN(void** printer, const void* title, uint32_t flags, void* window)
{
    const unsigned char* t = (const unsigned char*)title;
    log_record.open_at = ++log_record.sequence;
    memcpy(&log_record.title_length, t, 2);
    uint16_t n = log_record.title_length < sizeof log_record.title - 1 ? log_record.title_length
                                                                       : (uint16_t)(sizeof log_record.title - 1);
    memcpy(log_record.title, t + 2, n);
    log_record.title[n] = 0;
    log_record.open_flags = flags;
    log_record.open_window = window;
    if (log_record.open_result == 0)
        *printer = (void*)(uintptr_t)0x5150;
    return log_record.open_result;
}

EXPORT int PC_PRINTER_WRITE(void** printer, const void* buffer, uint32_t count)
{
    log_record.write_at = ++log_record.sequence;
    log_record.write_handle = *printer;
    log_record.write_count = count;
    memcpy(log_record.written, buffer, count < sizeof log_record.written ? count : sizeof log_record.written);
    return log_record.write_result;
}

EXPORT int PC_PRINTER_CLOSE(void** printer)
{
    log_record.close_at = ++log_record.sequence;
    log_record.close_handle = *printer;
    return 0;
}
