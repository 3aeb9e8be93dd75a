// The server under administration: remote sessions doing mixed work (cursor
// appends, SQL inserts with memos, transactions of which a quarter are rolled
// back, scans, joins, counters through a locked record and through SQL,
// deletes), dropping their connections and reconnecting (and now and then
// declining to reconnect, so that what a step was doing, down to the close
// of its cursors, is lost with the connection), while an administration
// connection disconnects or removes a session at every turn, 0 to 1 ms apart.
//
// What must hold: every committed row is there and no rolled-back one; a
// join returns only rows its session wrote; each counter lies between the
// updates its client saw confirmed and those whose outcome it could not know;
// a user with every right meets no rights error (nor does the server log
// one); no reply is read as another's (no "Error uncompressing data": a
// cursor the server kept after its client let it go made the server answer
// an open of its table without the table's definitions). Run under
// AddressSanitizer by the test build, under ThreadSanitizer by a KELVOR_TSAN
// build.
//
// The run takes KELVOR_SERVER_STRESS_SECONDS (3) in rounds of a second (at
// most nine rounds), round n seeded by KELVOR_SERVER_STRESS_SEED (99) + n,
// with KELVOR_SERVER_STRESS_SESSIONS (6) sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "cursor/facade/datacursor.h"
#include "sql/tests/selectrows.h"
#include "remotefixture.h"

namespace kelvor::wiretest {
namespace serverstress_test {
namespace {

using kelvor::testing::TRow;
using TClock = std::chrono::steady_clock;

// Runs a statement of any kind: its rows, when it has some.
std::vector<TRow> Exec(TDataDirectory& Database, const std::string& Text) {
  return kelvor::testing::SelectRows(Database, Text);
}

uint32_t EnvNumber(const char* Name, uint32_t Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != 0 ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : Default;
}

// Rows carry their session's number in the millions and their round's in
// the hundred thousands.
constexpr int32_t kRowsPerWorker = 1000000;
constexpr int32_t kRowsPerRound = 100000;
constexpr uint32_t kMaxRounds = 9;  // rounds 0 to 8 stay below the next session's millions

// What one client saw.
struct TTally {
  std::set<int32_t> Committed;
  std::set<int32_t> RolledBack;
  std::set<int32_t> Deleted;
  // Written by a request whose reply never came: there or not.
  std::set<int32_t> Uncertain;
  int32_t Increments = 0;
  int32_t UncertainIncrements = 0;
  int32_t Steps = 0;
  int32_t Done = 0;
  int32_t Lost = 0;
  int32_t Removed = 0;
  int32_t Busy = 0;
  // Errors that must not come: code, count and the first message.
  std::map<uint16_t, std::pair<int32_t, std::string>> Unexpected;
  // Rows a join returned that this session never wrote.
  std::vector<int32_t> Strangers;
};

enum class TFailure { Lost, Removed, Busy, Unexpected };

// A reconnect the client declined ends the step as a lost connection does.
TFailure Declined(TTally& Tally) {
  ++Tally.Lost;
  return TFailure::Lost;
}

TFailure Classify(const EKELVOREngineError& E, TTally& Tally) {
  switch (E.ErrorCode()) {
    case KELVOR_REMOTECOMMLOST:
      ++Tally.Lost;
      return TFailure::Lost;
    case KELVOR_REMOTECONNECT:
      ++Tally.Removed;
      return TFailure::Removed;
    // Another session holds the table or the record, or (8708) changed
    // the table since the counter's record was read: nothing was written.
    case KELVOR_KEYORRECDELETED:
    case KELVOR_LOCKED:
    case KELVOR_RECLOCKFAILED:
    case KELVOR_TRANSLOCK:
    case KELVOR_WRITELOCK:
    case KELVOR_READLOCK:
      ++Tally.Busy;
      return TFailure::Busy;
    default: {
      auto& [count, message] = Tally.Unexpected[E.ErrorCode()];
      if (count++ == 0) message = E.what();
      return TFailure::Unexpected;
    }
  }
}

class ServerStressTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    Options.AdminAddress = "127.0.0.1";
    Options.AdminPort = 0;
    Sessions = static_cast<int32_t>(EnvNumber("KELVOR_SERVER_STRESS_SESSIONS", 6));
    StartServer([this](TConfiguration& Config) {
      Config.AddUser("planer", "Alles1", "Planung", false, 1000);
      Config.AddDatabaseUser("Planung", "planer", KELVOR_ALL_DATABASE_RIGHTS);
      TServerSettings settings = Config.GetServer();
      settings.MaxConnections = static_cast<uint16_t>(Sessions * 4 + 8);
      Config.ModifyServer(settings);
    });
    Server().StartAdminServer();
    // Two transactions waiting for each other's tables wait out the lock
    // file's retries: a fraction of a second here instead of the default
    // minute and a half (the server's sessions share this engine).
    Engine().SetReadLockRetries(50);
    Engine().SetWriteLockRetries(50);
    Engine().SetTransLockRetries(50);
    // A busy session is tried again at once: the administration's acts come
    // every few milliseconds, as the test asks.
    Server().Sessions().SetRetryWait(1);
    std::filesystem::create_directories(Path("planung"));
    Local = &NewSession();
    Local->SetInsideEngine(true);
    Local->SetStrictChangeDetection(true);
    LocalBase = &Local->OpenDataDirectory("Planung", Path("planung"), {.CompareNames = true});
    Exec(*LocalBase, "CREATE TABLE Buchungen (ID INTEGER, Arbeiter INTEGER, Titel VARCHAR(30), Notiz MEMO, "
                    "PRIMARY KEY (ID))");
    Exec(*LocalBase, "CREATE TABLE Zaehler (ID INTEGER, Wert INTEGER, PRIMARY KEY (ID))");
    for (int32_t worker = 1; worker <= Sessions; ++worker)
      Exec(*LocalBase, "INSERT INTO Zaehler VALUES (" + std::to_string(worker) + ", 0)");
  }

