// TCP sockets: a listener, a connection both ways, timeouts, the peer's close, and a send to
// a closed peer that must fail instead of raising SIGPIPE.
#include "platform/net.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"

using namespace platform;

namespace {

Socket listenOnFreePort(uint16_t* port) {
  for (int i = 0; i < 200; ++i) {
    *port = static_cast<uint16_t>(20000 + (getpid() * 7 + i * 131) % 30000);
    Socket s = listenTcp(*port, 5);
    if (s != kInvalidSocket) return s;
  }
  return kInvalidSocket;
}

}  // namespace

TEST(Net, ExchangesDataAndSeesThePeerClose) {
  uint16_t port;
  Socket listener = listenOnFreePort(&port);
  ASSERT_NE(listener, kInvalidSocket);
  EXPECT_EQ(listenTcp(port, 5), kInvalidSocket);  // the port is taken
  EXPECT_NE(lastSocketError(), 0);
  EXPECT_EQ(waitReadable(listener, 0), 0);

  Socket client = connectTcp("localhost", port);
  ASSERT_NE(client, kInvalidSocket);
  EXPECT_EQ(waitReadable(listener, 1000), 1);
  Socket server = acceptConnection(listener);
  ASSERT_NE(server, kInvalidSocket);

  EXPECT_EQ(waitReadable(server, 20), 0);
  EXPECT_EQ(sendSome(client, "ping", 4), 4);
  EXPECT_EQ(waitReadable(server, 1000), 1);
  char buffer[16];
  EXPECT_EQ(receiveSome(server, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");

  closeSocket(client);
  EXPECT_EQ(waitReadable(server, 1000), 1);
  EXPECT_EQ(receiveSome(server, buffer, sizeof buffer), 0);
  // Writing to the closed peer: the first send may still be accepted, later ones fail.
  int rc = 0;
  for (int i = 0; i < 50 && rc >= 0; ++i) {
    rc = sendSome(server, "x", 1);
    if (rc >= 0) sleepMs(5);
  }
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(lastSocketError() == EPIPE || lastSocketError() == ECONNRESET) << lastSocketError();
  closeSocket(server);
  closeSocket(listener);
}

TEST(Net, ShutdownWakesABlockedReceiver) {
  uint16_t port;
  Socket listener = listenOnFreePort(&port);
  ASSERT_NE(listener, kInvalidSocket);
  Socket client = connectTcp("127.0.0.1", port);
  Socket server = acceptConnection(listener);
  ASSERT_NE(server, kInvalidSocket);
  shutdownSocket(server);
  char buffer[4];
  EXPECT_EQ(receiveSome(server, buffer, sizeof buffer), 0);
  closeSocket(server);
  closeSocket(client);
  closeSocket(listener);
  EXPECT_EQ(connectTcp("127.0.0.1", port), kInvalidSocket);  // nobody listens any more
  EXPECT_EQ(connectTcp("no-such-host.invalid", port), kInvalidSocket);
}
