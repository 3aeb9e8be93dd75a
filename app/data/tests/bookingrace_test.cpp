// Two workstations (two processes) book slots of one resource at once
// through the data module: both on one data folder, or one of them through
// the database server on that folder. In each round both book at the same
// moment; where their slots overlap exactly one wins, where they do not both
// do, and no two stored bookings of the resource ever overlap.
//   QUIB_RACE_SLOTS          rounds of the race on the folder, both workstations
//                            after the same slot (40 by default, 1000 for the long run)
//   QUIB_REMOTE_RACE_ROUNDS  rounds of the race through the server (12 by default)
//   QUIB_REMOTE_RACE_SEED    the seed of its slots (1 by default)
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <QDir>

#include "app/data/datafolder.h"
#include "app/data/tests/datatest.h"
#include "app/data/tests/loopbackserver.h"
#include "app/data/tests/remotedata.h"
#include "foundation/tests/process_helper.h"

namespace quib::testing {
namespace bookingrace_test {
namespace {

int Setting(const char* Name, int Default) {
  const char* setting = std::getenv(Name);
  return setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : Default;
}

// A booking of quarter-hours [Start, End).
struct TSlot {
  int Start, End;
  bool Overlaps(const TSlot& Other) const { return Start < Other.End && Other.Start < End; }
};

// One workstation in a process of its own, ready to book; Where is
// "--folder DATA" or "--server PORT".
class TRacer {
 public:
  TRacer(const QString& Work, const std::string& Mode, const std::string& Where)
      : FHelper("workstation_helper", {Work.toStdString(), Mode, Where}),
        FReady(FHelper.ReadLine(std::chrono::seconds(60)).value_or("")) {}

  // The line the workstation printed on start ("ready").
  const std::string& Ready() const { return FReady; }
  // Sends the race line, each workstation's own.
  void Start(const std::vector<TSlot>& Slots) {
    std::string line = "race";
    for (const TSlot& slot : Slots) line += " " + std::to_string(slot.Start) + " " + std::to_string(slot.End);
    FHelper.Send(line);
  }
  // Which rounds it won; empty, with the reason in Failure, when it failed.
  std::vector<bool> Won(std::chrono::seconds Bound) {
    const std::string line = FHelper.ReadLine(Bound).value_or("no answer");
    std::vector<bool> won;
    if (line.rfind("won", 0) != 0) {
      Failure = line;
      return won;
    }
    for (size_t i = 3; i + 1 < line.size(); i += 2) won.push_back(line[i + 1] == '1');
    return won;
  }
  void Stop() {
    FHelper.CloseInput();
    FHelper.Wait();
  }
  std::string Failure;

