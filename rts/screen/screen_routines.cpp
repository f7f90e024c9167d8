// The screen and keyboard routines that COBOL programs call by name. Each
// finds the caller's run-time area (the context marker's, else the
// thread's), holds the lock of that area's current screen state for its
// whole run, brings the working view up to date and works on the image
// through the cell operation, which paints each changed run.
#include "screen/screen_routines.h"
#include <string.h>
#include "exec/call_glue.h"
#include "kernel/handle_registry.h"
#include "memory/memory.h"
#include "platform/byte_order.h"
#include "screen/attr_maps.h"
#include "screen/cell_ops.h"
#include "screen/screen_state.h"
#include "tarnrun/tarnrun.h"

namespace {

// Each key goes with one kind of block, as the last argument of the mem_alloc_core call that makes
// it.
enum : uint32_t {
    key_repeat_buffer = 273,
    key_swap_area = 274,
    key_save_block = 275,
    key_save_copy = 276,
};

// This is 65535 in the 32-bit result, not -1; only its low 16 bits read as -1. Callers in this
// file therefore test these results against 0, never for being negative.
enum : int32_t { failed_short = 0xFFFF };

// A saved run of whole lines: its first cell, its cell count and a copy of
// its attribute words followed by its characters.
struct save_block {
    uint32_t first;
    uint32_t cells;
    uint8_t* copy;
};
// Holds only where pointers are 4 bytes wide.
static_assert(sizeof(save_block) == 12);

// The registry's destroy callback, also called directly when a new block can't be registered. The
// copy goes first because its pointer lives in the block.
void save_block_destroy(void* object)
{
    auto* block = static_cast<save_block*>(object);
    mem_free_core(block->copy, nullptr, 0);
    mem_free_core(block, nullptr, 0);
}

// The live save blocks: a handle given back to the restore is looked up
// here before anything is read through it.
handle_registry saves;
// Screen states can have locks of their own, so a screen lock doesn't keep two threads apart here.
// This one guards the process-wide registry's set-up and its tidying.
plat_lock saves_guard = PLAT_LOCK_INIT;
bool saves_ready;

// Sets the registry up on the first call, and again on the first call after screen_saves_tidy has
// cleared the ready flag.
handle_registry* save_registry()
{
    plat_lock_enter(&saves_guard);
    if (!saves_ready) {
        handle_registry_init(&saves, save_block_destroy);
        saves_ready = true;
    }
    plat_lock_leave(&saves_guard);
    return &saves;
}

// The block is read only when the probe found a marker. A marker that yields no area falls back to
// the calling thread's, just as no marker does.
rt_thread_area* routine_area(int marked, uint32_t block)
{
    rt_thread_area* area = marked ? screen_area_of_marked(block) : nullptr;
    return area ? area : rt_thread_area_current();
}


// A reference into the state, not a copy, so it follows later changes to the view and must be used
// under the screen lock.
const screen_view& view_of(rt_thread_area* area) { return screen_state_of(area)->view; }

// Two bytes, row then column, both counted from 0. On a 25 by 80 view (24, 79) is the last
// position accepted and (25, 0) is refused; a view without lines refuses every position.
bool position_ok(rt_thread_area* area, const uint8_t* position)
{
    const screen_view& view = view_of(area);
    return position[0] < view.lines && position[1] < view.columns;
}

// Row 2, column 5 with 80 columns gives cell 165. The position must have passed position_ok, or a
// column past the edge would count into the next line.
uint32_t start_of(rt_thread_area* area, const uint8_t* position)
{
    return uint32_t(position[0]) * view_of(area).columns + position[1];
}

// Painting deferred: the runs go to the handler with the defer mark; when
// it resumes, a run of 0 cells without the mark makes the handler paint
// what it deferred.
void paint_defer() { screen_deferred_paint = 0; }
void paint_resume(rt_thread_area* area, uint32_t first)
{
    // The flag is a plain switch, not a count: resuming always turns immediate painting back on,
    // so a defer and resume pair must not be placed inside another.
    screen_deferred_paint = 1;
    if (screen_paint_switch)
        screen_paint(area, first, 0, 0);
}

// One run from the position; the cells done, or -1 when the position is
// off the screen or the run is empty.
int32_t run_op(rt_thread_area* area, uint32_t op, const uint8_t* position, uint32_t n, const uint8_t* buffer)
{
    if (!position_ok(area, position))
        return -1;
    // The cell operation takes one pointer for both directions, hence the cast: ops 0 and 2 fill
    // the buffer, while the write ops take their data from it.
    return screen_cell_op(area, op, start_of(area, position), int32_t(n), const_cast<uint8_t*>(buffer));
}

// Reads the attributes first and lets their count limit the characters, so both arrays describe
// the same cells: if 80 of 100 attributes are read, only 80 characters are asked for. The length
// ends as the count of characters read.
int32_t read_chattrs(rt_thread_area* area, const uint8_t* position, uint8_t* chars, uint8_t* attrs, uint8_t* length)
{
    uint32_t n = be16(length);
    if (position_ok(area, position)) {
        int32_t done = run_op(area, 2, position, n, attrs);
        if (done >= 0)
            n = uint32_t(done);
    }
    put_be16(length, n);
    if (position_ok(area, position)) {
        int32_t done = run_op(area, 0, position, n, chars);
        if (done >= 0) {
            put_be16(length, uint32_t(done));
            return 0;
        }
    }
    // After a failure the length holds the count last asked for; for a position off the screen
    // that is the caller's own number.
    put_be16(length, n);
    return failed_short;
}

int32_t write_chattrs(rt_thread_area* area, const uint8_t* position, const uint8_t* chars, const uint8_t* attrs,
                      uint32_t n)
{
    // Attributes and characters go in as two runs; deferring keeps the first from being painted
    // before the second is in place.
    paint_defer();
    if (run_op(area, 3, position, n, attrs) < 0) {
        // The position may be the reason for the failure, so no start cell is worked out from it.
        paint_resume(area, 0);
        return failed_short;
    }
    int32_t done = run_op(area, 136, position, n, chars);
    paint_resume(area, start_of(area, position));
    return done < 0 ? failed_short : 0;
}

// A buffer of `count` copies of the value written as characters (op 1) or
// attribute bytes (op 3).
int32_t write_n(rt_thread_area* area, const uint8_t* position, uint8_t value, uint32_t count, uint32_t op)
{
    if (count == 0)
        return failed_short;   // the cell operation takes no empty run
    // The callers take the count from a two-byte field, so the buffer is at most 65535 bytes.
    auto* buffer = static_cast<uint8_t*>(mem_alloc_core(count, nullptr, nullptr, 0, key_repeat_buffer));
    if (!buffer)
        return 105;
    memset(buffer, value, count);
    int32_t done = run_op(area, op, position, count, buffer);
    mem_free_core(buffer, nullptr, 0);
    return done < 0 ? failed_short : 0;
}

// Lines count from 1 and both ends are included; 0 stands for the last line, so (1, 0) saves the
// whole screen and (0, 0) the bottom line alone. The answer is the block's address as a handle, or
// 0 on failure.
uintptr_t save_lines(rt_thread_area* area, uint32_t first_line, uint32_t last_line)
{
    const screen_view& view = view_of(area);
    uint32_t lines = view.lines;
    if (first_line == 0)
        first_line = lines;
    if (last_line == 0)
        last_line = lines;
    // The first line can still be 0 here only when the view has no lines, since 0 was replaced by
    // the line count above.
    if (last_line > lines || last_line < first_line || first_line == 0)
        return 0;
    auto* block = static_cast<save_block*>(mem_alloc_core(sizeof(save_block), nullptr, nullptr, 1, key_save_block));
    if (!block)
        return 0;
    block->first = (first_line - 1) * view.columns;
    block->cells = last_line * view.columns - block->first;
    block->copy = static_cast<uint8_t*>(mem_alloc_core(5 * block->cells, nullptr, nullptr, 0, key_save_copy));
    if (!block->copy) {
        mem_free_core(block, nullptr, 0);
        return 0;
    }
    memcpy(block->copy, view.attrs + block->first, 4 * size_t(block->cells));
    memcpy(block->copy + 4 * size_t(block->cells), view.chars + block->first, block->cells);
    // Until the registry accepts the block nothing else knows of it, so a refusal means freeing
    // both parts here.
    if (!handle_registry_add(save_registry(), block)) {
        save_block_destroy(block);
        return 0;
    }
    return uintptr_t(block);
}

void restore_lines(rt_thread_area* area, uintptr_t handle)
{
    if (!handle)
        return;
    handle_registry* reg = save_registry();
    // Retiring pins the block for this caller only: a second restore of the
    // same handle, or a value that was never a handle, finds nothing.
    if (handle_registry_retire(reg, reinterpret_cast<const void*>(handle)) != handle_state::pinned)
        return;
    // Only a pinned handle may be read as a block; before that it is just a number from the
    // caller.
    auto* block = reinterpret_cast<save_block*>(handle);
    const screen_view& view = view_of(area);
    // The screen may have shrunk since the save: only cells it still has are copied.
    if (block->first < view.cells) {
        // The test above keeps this subtraction from wrapping below zero.
        uint32_t cells = block->cells < view.cells - block->first ? block->cells : view.cells - block->first;
        memcpy(view.attrs + block->first, block->copy, 4 * size_t(cells));
        // The characters start after all the saved attribute words, however few cells are copied:
        // with 160 cells saved and 100 still on the screen, they are at byte 640, not 400.
        memcpy(view.chars + block->first, block->copy + 4 * size_t(block->cells), cells);
        if (screen_paint_switch)
            screen_paint(area, block->first, cells, screen_deferred_paint ? 0 : 1);
    }
    // Gives up the pin taken by the retire, so the block must not be touched after this.
    handle_registry_release(reg, block);
}

}  // namespace

