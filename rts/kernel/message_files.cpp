// The message-file reader and its cache of open files.
#include "kernel/message_files.h"
#include <stdio.h>
#include <string.h>
#include "kernel/registered_locks.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "os/os_startup.h"
#include "platform/byte_order.h"
#include "platform/console.h"
#include "platform/file_read.h"

// Finds message files, loads each whole into memory, checks it and copies single messages out of
// it. msg_file_open looks in the cache, then searches the directories, and answers a handle that
// msg_file_read turns back into a loaded image. The cache is a list with the most recently opened
// file first: pinned files stay until their last close, while unpinned ones may be pushed out by
// later opens. The message lock guards the list, the images and the handles, and has to be
// recursive because functions that hold it call others that take it.
const char msg_header[msg_header_length] = {'K', 'Q', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e', ' ', 'f', 'i', 'l',
                                            'e', '\r', '\n', ' ', ' ', 0};

// While this is null, the search goes without a configured directory.
const char* (*msg_configured_directory)() = nullptr;
void (*msg_slots_release)() = nullptr;

namespace {

enum : uint32_t {
    tag_message_image = 212,
    tag_message_name = 214,
    tag_message_node = 215,
    // Only the first four of these bytes are written; msg_image_size reads them back, and
    // free_image steps back over all eight.
    image_prefix = 8,          // the image's size is kept just before it
    unpinned_limit = 5,
    path_capacity = 1024,
};
const char run_time_mark = '\x01';

rt_lock message_lock;
msg_file_node* cache_head;
uint32_t error_texts;   // the handle of "rts.err", opened pinned once found
uint32_t last_serial;   // handles are never reused, so a closed one stays invalid

void lock_enter()
{
    // The lock is made on first use, so callers need no start-up call before they take it.
    static const bool made = (rt_lock_init(&message_lock), true);
    (void)made;
    plat_lock_enter(&message_lock.cs);
}
void lock_leave() { plat_lock_leave(&message_lock.cs); }

} // namespace

void msg_lock_enter() { lock_enter(); }
void msg_lock_leave() { lock_leave(); }

