// The server's bounds against many at once: the request memory all sessions
// share (requests that inflate to the per-message limit at once stay within
// it) and each user's share of it, the deadline of each message,
// connections that do not log in (silent, half-sent and connected but not
// logged in, on both ports) while a correct client logs in and works, the
// login deadline and their log lines, and failed logins slowed per address
// and per user name without locking out the name's owner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "clientserver/sessions/loginguard.h"
#include "clientserver/sessions/strangerlog.h"
#include "clientserver/wire/bytebudget.h"
#include "serverfixture.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace serverlimits_test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes live in the process (0 where nothing counts them).
int64_t LiveBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return 0;
#endif
}

// ---- The failed-login counts ----------------------------------------------------------------

class LoginGuardTest : public ::testing::Test {
 protected:
  TClock::time_point Now = TClock::time_point{} + 1h;
  TLoginGuard Guard{TLoginDelays{}, [this] { return Now; }};

  // Fails once for User at Address (which must not wait); whether the burst began.
  bool Fail(const AnsiString& User = "meyer", const AnsiString& Address = "10.0.0.1") {
    const TLoginStart start = FailOn(Guard, User, Address);
    EXPECT_NE(start, TLoginStart::Refused);
    return start == TLoginStart::CheckAndSlow;
  }
  // A login with a wrong password on G: how it began.
  static TLoginStart FailOn(TLoginGuard& G, const AnsiString& User, const AnsiString& Address) {
    const TLoginStart start = G.Begin(User, Address);
    if (start != TLoginStart::Refused) G.Failed(User, Address);
    return start;
  }
};

// Three failures are free; then each waits twice as long as the one
// before, 1 s up to 30 s; the burst is reported once.
TEST_F(LoginGuardTest, WaitsDoubleFromOneSecondToThirty) {
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Fail());
  EXPECT_TRUE(Fail());  // the fourth begins the waits
  const std::vector<std::chrono::milliseconds> expected = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    Now += expected[i] - 1ms;
    EXPECT_TRUE(Guard.Waiting("10.0.0.1"));
    // The address waits for every name; the name makes no other address wait.
    EXPECT_EQ(Guard.Begin("gast", "10.0.0.1"), TLoginStart::Refused);
    EXPECT_FALSE(Guard.Waiting("10.0.0.2"));
    Now += 1ms;
    if (i + 1 < expected.size()) {
      EXPECT_FALSE(Fail());  // reported once per burst
    }
  }
  // A success ends the burst of the name and of the address.
  Guard.Succeeded("Meyer", "10.0.0.1");
  EXPECT_FALSE(Guard.Waiting("10.0.0.1"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Fail());
  EXPECT_TRUE(Fail());
}

// Failures spread over many names from one address, and over many addresses
// against one name, slow down alike; a quiet spell starts a new burst.
TEST_F(LoginGuardTest, NamesAndAddressesCountApartAndQuietSpellsForget) {
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Fail("user" + std::to_string(i), "10.0.0.9"));
  EXPECT_TRUE(Fail("user3", "10.0.0.9"));
  EXPECT_TRUE(Guard.Waiting("10.0.0.9"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Fail("chef", "10.1.0." + std::to_string(i)));
  EXPECT_TRUE(Fail("chef", "10.1.0.3"));
  // The name's wait fell on the address that failed, after one failure of its own.
  EXPECT_TRUE(Guard.Waiting("10.1.0.3"));
  EXPECT_FALSE(Guard.Waiting("10.1.0.4"));
  Now += 15min + 1s;
  EXPECT_FALSE(Fail("chef", "10.1.0.4"));
  EXPECT_FALSE(Guard.Waiting("10.1.0.4"));
}

// One name guessed from ever new addresses: beyond the name's free failures
// each address that fails waits the name's wait (1 s doubling to 30 s) from
// its first failure; an address that has not failed is always checked, so
// the owner logging in from elsewhere gets in at once; the owner who
// mistyped waits the name's wait, no longer.
TEST_F(LoginGuardTest, SpreadGuessingWaitsOnTheGuessersAndNeverLocksOutTheOwner) {
  const auto guesser = [](int I) { return "10.2.0." + std::to_string(I); };
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Fail("chef", guesser(i)));
  const std::vector<std::chrono::milliseconds> waits = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i);
    const AnsiString address = guesser(static_cast<int>(i) + 3);
    Fail("chef", address);
    // A second guess from the same address within the wait is refused.
    Now += waits[i] - 1ms;
    EXPECT_EQ(Guard.Begin("CHEF", address), TLoginStart::Refused);
    Now += 1ms;
    EXPECT_FALSE(Guard.Waiting(address));
  }
  // The owner, from an address that has not failed, while the name is at
  // its longest wait: checked at once, and his success ends the name's burst.
  ASSERT_NE(Guard.Begin("chef", "10.9.9.9"), TLoginStart::Refused);
  Guard.Succeeded("chef", "10.9.9.9");
  EXPECT_FALSE(Guard.Waiting("10.9.9.9"));
  // Guessing again: the owner mistypes once from his own address.
  for (int i = 0; i < 9; ++i) Fail("chef", guesser(20 + i));
  Fail("chef", "10.9.9.9");
  EXPECT_TRUE(Guard.Waiting("10.9.9.9"));
  Now += 30s;
  ASSERT_NE(Guard.Begin("chef", "10.9.9.9"), TLoginStart::Refused);
  Guard.Succeeded("chef", "10.9.9.9");
}

