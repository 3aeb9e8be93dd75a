// A table flush that a kill may cut short is a journaled commit: the journal
// reaches the disk before any table byte changes (when the flush is forced
// to disk), the tables before the commit point, and a writer that died at
// any write leaves a table that the next shared opener puts back to its last
// commit, so that everybody reads and writes it at once. The kills come from
// a second process (flushkill_helper) that dies before each of its writes in
// turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
#include "databasefolder.h"
#include "flushchange.h"
#include "process_helper.h"
#include "tablewriter.h"
#include "testsupport.h"

namespace kelvor {
namespace flush_test {
namespace {

using testing::BookingTable;
using testing::InsertName;
using testing::NameOf;
using testing::THelper;

class Flush : public TDatabaseFolderTest {
 protected:
  // A new table holding one committed record, "Alt".
  void Make(const std::string& Name) {
    TDataTable& table = static_cast<TDataTable&>(FDatabase->CreateDataTable(Name, BookingTable(), false));
    Close(table);
    TDataTable& shared = Open(Name);
    InsertName(shared, "Alt");
    Close(shared);
  }
  TDataTable& Open(const std::string& Name, bool Exclusive = false) {
    return static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, "", {.IsExclusive = Exclusive}));
  }
  void Close(TDataTable& Table) { FDatabase->CloseDataTable(&Table); }
};

TEST_F(Flush, JournalReachesTheDiskBeforeAnyTableByteAndTheTablesBeforeTheCommitPoint) {
  Make("T");
  // A database that has not committed yet: its first commit makes the journal.
  TDataDirectory& database = StartDataSession(Engine()).OpenDataDirectory("Neu", FFolder);
  auto& table = static_cast<TDataTable&>(database.OpenDataTable("T", ""));

  struct TTransfer {
    TFileTransfer Kind;
    int32_t Handle;
    int64_t Position;
    int32_t Count;
  };
  // The order of one flush's writes and flushes. The files by what their
  // blocks are: a record, a BLOB block, an index page; any other handle is
  // the journal's, InvalidFileHandle the folder.
  const auto flushOrder = [&] {
    table.Locks().WriteLockTable();
    testing::ChangeAllThreeFiles(table);
    std::vector<TTransfer> transfers;
    {
      TOSHooksScope record(TOSHooks{.FileFault = [&](TFileTransfer Kind, int32_t Handle, int64_t Position, int32_t Count) {
        if (Kind == TFileTransfer::Write || Kind == TFileTransfer::Flush)
          transfers.push_back({Kind, Handle, Position, Count});
        return TFileFault{};
      }});
      table.FlushBuffers({.ForceOSFlush = true});
    }
    table.Locks().WriteUnlockTable();
    std::map<int32_t, char> files{{InvalidFileHandle, 'F'}};
    for (const TTransfer& t : transfers) {
      if (t.Kind != TFileTransfer::Write || t.Position == 0) continue;
      if (t.Count == table.DataFile().RecordLength()) files[t.Handle] = 'D';
      if (t.Count == table.BlobBlockSize()) files[t.Handle] = 'B';
      if (t.Count == table.IndexPageSize()) files[t.Handle] = 'I';
    }
    std::string order;
    for (const TTransfer& t : transfers) {
      if (!order.empty()) order += ' ';
      order += files.count(t.Handle) ? files[t.Handle] : 'J';
      order += t.Kind == TFileTransfer::Flush ? "F" : t.Position == 0 ? "0" : "1";
    }
    return order;
  };
  const std::vector<AnsiString> before = ListJournals(FFolder);
  // The journal and (new) its folder entry on disk; the marked data header;
  // the BLOB block and header, the record, the index page and header; the
  // three files on disk; the journal's marker cleared on disk (the commit
  // point); the data header without the mark.
  EXPECT_EQ(flushOrder(), "J0 JF FF D0 B1 B0 D1 I1 I0 DF BF IF J0 JF D0");
  // The database keeps its journal, void and held; the next commit writes
  // it again without a new entry in the folder.
  std::vector<AnsiString> kept = ListJournals(FFolder);
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [&](const AnsiString& Name) { return std::count(before.begin(), before.end(), Name); }),
             kept.end());
  ASSERT_EQ(kept.size(), 1u);
  // Void: the last commit's bytes stay, its marker cleared.
  const auto isVoid = [&] { return !ReadFileBytes(kept[0]).empty() && !JournalHoldsCommit(kept[0]); };
  EXPECT_TRUE(isVoid());
  EXPECT_FALSE(TFile(OpenFileHandle(kept[0], {.ReadOnly = true})).IsOpen());
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  EXPECT_EQ(flushOrder(), "J0 JF D0 B1 B0 D1 I1 I0 DF BF IF J0 JF D0");
  EXPECT_TRUE(isVoid());
  EXPECT_TRUE(FilledJournals(FFolder).empty());
  // The journal goes with its database.
  database.CloseDataTable(&table);
  database.DataSession().CloseDataDirectory(&database, false);
  EXPECT_EQ(ListJournals(FFolder), before);
}

