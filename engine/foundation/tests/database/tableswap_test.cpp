// Table file swaps and renames that a kill or a failing rename cannot tear: a
// table always opens afterwards with a data, index and BLOB file that belong
// together, either all old or all new, never split between two names. The
// kills come from a second process (tableswap_helper) that dies before each
// of its file-system steps in turn; failures come through the OS layer's
// fault hook.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>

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
namespace tableswap_test {
namespace {

using testing::BookingTable;
using testing::THelper;

// What tells a table's files apart: each file's update stamp, and the name in
// the first record.
using TTableFace = std::tuple<int32_t, int32_t, int32_t, std::string>;

class TableSwap : public TDatabaseFolderTest {
 protected:

  // A new table whose three files were written Changes times; its face.
  TTableFace Make(const std::string& Name, int Changes) {
    auto& table = static_cast<TDataTable&>(FDatabase->CreateDataTable(Name, BookingTable(), false));
    for (int i = 0; i < Changes; ++i) {
      testing::ChangeAllThreeFiles(table);
      table.FlushBuffers({.ForceDataHeader = true});
    }
    FDatabase->CloseDataTable(&table);
    return Face(Name);
  }
  // Opens the table with header checks, shared, and reads its face.
  TTableFace Face(const std::string& Name) {
    auto& table = static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, ""));
    table.Locks().ReadLockTable();
    TTableFace face{table.LastDataUpdateStamp(), table.LastIndexUpdateStamp(), table.LastBlobUpdateStamp(),
                    testing::NameOf(table, 1)};
    table.Locks().ReadUnlockTable();
    FDatabase->CloseDataTable(&table);
    return face;
  }
  bool Exists(const std::string& File) { return FileIsPresent(Path(File)); }
  std::string Bytes(const std::string& File) {
    std::ifstream in(Path(File), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool TableExists(const std::string& Name) { return FDatabase->DataTableExists(Name, false, false); }
};

// Runs the helper with kills before step 1, 2, ... until it finishes; Check
// looks at the folder after each kill (Killed false after the finished run).
template <class TCheck>
void KillAtEveryStep(const std::string& Folder, const std::string& Mode, const std::string& Table,
                     const std::string& Staged, const std::function<void()>& Prepare, TCheck Check) {
  for (int kill = 1; kill < 40; ++kill) {
    SCOPED_TRACE("killed before step " + std::to_string(kill));
    Prepare();
    THelper helper("tableswap_helper", {Folder, Mode, Table, Staged, std::to_string(kill)});
    ASSERT_TRUE(helper.Started());
    const bool done = helper.ReadLine().value_or("killed") == "done";
    EXPECT_EQ(helper.Wait(), done ? 0 : 9);
    Check(!done);
    if (done) return;
  }
  FAIL() << "the helper never finished";
}

TEST_F(TableSwap, KilledSwapOpensAllOldOrAllNewAndIsFinishedByTheNextOpen) {
  for (const std::string mode : {"replace", "keep"}) {
    SCOPED_TRACE(mode);
    TTableFace before, staged;
    int newAfter = 0;
    KillAtEveryStep(
        FFolder, mode, "Kunden", "Neu",
        [&] {
          // A fresh pair each time, and a stale backup that the swap must replace.
          for (const char* name : {"Kunden", "Neu"})
            if (TableExists(name)) FDatabase->DeleteDataTable(name);
          before = Make("Kunden", 1);
          for (const char* stale : {"Kunden.dbk", "Kunden.ibk"}) std::ofstream(Path(stale)) << "stale";
          staged = Make("Neu", 2);
          ASSERT_NE(std::get<0>(before), std::get<0>(staged));
          ASSERT_NE(std::get<1>(before), std::get<1>(staged));
          ASSERT_NE(std::get<2>(before), std::get<2>(staged));
        },
        [&](bool Killed) {
          // The table opens as it was or as the staged one, whole.
          const TTableFace after = Face("Kunden");
          EXPECT_TRUE(after == before || after == staged);
          if (after == staged && newAfter == 0) newAfter = 1;
          // Once new, every later kill point stays new: the swap was finished.
          if (newAfter > 0) {
            EXPECT_EQ(after, staged);
          }
          EXPECT_FALSE(Exists("Kunden.mvj"));
          if (after == staged) {
            EXPECT_FALSE(TableExists("Neu"));
          }
          if (!Killed) {
            EXPECT_EQ(after, staged);
            EXPECT_EQ(Exists("Kunden.dbk"), mode == "keep");
            EXPECT_EQ(Exists("Kunden.ibk"), mode == "keep");
          }
        });
    EXPECT_EQ(newAfter, 1);
  }
}

TEST_F(TableSwap, KilledRenameLeavesTheTableWholeUnderOneName) {
  TTableFace before;
  bool moved = false;
  KillAtEveryStep(
      FFolder, "rename", "Kunden", "Leute",
      [&] {
        for (const char* name : {"Kunden", "Leute"})
          if (TableExists(name)) FDatabase->DeleteDataTable(name);
        before = Make("Kunden", 1);
      },
      [&](bool) {
        // The new name's open finishes a rename the kill cut short; the old
        // name then has no table left, else it is whole as before.
        const bool atNew = ErrorOf([&] { EXPECT_EQ(Face("Leute"), before); }) == 0;
        if (atNew) {
          moved = true;
          EXPECT_FALSE(TableExists("Kunden"));
          EXPECT_FALSE(Exists("Kunden.idx"));
          EXPECT_FALSE(Exists("Kunden.blb"));
        } else {
          EXPECT_FALSE(moved) << "a later kill point lost the rename";
          EXPECT_EQ(Face("Kunden"), before);
          EXPECT_FALSE(Exists("Leute.idx"));
        }
        EXPECT_FALSE(Exists("Leute.mvj"));
      });
  EXPECT_TRUE(moved);
}

// The index file comes back byte for byte from its copy, also where the
// rebuild cut it to its header before it filled it again (as a repair's
// does) and died inside the commit that wrote the new index: the commit's
// journal, put back by the same open, must not spoil the copy.
TEST_F(TableSwap, IndexRebuildKilledBeforeItEndedIsUndoneByTheNextOpen) {
  for (const std::string mode : {"rebuild", "empty"}) {
    SCOPED_TRACE(mode);
    int32_t oldStamp = 0;
    std::string oldIndex;
    bool rebuilt = false;
    KillAtEveryStep(
        FFolder, mode, "Kunden", "-",
        [&] {
          if (TableExists("Kunden")) FDatabase->DeleteDataTable("Kunden");
          oldStamp = std::get<1>(Make("Kunden", 1));
          oldIndex = Bytes("Kunden.idx");
          // A whole-table backup of an earlier swap, which the index copy replaces.
          std::ofstream(Path("Kunden.dbk")) << "stale";
        },
        [&](bool Killed) {
          const TTableFace after = Face("Kunden");
          EXPECT_EQ(std::get<3>(after), "Neu");
          // The old index byte for byte until the rebuild ended, the rebuilt one after.
          if (std::get<1>(after) != oldStamp) rebuilt = true;
          if (!rebuilt) {
            EXPECT_EQ(Bytes("Kunden.idx"), oldIndex);
          }
          EXPECT_FALSE(Exists("Kunden.mvj"));
          if (!Killed) {
            EXPECT_TRUE(rebuilt);
            EXPECT_EQ(Bytes("Kunden.ibk"), oldIndex);
            EXPECT_FALSE(Exists("Kunden.dbk"));
          }
        });
  }
}

TEST_F(TableSwap, FailedRenameOfASwapPutsEveryFileBack) {
  const TTableFace before = Make("Kunden", 1);
  const TTableFace staged = Make("Neu", 2);
  // The swap makes six renames; each fails in turn.
  for (int failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE("rename " + std::to_string(failing) + " fails");
    int renames = 0;
    {
      TOSHooksScope hooks(TOSHooks{.NameFault = [&](TNameChange Change, const AnsiString&) {
        return Change == TNameChange::Rename && ++renames == failing ? oserr::AccessDenied : 0;
      }});
      EXPECT_EQ(ErrorOf([&] { FDatabase->ReplaceTableFiles("Neu", "Kunden"); }), KELVOR_OSEACCES);
    }
    EXPECT_EQ(Face("Kunden"), before);
    EXPECT_EQ(Face("Neu"), staged);
    EXPECT_FALSE(Exists("Kunden.mvj"));
    EXPECT_FALSE(Exists("Kunden.dbk"));
  }
}

TEST_F(TableSwap, SwapWhoseUndoFailsTooIsFinishedBeforeTheTableIsUsed) {
  // Open, delete and create each finish the swap before they touch the table.
  for (const std::string action : {"open", "delete", "create"}) {
    SCOPED_TRACE(action);
    if (TableExists("Kunden")) FDatabase->DeleteDataTable("Kunden");
    Make("Kunden", 1);
    const TTableFace staged = Make("Neu", 2);
    int renames = 0;
    {
      // The fourth rename fails, and so does every rename after it (the undo).
      TOSHooksScope hooks(TOSHooks{.NameFault = [&](TNameChange Change, const AnsiString&) {
        return Change == TNameChange::Rename && ++renames >= 4 ? oserr::AccessDenied : 0;
      }});
      EXPECT_EQ(ErrorOf([&] { FDatabase->ReplaceTableFiles("Neu", "Kunden"); }), KELVOR_OSEACCES);
    }
    EXPECT_TRUE(Exists("Kunden.mvj"));
    EXPECT_FALSE(Exists("Kunden.dat"));
    EXPECT_TRUE(TableExists("Kunden"));
    if (action == "open") {
      EXPECT_EQ(Face("Kunden"), staged);
    } else if (action == "delete") {
      FDatabase->DeleteDataTable("Kunden");
      for (const char* file : {"Kunden.dat", "Kunden.idx", "Kunden.blb"}) EXPECT_FALSE(Exists(file)) << file;
    } else {
      FDatabase->CloseDataTable(&FDatabase->CreateDataTable("Kunden", BookingTable(), false));
      EXPECT_EQ(std::get<3>(Face("Kunden")), "");
    }
    EXPECT_FALSE(Exists("Kunden.mvj"));
    EXPECT_FALSE(TableExists("Neu"));
  }
}

TEST_F(TableSwap, TableIsInUseWhileAnotherMoverHoldsItsJournal) {
  Make("Kunden", 1);
  // A live mover holds its journal open exclusively.
  TFile journal(CreateNewFileHandle(Path("Kunden.mvj")));
  ASSERT_TRUE(journal.IsOpen());
  EXPECT_EQ(ErrorOf([&] { Face("Kunden"); }), KELVOR_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { FDatabase->ReplaceTableFiles("Neu", "Kunden"); }), KELVOR_OSEACCES);
  journal.Close();
  // A journal nobody holds that is not whole was cut short before any rename.
  EXPECT_EQ(ErrorOf([&] { Face("Kunden"); }), 0);
  EXPECT_FALSE(Exists("Kunden.mvj"));
}

}  // namespace
}  // namespace tableswap_test
}  // namespace kelvor
