// A transaction over two tables (BLOBs rewritten in place, appends that split
// pages, deletes that merge them: transfertables.h) committed while its
// writer is killed before each single write of the commit, or while that
// write fails or comes back short. After each: the transaction is all there
// or not at all, and only all there when the commit had taken effect (a
// commit that raised had not); other workstations open and write both
// tables at once; no journal is left; and both tables verify clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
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
      TDataCursor cursor(verifier.Database);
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
    THelper count("commitkill_helper", {folder, "0"});
    ASSERT_TRUE(count.Started());
    const std::string line = count.ReadLine().value_or("");
    ASSERT_EQ(line.rfind("writes ", 0), 0u) << line;
    writes = std::stoi(line.substr(7));
    EXPECT_EQ(count.Wait(), 0);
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
      std::vector<std::string> arguments{folder, std::to_string(kill)};
      if (torn) arguments.push_back("torn");
      THelper writer("commitkill_helper", arguments);
      ASSERT_TRUE(writer.Started());
      EXPECT_EQ(writer.Wait(), 9);
      // The third last write clears the journal's marker: the commit point,
      // reached with half of it too (the journal no longer checks out). The
      // last two take the marks away (a torn one leaves a mark whose journal
      // is void: the commit stands).
      EXPECT_STREQ(StateName(StateIn(folder)),
                   StateName(kill > writes - (torn ? 3 : 2) ? tsAfter : tsBefore));
      CheckUsable(folder);
    }
  }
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
        EXPECT_EQ(code, shortWrite ? KELVOR_WRITEERR : KELVOR_TABLEFULL);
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

}  // namespace
}  // namespace commitatomicity_test
}  // namespace kelvor