  // One remote session with its database, made anew after the server
  // removed the last one. Asked whether to reconnect, it declines one time
  // in eight, and then for the rest of the step: the cursors the step leaves
  // are let go while the connection is down.
  class TStressClient {
   public:
    TStressClient(ServerStressTest& Test, uint32_t Seed) : FTest(Test), FRandom(Seed) {}
    ~TStressClient() { Drop(); }
    TStressClient(const TStressClient&) = delete;
    TStressClient& operator=(const TStressClient&) = delete;

    TDataDirectory& Base() {
      if (FBase == nullptr) {
        FSession = &StartDataSession(FTest.Engine());
        FTest.ConfigureRemote(*FSession, "planer", "Alles1");
        FSession->SetReconnectCallback(this, [](void* Client, bool& Continue, bool&) {
          auto& self = *static_cast<TStressClient*>(Client);
          if (!self.FDeclining) self.FDeclining = self.FRandom() % 8 == 0;
          Continue = !self.FDeclining;
        });
        // Short lock waits: a transaction its client left open when its
        // connection dropped holds its tables until the client returns or
        // the administration removes the session, and a request waiting for
        // them holds its own session from the administration meanwhile.
        FSession->SetLockRetries(3);
        FSession->SetLockWait(10);
        FSession->Connect();
        FBase = &FSession->OpenDataDirectory("Planung", "", {.CompareNames = true});
      }
      return *FBase;
    }
    TDataSession& Session() { return *FSession; }
    // A new step: the reconnect question is answered afresh.
    void NewStep() { FDeclining = false; }
    void Drop() noexcept {
      if (FSession != nullptr) CloseDataSession(FTest.Engine(), FSession);
      FSession = nullptr;
      FBase = nullptr;
    }

   private:
    ServerStressTest& FTest;
    std::mt19937 FRandom;
    bool FDeclining = false;
    TDataSession* FSession = nullptr;
    TDataDirectory* FBase = nullptr;
  };

  // Appends one row through a new cursor (each open is a table's first use
  // by the client: the reply carries the table's definitions).
  static void CursorAppend(TDataDirectory& Base, int32_t Id, int32_t Worker) {
    auto cursor = NewDataCursor(Base);
    cursor->SetTableName("Buchungen");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &Id);
    cursor->PutField(2, record.data(), &Worker);
    char title[31] = "Cursor";
    cursor->PutField(3, record.data(), title);
    cursor->AppendRecord(record.data());
  }

