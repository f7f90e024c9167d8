/*
 * Looks up, sets, removes and lists variables in the C library's environ array, each operation
 * under the one env_lock. plat_env_get copies the value out before it leaves the lock, because a
 * later setenv or unsetenv may move or drop the string it found. The lock is not re-entered: a
 * visitor or name comparison that called back into these routines would wait on its own thread.
 */
#include "environment.h"
#include "fork_hooks.h"
#include "lock.h"
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constinit plat_lock env_lock = PLAT_LOCK_INIT;

// Held across fork(), so that the child's environment is whole.
__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&env_lock, plat_fork_rank_leaf); }

// Whether the "name=value" entry's name is `length` bytes long: a name
// ends at its first "=" after the first byte, so it may begin with "=".
bool name_length_is(const char* entry, uint32_t length)
{
    // The bounded strnlen comes first, so a shorter entry is rejected before entry[length] is
    // read. For "=C:=x" and length 3, entry[3] is "=" and "C:" holds none, so the name is "=C:".
    return strnlen(entry, length + 1) == length + 1 && entry[length] == '=' &&
           !memchr(entry + 1, '=', length - 1);
}

} // namespace

int32_t plat_env_get(const char* name, uint32_t length, plat_env_name_same same, char* spelling, char* buffer,
                     uint32_t size)
{
    if (length == 0 || memchr(name + 1, '=', length - 1))
        return -1;
    plat_lock_enter(&env_lock);
    const char* found = nullptr;
    const char* folded = nullptr;
    for (char** p = environ; p && *p; ++p) {
        if (!name_length_is(*p, length))
            continue;
        if (memcmp(*p, name, length) == 0) {
            found = *p;
            break;
        }
        // The walk goes on after a folded match, since an exact name later in the array still
        // wins.
        if (same && !folded && same(*p, name, length))
            folded = *p;
    }
    if (!found)
        found = folded;
    int32_t result = -1;
    if (found) {
        const char* value = found + length + 1;
        size_t value_length = strlen(value);
        // Strictly less leaves room for the NUL: a 5-byte value needs size 6. The length is
        // answered even when nothing was copied, so a caller can retry with a larger buffer.
        if (buffer && value_length < size)
            memcpy(buffer, value, value_length + 1);
        if (spelling)
            memcpy(spelling, found, length);
        result = int32_t(value_length);
    }
    plat_lock_leave(&env_lock);
    return result;
}

int plat_env_set(const char* name, const char* value)
{
    plat_lock_enter(&env_lock);
    int result = setenv(name, value, 1) == 0 ? 0 : -1;
    plat_lock_leave(&env_lock);
    return result;
}

int plat_env_unset(const char* name)
{
    plat_lock_enter(&env_lock);
    int result = unsetenv(name) == 0 ? 0 : -1;
    plat_lock_leave(&env_lock);
    return result;
}

void plat_env_walk(plat_env_visitor visit, void* context)
{
    plat_lock_enter(&env_lock);
    for (char** p = environ; p && *p; ++p)
        if (!visit(*p, context))
            break;
    plat_lock_leave(&env_lock);
}
