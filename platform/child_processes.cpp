#include "platform/child_processes.h"
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include "platform/fork_hooks.h"
#include "platform/lock.h"

extern char** environ;

// The children not yet waited for: a list of heap nodes, each allocated
// before its spawn so that a started child is always remembered.
namespace {

struct child_node {
    child_node* next;
    pid_t pid;
    bool waited_for;    // a plat_child_wait is waiting: the reaper leaves it
};

plat_lock children_lock = PLAT_LOCK_INIT;
child_node* children = nullptr;
bool fork_registered = false;

void remember(child_node* node)
{
    plat_lock_enter(&children_lock);
    if (!fork_registered)
        fork_registered = plat_fork_hold(&children_lock, plat_fork_rank_leaf);
    node->next = children;
    children = node;
    plat_lock_leave(&children_lock);
}

// Marks the node of `pid` as waited for (or, with `waiting` false, no longer);
// false when there is none, or when another wait already holds it.
bool claim(pid_t pid, bool waiting)
{
    plat_lock_enter(&children_lock);
    bool claimed = false;
    for (child_node* node = children; node; node = node->next) {
        if (node->pid == pid) {
            claimed = node->waited_for != waiting;
            node->waited_for = waiting;
            break;
        }
    }
    plat_lock_leave(&children_lock);
    return claimed;
}

// Unlinks the node of `pid` and answers whether there was one.
bool forget(pid_t pid)
{
    plat_lock_enter(&children_lock);
    child_node* found = nullptr;
    for (child_node** link = &children; *link; link = &(*link)->next) {
        if ((*link)->pid == pid) {
            found = *link;
            *link = found->next;
            break;
        }
    }
    plat_lock_leave(&children_lock);
    free(found);
    return found != nullptr;
}

struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool has_actions = false;
    bool has_attributes = false;
    ~spawn_setup()
    {
        if (has_actions)
            posix_spawn_file_actions_destroy(&actions);
        if (has_attributes)
            posix_spawnattr_destroy(&attributes);
    }
};

int prepare(spawn_setup& setup, const plat_spawn_request* request)
{
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0)
        return rc;
    setup.has_actions = true;
    if (request->directory) {
        rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request->directory);
        if (rc != 0)
            return rc;
    }
    // A descriptor given to itself loses close-on-exec in the child alone.
    for (uint32_t i = 0; i < request->keep_fd_count; ++i) {
        rc = posix_spawn_file_actions_adddup2(&setup.actions, request->keep_fds[i], request->keep_fds[i]);
        if (rc != 0)
            return rc;
    }
    // The standard streams go last, so no kept descriptor lands on them.
    if (request->stdin_fd >= 0 && (rc = posix_spawn_file_actions_adddup2(&setup.actions, request->stdin_fd, 0)) != 0)
        return rc;
    if (request->stdout_fd >= 0 && (rc = posix_spawn_file_actions_adddup2(&setup.actions, request->stdout_fd, 1)) != 0)
        return rc;
    rc = posix_spawnattr_init(&setup.attributes);
    if (rc != 0)
        return rc;
    setup.has_attributes = true;
    // The run-time's threads may block signals; the child starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);
    return rc;
}

}  // namespace

int plat_spawn(const plat_spawn_request* request, uint32_t* pid, int* error)
{
    *error = 0;
    if (!request || !request->path || !request->argv || !request->argv[0]
        || (request->keep_fd_count && !request->keep_fds)) {
        *error = EINVAL;
        return plat_spawn_failed;
    }
    auto* node = static_cast<child_node*>(malloc(sizeof(child_node)));
    if (!node) {
        *error = ENOMEM;
        return plat_spawn_failed;
    }
    spawn_setup setup;
    int rc = prepare(setup, request);
    pid_t child = 0;
    if (rc == 0) {
        char* const* envp = request->envp ? const_cast<char* const*>(request->envp) : environ;
        rc = posix_spawn(&child, request->path, &setup.actions, &setup.attributes,
                         const_cast<char* const*>(request->argv), envp);
    }
    if (rc != 0) {
        free(node);
        *error = rc;
        return rc == ENOENT || rc == ENOTDIR ? plat_spawn_missing : plat_spawn_failed;
    }
    node->pid = child;
    node->waited_for = false;
    remember(node);
    *pid = uint32_t(child);
    return plat_spawn_ok;
}

int plat_child_wait(uint32_t pid, int* code)
{
    *code = 0;
    if (!claim(pid_t(pid), true))
        return plat_child_wait_failed;
    int status = 0;
    pid_t rc;
    do
        rc = waitpid(pid_t(pid), &status, 0);
    while (rc < 0 && errno == EINTR);
    // Only a child that has ended, or one that is no longer ours, is forgotten.
    if (rc < 0) {
        if (errno == ECHILD)
            forget(pid_t(pid));
        else
            claim(pid_t(pid), false);
        return plat_child_wait_failed;
    }
    forget(pid_t(pid));
    if (WIFSIGNALED(status)) {
        *code = WTERMSIG(status);
        return plat_child_killed;
    }
    *code = WEXITSTATUS(status);
    return plat_child_exited;
}

uint32_t plat_children_reap(void (*reaped)(uint32_t pid, void* context), void* context)
{
    // The ended children are unlinked under the lock; the callback runs after it.
    child_node* ended = nullptr;
    plat_lock_enter(&children_lock);
    for (child_node** link = &children; *link;) {
        child_node* node = *link;
        int status = 0;
        pid_t rc;
        if (node->waited_for) {
            link = &node->next;
            continue;
        }
        do
            rc = waitpid(node->pid, &status, WNOHANG);
        while (rc < 0 && errno == EINTR);
        if (rc == node->pid || (rc < 0 && errno == ECHILD)) {
            *link = node->next;
            node->next = ended;
            ended = node;
        } else {
            link = &node->next;
        }
    }
    plat_lock_leave(&children_lock);
    uint32_t count = 0;
    while (ended) {
        child_node* node = ended;
        ended = node->next;
        if (reaped)
            reaped(uint32_t(node->pid), context);
        free(node);
        ++count;
    }
    return count;
}

bool plat_child_kill(uint32_t pid)
{
    // Only a remembered child is still unreaped, so its id cannot have been reused.
    return plat_child_remembered(pid) && kill(pid_t(pid), SIGKILL) == 0;
}

bool plat_child_remembered(uint32_t pid)
{
    plat_lock_enter(&children_lock);
    bool found = false;
    for (child_node* node = children; node && !found; node = node->next)
        found = node->pid == pid_t(pid);
    plat_lock_leave(&children_lock);
    return found;
}
