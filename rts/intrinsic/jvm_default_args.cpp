// The JVM option list. The configuration file is read once, into memory,
// and both passes over its lines walk that one copy, so the list is sized
// by the lines it is filled from. Every block this file holds is released
// before it raises run-time error 105 for memory that cannot be had (the
// "$COBDIR" locator raises its own).
#include "intrinsic/jvm_default_args.h"
#include <stdio.h>
#include <string.h>
#include "kernel/cobdir_files.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/installation_info.h"
#include "platform/console.h"
#include "platform/file_read.h"
#include "platform/path_kind.h"

namespace {

constexpr char class_path_option[] = "-Djava.class.path=";
constexpr uint32_t class_path_option_length = sizeof class_path_option - 1;
constexpr char debug_option[] = "-Xdebug";
constexpr char jdwp_option[] = "-Xrunjdwp:transport=dt_socket,server=y,suspend=y";
constexpr char jdwp_address[] = ",address=127.0.0.1:";
constexpr char closing_option[] = "-Dcom.harnwell.cobol.allowLoadLibrary";
constexpr char class_path_separator = ':';

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool is_set(const char* value) { return value && *value; }

// Blocks from here are released with cobmemfree; paths from jvm_installation_file_locate go to
// mem_free_core instead.
char* allocate(uint32_t length) { return static_cast<char*>(cobmemalloc(length, 0, 0, nullptr)); }

// A growing text; null data once memory has failed (or it would pass
// the allocator's 2 GiB).
constexpr uint32_t text_limit = 0x7FFFFFFF;
// There is no destructor: an owner must call release or hand data over, as is done for the option
// list. A failure is sticky, so a run of appends needs only one test of failed at the end. While
// data is set, it ends with a NUL that used does not count.
struct text_buffer {
    char* data = nullptr;
    uint32_t used = 0, size = 0;
    bool failed = false;
    void append(const char* part, uint32_t n)
    {
        if (failed)
            return;
        uint32_t need = 0;
        if (!mem_add_checked(used, n, &need) || !mem_add_checked(need, 1, &need) || need > text_limit) {
            fail();
            return;
        }
        if (need > size) {
            uint32_t want = size ? size : 64;
            // Sizes double from 64: with 60 bytes used and 100 to add, need is 161 and want goes
            // to 128, then 256. Above half the limit it jumps to the limit, so doubling cannot
            // overflow and the loop ends.
            while (need > want)
                want = want > text_limit / 2 ? text_limit : want * 2;
            char* bigger = allocate(want);
            if (!bigger) {
                fail();
                return;
            }
            if (data)
                memcpy(bigger, data, used);
            cobmemfree(data);
            data = bigger;
            size = want;
        }
        memcpy(data + used, part, n);
        used += n;
        data[used] = 0;
    }
    void append(const char* part) { append(part, uint32_t(strlen(part))); }
    void fail()
    {
        release();
        failed = true;
    }
    void release()
    {
        if (data)
            cobmemfree(data);
        data = nullptr;
        used = size = 0;
    }
};

// One trimmed line of the file that is neither empty nor a comment.
struct line {
    // Points into the file copy and has no NUL of its own, so it is good only while that copy
    // lives.
    const char* text;
    uint32_t length;
};

bool is_class_path_line(line l)
{
    return l.length >= class_path_option_length && memcmp(l.text, class_path_option, class_path_option_length) == 0;
}

// The next such line at or after *at (the text ends with its NUL at `end`).
bool next_line(const char** at, const char* end, line* out)
{
    // *at moves past the line before trimming, so blank and comment lines are skipped by going
    // round again. A line of two spaces, -Xmx64m and a carriage return gives -Xmx64m with length
    // 7; a last line without a line feed stops at end.
    while (*at < end) {
        const char* start = *at;
        const char* stop = static_cast<const char*>(memchr(start, '\n', size_t(end - start)));
        if (!stop)
            stop = end;
        *at = stop < end ? stop + 1 : end;
        while (start < stop && white(*start))
            ++start;
        while (stop > start && white(stop[-1]))
            --stop;
        if (start == stop || *start == '#')
            continue;
        *out = {start, uint32_t(stop - start)};
        return true;
    }
    return false;
}

// The whole text is a port number from 1 to 65535.
bool port_number(const char* text, uint32_t* port)
{
    uint32_t value = 0;
    if (!*text)
        return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + uint32_t(*p - '0');
        if (value > 65535)
            return false;
    }
    *port = value;
    // 0 and 00 pass the digit test and are refused here; 0080 is taken as 80.
    return value != 0;
}

bool taken_as_it_stands(const char* value)
{
    // The first character is tested before the second is read, so an empty value ends at its NUL.
    // A drive form such as C:\lib counts too.
    return value[0] == '/' || value[0] == '\\' || (value[0] && value[1] == ':');
}

