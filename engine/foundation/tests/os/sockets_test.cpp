// TCP sockets on loopback: a listener on a port the system picks, a
// connection both ways (also from a given own address), waits that time out or are cut short from another
// thread, and errors kept per socket.
#include "foundation/os/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace kelvor {
namespace sockets_test {
namespace {

struct TConnectedPair {
  TListeningSocket Listener;
  TSocket Client;
  TSocket Server;
  TConnectedPair() {
    EXPECT_TRUE(Listener.Listen("127.0.0.1", 0));
    EXPECT_TRUE(Client.Connect("127.0.0.1", Listener.BoundPort()));
    EXPECT_EQ(Listener.WaitForConnection(5000), TSocketWait::Ready);
    Server = Listener.Accept();
    EXPECT_TRUE(Server.IsOpen());
  }
};

TEST(SocketsTest, APortPickedByTheSystemCarriesBytesBothWays) {
  TConnectedPair pair;
  EXPECT_GT(pair.Listener.BoundPort(), 0);
  EXPECT_EQ(pair.Server.PeerAddress(), "127.0.0.1");

  EXPECT_EQ(pair.Server.WaitForData(10), TSocketWait::TimedOut);
  ASSERT_TRUE(pair.Client.Send("Anfrage", 7));
  ASSERT_EQ(pair.Server.WaitForData(5000), TSocketWait::Ready);
  char text[16] = {};
  EXPECT_EQ(pair.Server.Receive(text, sizeof text), 7);
  EXPECT_STREQ(text, "Anfrage");
  ASSERT_TRUE(pair.Server.Send("Antwort", 7));
  EXPECT_EQ(pair.Client.Receive(text, 7), 7);

  // The peer's close reads as the end of the stream; a write to it fails
  // without a signal, and the error stays with this socket.
  pair.Client.Close();
  ASSERT_EQ(pair.Server.WaitForData(5000), TSocketWait::Ready);
  EXPECT_EQ(pair.Server.Receive(text, sizeof text), 0);
  std::vector<char> big(1 << 20, 'x');
  bool failed = false;
  for (int i = 0; i < 20 && !failed; ++i) failed = !pair.Server.Send(big.data(), static_cast<int32_t>(big.size()));
  EXPECT_TRUE(failed);
  EXPECT_NE(pair.Server.LastError(), 0);
  EXPECT_EQ(pair.Listener.LastError(), 0);
}

TEST(SocketsTest, ASendToAPeerThatStopsReadingTimesOut) {
  TConnectedPair pair;
  // More than the two ends' buffers hold: the send stalls once they are full.
  std::vector<char> big(64 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pair.Client.Send(big.data(), static_cast<int32_t>(big.size()), 200));
  EXPECT_EQ(pair.Client.LastError(), sockerr::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(pair.Server.WaitForData(0), TSocketWait::Ready) << "what fitted was sent";

  // The time-out bounds a stall, not the whole send: a slow reader that
  // keeps taking bytes lets a long send finish.
  TConnectedPair slow;
  std::thread reader([&] {
    std::vector<char> chunk(1 << 20);
    int64_t total = 0;
    while (total < int64_t{16} << 20) {
      if (slow.Server.WaitForData(20000) != TSocketWait::Ready) break;
      const int32_t got = slow.Server.Receive(chunk.data(), static_cast<int32_t>(chunk.size()));
      if (got <= 0) break;
      total += got;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_TRUE(slow.Client.Send(big.data(), 16 << 20, 2000));
  reader.join();
}

TEST(SocketsTest, ShutdownFromAnotherThreadEndsAWait) {
  TConnectedPair pair;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.Server.Shutdown();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pair.Server.WaitForData(20000), TSocketWait::Ready);
  char byte;
  EXPECT_EQ(pair.Server.Receive(&byte, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  closer.join();
}

TEST(SocketsTest, InterruptEndsTheWaitForAConnection) {
  TListeningSocket listener;
  ASSERT_TRUE(listener.Listen("", 0));
  EXPECT_EQ(listener.WaitForConnection(10), TSocketWait::TimedOut);
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.Interrupt();
  });
  EXPECT_EQ(listener.WaitForConnection(20000), TSocketWait::Failed);
  waker.join();
  EXPECT_EQ(listener.WaitForConnection(20000), TSocketWait::Failed);
}

// A connection made from a given own address reaches the listener from it;
// an address that is not this host's, or not of the peer's family, fails.
TEST(SocketsTest, AConnectionComesFromTheOwnAddressItNames) {
  TListeningSocket listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  TSocket client;
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.BoundPort(), "127.0.3.7"));
  ASSERT_EQ(listener.WaitForConnection(5000), TSocketWait::Ready);
  EXPECT_EQ(listener.Accept().PeerAddress(), "127.0.3.7");
  for (const char* own : {"192.0.2.1", "::1", "kein Name"}) {
    SCOPED_TRACE(own);
    TSocket stranger;
    EXPECT_FALSE(stranger.Connect("127.0.0.1", listener.BoundPort(), own));
    EXPECT_EQ(stranger.LastError(), sockerr::AddressNotAvailable);
  }
}

TEST(SocketsTest, FailuresAreReportedAsWindowsSocketErrors) {
  TListeningSocket listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  const int32_t port = listener.BoundPort();
  TListeningSocket second;
  EXPECT_FALSE(second.Listen("127.0.0.1", port));
  EXPECT_EQ(second.LastError(), sockerr::AddressInUse);
  EXPECT_FALSE(second.Listen("not an address", 0));
  listener.Close();

  TSocket client;
  EXPECT_FALSE(client.Connect("127.0.0.1", port));
  EXPECT_EQ(client.LastError(), sockerr::ConnectionRefused);
  EXPECT_FALSE(client.Connect("127.0.0.1", 70000));
  EXPECT_EQ(client.LastError(), sockerr::InvalidArgument);
  EXPECT_EQ(client.WaitForData(0), TSocketWait::Failed);
  EXPECT_EQ(client.Receive(nullptr, 1), -1);
}

}  // namespace
}  // namespace sockets_test
}  // namespace kelvor