  // Reads up to 40 rows from the start; every one must carry a key.
  static void Scan(TDataDirectory& Base) {
    auto cursor = NewDataCursor(Base);
    cursor->SetTableName("Buchungen");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    for (int i = 0; i < 40 && cursor->GetNextRecord(record.data()) == 0; ++i) {
      int32_t id = 0;
      bool blank = true;
      cursor->GetField(1, record.data(), &id, blank);
      if (blank) Base.DataEngine().RaiseError(KELVOR_HEADERCORRUPT);
    }
  }

  // One counter increment through the counter's locked record.
  static void LockedIncrement(TDataDirectory& Base, int32_t Worker) {
    auto cursor = NewDataCursor(Base);
    cursor->SetTableName("Zaehler");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    if (!cursor->SetToRecordNumber(Worker)) Base.DataEngine().RaiseError(KELVOR_RECNOTFOUND);
    cursor->GetCurrentRecord(record.data(), true);
    int32_t id = 0;
    int32_t value = 0;
    bool blank = true;
    cursor->GetField(1, record.data(), &id, blank);
    if (id != Worker) Base.DataEngine().RaiseError(KELVOR_RECNOTFOUND);
    cursor->GetField(2, record.data(), &value, blank);
    ++value;
    cursor->PutField(2, record.data(), &value);
    cursor->ModifyRecord(record.data(), {.UnlockIt = true});
  }

  // The work of one session in round Round until Until.
  void Work(int32_t Worker, int32_t Round, uint32_t Seed, TClock::time_point Until, TTally& Tally) {
    std::mt19937 random(Seed);
    TStressClient client(*this, Seed ^ 0x5EC0DEu);
    int32_t next = Round * kRowsPerRound;
    const std::string worker = std::to_string(Worker);
    while (TClock::now() < Until) {
      // A client thinks between requests: the administration's acts land
      // there as well as on a busy session.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      ++Tally.Steps;
      client.NewStep();
      const uint32_t pick = random() % 100;
      // The rows this step writes, and what becomes of them when it goes through.
      std::vector<int32_t> writes;
      bool commits = true;
      bool increments = false;
      int32_t deleting = 0;
      // What became of the step when it failed.
      std::optional<TFailure> failure;
      try {
        TDataDirectory& base = client.Base();
        if (pick < 18) {
          writes.push_back(Worker * kRowsPerWorker + ++next);
          CursorAppend(base, writes.back(), Worker);
        } else if (pick < 34) {
          writes.push_back(Worker * kRowsPerWorker + ++next);
          Exec(base, "INSERT INTO Buchungen VALUES (" + std::to_string(writes.back()) + ", " + worker +
                        ", 'SQL', 'Notiz " + std::string(random() % 200, 'x') + "')");
        } else if (pick < 46) {
          commits = random() % 4 != 0;
          base.StartTransaction(false, {"Buchungen"});
          for (uint32_t n = 1 + random() % 3; n > 0; --n) {
            writes.push_back(Worker * kRowsPerWorker + ++next);
            CursorAppend(base, writes.back(), Worker);
          }
          if (commits)
            base.CommitTransaction();
          else
            base.RollbackTransaction(false);
        } else if (pick < 56) {
          Scan(base);
        } else if (pick < 64) {
          for (const TRow& row : Exec(base, "SELECT b.ID, z.Wert FROM Buchungen b JOIN Zaehler z ON b.Arbeiter = z.ID "
                                           "WHERE b.Arbeiter = " + worker)) {
            const int32_t id = std::stoi(row.at(0));
            if (Tally.Committed.count(id) == 0 && Tally.Uncertain.count(id) == 0) Tally.Strangers.push_back(id);
          }
        } else if (pick < 74) {
          increments = true;
          LockedIncrement(base, Worker);
        } else if (pick < 84) {
          increments = true;
          Exec(base, "UPDATE Zaehler SET Wert = Wert + 1 WHERE ID = " + worker);
        } else if (pick < 90) {
          if (!Tally.Committed.empty()) {
            auto victim = Tally.Committed.begin();
            std::advance(victim, static_cast<long>(random() % Tally.Committed.size()));
            deleting = *victim;
            Exec(base, "DELETE FROM Buchungen WHERE ID = " + std::to_string(deleting));
          }
        } else {
          // The client's end of the connection drops; the next request reconnects.
          client.Session().Disconnect();
        }
        ++Tally.Done;
        for (const int32_t id : writes) (commits ? Tally.Committed : Tally.RolledBack).insert(id);
        if (increments) ++Tally.Increments;
        if (deleting != 0) {
          Tally.Committed.erase(deleting);
          Tally.Deleted.insert(deleting);
        }
      } catch (const EKELVOREngineError& e) {
        failure = Classify(e, Tally);
      } catch (const EKELVORAbort&) {
        failure = Declined(Tally);
      }
      if (!failure) continue;
      Tally.Uncertain.insert(writes.begin(), writes.end());
      if (increments) ++Tally.UncertainIncrements;
      if (deleting != 0) {
        Tally.Committed.erase(deleting);
        Tally.Uncertain.insert(deleting);
      }
      if (*failure == TFailure::Removed) {
        client.Drop();
        continue;
      }
      // A transaction the failure interrupted goes back (the server's
      // session keeps it open across a reconnect); a session that cannot
      // say so is given up (its transaction stays with the server's dead
      // session until the administration removes it).
      try {
        if (client.Base().InTransaction()) client.Base().RollbackTransaction(false);
      } catch (const EKELVOREngineError&) {
        client.Drop();
      } catch (const EKELVORAbort&) {
        client.Drop();
      }
    }
  }