void screen_saves_init() { save_registry(); }

void screen_saves_tidy()
{
    // The guard is held to the end, so no thread can set the registry up again halfway through.
    // The code below names the registry directly because save_registry would enter the guard
    // again.
    plat_lock_enter(&saves_guard);
    if (saves_ready) {
        // Blocks never restored go with the run unit.
        handle_registry_walk(
            &saves,
            [](void* object, void*) {
                // A block that a restore has already retired doesn't pin here and is left to that
                // restore to release.
                if (handle_registry_retire(&saves, object) == handle_state::pinned)
                    handle_registry_release(&saves, object);
                return true;
            },
            nullptr);
        handle_registry_tidy(&saves);
        // Lets a later save start with a fresh registry.
        saves_ready = false;
    }
    plat_lock_leave(&saves_guard);
}

// The probe reads the entry's own return address, so each entry makes it.
#define SCREEN_ROUTINE_START                                                        \
    uint32_t marked_block = 0, marked_result = 0;                                   \
    int marked = caller_context_probe(&marked_block, &marked_result);               \
    rt_thread_area* area = routine_area(marked, marked_block);                      \
    screen_lock_hold hold(area);                                                    \
    screen_view_sync(area, 1)

// Fills the whole working image with one character and one attribute and leaves the cursor alone.
// With no image or no cells it does nothing and still answers 0.
int32_t CBL_CLEAR_SCR(const uint8_t* character, const uint8_t* attribute)
{
    SCREEN_ROUTINE_START;
    screen_state* state = screen_state_of(area);
    const screen_view& view = state->view;
    if (!state->working || view.cells == 0)
        return 0;
    // The caller gives an attribute byte, but the plane holds 32-bit words, so the byte is
    // translated once through the working image's map.
    uint32_t word = state->working->map->words[*attribute];
    memset(view.chars, *character, view.cells);
    for (uint32_t i = 0; i < view.cells; ++i)
        view.attrs[i] = word;
    if (screen_paint_switch)
        screen_paint(area, 0, view.cells, screen_deferred_paint ? 0 : 1);
    return 0;
}

