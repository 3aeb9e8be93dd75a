// A transaction over two tables (BLOBs rewritten in place, appends that split
// pages, deletes that merge them: transfertables.h) committed while its
// writer is killed before each single write of the commit, or while that
// write fails or comes back short. After each: the transaction is all there
// or not at all, and only all there when the commit had taken effect (a
// commit that raised had not); other workstations open and write both
// tables at once; no journal is left; and both tables verify clean. A
// workstation that read the tables before the commit reads the same after
// its next refresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
#include "foundation/tables/lockfile.h"
#include "foundation/tests/process_helper.h"
#include "transfertables.h"

namespace kelvor {
namespace commitatomicity_test {
namespace {

namespace fs = std::filesystem;
using namespace testing::transfer;
using testing::TCursorTest;
using testing::THelper;

class CommitAtomicity : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    FSession->SetLockRetries(0);
    CreateTable("Konten", AccountTable());
    CreateTable("Posten", ItemTable());
    auto accounts = Open("Konten");
    auto items = Open("Posten");
    FillTables(*accounts, *items);
  }

  // A copy of the tables before the transaction in a folder of its own.
  std::string Copy(const std::string& Name) {
    const std::string folder = FFolder + Name + "/";
    fs::create_directory(folder);
    for (const char* file : {"Konten.dat", "Konten.idx", "Konten.blb", "Posten.dat", "Posten.idx"})
      fs::copy_file(FFolder + file, folder + file);
    return folder;
  }

  // A workstation: a session of its own with a database on Folder, closed
  // with the object (close its cursors first).
  class TWorkstation {
   public:
    TWorkstation(TDataEngine& Engine, const std::string& Folder)
        : FEngine(Engine),
          FSession(StartDataSession(Engine)),
          Database(FSession.OpenDataDirectory("W", Folder)) {
      FSession.SetLockRetries(0);
    }
    ~TWorkstation() { CloseDataSession(FEngine, &FSession); }

   private:
    TDataEngine& FEngine;
    TDataSession& FSession;

   public:
    TDataDirectory& Database;
  };

  // The writes of the transaction's commit in Folder, let through: 0 when
  // the writer failed.
  int CommitWrites(const std::string& Folder) {
    THelper count("commitkill_helper", {Folder, "0"});
    if (!count.Started()) return 0;
    const std::string line = count.ReadLine().value_or("");
    EXPECT_EQ(line.rfind("writes ", 0), 0u) << line;
    EXPECT_EQ(count.Wait(), 0);
    return line.rfind("writes ", 0) == 0 ? std::stoi(line.substr(7)) : 0;
  }

  // The index pages of the accounts (splits add pages) and the head of the
  // items' free pages (merges free pages).
  std::pair<int32_t, int32_t> PagesIn(const std::string& Folder) {
    TWorkstation reader(Engine(), Folder);
    auto accounts = Open("Konten", false, &reader.Database);
    auto items = Open("Posten", false, &reader.Database);
    const int32_t freePage = items->DataTable()->IndexFile().Header().NextFreePage;
    return {accounts->DataTable()->PhysicalPagesUsed(), freePage};
  }

  // The state another workstation reads from Folder.
  TState StateIn(const std::string& Folder) {
    TWorkstation reader(Engine(), Folder);
    auto accounts = Open("Konten", false, &reader.Database);
    auto items = Open("Posten", false, &reader.Database);
    return States(*accounts, *items);
  }