  // The administration: at every turn, 0 to 1 ms apart, one listed session
  // disconnected (three times in four) or removed. The number of sessions
  // it hit.
  int32_t Administer(uint32_t Seed, const std::atomic<bool>& Stop, std::vector<std::string>& Failures) {
    std::mt19937 random(Seed);
    TRawClient admin(Engine(), Server().AdminServerPort());
    if (admin.Connect(KELVOR_ENGINE_VERSION, true).Code != 0 || admin.Login("chef", "Root!").Code != 0) {
      Failures.push_back("the administrator cannot log in");
      return 0;
    }
    int32_t hits = 0;
    while (!Stop.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
      TReply reply = admin.Ask(REQUEST_GETSESSIONS);
      if (!reply.Received || reply.Code != 0) {
        Failures.push_back("session count: " + std::to_string(reply.Code));
        return hits;
      }
      const auto count = admin.Reply().UnpackValue<int32_t>();
      if (count <= 0) continue;
      const auto number = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(count));
      reply = admin.Ask(REQUEST_GETSESSIONINFO, [&](TMessageWriter& W) { W.PackValue<int32_t>(number); });
      if (!reply.Received || reply.Code != 0 || admin.Reply().UnpackValue<uint8_t>() == 0) continue;
      const auto session = admin.Reply().UnpackValue<int32_t>();
      const uint16_t code = random() % 4 != 0 ? REQUEST_DISCONNECTSESSION : REQUEST_REMOVESESSION;
      reply = admin.Ask(code, [&](TMessageWriter& W) { W.PackValue<int32_t>(session); });
      if (!reply.Received || reply.Code != 0) {
        Failures.push_back("disconnect or remove: " + std::to_string(reply.Code));
        return hits;
      }
      if (admin.Reply().UnpackValue<uint8_t>() != 0) ++hits;
    }
    return hits;
  }

  int32_t Sessions = 6;
  TDataSession* Local = nullptr;
  TDataDirectory* LocalBase = nullptr;
};