// A hidden cursor, or no image, reads as (255, 255). CBL_SET_CSR_POS takes that pair as the order
// to hide, so a position read here can be handed back unchanged.
int32_t CBL_GET_CSR_POS(uint8_t* position)
{
    SCREEN_ROUTINE_START;
    screen_image* image = screen_state_of(area)->working;
    bool shown = image && image->cursor_shown;
    position[0] = shown ? uint8_t(screen_cursor_row(area)) : 255;
    position[1] = shown ? uint8_t(screen_cursor_col(area)) : 255;
    return 0;
}

int32_t CBL_SET_CSR_POS(const uint8_t* position)
{
    SCREEN_ROUTINE_START;
    // Tested before the range check, which would refuse this pair on an ordinary screen size. Any
    // other position off the screen answers -1 and leaves the cursor where it was.
    bool hide = position[0] == 255 && position[1] == 255;
    if (!hide && !position_ok(area, position))
        return -1;
    screen_cursor_set(area, position[0], position[1]);
    return 0;
}

int32_t CBL_GET_SCR_SIZE(uint8_t* depth, uint8_t* width)
{
    SCREEN_ROUTINE_START;
    *depth = uint8_t(view_of(area).lines);
    *width = uint8_t(view_of(area).columns);
    return 0;
}