// Failures of other names from other addresses fill the bounded table but
// never end a wait that runs; while every entry waits, a new one waits too.
TEST_F(LoginGuardTest, NewNamesAndAddressesNeverEndARunningWait) {
  TLoginGuard guard(TLoginDelays{.MaxEntries = 16}, [this] { return Now; });
  for (int i = 0; i < 4; ++i) EXPECT_NE(FailOn(guard, "meyer", "10.0.0.1"), TLoginStart::Refused);
  EXPECT_TRUE(guard.Waiting("10.0.0.1"));
  for (int i = 0; i < 8; ++i) {
    Now += 10ms;
    EXPECT_NE(FailOn(guard, "x" + std::to_string(i), "10.9.0." + std::to_string(i)), TLoginStart::Refused);
  }
  EXPECT_TRUE(guard.Waiting("10.0.0.1"));
  // A table of waits only: nothing can go, and the newcomer, which has not
  // failed, is checked uncounted rather than refused.
  TLoginGuard full(TLoginDelays{.MaxEntries = 2}, [this] { return Now; });
  for (int i = 0; i < 4; ++i) FailOn(full, "meyer", "10.0.0.1");
  EXPECT_EQ(full.Begin("gast", "10.0.0.2"), TLoginStart::Check);
  full.Failed("gast", "10.0.0.2");
  EXPECT_TRUE(full.Waiting("10.0.0.1"));
  Now += 1s;
  EXPECT_EQ(full.Begin("gast", "10.0.0.2"), TLoginStart::Check);
}

// Logins begun at the same moment: beyond the free failures a login waits
// for the outcome of those of its name or address being checked. A right
// password among them ends the burst and lets it in; wrong ones make it
// begin the waits, and the next is refused. No outcome in time refuses it.
TEST_F(LoginGuardTest, ALoginBeyondTheFreeOnesWaitsForTheOutcomeOfThoseBeingChecked) {
  // How a login begun on another thread began; -1 while it waits.
  const auto beginAside = [](TLoginGuard& G, const AnsiString& User, const AnsiString& Address,
                             std::atomic<int>& Start) {
    return std::thread([&G, User, Address, &Start] { Start = static_cast<int>(G.Begin(User, Address)); });
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Guard.Begin("meyer", "10.0.0.1"), TLoginStart::Check);
  std::atomic<int> fourth{-1};
  std::thread waiter = beginAside(Guard, "gast", "10.0.0.1", fourth);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fourth.load(), -1);
  Guard.Failed("meyer", "10.0.0.1");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fourth.load(), -1) << "two still being checked decide";
  Guard.Succeeded("meyer", "10.0.0.1");
  waiter.join();
  EXPECT_EQ(fourth.load(), static_cast<int>(TLoginStart::Check));

  for (int i = 0; i < 3; ++i) EXPECT_EQ(Guard.Begin("chef", "10.0.0.2"), TLoginStart::Check);
  std::atomic<int> guess{-1};
  waiter = beginAside(Guard, "chef", "10.0.0.2", guess);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(guess.load(), -1);
  for (int i = 0; i < 3; ++i) Guard.Failed("chef", "10.0.0.2");
  waiter.join();
  EXPECT_EQ(guess.load(), static_cast<int>(TLoginStart::CheckAndSlow));
  EXPECT_EQ(Guard.Begin("chef", "10.0.0.2"), TLoginStart::Refused);
  // Another address is checked: the name refuses no one.
  EXPECT_NE(Guard.Begin("chef", "10.0.0.3"), TLoginStart::Refused);

  TLoginGuard impatient(TLoginDelays{.OutcomeWait = 100ms}, [this] { return Now; });
  for (int i = 0; i < 3; ++i) impatient.Begin("meyer", "10.0.0.1");
  EXPECT_EQ(impatient.Begin("meyer", "10.0.0.1"), TLoginStart::Refused);
}

// ---- The log of connections without a login -----------------------------------------------

// Three connections of a burst are logged; the fourth's end says so once and
// silences the address, apart from others; a quiet spell ends the burst;
// beyond the bound the address seen longest ago is forgotten.
TEST(StrangerLogTest, AnAddressIsSilencedAfterThreeUntilAQuietSpell) {
  auto now = TClock::time_point{} + 1h;
  TStrangerLog log(TStrangerLogLimits{.MaxAddresses = 2}, [&] { return now; });
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(log.Silenced("10.0.0.1"));
    EXPECT_FALSE(log.Ended("10.0.0.1"));
  }
  EXPECT_TRUE(log.Ended("10.0.0.1"));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(log.Ended("10.0.0.1"));
  EXPECT_TRUE(log.Silenced("10.0.0.1"));
  EXPECT_FALSE(log.Silenced("10.0.0.2"));
  now += 14min;
  EXPECT_FALSE(log.Ended("10.0.0.1"));
  now += 15min - 1ms;
  EXPECT_TRUE(log.Silenced("10.0.0.1"));
  now += 1ms;
  EXPECT_FALSE(log.Silenced("10.0.0.1"));
  for (int i = 0; i < 4; ++i) log.Ended("10.0.0.1");
  EXPECT_TRUE(log.Silenced("10.0.0.1"));
  now += 1s;
  log.Ended("10.0.0.2");
  log.Ended("10.0.0.3");
  EXPECT_FALSE(log.Silenced("10.0.0.1"));
}

