// A database's transactions over stand-in tables: restricted and full starts,
// the order the tables are taken and committed in, the lock-file locks of a
// full transaction, a failing table during start and commit, and read-only
// databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tables/lockfile.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace transactions_test {
namespace {

using namespace kelvor;

std::vector<std::string>* gEvents = nullptr;
std::string gFailOn;  // "<table>: <event>" that throws

class TStandInTable final : public TDirectoryTable {
 public:
  explicit TStandInTable(const TDataTableSpec& Opening) : FName(Opening.TableName) {}
  const AnsiString& TableName() const override { return FName; }
  const AnsiString& ProperTableName() const override { return FName; }
  int32_t UseCount() const override { return FUseCount; }
  bool InTransaction() const override { return FInTransaction; }
  bool Exclusive() const override { return false; }
  void SetExclusive(bool) override {}
  void SetTemporary(bool) override {}
  void CreateTable(const TTableCreateParams&) override {}
  // System opens are noted but not counted, so a table opened for a transaction alone keeps a use
  // count of 0, while one opened by a test has 1. That difference decides whether it stays
  // registered when the transaction ends.
  void OpenTable(bool SystemOpen, bool) override {
    Note(SystemOpen ? "open system" : "open");
    if (!SystemOpen) ++FUseCount;
  }
  // The guard keeps the count from going below 0. Closing leaves no entry, so the expected lists
  // show opens but not closes.
  void CloseTable(bool, bool SystemOpen) override {
    if (!SystemOpen && FUseCount > 0) --FUseCount;
  }
  void IncClientUseCount() override {}
  void DecClientUseCount() override {}
  void StartTransaction() override {
    // Noted before the flag is set: when this throws, the table still reports that it is in no
    // transaction.
    Note("start");
    FInTransaction = true;
  }
  void CommitTransaction(bool, bool ReleaseLocks) override {
    Note("commit");
    // A commit that keeps its locks leaves the table in its transaction, ready for another commit.
    if (ReleaseLocks) FInTransaction = false;
  }
  void RollbackTransaction() override {
    Note("rollback");
    FInTransaction = false;
  }
  void LockForCommit() override { Note("lock"); }
  void UnlockAfterCommit() override { Note("unlock"); }
  // The comparison is exact, so "zeta" gives 1 and "Alpha" 2, but "Zeta", "alpha" and "Beta" give
  // 0. Tables that share 0 fall back to the registry's order.
  int32_t TransactionOrder() const override { return FName == "zeta" ? 1 : FName == "Alpha" ? 2 : 0; }
  void Reset() override {}
  void RenameTable(TDataDirectory&, const AnsiString&, bool) override {}
  void DeleteTable() override {}

 private:
  // The entry is stored before the throw, so a failing step shows up in the list too. An empty
  // gFailOn matches nothing, since an entry contains at least ": ".
  void Note(const std::string& Event) {
    const std::string entry = FName + ": " + Event;
    if (gEvents) gEvents->push_back(entry);
    if (entry == gFailOn) throw std::runtime_error(entry);
  }
  AnsiString FName;
  int32_t FUseCount = 0;
  bool FInTransaction = false;
};

std::unique_ptr<TDirectoryTable> MakeStandIn(TTableSite&, const TDataTableSpec& Opening) {
  return std::make_unique<TStandInTable>(Opening);
}

class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().Initialize("kelvor.lck");
    std::string pattern = (fs::temp_directory_path() / "kelvor-transactions-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string itself, so pattern holds the real
    // folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern + "/";
    FSession = &StartDataSession(Engine());
    FSession->SetDataTableFactory(MakeStandIn);
    gEvents = &FEvents;
    // The global outlives a test that failed before clearing it, so every test starts by resetting
    // it.
    gFailOn.clear();
    FDatabase = &FSession->OpenDataDirectory("DB", FFolder);
  }
  void TearDown() override {
    // Goes first because tables may still note events while the engine shuts down, and the list
    // must exist until then.
    Engine().Reset();
    gEvents = nullptr;
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }
  TDataEngine& Engine() { return FEngine.Engine(); }
  TDirectoryTable& Open(const std::string& Name) { return FDatabase->OpenDataTable(Name, ""); }

