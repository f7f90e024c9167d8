// Screen contexts: further screen states, each with its own lock, handler
// and images, that a thread attaches so that its screen output goes there.
// The contexts form one process-wide list, newest first, under a monitor
// (shared for GET, exclusive otherwise). The handle programs see is the
// address of a context's list node, and it is always looked up in the list
// before it is used.
#include "screen/screen_contexts.h"
#include <stdlib.h>
#include <string.h>
#include "exec/call_glue.h"
#include "kernel/monitors.h"
#include "kernel/registered_locks.h"
#include "kernel/run_time_errors.h"
#include "os/os_startup.h"
#include "rts_error_numbers.h"
#include "screen/screen_routines.h"
#include "screen/stdio_handler.h"
#include "tarnrun/tarnrun.h"

namespace {

struct context_node {
    context_node* next;
    screen_state* state;
    // Bit 0 keeps the context listed when its last thread detaches.
    uint32_t flags;
    uint32_t attached;   // threads now attached
};
// Two pointers and two 32-bit words make 16 bytes only where pointers take 4 bytes.
static_assert(sizeof(context_node) == 16);

// One allocation holds the state, its lock and the list node, so a single free releases all three.
// The state points at the lock beside it, so a record must not be moved or copied.
struct context_record {
    screen_state state;
    rt_lock lock;
    context_node node;
};

// Internal outcomes, used as indexes into the table in result_of; the order of the two must stay
// in step.
enum : uint32_t {
    done = 0,
    not_listed = 1,
    no_memory = 2,
    bad_flags = 3,
    still_attached = 4,
    null_handle = 5,
    not_attached_here = 6,
};

rwlock* list_lock;
context_node* list_head;

// Makes the lock on first use too, so a context routine works even if screen_contexts_init has not
// run.
rwlock* contexts_lock()
{
    if (!__atomic_load_n(&list_lock, __ATOMIC_ACQUIRE))
        rt_monitor_create(&list_lock, rt_monitor_allow_existing);
    return list_lock;
}

// Holds the list for a scope. The destructor reads list_lock again, so the monitor must outlive
// every hold.
class list_hold {
public:
    list_hold(bool shared) : shared_(shared)
    {
        shared ? rwlock_read(contexts_lock()) : rwlock_write(contexts_lock());
    }
    ~list_hold() { shared_ ? rwlock_unread(list_lock) : rwlock_unwrite(list_lock); }
    list_hold(const list_hold&) = delete;
    list_hold& operator=(const list_hold&) = delete;

private:
    bool shared_;
};

context_record* record_of(context_node* node)
{
    return reinterpret_cast<context_record*>(reinterpret_cast<uint8_t*>(node) - offsetof(context_record, node));
}

// Compares addresses without reading through the handle, so a stale or made-up value is not
// dereferenced. The caller holds the list.
context_node* listed(const void* handle)
{
    for (context_node* node = list_head; node; node = node->next)
        if (node == handle)
            return node;
    return nullptr;
}

context_node* node_of_state(const screen_state* state)
{
    for (context_node* node = list_head; node; node = node->next)
        if (node->state == state)
            return node;
    return nullptr;
}

// Closes the context's screen on the calling area, unlinks it and frees it.
void context_destroy(rt_thread_area* area, context_node* node)
{
    context_record* record = record_of(node);
    screen_state* previous = screen_state_of(area);
    // screen_close works on the area's current state, so the dying context is made current for the
    // call.
    screen_state_set(area, &record->state);
    screen_close(area);
    // An area that was on this very context gets null instead, or it would keep a pointer into
    // freed memory.
    screen_state_set(area, previous == &record->state ? nullptr : previous);
    // Walking the links rather than the nodes lets the head be removed like any other node. This
    // must precede the free, as the node lies inside the record.
    for (context_node** link = &list_head; *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            break;
        }
    rt_lock_delete(&record->lock);
    free(record);
}

uint32_t context_detach(rt_thread_area* area, uint32_t flags, context_node* node)
{
    if (flags > 1)
        return bad_flags;
    if (!node)
        return null_handle;
    // Must come before node->state is read, since the handle comes straight from the program.
    if (!listed(node))
        return not_listed;
    if (screen_state_of(area) != node->state)
        return not_attached_here;
    screen_state_set(area, nullptr);
    // The last detach destroys the context unless bit 0 is set in this call's flags or in those
    // given at creation. With attached 1 and both flags 0, the count drops to 0 and the record is
    // freed; with either flag 1 it stays listed with count 0 until it is destroyed explicitly or
    // at tidy.
    if (node->attached > 0 && --node->attached == 0 && !(flags & 1) && !(node->flags & 1))
        context_destroy(area, node);
    return done;
}

// Maps an outcome to the number programs see: still_attached (4) gives 1010. A code past the table
// is an internal fault.
int32_t result_of(uint32_t code)
{
    static const int32_t results[] = {0, 1011, 1000, 1009, 1010, 1001, 1006};
    if (code >= sizeof results / sizeof results[0])
        rt_assert_fail(rts_error_internal_fault, 0, "@(#)$Id: cbscrcxt 1 $", __FILE__, __LINE__, 0);
    return results[code];
}

rt_thread_area* routine_area(int marked, uint32_t block)
{
    rt_thread_area* area = marked ? screen_area_of_marked(block) : nullptr;
    return area ? area : rt_thread_area_current();
}

// As an area ends, the context it is attached to is detached with flags 0.
void detach_at_area_end(rt_thread_area* area)
{
    // Tested before locking, so an area on the default screen ends without taking the list lock.
    if (screen_state_of(area) == screen_default_state())
        return;
    list_hold hold(false);
    if (context_node* node = node_of_state(screen_state_of(area)))
        context_detach(area, 0, node);
}

}  // namespace

