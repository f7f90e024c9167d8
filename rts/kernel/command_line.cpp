// The command line and its item. Every routine changes the state only
// under the command-line lock, and raises (which jumps) only after leaving
// it. The item's buffer grows before its length field, text and NUL would
// pass its capacity, so no copy into it is ever longer than it.
#include "kernel/command_line.h"
#include <string.h>
#include "exec/call_glue.h"
#include "iface/text_copy.h"
#include "kernel/command_line_state.h"
#include "kernel/registered_locks.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "os/command_vector.h"
#include "platform/byte_order.h"
#include "rts_error_numbers.h"
#include "tarnrun/program_record.h"

void (*rt_startup_callback)(int) = nullptr;

namespace {

rt_lock lock_record{PLAT_LOCK_INIT, nullptr, nullptr};
bool lock_registered = false;   // changed only by the start-up and tidy lists
// Read and published with atomic operations instead of under the command-line lock, so a finished
// copy is answered without locking.
const uint8_t* private_copy = nullptr;   // _kQgcommandline's, made once

constexpr uint32_t text_limit = 0xFFFF;   // the item's 16-bit length

bool blank(char c) { return c == ' '; }



// The process's vector, when no one has set one.
void vector_default(rt_cmdline_state& s)
{
    // A vector that is already set stays, whether it came from a host or from an earlier call. A
    // null process vector counts as zero arguments, and it too is marked as set.
    if (s.vector_set)
        return;
    int count = 0;
    s.vector = os_cmdline_vector(&count);
    s.count = s.vector ? count : 0;
    s.vector_set = true;
}

// Makes room for a text of `length` bytes with its length field and NUL.
bool reserve(rt_cmdline_state& s, uint32_t length)
{
    // Two bytes of length field, the text and one NUL.
    uint32_t need = length + 3;
    if (!s.record) {
        auto* r = static_cast<rt_cmdline_record*>(
            mem_alloc_core(sizeof(rt_cmdline_record), nullptr, nullptr, 1, mem_key_cmdline_record));
        if (!r)
            return false;
        s.record = r;
    }
    rt_cmdline_record* r = s.record;
    if (r->buffer && need <= r->capacity)
        return true;
    // The first buffer is one step; a later one is the next multiple of 260 above the need. A
    // first text of 300 bytes needs 303, which one step cannot hold, so the line below makes the
    // capacity 520.
    uint32_t capacity = r->buffer ? (need / rt_cmdline_capacity_step + 1) * rt_cmdline_capacity_step
                                  : rt_cmdline_capacity_step;
    if (capacity < need)
        capacity = (need / rt_cmdline_capacity_step + 1) * rt_cmdline_capacity_step;
    auto* buffer = static_cast<uint8_t*>(mem_alloc_core(capacity, nullptr, nullptr, 1, mem_key_cmdline_buffer));
    // The old buffer is still in place here, so a failed growth leaves the item as it was.
    if (!buffer)
        return false;
    if (r->buffer) {
        memcpy(buffer, r->buffer, r->capacity);
        mem_free_core(r->buffer, nullptr, 0);
    }
    r->buffer = buffer;
    r->capacity = capacity;
    return true;
}

// The caller must have reserved room for `length`. The text bytes are not touched, so length 0
// empties the item by its length field and an early NUL alone. A length of 300 is stored as 0x01,
// 0x2C.
void set_length(rt_cmdline_record* r, uint32_t length)
{
    r->buffer[0] = uint8_t(length >> 8);
    r->buffer[1] = uint8_t(length);
    r->buffer[2 + length] = 0;
}

// The item from arguments 1 onward of the vector: each followed by one
// blank, the last blank dropped.
bool build_item(rt_cmdline_state& s)
{
    uint32_t total = 0;
    for (int32_t i = 1; i < s.count && s.vector[i]; ++i)
        total += uint32_t(strlen(s.vector[i])) + 1;
    // For "prog", "a", "bc" the total is 2 + 3 = 5 and the length 4, the text being "a bc".
    uint32_t length = total ? total - 1 : 0;
    if (length > text_limit)
        length = text_limit;
    if (!reserve(s, length))
        return false;
    uint8_t* out = s.record->buffer + 2;
    uint32_t at = 0;
    // The test of `at` keeps room for the blank, and the cut of `n` below ends the text at exactly
    // `length` when the arguments were longer than the limit.
    for (int32_t i = 1; i < s.count && s.vector[i] && at < length; ++i) {
        if (i > 1)
            out[at++] = ' ';
        uint32_t n = uint32_t(strlen(s.vector[i]));
        if (n > length - at)
            n = length - at;
        memcpy(out + at, s.vector[i], n);
        at += n;
    }
    set_length(s.record, length);
    return true;
}

// An item that exists is never rebuilt here, even when it is empty. That is what lets a text that
// was taken, cleared or replaced stay so, instead of the original arguments coming back.
bool ensure_item(rt_cmdline_state& s)
{
    if (s.record && s.record->buffer)
        return true;
    vector_default(s);
    return build_item(s);
}

uint32_t item_length(const rt_cmdline_state& s)
{
    if (!s.record || !s.record->buffer)
        return 0;
    return uint32_t(s.record->buffer[0]) << 8 | s.record->buffer[1];
}

const char* item_text(const rt_cmdline_state& s)
{
    return s.record && s.record->buffer ? reinterpret_cast<const char*>(s.record->buffer + 2) : "";
}

// The next token from `*at`: blanks skipped, then up to a blank outside
// double quotes (the quotes stay). False when none is left.
bool next_token(const char* text, uint32_t length, uint32_t* at, uint32_t* start, uint32_t* size)
{
    // The outputs are written only when a token is found. The text a "b c" d gives three tokens:
    // a, then "b c" with its quotes, then d.
    uint32_t i = *at;
    while (i < length && blank(text[i]))
        ++i;
    if (i >= length)
        return false;
    *start = i;
    bool quoted = false;
    // A quote that is never closed carries the token to the end of the text, blanks included.
    while (i < length && (quoted || !blank(text[i]))) {
        if (text[i] == '"')
            quoted = !quoted;
        ++i;
    }
    *size = i - *start;
    *at = i;
    return true;
}

uint32_t token_count(const rt_cmdline_state& s)
{
    const char* text = item_text(s);
    uint32_t length = item_length(s), at = 0, start, size, n = 0;
    while (next_token(text, length, &at, &start, &size))
        ++n;
    return n;
}

// For the vector prog, a, b the answer is 3 counted from zero and 2 counted from one; in item mode
// the vector plays no part.
uint32_t count_of(const rt_cmdline_state& s)
{
    switch (s.mode) {
    case rt_cmdline_mode_from_zero:
        return uint32_t(s.count);
    case rt_cmdline_mode_from_one:
        return s.count > 0 ? uint32_t(s.count - 1) : 0;
    case rt_cmdline_mode_item:
        return token_count(s);
    default:
        return 0;
    }
}

// Fills exactly `capacity` bytes: a longer text is cut, a shorter one is followed by blanks, and
// no NUL is added.
void copy_padded(char* buffer, uint32_t capacity, const char* text, uint32_t length)
{
    uint32_t n = length < capacity ? length : capacity;
    memcpy(buffer, text, n);
    memset(buffer + n, ' ', capacity - n);
}

// kQ_rt_cmdline_read's copy, under the lock; -1 when memory fails.
int read_locked(rt_cmdline_state& s, char* buffer, int length)
{
    if (!ensure_item(s))
        return -1;
    const char* text = item_text(s);
    uint32_t n = item_length(s), i = 0;
    // An item of "  run x" has 7 bytes and a rest of 5. A buffer of 10 gets "run x" and 5 blanks,
    // answering 5; a buffer of 3 gets "run", answering 3.
    while (i < n && blank(text[i]))
        ++i;
    uint32_t rest = n - i;
    // The length answered without a buffer is uncut, so a caller can use it to size one or to
    // detect an all-blank item.
    if (!buffer)
        return int(rest);
    uint32_t capacity = length > 0 ? uint32_t(length) : 0;
    copy_padded(buffer, capacity, text + i, rest);
    return int(rest < capacity ? rest : capacity);
}

void startup_callback_run()
{
    // The exchange empties the word before the call, so two threads arriving together cannot both
    // run the same callback.
    void (*callback)(int) = __atomic_exchange_n(&rt_startup_callback, nullptr, __ATOMIC_ACQ_REL);
    if (callback)
        callback(0);
}

void run_time_ready()
{
    // Both stages must be present; if either bit is missing, initialization is asked for both.
    uint32_t wanted = rt_stage_init_list | rt_stage_switches;
    if ((__atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE) & wanted) != wanted)
        rt_first_entry_init(int(wanted));
}