// ---- The byte budget --------------------------------------------------------------------

TEST(ByteBudgetTest, ASharePastTheBudgetWaitsForBytesGivenBackOrIsRefused) {
  TByteBudget budget(100, 300ms);
  TBudgetShare first(&budget);
  EXPECT_FALSE(first.Resize(101));  // never fits
  ASSERT_TRUE(first.Resize(80));
  TBudgetShare second(&budget);
  const auto start = TClock::now();
  EXPECT_FALSE(second.Resize(30));  // refused after the wait
  EXPECT_GE(TClock::now() - start, 250ms);
  std::thread giver([&] {
    std::this_thread::sleep_for(50ms);
    first.Resize(10);
  });
  EXPECT_TRUE(second.Resize(30));  // given room by the other
  giver.join();
  EXPECT_EQ(budget.Held(), 40);
  {
    TBudgetShare moved(std::move(second));
    EXPECT_EQ(budget.Held(), 40);
  }
  EXPECT_EQ(budget.Held(), 10);
  EXPECT_EQ(budget.Peak(), 80);
}

// One holder's shares (a user's connections, his name in any letter case)
// stay within the holder's capacity while others still take the rest; a
// share that changes its holder takes its bytes along.
TEST(ByteBudgetTest, OneHoldersSharesStayWithinItsCapacity) {
  TByteBudget budget(100, 50ms, 60);
  TBudgetShare first(&budget, "meyer");
  ASSERT_TRUE(first.Resize(40));
  TBudgetShare second(&budget, "MEYER");
  EXPECT_FALSE(second.Resize(30));  // 70 of the holder's 60
  EXPECT_FALSE(TBudgetShare(&budget, "gast").Resize(61));
  ASSERT_TRUE(second.Resize(20));
  TBudgetShare other(&budget, "gast");
  EXPECT_TRUE(other.Resize(30));
  TBudgetShare nobodys(&budget);
  EXPECT_FALSE(nobodys.Resize(20));  // the budget's 100
  ASSERT_TRUE(nobodys.Resize(10));
  nobodys.SetHolder("gast");
  EXPECT_EQ(budget.HeldBy("Gast"), 40);
  EXPECT_EQ(budget.HeldBy("meyer"), 60);
  first.Resize(0);
  EXPECT_TRUE(other.Resize(50));
  EXPECT_EQ(budget.Held(), 80);
  EXPECT_EQ(budget.HeldBy("meyer"), 20);
}

// A reader whose budget cannot hold a message's inflated parameters refuses
// it with KELVOR_OSENOMEM after it was received whole (the stream stays in
// step), and gives every byte back.
TEST(ByteBudgetTest, AReaderRefusesWhatItsBudgetCannotHold) {
  TEngineInstanceUser user;
  TByteBudget budget(2 << 20, 50ms);
  const TBytes packed = ZlibOf(TBytes(3 << 20, 0));
  TByteBuilder b;
  b.Header(wire::TotalSizeFor(static_cast<int32_t>(packed.size())), 9, REQUEST_GETSERVERNAME,
           static_cast<int32_t>(packed.size()))
      .Bytes(packed);
  b.Zeros((8 - b.Size() % 8) % 8);
  {
    TMessageReader reader(user.Engine(), TWireLimits{.MaxMessageSize = 8 << 20}, &budget);
    TMemoryChannel channel(b.Result());
    ASSERT_EQ(reader.Receive(channel, {}), TReceiveResult::Received);
    try {
      reader.Open(nullptr);
      FAIL() << "opened beyond the budget";
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_OSENOMEM);
    }
    // The received message fits the buffer's first step, which the budget does not count.
    EXPECT_EQ(budget.Held(), 0);
    reader.Shrink();
    EXPECT_EQ(budget.Held(), 0);
  }
  EXPECT_EQ(budget.Held(), 0);
}

// ---- The server -----------------------------------------------------------------------------

class ServerLimitsTest : public ServerTest {
 protected:
  // The codes of logins as User sent by all Clients at the same moment.
  static std::vector<uint16_t> LoginAtOnce(std::vector<std::unique_ptr<TRawClient>>& Clients,
                                           const AnsiString& User, const AnsiString& Password) {
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<uint16_t> codes(Clients.size(), 0xFFFF);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < Clients.size(); ++i)
      threads.emplace_back([&, i] {
        ++ready;
        // The waiting threads give up their core on each turn: under
        // ThreadSanitizer every atomic access takes the checker's lock of the
        // flag, and thirty threads spinning on it starve the store that frees them.
        while (!go.load()) std::this_thread::yield();
        codes[i] = Clients[i]->Login(User, Password).Code;
      });
    while (ready.load() < Clients.size()) std::this_thread::yield();
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    return codes;
  }

  // A request whose parameter area inflates to the per-message limit.
  static TBytes InflatingRequest(int32_t Limit) {
    const TBytes packed = ZlibOf(TBytes(static_cast<size_t>(Limit - wire::HeaderSize - 64), 0));
    TByteBuilder b;
    b.Header(wire::TotalSizeFor(static_cast<int32_t>(packed.size())), 9, REQUEST_GETSERVERNAME,
             static_cast<int32_t>(packed.size()))
        .Bytes(packed);
    b.Zeros((8 - b.Size() % 8) % 8);
    return b.Result();
  }
};