// The value of a class-path line, resolved under "bin/" then "bin.devel/"
// unless it is taken as it stands, joined to the class path.
void add_class_path_entry(text_buffer* class_path, line l, char* value_space)
{
    // value_space must hold the value and its NUL. The caller gives it the file's size plus one,
    // which no line can exceed.
    uint32_t n = l.length - class_path_option_length;
    if (n == 0)
        return;
    memcpy(value_space, l.text + class_path_option_length, n);
    value_space[n] = 0;
    // The class path already holds a base, so each entry starts with the separator. With base "."
    // and lib/a.jar found under neither folder, the text gains :lib/a.jar.
    class_path->append(&class_path_separator, 1);
    if (taken_as_it_stands(value_space)) {
        class_path->append(value_space, n);
        return;
    }
    static const char* const folders[] = {"bin/", "bin.devel/"};
    for (const char* folder : folders) {
        text_buffer relative;
        relative.append(folder);
        relative.append(value_space, n);
        if (relative.failed) {
            class_path->fail();
            return;
        }
        char* found = jvm_installation_file_locate(relative.data);
        relative.release();
        if (found) {
            class_path->append(found);
            mem_free_core(found, nullptr, 0);
            return;
        }
    }
    class_path->append(value_space, n);
}

// The configuration file read whole, NUL-ended; null when there is none,
// it cannot be read, or it has at most one byte. *memory_short tells a
// buffer that could not be had.
char* read_configuration(const char* given_name, uint32_t* size, bool* memory_short)
{
    const char* named = cobgetenv("COBJVMCFG");
    char* located = nullptr;
    const char* path = named;
    // An empty COBJVMCFG counts as unset. A set one is opened as given, without the etc/ prefix or
    // the installation search.
    if (!is_set(named)) {
        text_buffer relative;
        relative.append("etc/");
        relative.append(given_name ? given_name : "cobjvm.cfg");
        if (relative.failed) {
            *memory_short = true;
            return nullptr;
        }
        located = jvm_installation_file_locate(relative.data);
        relative.release();
        if (!located)
            return nullptr;
        path = located;
    }
    int descriptor = -1;
    int opened = plat_file_open_read(path, &descriptor, size);
    // path may point into located, so the free waits until the open is done.
    mem_free_core(located, nullptr, 0);
    if (opened != plat_file_ok)
        return nullptr;
    if (*size <= 1) {
        plat_file_read_close(descriptor, nullptr, 0);
        return nullptr;
    }
    char* text = allocate(*size + 1);
    if (!text) {
        plat_file_read_close(descriptor, nullptr, 0);
        *memory_short = true;
        return nullptr;
    }
    // Reads and closes in one call; the early exits above pass no buffer, just to close the
    // descriptor.
    if (plat_file_read_close(descriptor, text, *size) != plat_file_ok) {
        cobmemfree(text);
        return nullptr;
    }
    text[*size] = 0;
    return text;
}

void free_list(char** list)
{
    // Stops at the first null, so a partly filled list can be freed only because its unused slots
    // are null.
    for (char** p = list; *p; ++p)
        cobmemfree(*p);
    cobmemfree(list);
}

char* copy_of(const char* text, uint32_t n)
{
    char* copy = allocate(n + 1);
    if (copy) {
        memcpy(copy, text, n);
        copy[n] = 0;
    }
    return copy;
}

} // namespace

char* jvm_installation_file_locate(const char* relative)
{
    text_buffer name;
    for (const char* p = relative; *p; ++p)
        name.append(*p == '\\' ? "/" : p, 1);
    if (name.failed)
        kQt_execerr(rts_error_memory_short);
    if (!name.data)
        return nullptr;
    char* found = nullptr;
    // COBDIR, when set, decides alone; the installation directory is not tried after a miss there.
    if (is_set(cobgetenv("COBDIR"))) {
        found = rt_cobdir_locate(name.data, nullptr, 0);
    } else if (const char* directory = os_install_runtime_dir()) {
        size_t dl = strlen(directory), nl = name.used;
        bool slash = dl && directory[dl - 1] != '/';
        found = static_cast<char*>(mem_alloc_core(uint32_t(dl + slash + nl + 1), nullptr, nullptr, 0,
                                                  mem_key_cobdir_locate));
        if (!found) {
            name.release();
            kQt_execerr(rts_error_memory_short);
        }
        memcpy(found, directory, dl);
        if (slash)
            found[dl] = '/';
        memcpy(found + dl + slash, name.data, nl + 1);
        if (plat_path_kind(found) == plat_path_none) {
            mem_free_core(found, nullptr, 0);
            found = nullptr;
        }
    }
    name.release();
    return found;
}

