// The second process of the byte-stream share-mode and lock tests: it
// reads one command a line from stdin and answers one number a line.
//   open|create PATH ACCESS DENY      -> status, then the handle's number
//   close N                           -> status
//   lock|test|free N OFFSET LENGTH FLAGS, rlock|rtest|rfree (4-byte offsets)
//   sema|unsema N TYPE, unlock N      -> status
//   write N OFFSET TEXT               -> status
//   compat 0|1                        -> 0 (the compatible lock offsets)
//   fsize BYTES                       -> 0 (the file-size limit; the signal ignored)
//   exit                              -> ends at once, closing nothing
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "cbl/byte_stream_files.h"
#include "kernel/tunables.h"
#include "tarnrun/tarnrun.h"

namespace {

// Carries out byte-stream file calls on command, so that another process can meet this one's locks
// and share modes. The main loop reads a line, takes the first word as the command, parses the
// rest to suit it, and prints the result at once. Open files are kept in a list and named by their
// position in it; later commands look the handle up by that number.
std::vector<void*> handles;

// A number out of range, or one whose open failed, gives a null handle, which is passed on so that
// the call's own status is the answer.
void* handle(long n) { return n >= 0 && size_t(n) < handles.size() ? handles[size_t(n)] : nullptr; }

void answer(long v)
{
    printf("%ld\n", v);
    // Stdout to a pipe is buffered; without the flush the other side would wait for an answer that
    // is still held here.
    fflush(stdout);
}

int locking(const char* op, void* h, unsigned long long offset, unsigned long length, unsigned flags)
{
    uint8_t o[8], l[4], f[2];
    // "rlock", "rtest" and "rfree" differ from the plain forms only by the first letter: they use
    // 4 bytes of o in place of 8, and the name after the r picks the call.
    bool record = op[0] == 'r';
    bs_put_be(o, record ? 4 : 8, offset);
    bs_put_be(l, 4, length);
    bs_put_be(f, 2, flags);
    const char* what = record ? op + 1 : op;
    if (!strcmp(what, "lock"))
        return record ? CBL_GET_RECORD_LOCK(&h, o, l, f) : CBL_GET_LOCK(&h, o, l, f);
    if (!strcmp(what, "test"))
        return record ? CBL_TEST_RECORD_LOCK(&h, o, l, f) : CBL_TEST_LOCK(&h, o, l, f);
    return record ? CBL_FREE_RECORD_LOCK(&h, o, l, f) : CBL_FREE_LOCK(&h, o, l, f);
}

} // namespace

int main()
{
    byte_stream_list_init();
    char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        // The sizes leave room for the terminator after the 15 and 511 characters that the scans
        // allow.
        char op[16] = {}, text[512] = {};
        long n = 0;
        unsigned long long a = 0;
        unsigned long b = 0;
        unsigned c = 0;
        sscanf(line, "%15s", op);
        if (!strcmp(op, "open") || !strcmp(op, "create")) {
            unsigned access = 0, deny = 0;
            sscanf(line, "%*s %511s %u %u", text, &access, &deny);
            // The file calls are given the name with a blank after it.
            std::string name = std::string(text) + " ";
            uint8_t ac = uint8_t(access), de = uint8_t(deny), device = 0;
            void* h = nullptr;
            int r = op[0] == 'o' ? CBL_OPEN_FILE(name.c_str(), &ac, &de, &device, &h)
                                 : CBL_CREATE_FILE(name.c_str(), &ac, &de, &device, &h);
            // A failed open takes a place too, so the numbers count attempts: if the first fails
            // and the second succeeds, the second is still number 1.
            handles.push_back(r == 0 ? h : nullptr);
            printf("%d %zu\n", r, handles.size() - 1);
            fflush(stdout);
        } else if (!strcmp(op, "close")) {
            sscanf(line, "%*s %ld", &n);
            void* h = handle(n);
            answer(CBL_CLOSE_FILE(&h));
        } else if (!strcmp(op, "unlock")) {
            // Tested ahead of the branch below, whose search for "lock" would also match "unlock".
            sscanf(line, "%*s %ld", &n);
            void* h = handle(n);
            answer(CBL_UNLOCK(&h));
        } else if (strstr(op, "lock") || strstr(op, "test") || strstr(op, "free")) {
            // Values missing from the line keep the zeros set above.
            sscanf(line, "%*s %ld %llu %lu %u", &n, &a, &b, &c);
            answer(locking(op, handle(n), a, b, c));
        } else if (!strcmp(op, "sema") || !strcmp(op, "unsema")) {
            sscanf(line, "%*s %ld %u", &n, &c);
            void* h = handle(n);
            uint8_t type = uint8_t(c);
            answer(op[0] == 's' ? CBL_SET_SEMAPHORE(&h, &type) : CBL_FREE_SEMAPHORE(&h, &type));
        } else if (!strcmp(op, "write")) {
            // The text ends at the first blank, so what is written is a single word.
            sscanf(line, "%*s %ld %llu %511s", &n, &a, text);
            void* h = handle(n);
            uint8_t o[8], count[4], flags = 0;
            bs_put_be(o, 8, a);
            bs_put_be(count, 4, strlen(text));
            answer(CBL_WRITE_FILE(&h, o, count, &flags, text));
        } else if (!strcmp(op, "compat")) {
            sscanf(line, "%*s %u", &c);
            rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_oc_compat_locking], 0, c);
            answer(0);
        } else if (!strcmp(op, "fsize")) {
            sscanf(line, "%*s %llu", &a);
            // With the signal ignored, a write past the limit fails with an error and does not end
            // the process.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {rlim_t(a), rlim_t(a)};
            answer(setrlimit(RLIMIT_FSIZE, &limit));
        } else if (!strcmp(op, "delete")) {
            sscanf(line, "%*s %511s", text);
            answer(CBL_DELETE_FILE((std::string(text) + " ").c_str()));
        } else if (!strcmp(op, "exit")) {
            // Skips exit handlers and stream flushing and gives no answer; the kernel alone closes
            // the files, as when a process dies.
            _exit(0);
        } else {
            answer(-1);
        }
    }
    return 0;
}