// Eight sessions send, all at once, a request of about 8 KiB that inflates to
// the per-message limit (8 MiB here). Opening one holds up to twice the limit
// (the inflated area and its copy in the message buffer): with a budget of
// 24 MiB they take turns instead of holding 128 MiB at once, each is served,
// and the bytes held never pass the budget. (Measured: at most 22.7 MiB held
// and 24 MiB more live in the process; with a budget of 1 GiB instead, 128.5
// MiB held and 143.7 MiB more live.) The turns take as long as the build
// makes them (35 s under ThreadSanitizer on a busy machine): the budget's
// wait and the clients' are far beyond that, so only the bytes decide.
TEST_F(ServerLimitsTest, RequestsInflatingToTheLimitAtOnceStayWithinTheBudget) {
  constexpr int32_t kLimit = 8 << 20;
  constexpr int64_t kBudget = 24 << 20;
  constexpr int kSessions = 8;
  constexpr auto kPatience = std::chrono::minutes(10);
  Options.Limits.MaxMessageSize = kLimit;
  Options.RequestMemory = kBudget;
  Options.RequestMemoryWait = kPatience;
  StartServer();
  const TBytes request = InflatingRequest(kLimit);
  std::vector<std::unique_ptr<TRawClient>> clients;
  // "chef" may have this many connections ("meyer" only four).
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(std::make_unique<TRawClient>(Engine(), Port));
    ASSERT_EQ(clients.back()->Connect(KELVOR_ENGINE_VERSION, false, "WS" + std::to_string(i), i + 1).Code, 0);
    ASSERT_EQ(clients.back()->Login("chef", "Root!").Code, 0);
  }
  KeepLog(false);

  const int64_t liveBefore = LiveBytes();
  std::atomic<int64_t> livePeak{liveBefore};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done.load()) {
      int64_t live = LiveBytes();
      int64_t seen = livePeak.load();
      while (live > seen && !livePeak.compare_exchange_weak(seen, live)) {
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<uint16_t> codes(kSessions, 0xFFFF);
  std::vector<std::thread> senders;
  const auto patienceMs = static_cast<uint32_t>(std::chrono::milliseconds(kPatience).count());
  const auto start = TClock::now();
  for (int i = 0; i < kSessions; ++i)
    senders.emplace_back([&, i] {
      if (clients[static_cast<size_t>(i)]->SendBytes(request))
        codes[static_cast<size_t>(i)] = clients[static_cast<size_t>(i)]->Receive(patienceMs).Code;
    });
  for (std::thread& sender : senders) sender.join();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
  done.store(true);
  sampler.join();

  for (int i = 0; i < kSessions; ++i) EXPECT_EQ(codes[static_cast<size_t>(i)], 0) << "session " << i;
  const int64_t budgetPeak = Server().Core().RequestBudget().Peak();
  EXPECT_LE(budgetPeak, kBudget);
  // More than one message's worth was held at some time: the sessions did overlap.
  EXPECT_GT(budgetPeak, kLimit);
  const int64_t liveGrowth = livePeak.load() - liveBefore;
  if (liveBefore != 0) {
    EXPECT_LT(liveGrowth, kBudget + (4 << 20)) << "bytes live beyond the budget";
  }
  std::printf("[ figures  ] %d sessions x %d MiB inflated: budget %lld MiB, held at most %.1f MiB, "
              "process grew by at most %.1f MiB (unbounded: %d MiB), %lld ms\n",
              kSessions, kLimit >> 20, static_cast<long long>(kBudget >> 20), budgetPeak / 1048576.0,
              liveGrowth / 1048576.0, 2 * kSessions * (kLimit >> 20), static_cast<long long>(elapsed.count()));
  RecordProperty("BudgetPeakBytes", std::to_string(budgetPeak));
  RecordProperty("LiveGrowthBytes", std::to_string(liveGrowth));
  // What stays held is each reader's one buffer step (given back after the reply went).
  EXPECT_TRUE(Eventually(
      [&] { return Server().Core().RequestBudget().Held() <= (kSessions + 4) * int64_t{wire::BufferStep}; }));
  for (auto& client : clients) EXPECT_EQ(client->Ask(REQUEST_GETDBNAMES).Code, 0);
}

// A request whose inflated parameters the budget cannot hold is answered
// with KELVOR_OSENOMEM, and the connection goes on serving.
TEST_F(ServerLimitsTest, ARequestTheBudgetCannotHoldIsRefusedWithAClearError) {
  Options.Limits.MaxMessageSize = 8 << 20;
  Options.RequestMemory = 4 << 20;
  StartServer();
  auto client = LoggedInClient();
  ASSERT_TRUE(client->SendBytes(InflatingRequest(8 << 20)));
  EXPECT_EQ(client->Receive().Code, KELVOR_OSENOMEM);
  EXPECT_EQ(client->Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_TRUE(Logged("Engine error [KELVOR Engine Error # 11016 There is insufficient operating system memory "
                     "available for the current operation]"));
}

// A client that stops sending a message just before its end holds the whole
// budget until its session times out. New clients still connect and log in,
// and small requests, plain or compressed, are still served: a connection's
// first buffer step and first inflate room are not taken from the budget.
TEST_F(ServerLimitsTest, AStalledRequestFillingTheBudgetLeavesSmallRequestsServed) {
  constexpr int32_t kTotal = 1 << 20;
  Options.Limits.MaxMessageSize = kTotal;
  Options.RequestMemory = kTotal;
  Options.RequestMemoryWait = 1000ms;
  Options.MainThreadCacheSize = 0;
  StartServer();
  auto stalled = LoggedInClient("WS01", 1);
  TByteBuilder b;
  b.Header(kTotal, 0, REQUEST_GETSERVERNAME, kTotal - wire::HeaderSize);
  b.Zeros(static_cast<size_t>(kTotal) - b.Size());
  const TBytes whole = b.Result();
  ASSERT_TRUE(stalled->SendBytes(TBytes(whole.begin(), whole.end() - 8)));
  // All but its free first step: the budget has less than a step left.
  EXPECT_TRUE(Eventually([&] { return Server().Core().RequestBudget().Held() == kTotal - wire::BufferStep; }));
  auto fresh = LoggedInClient("WS02", 2);
  EXPECT_EQ(fresh->Ask(REQUEST_GETDBNAMES).Code, 0);
  ASSERT_TRUE(fresh->SendBytes(InflatingRequest(48 << 10)));
  EXPECT_EQ(fresh->Receive().Code, 0);
  EXPECT_EQ(Server().Core().RequestBudget().Held(), kTotal - wire::BufferStep);
}

// A stranger that sends nothing, stops inside a message, or connects and
// then only pings, is closed at its login deadline (0.5 s here), far before
// the session time-out; a client that logged in stays.
TEST_F(ServerLimitsTest, StrangersAreClosedAtTheLoginDeadline) {
  Options.LoginDeadline = 500ms;
  StartServer();
  auto loggedIn = LoggedInClient();
  TRawClient silent(Engine(), Port);
  TRawClient halfSent(Engine(), Port);
  const TBytes whole = PlainMessage(REQUEST_GETSERVERNAME, {});
  ASSERT_TRUE(halfSent.SendBytes(TBytes(whole.begin(), whole.begin() + 24)));
  TRawClient pinging(Engine(), Port);
  ASSERT_EQ(pinging.Connect().Code, 0);
  const auto start = TClock::now();
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(100ms);
    pinging.Send(REQUEST_PING);
  }
  EXPECT_TRUE(pinging.ClosedByServer(5000));
  EXPECT_TRUE(silent.ClosedByServer(5000));
  EXPECT_TRUE(halfSent.ClosedByServer(5000));
  EXPECT_LT(TClock::now() - start, 5s);
  EXPECT_EQ(loggedIn->Ask(REQUEST_GETDBNAMES).Code, 0);
  // The pinging stranger's session, never logged in, is gone with it.
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().SessionCount() == 1; }));
}