// The item must exist, since its length is read and its buffer address stored. The block lives in
// the shared state, not in the thread area, so threads given this state's parameter point at the
// same block. An item of 5 bytes gives length 7, the length field included.
void parameter_build(rt_cmdline_state& s, rt_thread_area* area)
{
    rt_cmdline_parameter_block& p = s.parameter;
    memset(&p, 0, sizeof p);
    p.linkage = rt_tunable_byte(tn_at_command_line_linkage) & 1;
    p.kind = 1;
    p.size = 16;
    p.length = item_length(s) + 2;
    p.type = rt_cmdline_parameter_type;
    if (area) {
        area->cmdline_parameter = &p;
        area->cmdline_item = s.record->buffer;
    }
}

// The calling program's exception condition: the flag byte of its
// activation, found through its context marker or the thread's current
// program.
void exception_condition(bool on)
{
    // The context marker comes first; the thread's current program serves only when the probe
    // fails or gives no block. Without a frame or a flag byte nothing is recorded.
    uint32_t block = 0, result = 0;
    gen_frame* frame = nullptr;
    if (caller_context_probe(&block, &result) && block)
        frame = reinterpret_cast<gen_frame*>(uintptr_t(block));
    else if (rt_thread_area* area = rt_thread_area_peek())
        frame = static_cast<gen_frame*>(area->current_frame);
    if (!frame || !frame->size_error_flag)
        return;
    // Only bit 0 changes; the other bits of the program's flag byte are kept.
    if (on)
        *frame->size_error_flag |= 0x01;
    else
        *frame->size_error_flag &= uint8_t(~0x01);
}

} // namespace

