// Several writer processes move money between the accounts of a bank
// (banktables.h), each transfer logged in a second table in the same
// transaction, while reader processes check the bank again and again and a
// writer is killed every 0.2 to 2 seconds (and started again). At every
// check, by the readers and by this process, the total stays and the log
// explains every balance; at the end no transfer a writer reported as
// committed is missing and both tables verify clean.
// KELVOR_BANK_SECONDS sets how long the run goes (a few seconds by default),
// KELVOR_BANK_SEED its random choices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "banktables.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/tests/process_helper.h"
#include "foundation/tests/testsupport.h"

namespace kelvor {
namespace bank_test {
namespace {

using testing::TCursorTest;
using testing::THelper;

constexpr int kWriters = 4;
constexpr int kReaders = 2;

int EnvNumber(const char* Name, int Default) {
  const char* text = std::getenv(Name);
  return text != nullptr ? std::atoi(text) : Default;
}

class BankTest : public TCursorTest {};

TEST_F(BankTest, KilledWritersNeverLeaveTheBankOutOfBalance) {
  const int seconds = EnvNumber("KELVOR_BANK_SECONDS", 6);
  const uint32_t seed = static_cast<uint32_t>(EnvNumber("KELVOR_BANK_SEED", 43));
  CreateTable("Konten", testing::bank::AccountTable());
  CreateTable("Umbuchungen", testing::bank::LogTable());
  testing::bank::OpenAccounts(*Open("Konten"));
  auto accounts = Open("Konten");
  auto transfers = Open("Umbuchungen");

  std::mt19937 random(seed);
  const auto logOf = [&](const std::string& Role, int Number) { return FFolder + Role + std::to_string(Number) + ".log"; };
  // The lines of the helpers' logs starting with Prefix.
  const auto countLines = [&](const std::string& Role, int Helpers, const std::string& Prefix) {
    size_t count = 0;
    for (int i = 0; i < Helpers; ++i) {
      std::ifstream log(logOf(Role, i));
      for (std::string line; std::getline(log, line);) count += line.rfind(Prefix, 0) == 0 ? 1 : 0;
    }
    return count;
  };
  std::vector<std::unique_ptr<THelper>> writers(kWriters), readers(kReaders);
  const auto startWriter = [&](int Number) {
    writers[Number] = std::make_unique<THelper>(
        "bank_helper", std::vector<std::string>{FFolder, "writer", std::to_string(Number + 1),
                                                std::to_string(random()), logOf("writer", Number)});
    ASSERT_TRUE(writers[Number]->Started());
  };
  for (int i = 0; i < kWriters; ++i) startWriter(i);
  for (int i = 0; i < kReaders; ++i) {
    readers[i] = std::make_unique<THelper>("bank_helper",
                                           std::vector<std::string>{FFolder, "reader", logOf("reader", i)});
    ASSERT_TRUE(readers[i]->Started());
  }

  int kills = 0, checks = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 1800));
    const int victim = static_cast<int>(random() % kWriters);
    writers[victim]->Kill();
    ++kills;
    const testing::bank::TBankState state = testing::bank::Check(*accounts, *transfers);
    EXPECT_EQ(state.Fault, "") << "after kill " << kills;
    ++checks;
    startWriter(victim);
  }
  // On a loaded machine a writer started again may not reach its first
  // commit before the next kill: the writers and readers go on unkilled
  // until one transfer was reported and one check read (a minute at most).
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((countLines("writer", kWriters, "C ") == 0 || countLines("reader", kReaders, "ok ") == 0) &&
         std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& helper : writers) helper->Kill();
  for (auto& helper : readers) helper->Kill();
  accounts.reset();
  transfers.reset();

  // A workstation that starts now finds the bank whole and no journal left.
  TDataSession& session = StartDataSession(Engine());
  TDataDirectory& database = session.OpenDataDirectory("Neu", FFolder);
  accounts = Open("Konten", false, &database);
  transfers = Open("Umbuchungen", false, &database);
  const testing::bank::TBankState state = testing::bank::Check(*accounts, *transfers);
  EXPECT_EQ(state.Fault, "");
  EXPECT_TRUE(FilledJournals(FFolder).empty());
  size_t reported = 0;
  for (int i = 0; i < kWriters; ++i) {
    std::ifstream log(logOf("writer", i));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("C ", 0) != 0) continue;
      ++reported;
      EXPECT_TRUE(state.Transfers.count(std::stoi(line.substr(2))) == 1) << "committed transfer lost: " << line;
    }
  }
  for (int i = 0; i < kReaders; ++i) {
    std::ifstream log(logOf("reader", i));
    for (std::string line; std::getline(log, line);) {
      EXPECT_NE(line.rfind("bad ", 0), 0u) << line;
      EXPECT_NE(line.rfind("error ", 0), 0u) << line;
    }
  }
  const size_t readerChecks = countLines("reader", kReaders, "ok ");
  EXPECT_GT(reported, 0u);
  EXPECT_GT(readerChecks, 0u);
  std::cout << kills << " kills, " << reported << " transfers reported, " << state.Transfers.size() << " logged, "
            << checks + readerChecks << " checks\n";

  accounts.reset();
  transfers.reset();
  CloseDataSession(Engine(), &session);
  for (const char* table : {"Konten", "Umbuchungen"}) {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    EXPECT_TRUE(cursor.RepairTable()) << table;
  }
}

}  // namespace
}  // namespace bank_test
}  // namespace kelvor