namespace {

struct lock_guard {
    lock_guard() { lock_enter(); }
    ~lock_guard() { lock_leave(); }
};


// Folds ASCII letters only, whatever the locale.
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
bool same_name(const char* a, const char* b)
{
    // Stops at the end of the first name or at the first difference, and the final comparison
    // decides: "ab" against "abc" ends with 0 against 'c' and is unequal.
    for (; *a && fold(*a) == fold(*b); ++a, ++b) {
    }
    return fold(*a) == fold(*b);
}

void report_no_memory()
{
    // Told once per process. The callers hold the message lock, which also guards this flag.
    static bool told;
    if (!told) {
        told = true;
        plat_console_write(plat_console_error, "rts32: Not enough memory for message\n");
    }
}

void free_image(uint8_t* image)
{
    if (image)
        mem_free_core(image - image_prefix, nullptr, 0);
}

// Reads and checks one candidate path: 13 when it is not there.
int load_path(const char* path, uint8_t** image)
{
    int fd;
    uint32_t size;
    int status = plat_file_open_read(path, &fd, &size);
    // Only this status lets the search go on to the next place; the others end it.
    if (status == plat_file_missing)
        return msg_status_not_found;
    if (status != plat_file_ok)
        return msg_status_no_memory;
    auto* block = static_cast<uint8_t*>(mem_alloc_core(size + image_prefix, nullptr, nullptr, 0, tag_message_image));
    if (!block) {
        // With no buffer this call just closes the file.
        plat_file_read_close(fd, nullptr, 0);
        report_no_memory();
        return msg_status_no_memory;
    }
    // The size goes in front of the data, so an image pointer alone is enough to find it again.
    memcpy(block, &size, sizeof size);
    uint8_t* data = block + image_prefix;
    if (plat_file_read_close(fd, data, size) != plat_file_ok || msg_image_check(data, size) != 0) {
        mem_free_core(block, nullptr, 0);
        return msg_status_bad_file;
    }
    *image = data;
    return 0;
}

bool join(char* target, const char* directory, const char* name)
{
    size_t d = strlen(directory), n = strlen(name);
    // "/opt/cob" and "rts.err" need 8 + 1 + 7 + 1 = 17 bytes, the last for the terminator. A
    // directory that already ends in '/' gets no second one.
    bool separator = d > 0 && directory[d - 1] != '/';
    if (d + separator + n + 1 > path_capacity)
        return false;
    memcpy(target, directory, d);
    if (separator)
        target[d++] = '/';
    memcpy(target + d, name, n + 1);
    return true;
}

// Tries `name` in a directory (skipped when there is none); 13 when absent.
int try_in(const char* directory, const char* name, uint8_t** image)
{
    char path[path_capacity];
    if (!directory || !directory[0] || !join(path, directory, name))
        return msg_status_not_found;
    return load_path(path, image);
}

// Tries the places in a fixed order, and the first file found decides, even if it turns out to be
// damaged. Names without a directory in front are tried as they stand only for application files,
// so a run-time file comes only from the configured or the installation directory.
int search(const char* name, bool run_time_file, uint8_t** image)
{
    const char* configured = msg_configured_directory ? msg_configured_directory() : nullptr;
    const char* installation = os_module_directory_ptr;
    char local[path_capacity], fallback[path_capacity];
    msg_lang_path(msg_language(), name, local, sizeof local);
    // No language has the number -1, so this gives the path under "lang/default".
    msg_lang_path(-1, name, fallback, sizeof fallback);
    int status;
    if ((status = try_in(configured, name, image)) != msg_status_not_found)
        return status;
    if (!run_time_file && (status = load_path(name, image)) != msg_status_not_found)
        return status;
    if ((status = try_in(configured, local, image)) != msg_status_not_found)
        return status;
    if (!run_time_file && (status = load_path(local, image)) != msg_status_not_found)
        return status;
    if ((status = try_in(installation, fallback, image)) != msg_status_not_found)
        return status;
    return try_in(installation, name, image);
}

// The node has to be in the list: one without a predecessor is taken for the head, and cache_head
// is replaced by its successor.
void unlink_node(msg_file_node* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        cache_head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->next = node->previous = nullptr;
}

void push_front(msg_file_node* node)
{
    node->previous = nullptr;
    node->next = cache_head;
    if (cache_head)
        cache_head->previous = node;
    cache_head = node;
}

msg_file_node* find_handle(uint32_t handle)
{
    // Serial 0 is not given out, so a handle of 0 finds nothing.
    for (msg_file_node* n = cache_head; n; n = n->next)
        if (n->serial == handle)
            return n;
    return nullptr;
}

uint32_t next_serial()
{
    // 0 is skipped when the counter wraps, since error_texts uses it for "not open".
    if (++last_serial == 0)
        ++last_serial;
    return last_serial;
}

void free_node(msg_file_node* node)
{
    // The node has to be unlinked already, as its links are not looked at here.
    free_image(node->image);
    mem_free_core(node->name, nullptr, 0);
    mem_free_core(node, nullptr, 0);
}

} // namespace

int msg_image_check(const uint8_t* image, uint32_t size)
{
    if (size < msg_header_length || memcmp(image, msg_header, msg_header_length) != 0)
        return msg_status_bad_file;
    // The set count is at byte 20 and six bytes per set follow from byte 24, so two sets need at
    // least 36 bytes. The size is tested first, so the count is not read beyond a short image.
    if (size < 24 || 24 + 6 * be16(image + 20) > size)
        return msg_status_bad_file;
    return 0;
}