  // Declared ahead of FNoLockRetries, whose initializer already needs the engine.
  TEngineInstanceUser FEngine;
  TLockRetriesScope FNoLockRetries{FEngine.Engine()};  // a lock left behind fails at once
  std::string FFolder;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  std::vector<std::string> FEvents;
};

TEST_F(Transactions, RestrictedTransactionTakesTablesByLockOrderAndClosesThoseItOpened) {
  Open("Alpha");
  FEvents.clear();
  FDatabase->StartTransaction(false, {"zeta.dat", "alpha.dat"});
  EXPECT_TRUE(FDatabase->InTransaction());
  EXPECT_TRUE(FDatabase->RestrictedTransaction());
  // "zeta.dat" was opened for the transaction alone (by its bare name);
  // "alpha.dat" is the registered Alpha. Zeta's id comes first.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"zeta: open system", "zeta: start", "Alpha: start"}));
  // The starts do not nest: the single rollback below ends the transaction and reaches each table
  // once.
  FDatabase->StartTransaction(false, {});  // one runs already: nothing
  FEvents.clear();
  FDatabase->RollbackTransaction(false);
  // Rollback runs in the reverse of the start order.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"Alpha: rollback", "zeta: rollback"}));
  EXPECT_FALSE(FDatabase->InTransaction());
  size_t position = 0;
  EXPECT_FALSE(FDatabase->SearchDataTable("Zeta", position));
  EXPECT_TRUE(FDatabase->SearchDataTable("Alpha", position));
}

TEST_F(Transactions, ATableOpenedForTheTransactionDoesNotShiftTheOnesFoundBeforeIt) {
  // Zeta is registered; alpha, opened for the transaction, goes before it in
  // the registry: both take part, once each, in the registry's order.
  Open("Zeta");
  FEvents.clear();
  // "zeta" and "Zeta" name the same registered table, which still starts once. Both tables have
  // order 0 here because their spellings differ from those in TransactionOrder.
  FDatabase->StartTransaction(false, {"zeta", "alpha", "Zeta"});
  EXPECT_EQ(FEvents, (std::vector<std::string>{"alpha: open system", "alpha: start", "Zeta: start"}));
  FEvents.clear();
  FDatabase->RollbackTransaction(false);
  EXPECT_EQ(FEvents, (std::vector<std::string>{"Zeta: rollback", "alpha: rollback"}));
}

TEST_F(Transactions, ListedNamesAreTrimmedAndAFailedStartClosesTheTablesItOpened) {
  // The registry finds tables by their trimmed names, so a listed name with
  // blanks around it must take the registered table into the transaction.
  Open("Alpha");
  FEvents.clear();
  FDatabase->StartTransaction(false, {" alpha "});
  EXPECT_EQ(FEvents, (std::vector<std::string>{"Alpha: start"}));
  FDatabase->CommitTransaction();

  // A failing start leaves no table opened for it behind.
  gFailOn = "Alpha: start";
  FEvents.clear();
  // zeta has order 1, so it is opened and started before Alpha throws. It then has to be undone
  // and closed again.
  EXPECT_THROW(FDatabase->StartTransaction(false, {"zeta", "Alpha"}), std::runtime_error);
  EXPECT_FALSE(FDatabase->InTransaction());
  size_t position = 0;
  EXPECT_FALSE(FDatabase->SearchDataTable("zeta", position));
  EXPECT_TRUE(FDatabase->SearchDataTable("Alpha", position));  // still in use
}

TEST_F(Transactions, FullTransactionHoldsTheDatabaseTransactionArea) {
  Open("Alpha");
  Open("Beta");
  FDatabase->StartTransaction(false, {});
  EXPECT_FALSE(FDatabase->RestrictedTransaction());
  TDataTableLocks& entry = FDatabase->Locks()->AddDataTable("Alpha");
  // LockStates is a set of bits, so a single lock is tested by masking. Comparing with 0 further
  // down means that no lock at all is left.
  EXPECT_NE(entry.LockStates() & lsTransLocked, 0);
  FEvents.clear();
  FDatabase->CommitTransaction({.ReleaseLocks = false});  // written, goes on
  EXPECT_TRUE(FDatabase->InTransaction());
  EXPECT_NE(entry.LockStates() & lsTransLocked, 0);
  EXPECT_EQ(entry.LockStates() & lsWriteLocked, 0);
  // Ends the transaction that the last commit kept open by committing once more, hence the second
  // pair of entries in the list below.
  FDatabase->CheckTransaction();
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(entry.LockStates(), 0);
  // Commits run backwards through the tables. No "lock" or "unlock" entries appear, unlike in a
  // restricted commit.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"Beta: commit", "Alpha: commit", "Beta: commit", "Alpha: commit"}));
}

