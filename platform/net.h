// TCP sockets. Sends never raise SIGPIPE.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>

namespace platform {

typedef int Socket;
const Socket kInvalidSocket = -1;

// Listening socket on every local IPv4 address. kInvalidSocket on failure (port in use).
Socket listenTcp(uint16_t port, int backlog);
// Connects to host:port (numeric or name). kInvalidSocket on failure.
Socket connectTcp(const char* host, uint16_t port);
// 1 when readable (or closed by the peer), 0 on timeout, -1 on error.
int waitReadable(Socket socket, int timeoutMs);
Socket acceptConnection(Socket listener);
// As recv/send: bytes moved, 0 at the peer's close (recv), -1 on error.
int receiveSome(Socket socket, void* buffer, int size);
int sendSome(Socket socket, const void* buffer, int size);
// Bounds each send call on the socket: one that cannot move a byte for timeoutMs fails
// (EAGAIN) instead of blocking for good on a peer that stopped reading. 0 leaves it unbounded.
bool setSendTimeout(Socket socket, int timeoutMs);
// Stops further sends and receives (wakes a thread blocked in either) without closing.
void shutdownSocket(Socket socket);
void closeSocket(Socket socket);
// The error number of the last failed call on this thread.
int lastSocketError();

}  // namespace platform