// 300 silent connections, 100 that stop inside a message and 60 that connect
// without logging in (three times MaxConnections) on the main port, 20, 10
// and 2 on the administration port: a correct client and an administrator still
// log in and work, the strangers held stay within their bounds, and the
// threads left serve clients that have logged in.
TEST_F(ServerLimitsTest, ACorrectClientWorksWhileStrangersCrowdBothPorts) {
  StartBoth();
  auto before = LoggedInClient("WS00", 1);
  const TBytes whole = PlainMessage(REQUEST_GETSERVERNAME, {});
  const TBytes half(whole.begin(), whole.begin() + 20);
  std::vector<std::unique_ptr<TRawClient>> strangers;
  const auto crowd = [&](int32_t ToPort, int Silent, int HalfSent, int Connected) {
    for (int i = 0; i < Silent; ++i) strangers.push_back(std::make_unique<TRawClient>(Engine(), ToPort));
    for (int i = 0; i < HalfSent; ++i) {
      strangers.push_back(std::make_unique<TRawClient>(Engine(), ToPort));
      strangers.back()->SendBytes(half);
    }
    for (int i = 0; i < Connected; ++i) {
      strangers.push_back(std::make_unique<TRawClient>(Engine(), ToPort));
      strangers.back()->Connect(KELVOR_ENGINE_VERSION, ToPort == AdminPort, "X" + std::to_string(i), 7);
    }
  };
  KeepLog(false);
  crowd(Port, 300, 100, 60);
  // Each crowd ends with connections that wait for their connect's reply:
  // the listener has taken those before them.
  crowd(AdminPort, 20, 10, 2);
  EXPECT_LE(Server().MainStrangerCount(), Options.MaxStrangersPerAddress);
  EXPECT_LE(Server().AdminStrangerCount(), Options.MaxAdminStrangersPerAddress);

  auto client = LoggedInClient("WS01", 2);
  ASSERT_EQ(client->OpenDatabase("Planung") != 0, true);
  EXPECT_EQ(client->Ask(REQUEST_GETDBNAMES).Code, 0);
  TRawClient admin(Engine(), AdminPort);
  ASSERT_EQ(admin.Connect(KELVOR_ENGINE_VERSION, true).Code, 0);
  ASSERT_EQ(admin.Login("chef", "Root!").Code, 0);
  EXPECT_EQ(admin.Ask(REQUEST_GETUSERNAMES).Code, 0);
  // The client that was in before is served throughout.
  EXPECT_EQ(before->Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_LE(Server().MainStrangerCount(), Options.MaxStrangersPerAddress);
  // The strangers' threads, three clients', the idle ones kept and those of
  // strangers just closed, still ending: far from the 460 connections made.
  EXPECT_TRUE(Eventually([&] { return Server().MainThreadCount() <= Options.MaxStrangersPerAddress + 8; }));
}

// With every connection thread busy (four here: two clients logged in, two
// silent strangers), each new connection closes the oldest stranger and is
// served on that stranger's thread, never closed itself nor given a fifth
// thread; a new client logs in the same way, and the clients logged in keep
// their threads.
TEST_F(ServerLimitsTest, WithEveryThreadBusyANewClientTakesAStrangersThread) {
  Options.MaxConnectionThreads = 4;
  StartServer();
  auto first = LoggedInClient("WS01", 1);
  auto second = LoggedInClient("WS02", 2);
  std::vector<std::unique_ptr<TRawClient>> strangers;
  for (int i = 0; i < 6; ++i) strangers.push_back(std::make_unique<TRawClient>(Engine(), Port));
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(strangers[i]->ClosedByServer()) << "stranger " << i;
  for (size_t i = 4; i < 6; ++i) {
    const AnsiString process = "X" + std::to_string(i);
    EXPECT_EQ(strangers[i]->Connect(KELVOR_ENGINE_VERSION, false, process, 10 + i).Code, 0) << "stranger " << i;
  }
  EXPECT_EQ(Server().MainStrangerCount(), 2);
  EXPECT_LE(Server().MainThreadCount(), 4);
  auto third = LoggedInClient("WS03", 3);
  EXPECT_EQ(third->Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_TRUE(strangers[4]->ClosedByServer());
  EXPECT_EQ(Server().MainStrangerCount(), 1);
  EXPECT_LE(Server().MainThreadCount(), 4);
  EXPECT_EQ(first->Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_EQ(second->Ask(REQUEST_GETDBNAMES).Code, 0);
}

// One address guessing as fast as it can for three seconds, three tries per
// connection: the first three are checked, then the waits (1 s, 2 s, ...)
// let only a few more through; every other try is refused unchecked with
// KELVOR_REMOTENOLOGIN, and the log says so once. Without the waits about a
// thousand would be checked.
TEST_F(ServerLimitsTest, OneAddressGetsFewLoginAttemptsThroughInThreeSeconds) {
  StartServer();
  int32_t checked = 0;
  int32_t refused = 0;
  const auto end = TClock::now() + 3s;
  while (TClock::now() < end) {
    TRawClient client(Engine(), Port);
    ASSERT_EQ(client.Connect().Code, 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const uint16_t code = client.Login("meyer", "raten" + std::to_string(attempt)).Code;
      ASSERT_TRUE(code == KELVOR_REMOTEINVLOGIN || code == KELVOR_REMOTENOLOGIN) << code;
      (code == KELVOR_REMOTEINVLOGIN ? checked : refused) += 1;
    }
  }
  std::printf("[ figures  ] login attempts in 3 s from one address: %d checked, %d refused unchecked\n", checked,
              refused);
  RecordProperty("Checked", checked);
  RecordProperty("Refused", refused);
  // 3 free, then at 0 s, 1 s and 3 s.
  EXPECT_LE(checked, 6);
  EXPECT_GE(checked, 4);
  EXPECT_GT(refused, 0);
  const auto texts = LogTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Logins slowed down after repeated invalid logins"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Invalid login"), checked);
}

// Thirty connections from one address send a wrong password at the same
// moment, three times, each after the wait has passed: a login is counted
// before its password is checked, so a burst checks four, then one per wait.
TEST_F(ServerLimitsTest, LoginsSentAtOnceAreCheckedOnlyAsTheWaitsAllow) {
  StartServer();
  KeepLog(false);
  constexpr int kConnections = 30;
  int32_t checked = 0;
  for (int wave = 0; wave < 3; ++wave) {
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<TRawClient>(Engine(), Port));
      ASSERT_EQ(clients.back()->Connect(KELVOR_ENGINE_VERSION, false, "R" + std::to_string(i), 100 + i).Code,
                0);
    }
    const std::vector<uint16_t> codes = LoginAtOnce(clients, "meyer", "raten");
    for (const uint16_t code : codes)
      EXPECT_TRUE(code == KELVOR_REMOTEINVLOGIN || code == KELVOR_REMOTENOLOGIN) << code;
    checked += static_cast<int32_t>(std::count(codes.begin(), codes.end(), KELVOR_REMOTEINVLOGIN));
    // The waits double: 1 s, 2 s, 4 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100 << wave));
  }
  EXPECT_LE(checked, 6);
  EXPECT_GE(checked, 4);
}

