#include "os/trace_control_channel.h"
#include "os/dynamic_trace.h"
#include "platform/byte_order.h"
#include "platform/fork_hooks.h"
#include "platform/local_socket.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/thread.h"
#include <stdio.h>
#include <string.h>

namespace {

constexpr size_t header_size = 20;
constexpr size_t body_limit = 1024;

struct channel {
    plat_local_server server;
    char path[108];
    plat_thread* thread;
    uint32_t result;
    uint32_t serving;    // the socket is bound and the thread waits on it
};

constinit plat_lock channel_lock = PLAT_LOCK_INIT;
channel the_channel;

// The lock is held while the channel's thread is waited for, so a fork
// does not wait for it. A forked child has no channel thread and must not
// remove the parent's socket: it forgets the channel, and may start its own.
void forget_in_child()
{
    the_channel.thread = nullptr;
    the_channel.path[0] = '\0';
    __atomic_store_n(&the_channel.serving, 0, __ATOMIC_RELEASE);
}

__attribute__((constructor)) void arm_fork_hooks()
{
    plat_fork_renew(&channel_lock);
    plat_fork_child(forget_in_child);
}


// A text argument at `offset` of the body; false when it does not lie wholly inside.
bool text_at(const uint8_t* body, size_t length, uint32_t offset, const char** text)
{
    *text = nullptr;
    if (offset == 0)
        return true;
    if (offset >= length || !memchr(body + offset, 0, length - offset))
        return false;
    *text = reinterpret_cast<const char*>(body + offset);
    return true;
}

tarnrun_ctf_text_op operation(uint32_t op)
{
    const tarnrun_ctf_ops* ops = os_ctf_ops();
    switch (op) {
    case 0: return ops->comp_property_set;
    case 1: return ops->emitter_property_set;
    case 2: return ops->dest;
    case 3: return ops->level;
    default: return nullptr;
    }
}

// The socket "COBCTDYN_<process number>" in the user's private socket directory.
bool socket_path(channel* c, const char* runtime_dir)
{
    char name[24];
    snprintf(name, sizeof name, "COBCTDYN_%X", unsigned(plat_process_id()));
    return plat_local_socket_path(runtime_dir, name, c->path, sizeof c->path);
}

void serve(channel* c, int connection)
{
    uint8_t message[4 + body_limit];
    for (;;) {
        size_t length = 0;
        if (plat_local_receive(&c->server, connection, message, sizeof message, &length) != plat_local_ok)
            return;
        int32_t result = os_trace_channel_answer(message, length);
        uint8_t answer[4] = {uint8_t(uint32_t(result) >> 24), uint8_t(uint32_t(result) >> 16),
                             uint8_t(uint32_t(result) >> 8), uint8_t(result)};
        if (!plat_local_send(connection, answer, sizeof answer))
            return;
    }
}

int channel_thread(void* argument)
{
    auto* c = static_cast<channel*>(argument);
    uint32_t own = plat_user_id();
    for (;;) {
        int connection = -1;
        if (plat_local_accept(&c->server, &connection) != plat_local_ok)
            return 0;
        uint32_t peer = 0;
        if (plat_local_peer_user(connection, &peer) && peer == own)
            serve(c, connection);
        plat_local_close(connection);
    }
}

} // namespace

int32_t os_trace_channel_answer(const uint8_t* message, size_t length)
{
    if (length < 4)
        return -1;
    uint32_t body_length = be32(message);
    if (body_length < header_size || body_length > body_limit || body_length != length - 4)
        return -1;
    const uint8_t* body = message + 4;
    const char* texts[3];
    for (int i = 0; i < 3; i++)
        if (!text_at(body, body_length, be32(body + 8 + 4 * i), &texts[i]))
            return -1;
    tarnrun_ctf_text_op op = operation(be32(body));
    return op ? op(be32(body + 4), texts[0], texts[1], texts[2]) : 0;
}

void os_trace_channel_start(const char* runtime_dir)
{
    plat_lock_enter(&channel_lock);
    channel* c = &the_channel;
    if (c->thread) {
        plat_lock_leave(&channel_lock);
        return;
    }
    c->result = 0;
    if (!socket_path(c, runtime_dir) || !plat_local_server_open(&c->server, c->path)) {
        // The channel ends before it began: its result is 1.
        c->result = 1;
        c->path[0] = '\0';
        plat_lock_leave(&channel_lock);
        return;
    }
    if (plat_thread_create(0, channel_thread, c, &c->thread, nullptr) != 0) {
        c->thread = nullptr;
        c->result = 1;
        plat_local_server_close(&c->server);
        c->path[0] = '\0';
    } else {
        __atomic_store_n(&c->serving, 1, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&channel_lock);
}

void os_trace_channel_stop()
{
    plat_lock_enter(&channel_lock);
    channel* c = &the_channel;
    if (c->thread) {
        plat_local_server_wake(&c->server);
        plat_thread_wait(c->thread, -1);
        c->result = plat_thread_exit_code(c->thread);
        plat_thread_close(c->thread);
        c->thread = nullptr;
        plat_local_server_close(&c->server);
        c->path[0] = '\0';
        __atomic_store_n(&c->serving, 0, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&channel_lock);
}

bool os_trace_channel_running() { return __atomic_load_n(&the_channel.serving, __ATOMIC_ACQUIRE) != 0; }
const char* os_trace_channel_path() { return the_channel.path; }
uint32_t os_trace_channel_result() { return the_channel.result; }