rt_cmdline_state rt_cmdline;

void rt_cmdline_lock() { plat_lock_enter(&lock_record.cs); }
void rt_cmdline_unlock() { plat_lock_leave(&lock_record.cs); }

bool rt_cmdline_build(rt_cmdline_state& s) { return build_item(s); }

// Frees the item and the remainder and nulls their addresses, so a second call finds no record.
// The vector, mode and pending flag stay as they are.
void rt_cmdline_state_free(rt_cmdline_state& s)
{
    if (s.record) {
        mem_free_core(s.record->buffer, nullptr, 0);
        mem_free_core(s.record, nullptr, 0);
    }
    mem_free_core(s.remainder, nullptr, 0);
    s.record = nullptr;
    s.remainder = nullptr;
}

// Overwrites the addresses without freeing them, so whatever they own must be freed or kept
// elsewhere beforehand. The state starts with the program name uncounted and one ACCEPT pending.
void rt_cmdline_state_reset(rt_cmdline_state& s)
{
    s = rt_cmdline_state{};
    s.mode = rt_cmdline_mode_from_one;
    s.pending = 1;
}

// The caller holds the command-line lock, as rt_cmdline_parameter does; this routine neither takes
// it nor raises.
bool rt_cmdline_parameter_set(rt_thread_area* area)
{
    if (!ensure_item(rt_cmdline))
        return false;
    parameter_build(rt_cmdline, area);
    return true;
}