// Twelve connections from one address send the right password at the same
// moment: none is refused, though each login counts as a failure until its
// password has been checked.
TEST_F(ServerLimitsTest, LoginsWithTheRightPasswordSentAtOnceAllGetIn) {
  StartServer();
  constexpr int kConnections = 12;
  std::vector<std::unique_ptr<TRawClient>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<TRawClient>(Engine(), Port));
    ASSERT_EQ(clients.back()->Connect(KELVOR_ENGINE_VERSION, false, "R" + std::to_string(i), 100 + i).Code, 0);
  }
  const std::vector<uint16_t> codes = LoginAtOnce(clients, "chef", "Root!");
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], 0) << "connection " << i;
}

// While the wait runs even the right password is refused unchecked, on both
// ports; once it has passed the right password works, and ends the burst.
TEST_F(ServerLimitsTest, TheRightPasswordWorksOnceTheWaitHasPassed) {
  StartBoth();
  TRawClient client(Engine(), Port);
  ASSERT_EQ(client.Connect().Code, 0);
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(client.Login("meyer", "falsch").Code, KELVOR_REMOTEINVLOGIN);
  TRawClient second(Engine(), Port);
  ASSERT_EQ(second.Connect(KELVOR_ENGINE_VERSION, false, "WS2", 2).Code, 0);
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(second.Login("meyer", "falsch").Code, KELVOR_REMOTEINVLOGIN);
  const auto waitBegan = TClock::now();
  TRawClient third(Engine(), Port);
  ASSERT_EQ(third.Connect(KELVOR_ENGINE_VERSION, false, "WS3", 3).Code, 0);
  EXPECT_EQ(third.Login("meyer", "Geheim1").Code, KELVOR_REMOTENOLOGIN);
  // The address waits on the administration port too.
  TRawClient admin(Engine(), AdminPort);
  ASSERT_EQ(admin.Connect(KELVOR_ENGINE_VERSION, true).Code, 0);
  EXPECT_EQ(admin.Login("chef", "Root!").Code, KELVOR_REMOTENOLOGIN);
  ASSERT_LT(TClock::now() - waitBegan, 1s) << "the machine is too slow for the wait";
  std::this_thread::sleep_until(waitBegan + 1100ms);
  EXPECT_EQ(third.Login("meyer", "Geheim1").Code, 0);
  EXPECT_EQ(third.Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_EQ(admin.Login("chef", "Root!").Code, 0);
  EXPECT_EQ(admin.Ask(REQUEST_GETUSERNAMES).Code, 0);
  EXPECT_TRUE(Logged("Logins slowed down after repeated invalid logins"));
}

// One user's four connections each announce a message at the limit, send
// nearly all of it and then a byte now and then (together nearly the whole
// budget): they hold no more than the user's share of the request budget
// (two messages here), another user's compressed requests (inflating to
// 300 KB) are served meanwhile, twice in a row, and each of the stalled
// messages ends at its deadline (12 s + its size at 4 MiB/s here: room for
// the refusals and a slow machine first), long before the idle time-out,
// giving its bytes back. The messages go one after the other, each once the
// one before is held: sent at once, four half-read messages could fill the
// share together and all be refused after the wait, leaving none to stall.
TEST_F(ServerLimitsTest, OneUsersStalledMessagesHoldOnlyHisShareAndEndAtTheirDeadline) {
  constexpr int32_t kLimit = 2 << 20;
  Options.Limits.MaxMessageSize = kLimit;
  Options.RequestMemory = 4 * int64_t{kLimit};
  Options.RequestMemoryPerUser = 2 * int64_t{kLimit};
  // Shorter than the deadline: the others' requests find room at once or not at all.
  Options.RequestMemoryWait = 500ms;
  Options.MessageDeadline = {.Floor = 12000ms, .MinBytesPerSecond = 4 << 20};
  StartServer();
  std::vector<std::unique_ptr<TRawClient>> stalled;
  TByteBuilder b;
  b.Header(kLimit, 0, REQUEST_GETSERVERNAME, kLimit - wire::HeaderSize);
  b.Zeros(static_cast<size_t>(kLimit) - b.Size());
  // Its buffer keeps room for the trickle that follows.
  const TBytes nearlyAll(b.Result().begin(), b.Result().end() - (64 << 10) - 100);
  // Each buffer grows a step at a time as its bytes arrive, its first step
  // outside the budget.
  const int64_t perMessage =
      ((static_cast<int64_t>(nearlyAll.size()) + wire::BufferStep - 1) / wire::BufferStep - 1) * wire::BufferStep;
  const int64_t twoMessages = 2 * perMessage;
  const auto heldByMeyer = [this] { return Server().Core().RequestBudget().HeldBy("meyer"); };
  auto began = TClock::now();
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(LoggedInClient("WS0" + std::to_string(i), 10 + i));
    if (i == 0) began = TClock::now();
    stalled.back()->SendBytes(nearlyAll);
    if (i < 2) {
      ASSERT_TRUE(Eventually([&] { return heldByMeyer() == (i + 1) * perMessage; })) << heldByMeyer();
    }
  }
  // The last two waited for room and were refused: what the user holds
  // stays at the two whole messages.
  int64_t held = -1;
  ASSERT_TRUE(Eventually([&] {
    const int64_t now = heldByMeyer();
    const bool settled = now == held && now == twoMessages;
    held = now;
    std::this_thread::sleep_for(300ms);
    return settled;
  })) << "held " << held << " of " << twoMessages;
  EXPECT_LE(Server().Core().RequestBudget().Peak(), Options.RequestMemoryPerUser);
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done.load()) {
      for (auto& client : stalled) client->SendBytes({0});
      std::this_thread::sleep_for(200ms);
    }
  });
  EXPECT_LE(Server().Core().RequestBudget().HeldBy("MEYER"), Options.RequestMemoryPerUser);
  TRawClient other(Engine(), Port);
  ASSERT_EQ(other.Connect(KELVOR_ENGINE_VERSION, false, "WS99", 99).Code, 0);
  ASSERT_EQ(other.Login("chef", "Root!").Code, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(other.SendBytes(InflatingRequest(300 << 10)));
    EXPECT_EQ(other.Receive().Code, 0) << "round " << round;
  }
  const auto served = TClock::now() - began;
  for (size_t i = 0; i < stalled.size(); ++i) EXPECT_TRUE(stalled[i]->ClosedByServer()) << "connection " << i;
  const auto ended = TClock::now() - began;
  done.store(true);
  trickle.join();
  EXPECT_TRUE(Eventually([&] { return Server().Core().RequestBudget().HeldBy("meyer") == 0; }));
  std::printf("[ figures  ] one user's four stalled %d MiB messages: budget held at most %.1f MiB, his share %.1f MiB, "
              "other user's two requests served after %lld ms, stalled ones ended after %lld ms\n",
              kLimit >> 20, Server().Core().RequestBudget().Peak() / 1048576.0,
              Options.RequestMemoryPerUser / 1048576.0,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(served).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()));
  EXPECT_EQ(other.Ask(REQUEST_GETDBNAMES).Code, 0);
}