// Answers the number of options, with a null after the last, or 0 with *options left null. The
// list belongs to the caller, who gives it back through cobjvmfreedefaultargs.
int cobjvmgetdefaultargs(int flags, const char* config_name, const char* class_path_given, char*** options)
{
    if (!options)
        return 0;
    *options = nullptr;
    uint32_t size = 0;
    bool memory_short = false;
    char* file = read_configuration(config_name, &size, &memory_short);
    if (!file) {
        if (memory_short)
            kQt_execerr(rts_error_memory_short);
        return 0;
    }
    const char* end = file + size;
    bool no_class_path = (flags & jvm_args_no_class_path) != 0;
    const char* base = class_path_given;
    if (!is_set(base)) {
        // With the flag set and no class path given, the answer is 0 whatever option lines the
        // file has. With a class path given, the flag only drops the file's class-path lines.
        if (no_class_path) {
            cobmemfree(file);
            return 0;
        }
        base = cobgetenv("CLASSPATH");
        if (!is_set(base))
            base = ".";
    }

    // First pass: the option lines are counted, the class-path lines joined.
    char* value_space = allocate(size + 1);
    text_buffer class_path;
    class_path.append(class_path_option);
    class_path.append(base);
    uint32_t option_lines = 0;
    line l;
    // Without value_space the loop is skipped; the shortage is reported below with the others,
    // after the blocks are freed.
    for (const char* at = file; value_space && next_line(&at, end, &l);) {
        if (!is_class_path_line(l))
            ++option_lines;
        else if (!no_class_path)
            add_class_path_entry(&class_path, l, value_space);
    }
    bool had_space = value_space != nullptr;
    cobmemfree(value_space);
    const char* debug = cobgetenv("COBJNIDEBUG");
    // Class path, two debug options, option lines and closing option: with COBJNIDEBUG set and
    // three lines, 1 + 2 + 3 + 1 = 7, and the allocation adds one slot for the final null.
    uint32_t count = 1 + (debug ? 2 : 0) + option_lines + 1;
    char** list = nullptr;
    if (count < text_limit / sizeof(char*))
        list = static_cast<char**>(cobmemalloc((count + 1) * uint32_t(sizeof(char*)), 1, 0, nullptr));
    if (!had_space || class_path.failed || !list) {
        class_path.release();
        cobmemfree(list);
        cobmemfree(file);
        kQt_execerr(rts_error_memory_short);
    }

    uint32_t filled = 0;
    // The list owns the class-path text from here on, so free_list releases it and
    // class_path.release must not be called.
    list[filled++] = class_path.data;
    bool complete = true;
    // COBJNIDEBUG set but empty, or not a port number, still adds both options, only without the
    // address part.
    if (debug) {
        text_buffer jdwp;
        jdwp.append(jdwp_option);
        uint32_t port;
        if (port_number(debug, &port)) {
            char digits[8];
            jdwp.append(jdwp_address);
            jdwp.append(digits, uint32_t(snprintf(digits, sizeof digits, "%u", unsigned(port))));
        }
        list[filled++] = copy_of(debug_option, sizeof debug_option - 1);
        complete = list[filled - 1] != nullptr;
        // The jdwp text goes in only behind a successful copy: free_list would stop at a null
        // before it and not release it.
        if (complete)
            list[filled++] = jdwp.data;
        complete = complete && !jdwp.failed;
        if (!complete)
            jdwp.release();
    }
    // Second pass over the same copy, in file order, into the counted slots.
    for (const char* at = file; complete && next_line(&at, end, &l);) {
        // Class-path lines are left out by the same test as in the first pass, so filled cannot
        // pass the count.
        if (is_class_path_line(l))
            continue;
        list[filled] = copy_of(l.text, l.length);
        complete = list[filled++] != nullptr;
    }
    cobmemfree(file);
    if (complete) {
        list[filled] = copy_of(closing_option, sizeof closing_option - 1);
        complete = list[filled++] != nullptr;
    }
    if (!complete) {
        // The failed entry left a null in the last slot used, and free_list stops there.
        free_list(list);
        kQt_execerr(rts_error_memory_short);
    }

    const char* show = cobgetenv("KQSHOWCLASSPATH");
    if (is_set(show)) {
        plat_console_print(plat_console_error, "JVM CP arg is     -> %s\n", list[0]);
        plat_console_print(plat_console_error, "JVM CP arg length -> %ld\n", long(strlen(list[0])));
    }
    *options = list;
    return int(filled);
}

void cobjvmfreedefaultargs(char*** options)
{
    // *options is nulled after the free, so a second call does nothing.
    if (!options || !*options)
        return;
    free_list(*options);
    *options = nullptr;
}
