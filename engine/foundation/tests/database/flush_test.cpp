// A table flush that a kill may cut short: it writes what is pointed to
// before what points to it (BLOB blocks, records, index pages, the data
// header last), forces the blocks to disk before the header that makes them
// reachable when asked to, and marks the data header while it writes, so that
// the writer after one that died part-way refuses to write until a repair.
// The kills come from a second process (flushkill_helper) that dies before
// each of its writes in turn.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "databasefolder.h"
#include "flushchange.h"
#include "process_helper.h"
#include "tablewriter.h"
#include "testsupport.h"

namespace kelvor {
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
    return static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, "", Exclusive, false, false, false, false, true));
  }
  void Close(TDataTable& Table) { FDatabase->CloseDataTable(&Table, false, false, false, false); }
};

TEST_F(Flush, WritesWhatIsPointedToFirstAndForcesBlocksToDiskBeforeTheirHeader) {
  Make("T");
  TDataTable& table = Open("T");
  table.Locks().WriteLockTable();
  testing::ChangeAllThreeFiles(table);

  struct TTransfer {
    TFileTransfer Kind;
    int32_t Handle;
    int64_t Position;
    int32_t Count;
  };
  std::vector<TTransfer> transfers;
  {
    TOSHooksScope record(TOSHooks{.FileFault = [&](TFileTransfer Kind, int32_t Handle, int64_t Position, int32_t Count) {
      if (Kind == TFileTransfer::Write || Kind == TFileTransfer::Flush)
        transfers.push_back({Kind, Handle, Position, Count});
      return TFileFault{};
    }});
    table.FlushBuffers(false, false, false, false, true);
  }
  table.Locks().WriteUnlockTable();
  // The files by what their blocks are: a record, a BLOB block, an index page.
  std::map<int32_t, char> files;
  for (const TTransfer& t : transfers) {
    if (t.Kind != TFileTransfer::Write || t.Position == 0) continue;
    if (t.Count == table.DataFile().RecordLength()) files[t.Handle] = 'D';
    if (t.Count == table.BlobBlockSize()) files[t.Handle] = 'B';
    if (t.Count == table.IndexPageSize()) files[t.Handle] = 'I';
  }
  std::string order;
  for (const TTransfer& t : transfers) {
    if (!order.empty()) order += ' ';
    order += files.count(t.Handle) ? files[t.Handle] : '?';
    order += t.Kind == TFileTransfer::Flush ? "F" : t.Position == 0 ? "0" : "1";
  }
  // Marked data header, BLOB block and header, record, index page and header,
  // the data header that ends the flush; each file's blocks reach the disk
  // before its header.
  EXPECT_EQ(order, "D0 DF B1 BF B0 BF D1 DF I1 IF I0 IF D0 DF");
  Close(table);
}

TEST_F(Flush, AWriterKilledPartWayLeavesATableThatRefusesWritesUntilRepaired) {
  // The helper's insert writes seven times: the marked data header, the BLOB
  // block and header, the record, the index page and header, the data header.
  constexpr int kWrites = 7;
  for (int kill = 1; kill <= kWrites + 1; ++kill) {
    SCOPED_TRACE("killed before write " + std::to_string(kill));
    const std::string name = "T" + std::to_string(kill);
    Make(name);
    THelper writer("flushkill_helper", {FFolder, name, std::to_string(kill <= kWrites ? kill : 0)});
    ASSERT_TRUE(writer.Started());
    const bool finished = kill > kWrites;
    EXPECT_EQ(writer.ReadLine().value_or("killed"), finished ? "done" : "killed");
    EXPECT_EQ(writer.Wait(), finished ? 0 : 9);

    // Every state opens for reading, and the committed record reads back.
    TDataTable& table = Open(name);
    table.Locks().ReadLockTable();
    EXPECT_EQ(NameOf(table, 1), "Alt");
    table.Locks().ReadUnlockTable();
    // Killed before its first write the writer left nothing; after it, the
    // table refuses writes until a repair, which rebuilds the indexes.
    const bool torn = kill > 1 && !finished;
    EXPECT_EQ(ErrorOf([&] { InsertName(table, "Drei"); }), torn ? KELVOR_HEADERCORRUPT : 0);
    Close(table);
    if (torn) {
      TDataTable& repairing = Open(name, true);
      bool dataValid = true, indexValid = true, blobValid = true;
      repairing.RepairHeaders(nullptr, true, dataValid, indexValid, blobValid);
      EXPECT_FALSE(dataValid);
      EXPECT_FALSE(indexValid);
      repairing.RepairHeaders(nullptr, false, dataValid, indexValid, blobValid);
      repairing.FlushBuffers(false, true, false, false, false);
      Close(repairing);
      TDataTable& repaired = Open(name);
      EXPECT_EQ(ErrorOf([&] { InsertName(repaired, "Drei"); }), 0);
      repaired.Locks().ReadLockTable();
      EXPECT_EQ(NameOf(repaired, 1), "Alt");
      repaired.Locks().ReadUnlockTable();
      Close(repaired);
    }
  }
}

}  // namespace
}  // namespace kelvor
