// Mutexes: handles to recursive locks owned by a thread. Unlike a critical
// section embedded in a record, a mutex is reached through its handle, so a
// holder can close it and put a new one in its place.
#pragma once

struct plat_mutex;

plat_mutex* plat_mutex_create();   // unnamed and unowned; null when memory fails
void plat_mutex_close(plat_mutex* mutex);
void plat_mutex_enter(plat_mutex* mutex);
bool plat_mutex_try_enter(plat_mutex* mutex);
void plat_mutex_leave(plat_mutex* mutex);
