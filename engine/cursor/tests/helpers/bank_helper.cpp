// Second process for the bank test (banktables.h): a writer that moves money
// between random accounts, one transfer per transaction, or a reader that
// checks the bank again and again. Both run until they are killed.
//
//   bank_helper <folder> writer <writer> <seed> <log>
//       transfer numbers are writer x 1,000,000 + a count that goes on from
//       the writer's last logged transfer; each transfer whose commit
//       returned is appended to the log file ("C <nr>"), one that failed
//       with an engine error as "E <code>".
//   bank_helper <folder> reader <log>
//       appends "bad <what>" to the log file for every check that finds the
//       money or the log not adding up, "ok <transfers>" for one that does;
//       checks 20 ms apart.
//
// Exit status: 1 on an error outside a transfer or a check, 100 for bad
// arguments; otherwise the process runs until it is killed.
#include <fstream>
#include <iostream>
#include <random>
#include <memory>
#include <string>

#include "../banktables.h"

using namespace kelvor;
namespace bank = kelvor::testing::bank;
using kelvor::testing::OpenSharedCursor;
using kelvor::StartSharingSession;

namespace {

int Writer(TDataDirectory& Database, int32_t Writer, uint32_t Seed, std::ofstream& Log) {
  const std::unique_ptr<TLocalCursor> ownAccounts = OpenSharedCursor(Database, "Konten");
  TLocalCursor& accounts = *ownAccounts;
  const std::unique_ptr<TLocalCursor> ownTransfers = OpenSharedCursor(Database, "Umbuchungen");
  TLocalCursor& transfers = *ownTransfers;
  // Goes on after the last transfer an earlier run of this writer logged.
  int32_t next = Writer * 1000000 + 1;
  for (const int32_t nr : bank::Check(accounts, transfers).Transfers)
    if (nr / 1000000 == Writer) next = std::max(next, nr + 1);
  std::mt19937 random(Seed);
  for (;;) {
    const int32_t from = 1 + static_cast<int32_t>(random() % bank::kAccounts);
    int32_t to = 1 + static_cast<int32_t>(random() % (bank::kAccounts - 1));
    if (to >= from) ++to;
    const int32_t amount = 1 + static_cast<int32_t>(random() % 100);
    try {
      bank::Transfer(Database, accounts, transfers, next, from, to, amount);
      Log << "C " << next << std::endl;
    } catch (const EKELVOREngineError& e) {
      Log << "E " << e.ErrorCode() << std::endl;
    }
    ++next;
  }
}

int Reader(TDataDirectory& Database, std::ofstream& Log) {
  const std::unique_ptr<TLocalCursor> ownAccounts = OpenSharedCursor(Database, "Konten");
  TLocalCursor& accounts = *ownAccounts;
  const std::unique_ptr<TLocalCursor> ownTransfers = OpenSharedCursor(Database, "Umbuchungen");
  TLocalCursor& transfers = *ownTransfers;
  for (;;) {
    try {
      const bank::TBankState state = bank::Check(accounts, transfers);
      if (!state.Fault.empty())
        Log << "bad " << state.Fault << std::endl;
      else
        Log << "ok " << state.Transfers.size() << std::endl;
    } catch (const EKELVOREngineError& e) {
      Log << "E " << e.ErrorCode() << std::endl;
    }
    // A reader that never lets go of its read locks would keep every
    // writer's commit waiting.
    SleepMilliseconds(20);
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 4) return 100;
  const std::string role = Argv[2];
  if ((role == "writer" && Argc != 6) || (role == "reader" && Argc != 4)) return 100;
  std::ofstream log(Argv[Argc - 1], std::ios::app);
  try {
    TEngineInstanceUser instance;
    TDataEngine& engine = instance.Engine();
    engine.Initialize("kelvor.lck");
    TDataDirectory& database = StartSharingSession(engine).OpenDataDirectory("DB", Argv[1]);
    if (role == "writer") return Writer(database, std::stoi(Argv[3]), static_cast<uint32_t>(std::stoul(Argv[4])), log);
    return Reader(database, log);
  } catch (const EKELVOREngineError& e) {
    log << "error " << e.ErrorCode() << " " << e.Message() << std::endl;
    return 1;
  }
}
