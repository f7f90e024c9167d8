// What fork() does with the library's locks. A lock that another thread of
// the parent holds at the fork stays held in the child, by a thread the
// child does not have, and a recursive lock the forking thread holds names
// the parent's thread id as its owner: the child can neither take nor
// release either. So no lock is ever released in the child: every lock
// registered here is made new there (plat_lock_renew), and the forking
// thread's own holds are taken again on the new lock.
//
// A lock that guards data the child goes on using is also held across the
// fork, so that the child's copy of the data is whole: held locks are taken
// before the fork in rising rank and released in the parent after it.
#pragma once
#include <stdint.h>
#include "lock.h"

// A lock that is taken while another held lock is held needs the higher
// rank, so that the fork takes them in the library's own order.
enum plat_fork_rank : uint32_t {
    plat_fork_rank_outer = 1,   // the memory manager's lock: the ranks below are taken under it
    plat_fork_rank_inner = 2,   // taken under the outer rank, and takes leaves
    plat_fork_rank_leaf = 3,    // nothing else is taken while it is held
};

// Held across the fork; made new in the child. Answers false when the
// table is full. A lock registered again keeps its first registration.
bool plat_fork_hold(plat_lock* lock, plat_fork_rank rank);
// Not taken before the fork, for a lock held across callers' code or long
// waits, whose holder the fork must not wait for: made new in the child only.
bool plat_fork_renew(plat_lock* lock);
// Runs in the child, in the order registered, once every registered lock is new.
bool plat_fork_child(void (*routine)());