// The owner of a name logs in from his own address while a guesser tries
// the name without pause from three others, on both ports ("meyer" on the
// main port, the administrator "chef" on the administration port): the
// owner gets in at his first try; the guessers' addresses wait, so few of
// their guesses are checked.
TEST_F(ServerLimitsTest, TheOwnerLogsInFromElsewhereWhileOthersGuessHisName) {
  // Room for the owner beside the guessers' connections still ending: no
  // newcomer closes his connection before he logs in.
  Options.MaxAdminStrangers = 16;
  StartBoth([](TConfiguration& Config) {
    TServerSettings settings = Config.GetServer();
    settings.AuthorizedAddresses = {"127.0.*"};
    Config.ModifyServer(settings);
  });
  struct TCase {
    const char* User;
    const char* Password;
    bool Admin;
  };
  for (const TCase& test : {TCase{"meyer", "Geheim1", false}, TCase{"chef", "Root!", true}}) {
    SCOPED_TRACE(test.User);
    const int32_t port = test.Admin ? AdminPort : Port;
    std::atomic<bool> stop{false};
    std::atomic<int32_t> checked{0};
    std::atomic<int32_t> refused{0};
    std::vector<std::thread> guessers;
    for (int g = 1; g <= 3; ++g)
      guessers.emplace_back([&, g] {
        const AnsiString from = "127.0." + std::to_string(test.Admin ? 20 : 10) + "." + std::to_string(g);
        while (!stop.load()) {
          TRawClient guesser(Engine(), port, {}, from);
          if (guesser.Connect(KELVOR_ENGINE_VERSION, test.Admin, "G" + std::to_string(g), g).Code != 0) continue;
          for (int attempt = 0; attempt < 3 && !stop.load(); ++attempt) {
            const uint16_t code = guesser.Login(test.User, "raten" + std::to_string(attempt)).Code;
            if (code == KELVOR_REMOTEINVLOGIN) ++checked;
            if (code == KELVOR_REMOTENOLOGIN) ++refused;
          }
        }
      });
    // The guessing is under way: the name's waits have begun.
    ASSERT_TRUE(Eventually([&] { return checked.load() >= 4; }));
    std::this_thread::sleep_for(1500ms);
    const AnsiString home = test.Admin ? "127.0.21.1" : "127.0.11.1";
    const auto start = TClock::now();
    TRawClient owner(Engine(), port, {}, home);
    ASSERT_EQ(owner.Connect(KELVOR_ENGINE_VERSION, test.Admin, "HOME", 7).Code, 0);
    const uint16_t code = owner.Login(test.User, test.Password).Code;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    if (code == 0) {
      EXPECT_EQ(owner.Ask(test.Admin ? REQUEST_GETUSERNAMES : REQUEST_GETDBNAMES).Code, 0);
    }
    stop.store(true);
    for (std::thread& guesser : guessers) guesser.join();
    std::printf("[ figures  ] %s guessed from 3 addresses: owner's login answered %u after %lld ms; guesses %d "
                "checked, %d refused unchecked\n",
                test.User, code, static_cast<long long>(took.count()), checked.load(), refused.load());
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, 5s);
    EXPECT_GT(refused.load(), 0);
  }
}