  // Two more workstations write into both tables at once; no journal is
  // left; both tables verify clean.
  void CheckUsable(const std::string& Folder) {
    for (int32_t id : {900, 901}) {
      TWorkstation writer(Engine(), Folder);
      auto accounts = Open("Konten", false, &writer.Database);
      auto items = Open("Posten", false, &writer.Database);
      EXPECT_EQ(ErrorOf([&] { AppendAccount(*accounts, id, "Nachtrag"); }), 0);
      EXPECT_EQ(ErrorOf([&] { AppendItem(*items, id); }), 0);
    }
    EXPECT_TRUE(FilledJournals(Folder).empty());
    TWorkstation verifier(Engine(), Folder);
    for (const char* table : {"Konten", "Posten"}) {
      TLocalCursor cursor(verifier.Database);
      cursor.SetTableName(table);
      cursor.SetExclusive(true);
      EXPECT_TRUE(cursor.RepairTable()) << table;
    }
  }
};

TEST_F(CommitAtomicity, AWriterKilledBeforeAnyWriteOfItsCommitLeavesItAllOrNothing) {
  int writes = 0;
  {
    const std::string folder = Copy("count");
    writes = CommitWrites(folder);
    // The commit split pages of the accounts and merged pages of the items.
    const auto before = PagesIn(FFolder);
    const auto after = PagesIn(folder);
    EXPECT_GT(after.first, before.first);
    EXPECT_EQ(before.second, 0);
    EXPECT_NE(after.second, 0);
  }
  ASSERT_GT(writes, 10);
  // Killed before the write, or in the middle of it (half of it on disk: a
  // torn journal, block or header).
  for (const bool torn : {false, true}) {
    for (int kill = 1; kill <= writes; ++kill) {
      SCOPED_TRACE(std::string(torn ? "killed inside write " : "killed before write ") + std::to_string(kill) +
                   " of " + std::to_string(writes));
      const std::string folder = Copy((torn ? "t" : "k") + std::to_string(kill));
      // A workstation that has read both tables before the commit and
      // refreshes them after the kill: where the writer left a table as it
      // was, its refresh may go without the read lock; where it left a mark,
      // the refresh takes the lock and puts the tables back or takes the
      // commit over.
      auto reader = std::make_unique<TWorkstation>(Engine(), folder);
      auto accounts = Open("Konten", false, &reader->Database);
      auto items = Open("Posten", false, &reader->Database);
      ASSERT_STREQ(StateName(States(*accounts, *items)), StateName(tsBefore));
      std::vector<std::string> arguments{folder, std::to_string(kill)};
      if (torn) arguments.push_back("torn");
      THelper writer("commitkill_helper", arguments);
      ASSERT_TRUE(writer.Started());
      EXPECT_EQ(writer.Wait(), 9);
      // The third last write clears the journal's marker: the commit point,
      // reached with half of it too (the journal no longer checks out). The
      // last two take the marks away (a torn one leaves a mark whose journal
      // is void: the commit stands).
      const TState expected = kill > writes - (torn ? 3 : 2) ? tsAfter : tsBefore;
      EXPECT_EQ(ErrorOf([&] {
                  accounts->Refresh();
                  items->Refresh();
                }),
                0);
      EXPECT_STREQ(StateName(States(*accounts, *items)), StateName(expected));
      accounts.reset();
      items.reset();
      reader.reset();
      EXPECT_STREQ(StateName(StateIn(folder)), StateName(expected));
      CheckUsable(folder);
    }
  }
}

// A workstation that may only read the folder (the system refuses it every
// write) cannot put back a commit its writer left unfinished: after the
// writer was killed before each write of its commit, that reader reads both
// tables as the last commit left them, or is told that they wait for a
// writer (10225): never a part of the commit. The first writer then finds
// the state the reader was given, or the one it was refused.
TEST_F(CommitAtomicity, AReaderThatMayOnlyReadNeverReadsACommitThatDidNotEnd) {
  const int writes = CommitWrites(Copy("count"));
  ASSERT_GT(writes, 10);
  const auto readable = fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(FFolder, readable, fs::perm_options::add);
  int refused = 0;
  for (int kill = 1; kill <= writes; ++kill) {
    SCOPED_TRACE("killed before write " + std::to_string(kill) + " of " + std::to_string(writes));
    const std::string folder = Copy("r" + std::to_string(kill));
    fs::permissions(folder, readable, fs::perm_options::add);
    {
      THelper writer("commitkill_helper", {folder, std::to_string(kill)});
      ASSERT_TRUE(writer.Started());
      EXPECT_EQ(writer.Wait(), 9);
    }
    // Past the journal's void mark (the third last write) the commit stands.
    const TState expected = kill > writes - 2 ? tsAfter : tsBefore;
    THelper reader("readonlyreader_helper", {folder});
    ASSERT_TRUE(reader.Started());
    const std::string line = reader.ReadLine().value_or("");
    reader.Wait();
    if (line == "error " + std::to_string(KELVOR_READLOCK))
      ++refused;
    else
      EXPECT_EQ(line, std::string("state ") + StateName(expected));
    EXPECT_STREQ(StateName(StateIn(folder)), StateName(expected));
  }
  // Every kill between the first mark and the commit point.
  EXPECT_GT(refused, writes / 2);
}

// The commit in this process, with one transfer (a write, or a flush: the
// commit is forced to disk) failing or coming back short: a commit that
// raises has not taken effect and can run again; one that does not raise
// has. With the fault lasting, the commit cannot put the tables back
// either: the next workstation does.
TEST_F(CommitAtomicity, AFailingOrShortWriteAtAnyPointLeavesItAllOrNothing) {
  enum TFault { fkError, fkShort, fkLasting };
  for (const TFault fault : {fkError, fkShort, fkLasting}) {
    int raised = 0;
    const bool shortWrite = fault == fkShort;
    const auto counts = [shortWrite](TFileTransfer Transfer) {
      return Transfer == TFileTransfer::Write || (!shortWrite && Transfer == TFileTransfer::Flush);
    };
    for (int point = 1;; ++point) {
      SCOPED_TRACE(std::string(fault == fkError ? "error" : shortWrite ? "short" : "lasting") + " at transfer " +
                   std::to_string(point));
      const std::string folder = Copy("f" + std::to_string(fault) + "_" + std::to_string(point));
      TWorkstation writer(Engine(), folder);
      TDataDirectory& database = writer.Database;
      auto accounts = Open("Konten", false, &database);
      auto items = Open("Posten", false, &database);
      ChangeTables(database, *accounts, *items);
      int transfers = 0;
      uint16_t code = 0;
      {
        TOSHooksScope hooks(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t Count) {
          TFileFault result;
          if (!counts(Transfer) || ++transfers < point || (transfers > point && fault != fkLasting)) return result;
          if (shortWrite)
            result.MaxCount = Count / 2;
          else
            result.Error = oserr::DiskFull;
          return result;
        }});
        code = ErrorOf([&] { database.CommitTransaction({.ForceFlush = true}); });
      }
      if (transfers < point) {
        // Every transfer had its turn; all but the last few (after the
        // commit point) failed the commit.
        EXPECT_EQ(code, 0);
        EXPECT_GT(raised, point - 5);
        break;
      }
      if (code != 0) {
        ++raised;
        EXPECT_EQ(code, KELVOR_WRITEERR);
        EXPECT_TRUE(database.InTransaction());
        EXPECT_STREQ(StateName(StateIn(folder)), StateName(tsBefore));
        database.CommitTransaction({.ForceFlush = true});
      }
      EXPECT_FALSE(database.InTransaction());
      EXPECT_STREQ(StateName(StateIn(folder)), StateName(tsAfter));
      accounts.reset();
      items.reset();
      CheckUsable(folder);
    }
  }
}