TEST_F(ServerStressTest, MixedWorkUnderDisconnectsAndRemovalsLosesNothingAndStaysInStep) {
  const uint32_t firstSeed = EnvNumber("KELVOR_SERVER_STRESS_SEED", 99);
  const uint32_t seconds = std::max<uint32_t>(EnvNumber("KELVOR_SERVER_STRESS_SECONDS", 3), 1);
  const uint32_t rounds = std::min(seconds, kMaxRounds);
  const auto roundLength = std::chrono::milliseconds(int64_t{1000} * seconds / rounds);
  std::vector<TTally> tallies(static_cast<size_t>(Sessions));
  std::atomic<bool> stop{false};
  std::vector<std::string> adminFailures;
  int32_t hits = 0;
  std::thread admin([&] { hits = Administer(firstSeed, stop, adminFailures); });
  for (uint32_t round = 0; round < rounds; ++round) {
    // Each round's sessions start afresh from their own seeds.
    const uint32_t seed = firstSeed + round;
    const auto until = TClock::now() + roundLength;
    std::vector<std::thread> workers;
    for (int32_t worker = 1; worker <= Sessions; ++worker)
      workers.emplace_back([&, worker] {
        Work(worker, static_cast<int32_t>(round), seed * 7919 + static_cast<uint32_t>(worker), until,
             tallies[static_cast<size_t>(worker - 1)]);
      });
    for (std::thread& worker : workers) worker.join();
  }
  stop.store(true);
  admin.join();
  EXPECT_TRUE(adminFailures.empty()) << adminFailures.front();

  // What the tables hold, read by a local session.
  std::set<int32_t> present;
  for (const TRow& row : Exec(*LocalBase, "SELECT ID FROM Buchungen")) present.insert(std::stoi(row.at(0)));
  std::map<int32_t, int32_t> counters;
  for (const TRow& row : Exec(*LocalBase, "SELECT ID, Wert FROM Zaehler"))
    counters[std::stoi(row.at(0))] = std::stoi(row.at(1));

  TTally total;
  int32_t committedRows = 0;
  for (int32_t worker = 1; worker <= Sessions; ++worker) {
    const TTally& tally = tallies[static_cast<size_t>(worker - 1)];
    SCOPED_TRACE("session " + std::to_string(worker));
    for (const int32_t id : tally.Committed) EXPECT_EQ(present.count(id), 1u) << "committed row " << id << " missing";
    for (const int32_t id : tally.RolledBack) {
      if (tally.Uncertain.count(id) == 0) {
        EXPECT_EQ(present.count(id), 0u) << "rolled-back row " << id << " there";
      }
    }
    for (const int32_t id : tally.Deleted) EXPECT_EQ(present.count(id), 0u) << "deleted row " << id << " there";
    for (const int32_t id : present) {
      if (id / kRowsPerWorker == worker) {
        EXPECT_TRUE(tally.Committed.count(id) == 1 || tally.Uncertain.count(id) == 1) << "row " << id << " never written";
      }
    }
    EXPECT_TRUE(tally.Strangers.empty()) << "a join returned row " << tally.Strangers.front();
    EXPECT_GE(counters[worker], tally.Increments);
    EXPECT_LE(counters[worker], tally.Increments + tally.UncertainIncrements);
    for (const auto& [code, seen] : tally.Unexpected)
      ADD_FAILURE() << "error " << code << " " << seen.first << " times, first: " << seen.second;
    total.Steps += tally.Steps;
    total.Done += tally.Done;
    total.Lost += tally.Lost;
    total.Removed += tally.Removed;
    total.Busy += tally.Busy;
    committedRows += static_cast<int32_t>(tally.Committed.size());
  }
  // No rights error and no request the server could not read, in its log either.
  for (const std::string& text : LogTexts()) {
    EXPECT_EQ(text.find("not authorized"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error uncompressing data"), std::string::npos) << text;
    EXPECT_EQ(text.find("Internal error"), std::string::npos) << text;
  }
  RecordProperty("Steps", total.Steps);
  RecordProperty("AdministrationHits", hits);
  std::printf("%d steps, %d done, %d lost connections, %d removed sessions, %d busy, %d rows committed, %d hits\n",
              total.Steps, total.Done, total.Lost, total.Removed, total.Busy, committedRows, hits);
  EXPECT_GT(hits, 0);
  EXPECT_GT(total.Done, 0);
}

}  // namespace
}  // namespace serverstress_test
}  // namespace kelvor::wiretest