// Expects an image that passed msg_image_check, which covers the set entries; the message entry
// and the text are checked here. The text answered points into the image and lasts only as long as
// it does.
int msg_image_text(const uint8_t* image, uint32_t size, int set, int message, const uint8_t** text,
                   uint32_t* length)
{
    uint32_t sets = be16(image + 20);
    if (set < 1 || uint32_t(set) > sets)
        return msg_status_no_set;
    // Sets count from 1, so set 1 is at byte 24 and set 2 at byte 30. An entry is the offset of
    // the set's message table and its message count.
    const uint8_t* entry = image + 18 + 6 * set;
    uint32_t index = be32(entry), count = be16(entry + 4);
    if (message < 1 || uint32_t(message) > count)
        return msg_status_no_message;
    // 64 bits, because an offset near the 32-bit limit would wrap. With a table at 36, message 3
    // has its entry at 36 + 4 * 2 = 44.
    uint64_t at = uint64_t(index) + 4 * uint64_t(message - 1);
    if (at + 4 > size)
        return msg_status_no_set;
    const uint8_t* item = image + at;
    // One byte of length, then a 23-bit offset with the top bit masked off: the bytes 05 80 01 00
    // mean 5 characters at offset 256.
    uint32_t n = item[0], offset = uint32_t(item[1] & 0x7f) << 16 | uint32_t(item[2]) << 8 | item[3];
    if (uint64_t(offset) + n > size)
        return msg_status_no_message;
    *text = image + offset;
    *length = n;
    return 0;
}

uint32_t msg_image_size(const uint8_t* image)
{
    uint32_t size;
    // Valid only for images from load_path, which put the size there.
    memcpy(&size, image - image_prefix, sizeof size);
    return size;
}

const char* msg_locale_name(int language)
{
    static const struct {
        int number;
        const char* name;
    } names[] = {{1, "en_US"},  {2, "fr_CA"},  {3, "da_DK"},  {4, "nl_NL"},  {5, "en_GB"},  {6, "fi_FI"},
                 {7, "fr_FR"},  {8, "de_DE"},  {9, "it_IT"},  {10, "nb-NO"}, {11, "pt_PT"}, {12, "es_ES"},
                 {13, "sv_SE"}, {14, "cs_CZ"}, {15, "th_TH"}, {20, "ja_JP"}, {21, "kr_KO"}, {22, "zh_CN"},
                 {24, "he_IL"}, {25, "ar_SA"}};
    // The names become directory names as they stand, so a changed spelling changes the path
    // searched. An unlisted number gives "default".
    for (const auto& n : names)
        if (n.number == language)
            return n.name;
    return "default";
}

void msg_lang_path(int language, const char* file, char* target, size_t size)
{
    // Language 8 and "app.msg" give "lang/de_DE/app.msg".
    snprintf(target, size, "%s%c%s%c%s", "lang", '/', msg_locale_name(language), '/', file);
}

int msg_language() { return os_language(); }

int msg_file_open(const char* name, bool pin, bool run_time_file, uint32_t* handle)
{
    // The run-time's own files are cached under a marked name, so that an
    // application's file of the same name, found elsewhere, is never taken
    // for one of them.
    if (name[0] == run_time_mark)
        return msg_status_not_found;
    char key[path_capacity];
    if (run_time_file) {
        key[0] = run_time_mark;
        // The 2 is for the mark and the terminator.
        if (strlen(name) + 2 > sizeof key)
            return msg_status_not_found;
        strcpy(key + 1, name);
    }
    const char* cached_name = run_time_file ? key : name;
    lock_guard guard;
    for (msg_file_node* n = cache_head; n; n = n->next) {
        if (same_name(n->name, cached_name)) {
            // Moving a hit to the front keeps the order by last use, on which the choice of a file
            // to evict depends.
            unlink_node(n);
            push_front(n);
            if (pin)
                ++n->use_count;
            *handle = n->serial;
            return 0;
        }
    }
    // The image and the name are obtained before anything is evicted, so a failure up to there
    // leaves the cache as it was.
    uint8_t* data = nullptr;
    if (int status = search(name, run_time_file, &data))
        return status;
    size_t length = strlen(cached_name);
    auto* copy = static_cast<char*>(mem_alloc_core(uint32_t(length + 1), nullptr, nullptr, 0, tag_message_name));
    if (!copy) {
        free_image(data);
        report_no_memory();
        return msg_status_no_memory;
    }
    memcpy(copy, cached_name, length + 1);
    msg_file_node* node = nullptr;
    if (!pin) {
        int unpinned = 0;
        msg_file_node* oldest = nullptr;
        // The walk runs from the newest to the oldest, so the last unpinned node met is the least
        // recently used. With five of them present, a sixth unpinned open takes over that node;
        // pinned files are passed over.
        for (msg_file_node* n = cache_head; n; n = n->next)
            if (n->use_count <= 0) {
                ++unpinned;
                oldest = n;
            }
        if (unpinned >= int(unpinned_limit)) {
            node = oldest;
            unlink_node(node);
            free_image(node->image);
            mem_free_core(node->name, nullptr, 0);
        }
    }
    if (!node) {
        node = static_cast<msg_file_node*>(
            mem_alloc_core(sizeof(msg_file_node), nullptr, nullptr, 1, tag_message_node));
        if (!node) {
            free_image(data);
            mem_free_core(copy, nullptr, 0);
            report_no_memory();
            return msg_status_no_memory;
        }
    }
    node->image = data;
    node->name = copy;
    node->use_count = pin ? 1 : 0;
    node->serial = next_serial();   // also for an evicted node taken over
    push_front(node);
    *handle = node->serial;
    return 0;
}

