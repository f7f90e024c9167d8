// Placeholder definitions of exported names whose code lands in this later commits.
extern "C" {
void rwlock_close() {}
void rwlock_construct() {}
void rwlock_read() {}
void rwlock_unread() {}
void rwlock_unwrite() {}
void rwlock_write() {}
void rwlock_browse() {}
void rwlock_unbrowse() {}
void rwlock_release() {}
void rt_lock_init() {}
void rt_lock_delete() {}
void rt_monitor_create() {}
void rt_monitor_destroy() {}
}
