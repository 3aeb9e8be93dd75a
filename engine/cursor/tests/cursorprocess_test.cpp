// Cursors of two processes on one table (the second is a helper program with
// its own engine): each sees the other's records once a lock's change
// detection refreshes it, and a descent that meets the other's changes in
// the files starts again from the root and holds no page afterwards.
#include <gtest/gtest.h>

#include <string>

#include "cursortables.h"
#include "foundation/os/os.h"
#include "foundation/tests/process_helper.h"

namespace kelvor {
namespace cursorprocess_test {
namespace {

using kelvor::testing::THelper;
using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

class CursorProcessTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Geteilt", TableParams({{"Nr", fldInteger}, {"Text", fldString, 100}},
                                       {{"Nr", {1}}, {"Text", {2}}}, 1024));
    FCursor = Open("Geteilt");
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  void Insert(int32_t First, int32_t Count) {
    FCursor->WriteLockTable();
    for (int32_t value = First; value < First + Count; ++value) {
      TRecordImage image(*FCursor);
      image.SetInteger(1, value).SetString(2, testing::NumberText(value));
      InsertRecord(*FCursor, image);
    }
    FCursor->FlushBuffers();
    FCursor->WriteUnlockTable();
    FCursor->RefreshRangeAndFilters();
  }
  std::string RunHelper(const std::vector<std::string>& Args) {
    std::vector<std::string> all = {FFolder, "Geteilt"};
    all.insert(all.end(), Args.begin(), Args.end());
    THelper helper("cursor_helper", all);
    EXPECT_TRUE(helper.Started());
    const auto line = helper.ReadLine();
    EXPECT_EQ(helper.Wait(), 0);
    return line.value_or("(nothing)");
  }
  std::vector<uint8_t> TextKey(int32_t Value) {
    TRecordImage image(*FCursor);
    image.SetString(2, testing::NumberText(Value));
    std::vector<uint8_t> key(FCursor->KeySize());
    FCursor->GetKeyValues(image.Data(), key.data());
    return key;
  }
  bool NoPageHeld() const { return testing::NoIndexPageHeld(*FCursor); }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(CursorProcessTest, EachProcessSeesTheOthersRecordsAfterALock) {
  Insert(1, 10);
  FCursor->Refresh();
  ASSERT_EQ(FCursor->RecordCount(), 10);
  EXPECT_EQ(RunHelper({"count"}), "10");

  EXPECT_EQ(RunHelper({"insert", "100", "5"}), "done");
  // A read without a lock answers from what the cursor knows...
  { TLocalCursor::TReadScope read(*FCursor); }
  EXPECT_EQ(FCursor->RecordCount(), 10);
  // ...a lock reads the header again and refreshes it.
  FCursor->Refresh();
  EXPECT_EQ(FCursor->RecordCount(), 15);
  FCursor->SetIndexPos(2);
  {
    TLocalCursor::TReadScope read(*FCursor);
    EXPECT_TRUE(FCursor->SeekKey(TextKey(103).data(), false, false));
    EXPECT_EQ(FCursor->SequenceNumber(), 14);
  }

  Insert(200, 3);
  EXPECT_EQ(RunHelper({"count"}), "18");
}

TEST_F(CursorProcessTest, ADescentMeetingAnotherProcessesChangesStartsAgain) {
  Insert(1, 400);  // three levels of text keys
  FCursor->SetIndexPos(2);
  // Only the root and the path to the first key stay cached.
  FCursor->DataTable()->FreeBuffers();
  {
    TLocalCursor::TReadScope read(*FCursor);
    ASSERT_TRUE(FCursor->SeekKey(TextKey(1).data(), false, false));
  }
  // The other process adds keys at the end of the index: its last pages
  // split, while this process still caches the old root and the path to the
  // first key. Without a lock nothing tells it so until a page it lacks is
  // read: then the cache finds the change, drops its pages, and the descent
  // starts again from the new root.
  ASSERT_EQ(RunHelper({"insert", "1000", "60"}), "done");
  {
    TLocalCursor::TReadScope read(*FCursor);
    EXPECT_TRUE(FCursor->SeekKey(TextKey(1030).data(), false, false));
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), 431);
    EXPECT_TRUE(NoPageHeld());
  }
  EXPECT_FALSE(FCursor->HoldsReadLock());
  FCursor->Refresh();
  EXPECT_EQ(FCursor->RecordCount(), 460);
  EXPECT_TRUE(FCursor->VerifyIndexPage(FCursor->ActiveRootPage(), nullptr, 460));
}

// A refresh of a table on a file system of this machine reads the data
// header without the table's read lock while nobody changed it; a file that
// counts as not local (the test hook) takes the lock on every refresh, as a
// file on a network share must. Both ways, the refresh after another
// process's commit takes the lock and sees the change.
TEST_F(CursorProcessTest, ARefreshSkipsTheReadLockOnlyOnALocalFileThatStands) {
  Insert(1, 10);
  int32_t expected = 10;
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "not local" : "local");
    int unlocks = 0;
    TOSHooksScope hooks({.FileFault =
                             [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
                               if (Transfer == TFileTransfer::Unlock) ++unlocks;
                               return TFileFault{};
                             },
                         .RemoteFile = [remote](int32_t) { return remote; }});
    FCursor->Refresh();
    unlocks = 0;
    for (int run = 0; run < 3; ++run) FCursor->Refresh();
    EXPECT_EQ(unlocks, remote ? 3 : 0);
    EXPECT_FALSE(FCursor->HoldsReadLock());

    ASSERT_EQ(RunHelper({"insert", std::to_string(100 * (remote ? 2 : 1)), "5"}), "done");
    expected += 5;
    unlocks = 0;
    FCursor->Refresh();
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(FCursor->RecordCount(), expected);
    EXPECT_FALSE(FCursor->HoldsReadLock());
  }
}

}  // namespace
}  // namespace cursorprocess_test
}  // namespace kelvor