TEST_F(Flush, AWriterKilledAtAnyWriteLeavesItsCommitWholeOrGoneForEveryOpenerAtOnce) {
  // The helper's insert writes nine times: the journal, the marked data
  // header, the BLOB block and header, the record, the index page and
  // header, the journal's marker cleared (the commit point), the data
  // header without the mark. Into a new journal, or (kept) into the one its
  // database kept from a commit before.
  constexpr int kWrites = 9;
  for (const bool kept : {false, true})
  for (int kill = 1; kill <= kWrites + 1; ++kill) {
    SCOPED_TRACE(std::string(kept ? "kept journal, " : "") + "killed before write " + std::to_string(kill));
    const std::string name = (kept ? "K" : "T") + std::to_string(kill);
    Make(name);
    std::vector<std::string> arguments{FFolder, name, std::to_string(kill <= kWrites ? kill : 0)};
    if (kept) arguments.push_back("kept");
    THelper writer("flushkill_helper", arguments);
    ASSERT_TRUE(writer.Started());
    const bool finished = kill > kWrites;
    EXPECT_EQ(writer.ReadLine().value_or("killed"), finished ? "done" : "killed");
    EXPECT_EQ(writer.Wait(), finished ? 0 : 9);

    // Another workstation puts back what the writer left (its database's
    // open already, finding a journal nobody holds); the insert is there
    // exactly when the writer passed its commit point.
    const bool committed = kill > kWrites - 1;
    const int32_t records = 1 + (kept ? 1 : 0) + (committed ? 1 : 0);
    TDataDirectory& other = StartDataSession(Engine()).OpenDataDirectory("Other", FFolder);
    auto& table = static_cast<TDataTable&>(other.OpenDataTable(name, ""));
    table.Locks().ReadLockTable();
    EXPECT_EQ(NameOf(table, 1), "Alt");
    EXPECT_EQ(table.DataFile().RecordCount(), records);
    EXPECT_EQ(table.PhysicalRecordsUsed(), records);
    for (int32_t record = 2; record <= records; ++record) EXPECT_EQ(NameOf(table, record), "Neu");
    table.Locks().ReadUnlockTable();
    // Nothing left to put back, and the dead writer's journal is gone: each
    // journal left is one a database of this process keeps.
    EXPECT_TRUE(FilledJournals(FFolder).empty());
    for (const AnsiString& journal : ListJournals(FFolder))
      EXPECT_FALSE(TFile(OpenFileHandle(journal, {.ReadOnly = true})).IsOpen()) << journal;
    // Everybody writes at once, and the headers verify.
    EXPECT_EQ(ErrorOf([&] { InsertName(table, "Drei"); }), 0);
    TDataTable& mine = Open(name);
    EXPECT_EQ(ErrorOf([&] { InsertName(mine, "Vier"); }), 0);
    Close(mine);
    bool dataValid = false, indexValid = false, blobValid = false;
    table.Locks().ReadLockTable();
    table.RepairHeaders(nullptr, true, dataValid, indexValid, blobValid);
    table.Locks().ReadUnlockTable();
    EXPECT_TRUE(dataValid && indexValid && blobValid);
    other.CloseDataTable(&table);
  }
}

