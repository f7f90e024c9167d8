// The recording fake handler with a key queue and a teletype record: keys
// are handed out one byte at a time, and every key or teletype call notes
// whether the caller held the current screen state's lock.
#pragma once
#include <deque>
#include <string>
#include "fake_screen.h"

inline std::deque<int32_t> fake_keys;
inline std::string fake_tty;
inline int32_t fake_tty_answer = 0;
inline bool fake_lock_held = true;   // false once any call came without the lock

inline void fake_note_lock(rt_thread_area* area)
{
    if (plat_lock_own_depth(screen_state_of(area)->lock) == 0)
        fake_lock_held = false;
}
inline int32_t fake_read_key(rt_thread_area* area)
{
    fake_note_lock(area);
    if (fake_keys.empty())
        return -1;
    int32_t key = fake_keys.front();
    fake_keys.pop_front();
    return key;
}
inline int32_t fake_key_waiting(rt_thread_area* area)
{
    fake_note_lock(area);
    return fake_keys.empty() ? 0 : 1;
}
inline int32_t fake_tty_write(rt_thread_area* area, const uint8_t* buffer, uint32_t length)
{
    fake_note_lock(area);
    fake_tty.append(reinterpret_cast<const char*>(buffer), length);
    return fake_tty_answer;
}

inline screen_handler_table fake_key_table_make()
{
    screen_handler_table t = fake_table_make();
    t.read_key = t.read_key2 = fake_read_key;
    t.key_waiting = fake_key_waiting;
    t.tty_write = fake_tty_write;
    return t;
}
inline const screen_handler_table fake_key_table = fake_key_table_make();

// The fake screen opened on the key-queue handler.
class FakeKeyScreen : public FakeScreen {
protected:
    void SetUp() override
    {
        area = rt_thread_area_current();
        screen_close(area);
        screen_console_handler = {&fake_key_table, &fake_ext};
        fake_keys.clear();
        fake_tty.clear();
        fake_tty_answer = 0;
        fake_lock_held = true;
        screen_init(area);
        state = screen_state_of(area);
        screen_view_sync(area, 1);
        fake_paints.clear();
        fake_scrolls.clear();
    }
};
