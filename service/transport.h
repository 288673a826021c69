// Connections and the transport rules every command uses: receive one request record, send
// blocks with the per-connection failure mark, reply, close.
//
// A connection is known by a number (the `connection` field of the record), never by its
// socket: the listener can take a connection back from a late worker (revoke), after which
// that worker's sends fail at once and its close does nothing, even if the socket number has
// been reused by a new connection.
//
// Thread safety: every function may be called from any thread; each connection is used by
// one worker at a time.
#pragma once

#include <cstdint>

#include "platform/net.h"
#include "service/request_record.h"

// Longest wait for a client during an exchange (a request that never arrives whole, an
// upload that stalls, an acknowledgement, a send the client does not take). Default 5000 ms;
// connections opened afterwards use the new value.
void setClientWaitMs(int milliseconds);
int clientWaitMs();

// Takes ownership of an accepted socket and returns its connection number (never 0).
uint32_t openConnection(platform::Socket socket);

// Receives one request: waits up to clientWaitMs() for data, then one receive call of 584
// bytes. true only when exactly 584 bytes came.
bool receiveRequest(uint32_t connection, RequestRecord* record);

// Waits up to timeoutMs for data and receives up to size bytes: the count, 0 when the peer
// closed or the wait ran out, -1 on an error or a revoked connection.
int receiveBlock(uint32_t connection, void* buffer, int size, int timeoutMs);

// Sends all length bytes. At the first failed send the connection is marked failed and one
// line "send失败,错误号:<errno>" goes to the service log; every later send on it returns false
// at once. Returns true when everything went out.
bool sendBlock(uint32_t connection, const void* bytes, int length);
bool sendReply(uint32_t connection, const RequestRecord* record);

// Closes the connection and ends its failure mark. Closing a revoked or unknown connection
// does nothing.
void closeConnection(uint32_t connection);

// Takes the connection away from the worker that holds it (the listener after a worker
// timeout): returns a new number for the same socket, owned by the caller, or 0 when the
// connection is already closed. Sends and receives on the old number fail at once from here
// on, and closing the old number does nothing.
uint32_t revokeConnection(uint32_t connection);

// Connections currently open (tests check for leaks).
int openConnectionCount();