int32_t CBL_GET_KBD_STATUS(uint8_t* status)
{
    SCREEN_ROUTINE_START;
    *status = screen_key_waiting(area) > 0 ? 1 : 0;
    return 0;
}

int32_t CBL_READ_KBD_CHAR(uint8_t* character)
{
    SCREEN_ROUTINE_START;
    // screen_read_key reports no event itself, unlike screen_read_line, so the input event is
    // raised here, ahead of the read.
    screen_io_event(1);
    *character = uint8_t(screen_read_key(area));
    return 0;
}

// The length is a two-byte big-endian field used both ways: cells wanted on entry, cells read on
// return. A failed read leaves it unchanged.
int32_t CBL_READ_SCR_CHARS(const uint8_t* position, uint8_t* buffer, uint8_t* length)
{
    SCREEN_ROUTINE_START;
    int32_t done = run_op(area, 0, position, be16(length), buffer);
    if (done < 0)
        return -1;
    put_be16(length, uint32_t(done));
    return 0;
}

int32_t CBL_READ_SCR_ATTRS(const uint8_t* position, uint8_t* buffer, uint8_t* length)
{
    SCREEN_ROUTINE_START;
    int32_t done = run_op(area, 2, position, be16(length), buffer);
    if (done < 0)
        return -1;
    put_be16(length, uint32_t(done));
    return 0;
}

int32_t CBL_READ_SCR_CHATTRS(const uint8_t* position, uint8_t* chars, uint8_t* attrs, uint8_t* length)
{
    SCREEN_ROUTINE_START;
    return read_chattrs(area, position, chars, attrs, length);
}

// The length is input only, so a run that was cut short still answers 0 and its real count is not
// reported.
int32_t CBL_WRITE_SCR_CHARS(const uint8_t* position, const uint8_t* buffer, const uint8_t* length)
{
    SCREEN_ROUTINE_START;
    return run_op(area, 1, position, be16(length), buffer) < 0 ? -1 : 0;
}

int32_t CBL_WRITE_SCR_ATTRS(const uint8_t* position, const uint8_t* buffer, const uint8_t* length)
{
    SCREEN_ROUTINE_START;
    return run_op(area, 3, position, be16(length), buffer) < 0 ? -1 : 0;
}

int32_t CBL_WRITE_SCR_CHARS_ATTR(const uint8_t* position, const uint8_t* buffer, const uint8_t* length,
                                 const uint8_t* attribute)
{
    SCREEN_ROUTINE_START;
    paint_defer();
    // Op 7 gets a single attribute byte for the whole run, where op 3 takes one for each cell. The
    // characters follow only if it succeeds.
    int32_t done = run_op(area, 7, position, be16(length), attribute);
    if (done >= 0)
        done = run_op(area, 136, position, be16(length), buffer);
    paint_resume(area, position_ok(area, position) ? start_of(area, position) : 0);
    return done < 0 ? -1 : 0;
}