// A power cut may keep a commit's blocks and lose its mark (the data header
// that carries it is synced only with the blocks): the next database that
// opens the folder finds the journal, which still owns the table by its old
// header, and puts the table back.
TEST_F(Flush, ACommitWhoseMarkAPowerCutLostIsPutBackByTheNextOpen) {
  // Killed after the marked header and some of the blocks, before the
  // commit point (see the test above).
  for (int kill = 3; kill <= 7; ++kill) {
    SCOPED_TRACE("killed before write " + std::to_string(kill));
    const std::string name = "P" + std::to_string(kill);
    Make(name);
    const std::vector<uint8_t> before = ReadFileBytes(Path(name + ".dat"));
    THelper writer("flushkill_helper", {FFolder, name, std::to_string(kill)});
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.Wait(), 9);
    std::vector<uint8_t> data = ReadFileBytes(Path(name + ".dat"));
    ASSERT_GE(data.size(), 512u);
    std::copy(before.begin(), before.begin() + 512, data.begin());
    WriteFileBytes(Path(name + ".dat"), data);

    TDataDirectory& other = StartDataSession(Engine()).OpenDataDirectory("Other", FFolder);
    EXPECT_TRUE(FilledJournals(FFolder).empty());
    EXPECT_EQ(ReadFileBytes(Path(name + ".dat")), before);
    auto& table = static_cast<TDataTable&>(other.OpenDataTable(name, ""));
    EXPECT_EQ(table.DataFile().RecordCount(), 1);
    bool dataValid = false, indexValid = false, blobValid = false;
    table.Locks().ReadLockTable();
    table.RepairHeaders(nullptr, true, dataValid, indexValid, blobValid);
    table.Locks().ReadUnlockTable();
    EXPECT_TRUE(dataValid && indexValid && blobValid);
    EXPECT_EQ(ErrorOf([&] { InsertName(table, "Drei"); }), 0);
    other.CloseDataTable(&table);
  }
}

// A journal that cannot be read is not taken for a torn one: it stays, the
// system's error reaches whoever locks its table, and once the journal can
// be read the table goes back to its last commit.
TEST_F(Flush, AJournalThatCannotBeReadStaysAndItsErrorIsRaised) {
  Make("R");
  // Killed after the marked header and the record, before the commit point.
  THelper writer("flushkill_helper", {FFolder, "R", "6"});
  ASSERT_TRUE(writer.Started());
  EXPECT_EQ(writer.Wait(), 9);
  const std::vector<AnsiString> journals = FilledJournals(FFolder);
  ASSERT_EQ(journals.size(), 1u);
  const int64_t journalSize = static_cast<int64_t>(ReadFileBytes(journals[0]).size());

  TDataDirectory* other = nullptr;
  {
    // A journal is read whole at once: no table read is of its size.
    TOSHooksScope broken(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t Count) {
      return Transfer == TFileTransfer::Read && Count == journalSize ? TFileFault{.Error = oserr::IoDevice}
                                                                     : TFileFault{};
    }});
    // Neither the database's open nor the table's open takes it for torn.
    other = &StartDataSession(Engine()).OpenDataDirectory("Other", FFolder);
    EXPECT_EQ(FilledJournals(FFolder), journals);
    EXPECT_EQ(ErrorOf([&] { other->OpenDataTable("R", ""); }), KELVOR_OSUNKNOWN);
    EXPECT_EQ(Engine().LastError().OSErrorNumber, oserr::IoDevice);
    EXPECT_EQ(FilledJournals(FFolder), journals);
  }
  auto& table = static_cast<TDataTable&>(other->OpenDataTable("R", ""));
  EXPECT_TRUE(FilledJournals(FFolder).empty());
  table.Locks().ReadLockTable();
  EXPECT_EQ(table.DataFile().RecordCount(), 1);
  EXPECT_EQ(NameOf(table, 1), "Alt");
  table.Locks().ReadUnlockTable();
  other->CloseDataTable(&table);
}

}  // namespace
}  // namespace flush_test
}  // namespace kelvor