// A killed commit leaves both tables marked. A workstation that meets the
// mark of the table with the higher lock-file id first takes that table's
// write lock, then needs the lower one for the journal's restore; another
// workstation reading the lower table meets its mark from there and needs
// the higher one. The first gives its table back before it waits, so the
// other one is not shut out until the retries of both run out.
TEST_F(CommitAtomicity, AResolutionWaitsForALowerTableWithoutHoldingTheMarkedOne) {
  const int writes = CommitWrites(Copy("count"));
  ASSERT_GT(writes, 10);
  const std::string folder = Copy("crossed");
  // Both open before the kill: a database that opens the folder afterwards
  // puts the journal back at once.
  auto resolver = std::make_unique<TWorkstation>(Engine(), folder);
  auto reader = std::make_unique<TWorkstation>(Engine(), folder);
  {
    // Killed before the commit point: both marks and the journal are on disk.
    THelper writer("commitkill_helper", {folder, std::to_string(writes - 3)});
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.Wait(), 9);
  }
  TDataDirectoryLocks& readerLocks = *reader->Database.Locks();
  TDataTableLocks* low = &readerLocks.AddDataTable("Konten");
  TDataTableLocks* high = &readerLocks.AddDataTable("Posten");
  if (low->TableID() > high->TableID()) std::swap(low, high);
  // The reader holds the lower table's reader slot (it took it before the
  // table was marked, as a reader in the middle of its reads).
  low->ReadLock();

  TLockRetriesScope retries(Engine(), 3);
  bool waited = false, highFree = false;
  TOSHooksScope waits(TOSHooks{.Sleep = [&](uint32_t) {
    if (waited) return;
    waited = true;
    // The reader, on to the higher table's mark, asks for its write lock.
    highFree = ErrorOf([&] { high->WriteLock(false); }) == 0;
    if (highFree) high->WriteUnlock(false);
    low->ReadUnlock();
  }});
  std::unique_ptr<TLocalCursor> opened;
  EXPECT_EQ(ErrorOf([&] { opened = Open(high->TableName(), false, &resolver->Database); }), 0);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(highFree);
  opened.reset();
  resolver.reset();
  reader.reset();
  EXPECT_STREQ(StateName(StateIn(folder)), StateName(tsBefore));
  CheckUsable(folder);
}

}  // namespace
}  // namespace commitatomicity_test
}  // namespace kelvor
