// Second process for the record-change tests: with its own engine it changes
// the records of one owner in a shared table through the cursor's insert,
// update and delete, and reports every change it committed.
//
// The table: Owner (integer), Seq (integer), Value (integer), Name (string
// 20); a unique index "OwnerSeq" on Owner and Seq in slot 1.
//
//   records_helper <folder> <table> work <owner> <ops> <seed> <log>
//       ops random changes, alone or a few in one transaction; each change
//       is appended to the log file once committed: "I seq value",
//       "U seq value", "D seq". Ends with "end" on standard output.
//   records_helper <folder> <table> victim <owner> <ops> <seed>
//       the same on standard output, with two ways of waiting: an edit
//       holding its record lock prints "hold edit", a transaction before its
//       commit "hold transaction"; then it waits for a line on standard
//       input (the test may kill it there). Changes inside a transaction are printed in lower case
//       ("i", "u", "d") and count once "C" follows.
//
// The owner's records are found again from the table at the start, so a
// victim started after another was killed goes on where the table stands.
// Exit status: 0 on success, 1 on an engine error, 100 for bad arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <memory>
#include <string>

#include "../tablewriter.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/testsupport.h"

using namespace kelvor;

namespace {

enum : uint16_t { fOwner = 1, fSeq, fValue, fName };
constexpr uint8_t kOwnerSeqSlot = 1;

class TWorker {
 public:
  TWorker(TDataDirectory& Database, TLocalCursor& Cursor, int32_t Owner, uint32_t Seed, std::ostream& Log, bool Victim)
      : FDatabase(Database), FCursor(Cursor), FOwner(Owner), FRandom(Seed), FLog(Log), FVictim(Victim) {
    FCursor.SetIndexPos(kOwnerSeqSlot);
    // The owner's live records, as the table holds them.
    testing::TRecordImage key(FCursor);
    key.SetInteger(fOwner, FOwner);
    FCursor.Find(false, key.Data(), 1, true, 0, nullptr);
    std::vector<uint8_t> record(FCursor.RecordSize());
    for (uint16_t result = FCursor.GetCurrentRecord(record.data(), false); result == 0;
         result = FCursor.GetNextRecord(record.data())) {
      if (Field(record.data(), fOwner) != FOwner) break;
      const int32_t seq = Field(record.data(), fSeq);
      FLive[seq] = Field(record.data(), fValue);
      FNextSeq = std::max(FNextSeq, seq + 1);
    }
  }

  void Run(int Ops) {
    for (int op = 0; op < Ops;) {
      const uint32_t choice = FRandom() % 10;
      if (choice < 3) {
        // A few changes in one transaction.
        FDatabase.StartTransaction(false, {});
        const int count = 1 + static_cast<int>(FRandom() % 3);
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i, ++op) lines.push_back(Change(true));
        if (FVictim) Hold("transaction");
        FDatabase.CommitTransaction();
        if (FVictim) {
          FLog << "C" << std::endl;
        } else {
          for (const std::string& line : lines) FLog << line << '\n';
          FLog.flush();
        }
      } else {
        const std::string line = Change(false);
        ++op;
        FLog << line << std::endl;
      }
    }
  }

 private:
  int32_t Field(const uint8_t* Record, uint16_t FieldNum) const {
    int32_t value = 0;
    bool blank = true;
    FCursor.GetField(FieldNum, Record, &value, blank);
    return value;
  }

  void Hold(const char* What) {
    std::cout << "hold " << What << std::endl;
    std::string line;
    if (!std::getline(std::cin, line)) std::exit(0);
  }

  // Stands on the owner's record Seq.
  void GoTo(int32_t Seq) {
    FCursor.SetIndexPos(kOwnerSeqSlot);
    testing::TRecordImage key(FCursor);
    key.SetInteger(fOwner, FOwner).SetInteger(fSeq, Seq);
    if (!FCursor.Find(false, key.Data(), 2, false, 0, nullptr)) throw std::runtime_error("own record missing");
  }

  // One change; answers its log line (lower case inside a transaction of
  // the victim, printed at once).
  std::string Change(bool InTransaction) {
    const bool insert = FLive.empty() || FRandom() % 10 < 4;
    std::string line;
    if (insert) {
      const int32_t seq = FNextSeq++;
      const int32_t value = static_cast<int32_t>(FRandom() % 100000);
      testing::TRecordImage image(FCursor);
      image.SetInteger(fOwner, FOwner).SetInteger(fSeq, seq).SetInteger(fValue, value);
      image.SetString(fName, "N" + std::to_string(value % 50));
      FCursor.AppendRecord(image.Data());
      FLive[seq] = value;
      line = "I " + std::to_string(seq) + " " + std::to_string(value);
    } else {
      auto victim = std::next(FLive.begin(), static_cast<long>(FRandom() % FLive.size()));
      const int32_t seq = victim->first;
      GoTo(seq);
      std::vector<uint8_t> record(FCursor.RecordSize());
      FCursor.GetCurrentRecord(record.data(), false);
      if (FRandom() % 3 == 0) {
        FCursor.DeleteRecord(record.data(), true);
        FLive.erase(victim);
        line = "D " + std::to_string(seq);
      } else {
        FCursor.GetCurrentRecord(record.data(), true);
        const int32_t value = static_cast<int32_t>(FRandom() % 100000);
        FCursor.PutField(fValue, record.data(), &value);
        std::string name = "N" + std::to_string(value % 50);
        name.resize(FCursor.GetFieldDefinition(fName).DataSize, '\0');
        FCursor.PutField(fName, record.data(), name.data());
        // An edit holds its record lock (pessimistic) until the update.
        if (FVictim && !InTransaction) Hold("edit");
        FCursor.ModifyRecord(record.data());
        victim->second = value;
        line = "U " + std::to_string(seq) + " " + std::to_string(value);
      }
    }
    if (InTransaction && FVictim) {
      line[0] = static_cast<char>(line[0] - 'A' + 'a');
      std::cout << line << std::endl;
    }
    return line;
  }

  TDataDirectory& FDatabase;
  TLocalCursor& FCursor;
  int32_t FOwner;
  std::mt19937 FRandom;
  std::ostream& FLog;
  bool FVictim;
  std::map<int32_t, int32_t> FLive;
  int32_t FNextSeq = 1;
};

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 7) return 100;
  const std::string mode = Argv[3];
  const bool victim = mode == "victim";
  if (!victim && (mode != "work" || Argc < 8)) return 100;
  try {
    TEngineInstanceUser instance;
    TDataEngine& engine = instance.Engine();
    engine.Initialize("kelvor.lck");
    TDataDirectory& database = StartSharingSession(engine).OpenDataDirectory("DB", Argv[1]);
    const std::unique_ptr<TLocalCursor> cursor = testing::OpenSharedCursor(database, Argv[2]);
    std::ofstream file;
    if (!victim) file.open(Argv[7], std::ios::app);
    std::ostream& log = victim ? std::cout : file;
    TWorker worker(database, *cursor, std::stoi(Argv[4]), static_cast<uint32_t>(std::stoul(Argv[6])), log, victim);
    worker.Run(std::stoi(Argv[5]));
    std::cout << "end" << std::endl;
  } catch (const std::exception& E) {
    std::cout << "error " << E.what() << std::endl;
    return 1;
  }
  return 0;
}