// Connections from one address that never log in (silent ones, and ones
// that connect and leave) write their lines for the first three of a burst,
// then one line saying the rest are not logged, then nothing; a client of
// that address that logs in is logged as always.
TEST_F(ServerLimitsTest, ConnectionsWithoutALoginAreLoggedOncePerBurst) {
  Options.StrangerLog = TStrangerLogLimits{};
  StartServer();
  for (int i = 0; i < 20; ++i) {
    {
      TRawClient stranger(Engine(), Port);
      if (i % 2 == 0) {
        ASSERT_EQ(stranger.Connect(KELVOR_ENGINE_VERSION, false, "X", 1).Code, 0);
      }
    }
    // Each stranger's end is counted before the next one arrives: a silent
    // one may still wait in the listen queue when its client has gone.
    const uint64_t arrived = static_cast<uint64_t>(i) + 1;
    ASSERT_TRUE(Eventually([&] { return Server().MainArrivalCount() == arrived && Server().MainStrangerCount() == 0; }));
  }
  const std::string said = "Connections without a login not logged after repeated ones";
  auto client = LoggedInClient();
  EXPECT_EQ(client->Ask(REQUEST_GETDBNAMES).Code, 0);
  client.reset();
  ASSERT_TRUE(Eventually([&] {
    const auto texts = LogTexts();
    return std::count(texts.begin(), texts.end(), "Connection closed") == 4;
  }));
  const auto texts = LogTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), said), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connection accepted"), 2);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Login"), 1);
}

}  // namespace
}  // namespace serverlimits_test
}  // namespace kelvor::wiretest