int msg_file_close(uint32_t handle)
{
    lock_guard guard;
    msg_file_node* node = find_handle(handle);
    // Only pinned opens are closed: the handle of an unpinned file is refused. The last close
    // frees the file instead of leaving it cached.
    if (!node || node->use_count <= 0)
        return msg_status_bad_handle;
    if (--node->use_count == 0) {
        unlink_node(node);
        free_node(node);
    }
    return 0;
}

int msg_file_read(uint32_t handle, int set, int message, char* target, size_t size)
{
    lock_guard guard;
    msg_file_node* node = find_handle(handle);
    if (!node)
        return msg_status_bad_handle;
    const uint8_t* image = node->image;
    const uint8_t* text;
    uint32_t length;
    if (int status = msg_image_text(image, msg_image_size(image), set, message, &text, &length))
        return status;
    if (size == 0)
        return msg_status_too_small;
    // A longer text is cut without an error: with a size of 10, a text of 25 characters gives 9
    // and the terminator.
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(target, text, n);
    target[n] = 0;
    return 0;
}

int msg_file_read_named(const char* name, bool run_time_file, int set, int message, char* target, size_t size)
{
    // Held across both calls, because the file is opened unpinned and another thread's open could
    // evict it before the read.
    lock_guard guard;
    uint32_t handle;
    if (int status = msg_file_open(name, false, run_time_file, &handle))
        return status;
    return msg_file_read(handle, set, message, target, size);
}

void msg_files_tidy()
{
    lock_guard guard;
    // Pinned files go too, so the handle kept for "rts.err" is forgotten and the next error text
    // opens the file again.
    error_texts = 0;
    while (msg_file_node* n = cache_head) {
        unlink_node(n);
        free_node(n);
    }
}

void rt_messages_tidy()
{
    lock_guard guard;
    if (msg_slots_release)
        msg_slots_release();
}

int msg_cache_count()
{
    lock_guard guard;
    int count = 0;
    for (msg_file_node* n = cache_head; n; n = n->next)
        ++count;
    return count;
}

bool msg_cache_holds(const char* name)
{
    lock_guard guard;
    // A run-time file is cached under its marked name, so its plain name does not find it.
    for (msg_file_node* n = cache_head; n; n = n->next)
        if (same_name(n->name, name))
            return true;
    return false;
}

// Answers 1 only when a text that is not empty was found; otherwise the destination holds an empty
// string. It needs room for msg_slot_text_max + 1 characters. The file stays pinned between calls,
// and a failed open is tried again at the next call.
int kQt_rt_error_message(int error_number, char* destination)
{
    if (!destination)
        return 0;
    destination[0] = 0;
    lock_guard guard;
    if (!error_texts && msg_file_open("rts.err", true, true, &error_texts) != 0) {
        error_texts = 0;
        return 0;
    }
    if (msg_file_read(error_texts, 1, error_number, destination, msg_slot_text_max + 1) != 0) {
        destination[0] = 0;
        return 0;
    }
    return destination[0] != 0;
}