TEST_F(Transactions, AFailingStartRollsBackTheTablesStartedSoFar) {
  Open("Alpha");
  Open("Beta");
  gFailOn = "Beta: start";
  FEvents.clear();
  EXPECT_THROW(FDatabase->StartTransaction(false, {}), std::runtime_error);
  EXPECT_FALSE(FDatabase->InTransaction());
  // Beta is rolled back although its own start threw, so a table's rollback must cope with a start
  // that did not finish.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"Alpha: start", "Beta: start", "Beta: rollback", "Alpha: rollback"}));
  // The transaction area was given back: a new transaction can start.
  gFailOn.clear();
  FDatabase->StartTransaction(false, {});
  EXPECT_TRUE(FDatabase->InTransaction());
}

TEST_F(Transactions, ACommitFailingOnOneTableCommitsTheOthersRaisesAndKeepsTheTransaction) {
  Open("Alpha");
  Open("Beta");
  FDatabase->StartTransaction(false, {});
  gFailOn = "Beta: commit";
  FEvents.clear();
  EXPECT_THROW(FDatabase->CommitTransaction({.ForceFlush = true}), std::runtime_error);
  // Beta comes first in the reverse order and fails, yet Alpha is still committed before the error
  // is raised.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"Beta: commit", "Alpha: commit"}));
  EXPECT_TRUE(FDatabase->InTransaction());
  TDataTableLocks& entry = FDatabase->Locks()->AddDataTable("Alpha");
  EXPECT_NE(entry.LockStates() & lsTransLocked, 0);  // others still kept out
  EXPECT_EQ(entry.LockStates() & lsWriteLocked, 0);  // readers let in
  gFailOn.clear();
  FDatabase->RollbackTransaction(false);
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(entry.LockStates(), 0);
}

TEST_F(Transactions, ARestrictedCommitTakesEveryWriteLockBeforeItWritesAny) {
  FDatabase->StartTransaction(false, {"Alpha", "zeta"});
  FEvents.clear();
  FDatabase->CommitTransaction({.ForceFlush = true});
  // Locks are taken in lock order, zeta (1) before Alpha (2), whatever the order of the list.
  // Writing and unlocking go the other way.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"zeta: lock", "Alpha: lock", "Alpha: commit", "zeta: commit",
                                               "Alpha: unlock", "zeta: unlock"}));
  EXPECT_FALSE(FDatabase->InTransaction());

  // A lock that cannot be had: nothing is written, the transaction goes on.
  FDatabase->StartTransaction(false, {"Alpha", "zeta"});
  gFailOn = "Alpha: lock";
  FEvents.clear();
  EXPECT_THROW(FDatabase->CommitTransaction({.ForceFlush = true}), std::runtime_error);
  // Only zeta is unlocked, because Alpha never got its lock. No commit entry may appear.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"zeta: lock", "Alpha: lock", "zeta: unlock"}));
  EXPECT_TRUE(FDatabase->InTransaction());
  gFailOn.clear();
  FDatabase->RollbackTransaction(false);
}

TEST_F(Transactions, AReadOnlyDatabaseRunsNoTransaction) {
  Open("Alpha");
  FDatabase->SetReadOnly(true);
  FEvents.clear();
  FDatabase->StartTransaction(false, {"Alpha"});
  FDatabase->CommitTransaction({.ForceFlush = true});
  FDatabase->RollbackTransaction(false);
  EXPECT_FALSE(FDatabase->InTransaction());
  // Even a table named in the call hears nothing: start, commit and rollback all return without
  // reaching it.
  EXPECT_TRUE(FEvents.empty());
}

}  // namespace
}  // namespace transactions_test
