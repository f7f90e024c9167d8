// Local message sockets (SOCK_SEQPACKET Unix sockets) in a directory that
// only the calling user can reach, with the peer's user checked.
#pragma once
#include <stddef.h>
#include <stdint.h>

uint32_t plat_user_id();
// The path of the local socket `name` in the calling user's private socket
// directory: "tarnrun" under `base` (the user's runtime directory) when one
// is given, else "/tmp/tarnrun-<user id>". The directory is made with mode
// 0700 when it is missing. False when the path does not fit in `size`
// bytes or a socket address, or the directory cannot be made, or is a
// symbolic link, not a directory, not the calling user's, or open to anyone
// else; nothing is made when the path does not fit.
bool plat_local_socket_path(const char* base, const char* name, char* out, size_t size);

// A listening socket and the wake-up that ends its waits.
struct plat_local_server {
    int listener;
    int wake_read;
    int wake_write;
    char path[108];
};

// Binds `path` (a stale socket of the same name goes first). False when the
// socket cannot be made or the path does not fit.
bool plat_local_server_open(plat_local_server* server, const char* path);
void plat_local_server_close(plat_local_server* server);   // also removes the path
// Ends every wait of the server, now and later.
void plat_local_server_wake(plat_local_server* server);

enum plat_local_result : int {
    plat_local_ok = 0,
    plat_local_woken = 1,
    plat_local_failed = -1,
    plat_local_closed = 2,    // the peer closed the connection
};
plat_local_result plat_local_accept(plat_local_server* server, int* connection);
// The peer's user id; false when it cannot be told.
bool plat_local_peer_user(int connection, uint32_t* user);
// One message into buffer; `length` gets its full length, which may exceed `size`.
plat_local_result plat_local_receive(plat_local_server* server, int connection, void* buffer, size_t size,
                                     size_t* length);
bool plat_local_send(int connection, const void* data, size_t length);
void plat_local_close(int connection);
// A client's connection, or -1.
int plat_local_connect(const char* path);