int32_t CBL_WRITE_SCR_CHATTRS(const uint8_t* position, const uint8_t* chars, const uint8_t* attrs,
                              const uint8_t* length)
{
    SCREEN_ROUTINE_START;
    return write_chattrs(area, position, chars, attrs, be16(length));
}

int32_t CBL_WRITE_SCR_N_CHAR(const uint8_t* position, const uint8_t* character, const uint8_t* count)
{
    SCREEN_ROUTINE_START;
    return write_n(area, position, *character, be16(count), 1);
}

int32_t CBL_WRITE_SCR_N_ATTR(const uint8_t* position, const uint8_t* attribute, const uint8_t* count)
{
    SCREEN_ROUTINE_START;
    return write_n(area, position, *attribute, be16(count), 3);
}

int32_t CBL_WRITE_SCR_N_CHATTR(const uint8_t* position, const uint8_t* character, const uint8_t* attribute,
                               const uint8_t* count)
{
    SCREEN_ROUTINE_START;
    paint_defer();
    // The attributes go second, so they settle each cell's final attribute whatever the character
    // write did to it. A failure code from either write is passed on as it is.
    int32_t result = write_n(area, position, *character, be16(count), 1);
    if (result == 0)
        result = write_n(area, position, *attribute, be16(count), 3);
    paint_resume(area, position_ok(area, position) ? start_of(area, position) : 0);
    return result;
}

int32_t CBL_SWAP_SCR_CHATTRS(const uint8_t* position, uint8_t* chars, uint8_t* attrs, uint8_t* length)
{
    SCREEN_ROUTINE_START;
    uint32_t n = be16(length);
    if (n == 0)
        return -1;
    // The work area holds n characters followed by n attribute bytes.
    auto* work = static_cast<uint8_t*>(mem_alloc_core(2 * n, nullptr, nullptr, 0, key_swap_area));
    if (!work)
        return 105;
    bool ok = read_chattrs(area, position, work, work + n, length) == 0;
    if (ok) {
        // read_chattrs has replaced the caller's length with the cells really read, and only those
        // are swapped. The work area is still split at n: with 100 asked and 80 read, the
        // attributes start at byte 100.
        uint32_t done = be16(length);
        ok = write_chattrs(area, position, chars, attrs, done) == 0;
        if (ok) {
            // The caller's arrays take the old screen contents only after the write has worked, so
            // a failed swap leaves them as they were.
            memcpy(chars, work, done);
            memcpy(attrs, work + n, done);
        }
    }
    mem_free_core(work, nullptr, 0);
    return ok ? 0 : -1;
}

int32_t CBL_WRITE_SCR_TTY(const uint8_t* buffer, const uint8_t* length)
{
    SCREEN_ROUTINE_START;
    return screen_tty_write(area, buffer, be16(length)) < 0 ? -1 : 0;
}

// The first argument is ignored. A result of 0 means nothing was saved, and CBL_SCR_RESTORE
// accepts it as a handle that does nothing.
uintptr_t CBL_SCR_SAVE(void*, uint32_t first_line, uint32_t last_line)
{
    SCREEN_ROUTINE_START;
    return save_lines(area, first_line, last_line);
}

int32_t CBL_SCR_RESTORE(void*, uintptr_t handle)
{
    SCREEN_ROUTINE_START;
    restore_lines(area, handle);
    return 0;
}

int32_t CBL_SCR_SET_KEISEN_COLOR(void* first, void* second)
{
    // The start-up steps are written out here because this routine needs the screen open but not
    // the working view, so it calls screen_init in place of screen_view_sync.
    uint32_t marked_block = 0, marked_result = 0;
    int marked = caller_context_probe(&marked_block, &marked_result);
    rt_thread_area* area = routine_area(marked, marked_block);
    screen_lock_hold hold(area);
    screen_init(area);
    // Read after screen_init, since opening the screen is what chooses the handler.
    const screen_ext_table* ext = screen_state_of(area)->handler.ext;
    // A handler without ruled-line colours has nothing to change.
    return ext && ext->keisen_colour ? ext->keisen_colour(area, first, second) : 0;
}