void screen_contexts_init()
{
    contexts_lock();
    screen_context_detach_hook = detach_at_area_end;
    screen_saves_init();
}

void screen_contexts_tidy()
{
    if (list_lock) {
        // The inner block ends this hold before the monitor is destroyed below.
        list_hold hold(false);
        // At the very end the thread may have no area any more: a blank
        // one carries the context while its screen closes.
        rt_thread_area scratch{};
        rt_thread_area* area = list_head ? rt_thread_area_peek() : nullptr;
        if (!area)
            area = &scratch;
        // Each pass unlinks the head, so the loop ends; attach counts are not consulted.
        while (list_head)
            context_destroy(area, list_head);
    }
    if (list_lock)
        rt_monitor_destroy(&list_lock, rt_monitor_allow_existing);
    screen_saves_tidy();
}

// The probe reads the entry's own return address, so each entry makes it.
#define CONTEXT_ROUTINE_START                                                       \
    uint32_t marked_block = 0, marked_result = 0;                                   \
    int marked = caller_context_probe(&marked_block, &marked_result);               \
    rt_thread_area* area = routine_area(marked, marked_block)

int32_t CBL_SCR_CONTEXT_CREATE(uint32_t flags, void** handle)
{
    CONTEXT_ROUTINE_START;
    (void)area;
    if (os_application_kind != 3)
        return 1013;   // a console process has the one screen
    if (flags > 1)
        return result_of(bad_flags);
    list_hold hold(false);
    // Zeroed memory matters: fields not set below, such as the state's opened mark, start at zero,
    // so the screen counts as not yet open.
    auto* record = static_cast<context_record*>(calloc(1, sizeof(context_record)));
    if (!record)
        return result_of(no_memory);
    rt_lock_init(&record->lock);
    record->state.lock = &record->lock.cs;
    // Uses the console handler if one is installed, otherwise the standard-stream one.
    record->state.handler =
        screen_console_handler.ops ? screen_console_handler : screen_handler{&kQ_scr_stdio_handler, &screen_stdio_ext};
    record->node.state = &record->state;
    record->node.flags = flags;
    // Creating does not attach the caller; until some thread attaches, only an explicit destroy or
    // the tidy step removes the context.
    record->node.attached = 0;
    record->node.next = list_head;
    list_head = &record->node;
    screen_context_detach_hook = detach_at_area_end;
    *handle = &record->node;
    return result_of(done);
}

int32_t CBL_SCR_CONTEXT_ATTACH(uint32_t flags, void* handle)
{
    CONTEXT_ROUTINE_START;
    if (flags != 0)
        return result_of(bad_flags);
    list_hold hold(false);
    if (!handle) {
        screen_state_set(area, nullptr);
        return result_of(done);
    }
    context_node* node = listed(handle);
    if (!node)
        return result_of(not_listed);
    screen_state_set(area, node->state);
    ++node->attached;
    return result_of(done);
}

int32_t CBL_SCR_CONTEXT_DETACH(uint32_t flags, void* handle)
{
    CONTEXT_ROUTINE_START;
    // Exclusive, because the detach changes the count and may unlink and free the context.
    list_hold hold(false);
    return result_of(context_detach(area, flags, static_cast<context_node*>(handle)));
}

int32_t CBL_SCR_CONTEXT_DESTROY(uint32_t flags, void* handle)
{
    CONTEXT_ROUTINE_START;
    if (flags != 0)
        return result_of(bad_flags);
    if (!handle)
        return result_of(null_handle);
    list_hold hold(false);
    context_node* node = listed(handle);
    if (!node)
        return result_of(not_listed);
    // Refused with 1010 while the count is not zero, since an attached thread's area still points
    // at the state inside the record.
    if (node->attached != 0)
        return result_of(still_attached);
    context_destroy(area, node);
    return result_of(done);
}

int32_t CBL_SCR_CONTEXT_GET(uint32_t flags, void** handle)
{
    CONTEXT_ROUTINE_START;
    if (flags != 0)
        return result_of(bad_flags);
    list_hold hold(true);
    screen_state* current = screen_state_of(area);
    // The default screen has no node, so it is reported as a null handle, which
    // CBL_SCR_CONTEXT_ATTACH accepts in turn.
    if (current == screen_default_state()) {
        *handle = nullptr;
        return result_of(done);
    }
    context_node* node = node_of_state(current);
    if (!node)
        return result_of(not_listed);
    *handle = node;
    return result_of(done);
}