extern "C" {

const uint8_t* cobcommandline(int flags, int* argument_count, char*** argument_vector, void*, char** name)
{
    run_time_ready();
    rt_cmdline_lock();
    rt_cmdline_state& s = rt_cmdline;
    // The host's vector is kept by address, not copied, so it has to stay valid as long as this
    // state uses it.
    if (argument_count && argument_vector && *argument_vector) {
        s.vector = *argument_vector;
        s.count = *argument_count > 0 ? *argument_count : 0;
        s.vector_set = true;
    } else {
        // Clearing the mark first makes vector_default fetch the process's vector again, in place
        // of one set earlier.
        s.vector_set = false;
        vector_default(s);
    }
    bool sound = build_item(s);
    if (rt_tunable_byte(tn_at_arguments_are_initial))
        s.mode = rt_cmdline_mode_from_zero;
    if (sound && (flags & 1)) {
        if (!s.remainder)
            s.remainder = static_cast<char*>(
                mem_alloc_core(rt_cmdline_remainder_size, nullptr, nullptr, 1, mem_key_cmdline_buffer));
        if (!s.remainder) {
            sound = false;
        } else {
            // The name is an empty text when the vector has no argument 1.
            s.remainder[0] = 0;
            if (s.count >= 2 && s.vector[1]) {
                const char* first = s.vector[1];
                while (blank(*first))
                    ++first;
                cob_text_to_cstr(first, int(strlen(first)), s.remainder, int(rt_cmdline_remainder_size), 0);
            }
            if (s.count >= 1) {
                // Moving the vector on by one puts the program name in the place of element 0, so
                // the rest of the code needs no special case. With run, prog, x the name is
                // "prog", the count becomes 2 and the rebuilt item is "x".
                s.vector += 1;
                s.count -= 1;
            }
            sound = build_item(s);
            if (name)
                *name = s.remainder;
            if (argument_count)
                *argument_count = s.count;
            if (argument_vector)
                *argument_vector = s.vector;
        }
    }
    const uint8_t* item = sound ? s.record->buffer : nullptr;
    rt_cmdline_unlock();
    if (!sound)
        kQt_execerr(rts_error_memory_short);
    if (!(flags & 2))
        startup_callback_run();
    return item;
}

const uint8_t* _kQgcommandline(const uint32_t* word)
{
    if (word && *word != 0)
        return nullptr;
    if (const uint8_t* made = __atomic_load_n(&private_copy, __ATOMIC_ACQUIRE))
        return made;
    rt_cmdline_lock();
    bool sound = ensure_item(rt_cmdline);
    uint8_t* copy = nullptr;
    if (sound) {
        // Takes the length field, the text and the NUL, but not the spare capacity. Later changes
        // to the item do not reach this copy.
        uint32_t n = item_length(rt_cmdline) + 3;
        copy = static_cast<uint8_t*>(mem_alloc_core(n, nullptr, nullptr, 0, mem_key_cmdline_record));
        if (copy)
            memcpy(copy, rt_cmdline.record->buffer, n);
    }
    rt_cmdline_unlock();
    // A null copy stands for both failures: the item could not be built, or the copy had no
    // memory.
    if (!copy)
        kQt_execerr(rts_error_memory_short);
    const uint8_t* expected = nullptr;
    // Two threads may both have made a copy. The first to store its address wins; the other frees
    // its own and answers the winner's, which the failed exchange left in `expected`.
    if (!__atomic_compare_exchange_n(&private_copy, &expected, copy, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        mem_free_core(copy, nullptr, 0);   // another thread made it first
        return expected;
    }
    return copy;
}

int kQ_rt_cmdline_read(char* buffer, int length)
{
    rt_cmdline_lock();
    int n = read_locked(rt_cmdline, buffer, length);
    rt_cmdline_unlock();
    if (n < 0)
        kQt_execerr(rts_error_memory_short);
    return n;
}

void kQ_get_num_arg(uint8_t* result)
{
    // The count takes and leaves the lock by itself, so the lock must not be held here. A count of
    // 99 clears the condition and 100 sets it, but the field gets the true count either way.
    uint32_t count = rt_cmdline_count();
    if (result)
        put_be32(result, count);
    exception_condition(count >= rt_cmdline_arguments_max);
}

void kQ_get_arg_val(const uint8_t* number, char* buffer, const uint8_t* length, uint8_t* status)
{
    int32_t n = int32_t(be32(number));
    int32_t capacity = int32_t(be32(length));
    if (capacity < 0)
        capacity = 0;
    rt_cmdline_lock();
    rt_cmdline_state& s = rt_cmdline;
    bool sound = ensure_item(s);
    bool found = false;
    if (sound && n >= 0) {
        // Argument 0 is not a token: even in item mode it falls through to element 0 of the
        // vector. In both vector modes the number is the index itself, so argument 1 is the one
        // after the program name.
        if (s.mode == rt_cmdline_mode_item && n > 0) {
            const char* text = item_text(s);
            uint32_t at = 0, start = 0, size = 0;
            int32_t taken = 0;
            // Testing `taken` first stops the scan before another token could overwrite `start`
            // and `size`. If the tokens run out, `taken` stays below n and the buffer is left
            // untouched.
            while (taken < n && next_token(text, item_length(s), &at, &start, &size))
                ++taken;
            if (taken == n) {
                copy_padded(buffer, uint32_t(capacity), text + start, size);
                found = true;
            }
        } else if (n < s.count && n < int32_t(rt_cmdline_arguments_max) && s.vector[n]) {
            const char* value = s.vector[n];
            while (blank(*value))
                ++value;
            copy_padded(buffer, uint32_t(capacity), value, uint32_t(strlen(value)));
            found = true;
        }
    }
    rt_cmdline_unlock();
    if (!sound)
        kQt_execerr(rts_error_memory_short);
    *status = found ? 0 : uint8_t(rt_cmdline_no_argument);
}

int rt_cmdline_accept(char* buffer, int length, int kind)
{
    rt_cmdline_lock();
    rt_cmdline_state& s = rt_cmdline;
    int n = -1;
    if (s.pending) {
        // Cleared before the item is looked at, so an all-blank item uses up the pending ACCEPT
        // too.
        s.pending = 0;
        // Kind 2 measures the text first, so an all-blank item answers -1 and leaves the buffer
        // alone. Other kinds use 1 merely to go on to the copy.
        n = kind == 2 ? read_locked(s, nullptr, 0) : 1;
        if (n > 0)
            n = read_locked(s, buffer, length);
        else if (n == 0)
            n = -1;   // all blanks
        else
            n = -2;
    }
    if (n == -2) {
        rt_cmdline_unlock();
        kQt_execerr(rts_error_memory_short);
    }
    rt_cmdline_unlock();
    return n;
}

int rt_cmdline_take(char* buffer, int length)
{
    rt_cmdline_lock();
    rt_cmdline_state& s = rt_cmdline;
    int n = read_locked(s, buffer, length);
    if (n >= 0) {
        // The copy is complete by now. The buffer stays allocated, so ensure_item will not refill
        // the item from the vector.
        set_length(s.record, 0);
        s.pending = 0;
    }
    rt_cmdline_unlock();
    if (n < 0)
        kQt_execerr(rts_error_memory_short);
    return n;
}

int rt_cmdline_set(const char* text, int length)
{
    uint32_t n = length > 0 ? uint32_t(length) : 0;
    if (n > text_limit)
        n = text_limit;
    rt_cmdline_lock();
    rt_cmdline_state& s = rt_cmdline;
    // Running out of memory is answered as -1, not raised, and the lock is left on that path too.
    if (!reserve(s, n)) {
        rt_cmdline_unlock();
        return -1;
    }
    memmove(s.record->buffer + 2, text, n);
    set_length(s.record, n);
    s.record->changed = 1;
    s.pending = 1;
    // From here on arguments are tokens of the new text. A state that counts from zero keeps its
    // mode and goes on answering from the vector.
    if (s.mode == rt_cmdline_mode_from_one)
        s.mode = rt_cmdline_mode_item;
    rt_cmdline_unlock();
    return int(n);
}

int rt_cmdline_display(const char* text, int length) { return rt_cmdline_set(text, length); }

uint32_t rt_cmdline_count()
{
    rt_cmdline_lock();
    rt_cmdline_state& s = rt_cmdline;
    // The vector modes need the vector, but the item is not built for a count.
    vector_default(s);
    uint32_t n = count_of(s);
    rt_cmdline_unlock();
    return n;
}

void rt_cmdline_arg_count(char* item, int length, uint8_t* status)
{
    uint32_t count = rt_cmdline_count();
    uint32_t value = count;
    // Digits are filled from the right: a count of 12 gives "0012" in four places and "2" in one.
    // The status is taken from the undivided count.
    for (int i = length - 1; i >= 0; --i) {
        item[i] = char('0' + value % 10);
        value /= 10;
    }
    *status = count >= rt_cmdline_arguments_max ? uint8_t(rt_cmdline_no_argument) : 0;
}

void rt_cmdline_clear()
{
    rt_cmdline_lock();
    // An item not built yet is left alone, so its first use still builds it from the arguments.
    // The pending flag does not change.
    if (rt_cmdline.record && rt_cmdline.record->buffer)
        set_length(rt_cmdline.record, 0);
    rt_cmdline_unlock();
}

void rt_cmdline_init(uint8_t flag)
{
    run_time_ready();
    rt_cmdline_lock();
    rt_cmdline_state& s = rt_cmdline;
    // Unlike cobcommandline without a vector, this keeps one that was already set.
    vector_default(s);
    bool sound = build_item(s);
    if (rt_tunable_byte(tn_at_arguments_are_initial))
        s.mode = rt_cmdline_mode_from_zero;
    rt_thread_area* area = rt_thread_area_peek();
    // A parameter the thread already has is kept, even though the item was just rebuilt.
    if (sound && area && !area->cmdline_parameter)
        parameter_build(s, area);
    rt_cmdline_unlock();
    if (!sound)
        kQt_execerr(rts_error_memory_short);
    if (flag == 0)
        startup_callback_run();
}

rt_cmdline_parameter_block* rt_cmdline_parameter(rt_thread_area* area)
{
    if (!area)
        return nullptr;
    // The area is the calling thread's own, so its word is tested without the lock; only the first
    // use goes on to lock and build.
    if (area->cmdline_parameter)
        return static_cast<rt_cmdline_parameter_block*>(area->cmdline_parameter);
    rt_cmdline_lock();
    bool sound = rt_cmdline_parameter_set(area);
    rt_cmdline_unlock();
    if (!sound)
        kQt_execerr(rts_error_memory_short);
    return static_cast<rt_cmdline_parameter_block*>(area->cmdline_parameter);
}

// Answers the live item, not a copy: a later rt_cmdline_set changes its text and may move it to a
// larger buffer.
const uint8_t* rt_cmdline_item()
{
    rt_cmdline_lock();
    bool sound = ensure_item(rt_cmdline);
    const uint8_t* item = sound ? rt_cmdline.record->buffer : nullptr;
    rt_cmdline_unlock();
    if (!sound)
        kQt_execerr(rts_error_memory_short);
    return item;
}

} // extern "C"

// The lock is usable from load; start-up registers it, so that a forced
// stop or a fork can make it new, and the tidy takes it out again.
void rt_cmdline_lock_start()
{
    if (!lock_registered) {
        // The statically initialized lock is destroyed before rt_lock_init sets it up again, so no
        // thread may hold it at this point. The flag makes a repeated start do nothing.
        plat_lock_destroy(&lock_record.cs);
        rt_lock_init(&lock_record);
        lock_registered = true;
    }
}

void rt_cmdline_lock_stop()
{
    if (!lock_registered)
        return;
    rt_lock_delete(&lock_record);
    plat_lock_init(&lock_record.cs);   // usable, unregistered, until the next start
    lock_registered = false;
}

void rt_cmdline_private_copy_free()
{
    // The address is taken out before the memory is freed, so a later _kQgcommandline makes a new
    // copy. Addresses it answered earlier are no longer valid.
    auto* copy = const_cast<uint8_t*>(__atomic_exchange_n(&private_copy, nullptr, __ATOMIC_ACQ_REL));
    mem_free_core(copy, nullptr, 0);
}