 private:
  kelvor::testing::THelper FHelper;
  std::string FReady;
};

// Every booking of the folder's resource 1 in the order of their start;
// fails the test where one overlaps the one before it.
std::vector<TSlot> StoredSlots(const QString& Data) {
  std::vector<TSlot> stored;
  kc::TKELVORDatabase daten(nullptr);
  daten.SetDatabaseName(QStringLiteral("Rennen"));
  daten.SetDirectory(Data);
  daten.Open();
  {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Rennen"));
    query.SetSQLText(QStringLiteral("SELECT RessourceID, Start, Ende FROM Buchungen ORDER BY RessourceID, Start"));
    query.Open();
    for (; !query.Eof(); query.Next()) {
      EXPECT_EQ(query.Fields()[0]->AsInteger(), 1);
      const auto quarter = [&](int Field) { return qRound((query.Fields()[Field]->AsDateTime() - RaceTime(0)) * 96); };
      const TSlot slot{quarter(1), quarter(2)};
      if (!stored.empty()) {
        EXPECT_FALSE(slot.Overlaps(stored.back())) << "the booking at quarter " << slot.Start << " overlaps the one before";
      }
      stored.push_back(slot);
    }
  }
  daten.Close();
  kc::GetEngineInstance()->SetActive(false);
  return stored;
}

// Runs the two workstations over their slots, round by round, and checks
// every round's winners and the stored bookings.
void Race(TRacer& First, TRacer& Second, const std::vector<TSlot>& FirstSlots, const std::vector<TSlot>& SecondSlots,
          const QString& Data) {
  ASSERT_EQ(First.Ready(), "ready");
  ASSERT_EQ(Second.Ready(), "ready");
  First.Start(FirstSlots);
  Second.Start(SecondSlots);
  const std::chrono::seconds bound(60 + FirstSlots.size() * 2);
  const std::vector<bool> firstWon = First.Won(bound);
  const std::vector<bool> secondWon = Second.Won(bound);
  ASSERT_EQ(firstWon.size(), FirstSlots.size()) << First.Failure;
  ASSERT_EQ(secondWon.size(), SecondSlots.size()) << Second.Failure;
  First.Stop();
  Second.Stop();
  size_t won = 0;
  for (size_t round = 0; round < FirstSlots.size(); ++round) {
    const bool clash = FirstSlots[round].Overlaps(SecondSlots[round]);
    if (clash) {
      EXPECT_NE(firstWon[round], secondWon[round]) << "round " << round << ": both or neither won";
    } else {
      EXPECT_TRUE(firstWon[round] && secondWon[round]) << "round " << round << ": a free slot refused";
    }
    won += (firstWon[round] ? 1 : 0) + (secondWon[round] ? 1 : 0);
  }
  EXPECT_EQ(StoredSlots(Data).size(), won);
}

TEST(BookingRaceTest, TwoWorkstationsNeverBothWinASlot) {
  const int slotCount = Setting("QUIB_RACE_SLOTS", 40);
  QTemporaryDir parent;
  const QString base = parent.filePath(QStringLiteral("quib"));
  CreateDataFolder(base, QStringLiteral("geheim"));
  kc::GetEngineInstance()->SetActive(false);
  const QString data = QDir(base).filePath(QStringLiteral("Daten"));

  std::vector<TSlot> plan;
  for (int slot = 0; slot < slotCount; ++slot) plan.push_back({slot * 4, slot * 4 + 4});
  TRacer first(base, "--folder", data.toStdString());
  TRacer second(base, "--folder", data.toStdString());
  Race(first, second, plan, plan, data);
}

// One workstation through the server, one on the folder, each after slots
// of its own drawn in the same two-hour window per round: overlapping,
// touching, the same or apart.
TEST(BookingRaceTest, ARemoteAndALocalWorkstationNeverBothWinASlot) {
  const int rounds = Setting("QUIB_REMOTE_RACE_ROUNDS", 12);
  const int seed = Setting("QUIB_REMOTE_RACE_SEED", 1);
  SCOPED_TRACE("QUIB_REMOTE_RACE_SEED=" + std::to_string(seed));
  QTemporaryDir parent;
  QTemporaryDir serverFolder;
  const QString base = parent.filePath(QStringLiteral("quib"));
  CreateDataFolder(base, QStringLiteral("geheim"));
  const QString data = QDir(base).filePath(QStringLiteral("Daten"));
  TLoopbackServer server(serverFolder.path(), data);
  kc::GetEngineInstance()->SetActive(false);
  ASSERT_NE(server.Port(), 0);

  std::mt19937 random(static_cast<uint32_t>(seed));
  std::uniform_int_distribution<int> start(0, 4);
  std::uniform_int_distribution<int> length(1, 4);
  std::vector<TSlot> remoteSlots, localSlots;
  for (int round = 0; round < rounds; ++round) {
    for (std::vector<TSlot>* own : {&remoteSlots, &localSlots}) {
      const int from = round * 8 + start(random);
      own->push_back({from, from + length(random)});
    }
  }
  TRacer remote(base, "--server", std::to_string(server.Port()));
  TRacer local(base, "--folder", data.toStdString());
  Race(remote, local, remoteSlots, localSlots, data);
}

}  // namespace
}  // namespace bookingrace_test
}  // namespace quib::testing
