// Two sessions of one process on one folder: each gets its own database object
// with its own lock-file owner, both agree on the table ids, and their table
// locks exclude each other as those of two processes do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/lockfile.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace sessionlocks_test {
namespace {

using namespace kelvor;

class SessionLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().Initialize("kelvor.lck");
    std::string pattern = (fs::temp_directory_path() / "kelvor-sessionlocks-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern + "/";
  }
  void TearDown() override {
    Engine().Reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }
  TDataEngine& Engine() { return FUser.Engine(); }
  TDataDirectoryLocks& OpenIn(TDataSession& Session) {
    TDataDirectory& Database = Session.OpenDataDirectory("Sales", FFolder);
    EXPECT_NE(Database.Locks(), nullptr);
    return *Database.Locks();
  }

  TEngineInstanceUser FUser;
  TLockRetriesScope FNoLockRetries{FUser.Engine()};  // a lock left behind fails at once
  std::string FFolder;
};

TEST_F(SessionLocks, TwoSessionsOfOneProcessExcludeEachOther) {
  uint32_t Slot = 3;
  TLockFileHooksScope Hooks(TLockFileHooks{.ReadSlot = [&Slot] { return Slot; }});
  TDataDirectoryLocks& A = OpenIn(StartDataSession(Engine()));
  TDataDirectoryLocks& B = OpenIn(StartDataSession(Engine()));
  ASSERT_NE(&A, &B) << "each session owns its own database object and lock-file owner";

  TDataTableLocks& TableA = A.AddDataTable("Bookings");
  A.AddDataTable("Rooms");
  TDataTableLocks& TableB = B.AddDataTable("BOOKINGS");
  EXPECT_EQ(TableB.TableID(), TableA.TableID());
  EXPECT_EQ(B.AddDataTable("rooms").TableID(), 2);

  // A writer keeps the other session's readers and writers out.
  ASSERT_EQ(ErrorOf([&] { TableA.WriteLock(false); }), 0);
  ASSERT_NE(TableA.LockStates(), 0);
  Slot = 4;
  EXPECT_EQ(ErrorOf([&] { TableB.ReadLock(); }), KELVOR_READLOCK);
  EXPECT_EQ(ErrorOf([&] { TableB.WriteLock(false); }), KELVOR_WRITELOCK);
  EXPECT_EQ(TableB.LockStates(), 0);
  TableA.WriteUnlock(false);

  // Readers in different slots share the table; a reader keeps a writer out.
  Slot = 3;
  ASSERT_TRUE(TableA.ReadLock());
  Slot = 4;
  EXPECT_TRUE(TableB.ReadLock());
  TableB.ReadUnlock();
  EXPECT_EQ(ErrorOf([&] { TableB.WriteLock(false); }), KELVOR_WRITELOCK);
  TableA.ReadUnlock();
  EXPECT_EQ(ErrorOf([&] { TableB.WriteLock(false); }), 0);
  EXPECT_NE(TableB.LockStates(), 0);
  TableB.WriteUnlock(false);
  EXPECT_EQ(TableB.LockStates(), 0);
}

}  // namespace
}  // namespace sessionlocks_test
