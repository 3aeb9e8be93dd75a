// Table locks: record, table and semaphore locks with their retries (sleeps
// recorded, not slept), conflicts between two table objects of one process
// and with another process, locks deferred to the end of a transaction, and
// change detection under the lock-file read lock.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/enginefile.h"
#include "foundation/os/os.h"
#include "foundation/tables/lockfile.h"
#include "foundation/tables/tablelocks.h"
#include "process_helper.h"
#include "testsupport.h"

using kelvor::testing::THelper;
namespace fs = std::filesystem;

namespace tablelocks_test {
namespace {

using namespace ::kelvor;

// One table object's view: its own handle on the data file and its own
// lock-file object, as a second session of the process would have.
class TSite : public TTableLockSite {
 public:
  TSite(TDataEngine& Engine, const std::string& Folder, const std::string& DataPath)
      : FEngine(Engine), FFile(Engine), FDirectoryLocks(Engine, nullptr, Folder, false, "DB") {
    FFile.SetFileName(DataPath);
    FFile.OpenFile();
    FFileLocks = std::make_unique<TDataFileLocks>(FFile, TLockLayout(Engine));
    FDirectoryLocks.Open([](std::vector<AnsiString>& List) { List = {"T"}; });
    FEntry = &FDirectoryLocks.AddDataTable("T");
  }

  TDataEngine& LockEngine() const override { return FEngine; }
  bool InTransaction() const override { return FInTransaction; }
  TDataFileLocks* ByteLocks() override { return FFileLocks.get(); }
  TDataTableLocks* DataTableLocks() const override { return FEntry; }
  uint8_t LockRetries() const override { return FRetries; }
  uint16_t LockWait() const override { return 100; }
  bool StrictChangeDetection() const override { return FStrict; }
  bool PerformChangeDetection() override {
    ++FDetections;
    FDetectedUnderReadLock = (FEntry->LockStates() & (lsReadLocked | lsWriteLocked)) != 0;
    if (FDetectionError != 0) FEngine.RaiseError(FDetectionError, LockErrorContext());
    return FChanged;
  }
  TErrorContext LockErrorContext() const override { return TErrorContext().WithTable("T").WithDatabase("DB"); }
  int32_t StoredRecords() override { return FStored; }

  TDataEngine& FEngine;
  TEngineFile FFile;
  TDataDirectoryLocks FDirectoryLocks;
  std::unique_ptr<TDataFileLocks> FFileLocks;
  TDataTableLocks* FEntry = nullptr;
  bool FInTransaction = false;
  bool FStrict = false;
  bool FChanged = false;
  uint16_t FDetectionError = 0;  // raised by the change detection
  uint8_t FRetries = 15;
  int FDetections = 0;
  bool FDetectedUnderReadLock = false;
  int32_t FStored = INT32_MAX;  // the records of the data file (no append below)
};

class TableLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvor-tablelocks-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern + "/";
    Engine().Initialize("kelvor.lck");
    std::ofstream(DataPath(), std::ios::binary) << "data";
    FSiteA = std::make_unique<TSite>(Engine(), FFolder, DataPath());
    FSiteB = std::make_unique<TSite>(Engine(), FFolder, DataPath());
    FA = std::make_unique<TTableLocks>(*FSiteA);
    FB = std::make_unique<TTableLocks>(*FSiteB);
  }
  void TearDown() override {
    FA.reset();
    FB.reset();
    FSiteA.reset();
    FSiteB.reset();
    Engine().Reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }
  TDataEngine& Engine() { return FEngine.Engine(); }
  std::string DataPath() const { return FFolder + "t.dat"; }

  TEngineInstanceUser FEngine;
  TLockRetriesScope FNoLockRetries{FEngine.Engine()};  // a lock left behind fails at once
  std::string FFolder;
  std::unique_ptr<TSite> FSiteA, FSiteB;
  std::unique_ptr<TTableLocks> FA, FB;
};

TEST_F(TableLocksTest, RecordHeldByAnotherProcessFailsAfterAllRetriesWithoutHoldingTheReadLock) {
  THelper helper("tablelocks_helper", {"record", DataPath(), "7"});
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.ReadLine(), std::optional<std::string>("held"));
  {
    TSleepRecorder sleeps;
    EXPECT_EQ(ErrorOf([&] { FA->LockRecord(7); }), KELVOR_RECLOCKFAILED);
    // 16 tries, 15 waits of LockWait between them.
    EXPECT_EQ(sleeps.Sleeps(), std::vector<uint32_t>(15, 100));
  }
  EXPECT_EQ(FSiteA->FEntry->LockStates(), 0);
  EXPECT_FALSE(FA->RecordIsLocked(7));
  EXPECT_FALSE(FA->LockRecord(8));  // other records stay free
  FA->ReadUnlockTable();

  helper.CloseInput();
  EXPECT_EQ(helper.Wait(), 0);
  EXPECT_FALSE(FA->LockRecord(7));
  EXPECT_TRUE(FA->RecordIsLocked(7));
}

TEST_F(TableLocksTest, TwoTableObjectsOfOneProcessExcludeEachOther) {
  FSiteB->FRetries = 0;
  FA->LockRecord(5);
  FA->ReadUnlockTable();
  EXPECT_EQ(ErrorOf([&] { FB->LockRecord(5); }), KELVOR_RECLOCKFAILED);
  EXPECT_EQ(ErrorOf([&] { FB->LockTable(); }), KELVOR_LOCKED);
  FA->UnlockRecord(5);
  FB->LockRecord(5);
  FB->ReadUnlockTable();
  EXPECT_TRUE(FB->RecordIsLocked(5));

  // Semaphores: one holder at a time; numbers outside 1..1024 are refused.
  EXPECT_TRUE(FA->LockSemaphore(1024));
  EXPECT_FALSE(FB->LockSemaphore(1024));
  EXPECT_FALSE(FA->LockSemaphore(0));
  EXPECT_FALSE(FA->LockSemaphore(1025));
  EXPECT_FALSE(FA->UnlockSemaphore(3));
  FA->UnlockAllSemaphores();
  EXPECT_FALSE(FA->SemaphoreIsLocked(1024));
  EXPECT_TRUE(FB->LockSemaphore(1024));
}

TEST_F(TableLocksTest, AReadLockTheCallerHeldIsStillHeldWhenTheRecordLockFails) {
  FA->LockRecord(5);
  FA->ReadUnlockTable();
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    FSiteB->FStrict = strict;
    FSiteB->FRetries = 1;
    FB->ReadLockTable();
    TSleepRecorder sleeps;
    EXPECT_EQ(ErrorOf([&] { FB->LockRecord(5); }), KELVOR_RECLOCKFAILED);
    EXPECT_EQ(FSiteB->FEntry->LockStates(), lsReadLocked);
    FB->ReadUnlockTable();
  }
}

TEST_F(TableLocksTest, MisuseRaisesTheLockErrors) {
  EXPECT_EQ(ErrorOf([&] { FA->LockRecord(0); }), KELVOR_RECLOCKFAILED);
  FA->LockRecord(3);
  EXPECT_EQ(ErrorOf([&] { FA->LockRecord(3); }), KELVOR_RECLOCKFAILED);
  EXPECT_EQ(ErrorOf([&] { FA->UnlockRecord(4); }), KELVOR_UNLOCKFAILED);
  EXPECT_EQ(ErrorOf([&] { FA->UnlockRecord(0); }), KELVOR_UNLOCKFAILED);
  {
    // A record of its own blocks the table lock at once, without a try.
    TSleepRecorder sleeps;
    EXPECT_EQ(ErrorOf([&] { FA->LockTable(); }), KELVOR_LOCKED);
    EXPECT_TRUE(sleeps.Sleeps().empty());
  }
  EXPECT_EQ(ErrorOf([&] { FA->UnlockTable(); }), KELVOR_UNLOCKFAILED);
}

TEST_F(TableLocksTest, LockTableDetectsChangesUnderTheReadLockAndCoversRecords) {
  FSiteA->FChanged = true;
  EXPECT_TRUE(FA->LockTable());
  EXPECT_EQ(FSiteA->FDetections, 1);
  EXPECT_TRUE(FSiteA->FDetectedUnderReadLock);
  EXPECT_EQ(FSiteA->FEntry->LockStates(), 0);  // the read lock went again
  EXPECT_TRUE(FA->TableIsLocked());
  EXPECT_EQ(ErrorOf([&] { FA->LockTable(); }), KELVOR_LOCKED);
  // Records are covered by the table lock; the other object cannot get any.
  EXPECT_FALSE(FA->LockRecord(9));
  EXPECT_FALSE(FA->RecordIsLocked(9));
  FSiteB->FRetries = 0;
  EXPECT_EQ(ErrorOf([&] { FB->LockRecord(9); }), KELVOR_RECLOCKFAILED);
  FA->UnlockTable();
  FB->LockRecord(9);
}

TEST_F(TableLocksTest, ReadLockReportsChangesOnlyWhenItTookTheLock) {
  FSiteA->FChanged = true;
  EXPECT_TRUE(FA->ReadLockTable());
  EXPECT_FALSE(FA->ReadLockTable());  // held already: no second detection
  EXPECT_EQ(FSiteA->FDetections, 1);
  FA->ReadUnlockTable();
  EXPECT_EQ(FSiteA->FEntry->LockStates(), 0);

  // Strict change detection: the record lock itself takes no read lock.
  FSiteA->FStrict = true;
  EXPECT_FALSE(FA->LockRecord(1));
  EXPECT_EQ(FSiteA->FEntry->LockStates(), 0);

  // The write lock takes the transaction byte outside a transaction.
  EXPECT_TRUE(FA->WriteLockTable());
  EXPECT_EQ(FSiteA->FEntry->LockStates(), lsWriteLocked | lsTransLocked);
  FA->WriteUnlockTable();
  EXPECT_EQ(FSiteA->FEntry->LockStates(), 0);
}

// A lock taken for the call goes again when the change detection under it
// fails; should that unlock fail too, the detection's error is the one raised.
TEST_F(TableLocksTest, AFailingUnlockAfterAFailedDetectionLeavesTheFirstError) {
  FSiteA->FDetectionError = KELVOR_HEADERCORRUPT;
  for (const bool unlockFails : {false, true}) {
    SCOPED_TRACE(unlockFails ? "unlock fails" : "unlock works");
    const auto failing = [&] {
      return TOSHooks{.FileFault = [unlockFails](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
        if (unlockFails && Transfer == TFileTransfer::Unlock) return TFileFault{.Error = oserr::IoDevice};
        return TFileFault{};
      }};
    };
    {
      TOSHooksScope faults(failing());
      EXPECT_EQ(ErrorOf([&] { FA->ReadLockTable(); }), KELVOR_HEADERCORRUPT);
    }
    EXPECT_EQ(FSiteA->FEntry->LockStates(), unlockFails ? lsReadLocked : 0);
    FSiteA->FEntry->ReadUnlock();  // the unlock that failed, done again
    {
      TOSHooksScope faults(failing());
      EXPECT_EQ(ErrorOf([&] { FA->LockTable(); }), KELVOR_HEADERCORRUPT);
    }
    EXPECT_FALSE(FA->TableIsLocked());
    FSiteA->FEntry->ReadUnlock();
    if (unlockFails) FSiteA->FFileLocks->UnlockTable();
    {
      TOSHooksScope faults(failing());
      EXPECT_EQ(ErrorOf([&] { FA->WriteLockTable(); }), KELVOR_HEADERCORRUPT);
    }
    EXPECT_EQ(FSiteA->FEntry->LockStates(), unlockFails ? (lsWriteLocked | lsTransLocked) : 0);
    FSiteA->FEntry->WriteUnlock(true);
    EXPECT_EQ(FSiteA->FEntry->LockStates(), 0);
  }
  // Nothing stays locked: the other object takes the whole table at once.
  FSiteB->FRetries = 0;
  EXPECT_FALSE(FB->LockTable());
  FB->UnlockTable();
}

TEST_F(TableLocksTest, LocksReleasedInsideATransactionStayHeldUntilItEnds) {
  FSiteB->FRetries = 0;
  FSiteA->FInTransaction = true;
  FA->LockRecord(2);
  FA->ReadUnlockTable();
  FA->UnlockRecord(2);
  EXPECT_FALSE(FA->RecordIsLocked(2));
  EXPECT_TRUE(FA->CheckForTransactionRecordLock(2));
  EXPECT_EQ(ErrorOf([&] { FB->LockRecord(2); }), KELVOR_RECLOCKFAILED);
  {
    // Locked again within the transaction: the byte is ours, no try is made.
    TSleepRecorder sleeps;
    FSiteA->FStrict = true;
    EXPECT_FALSE(FA->LockRecord(2));
    EXPECT_TRUE(FA->RecordIsLocked(2));
    EXPECT_FALSE(FA->CheckForTransactionRecordLock(2));
  }
  FA->UnlockRecord(2);
  // A record released in the transaction still blocks the table lock.
  EXPECT_EQ(ErrorOf([&] { FA->LockTable(); }), KELVOR_LOCKED);

  // The transaction ends: the deferred locks go.
  FSiteA->FInTransaction = false;
  FA->UnlockAll(true);
  EXPECT_EQ(FA->TransactionRecordLockCount(), 0);
  FB->LockRecord(2);
  FB->UnlockRecord(2);
  FB->ReadUnlockTable();

  // The table lock likewise.
  FSiteA->FInTransaction = true;
  FA->LockTable();
  FA->UnlockTable();
  EXPECT_TRUE(FA->TransactionTableLock());
  EXPECT_EQ(ErrorOf([&] { FB->LockTable(); }), KELVOR_LOCKED);
  EXPECT_FALSE(FA->LockTable());  // taken again without a try
  FA->UnlockTable();
  FSiteA->FInTransaction = false;
  FA->UnlockAll(true);
  EXPECT_FALSE(FA->TransactionTableLock());
  FB->LockTable();
}

TEST_F(TableLocksTest, AppendsInsideATransactionClaimTheRecordsAheadUntilItEnds) {
  FSiteA->FStrict = FSiteB->FStrict = true;
  FSiteB->FRetries = 0;
  const auto othersGet = [&](int32_t Record) {
    if (ErrorOf([&] { FB->LockRecord(Record); }) != 0) return false;
    FB->UnlockRecord(Record);
    return true;
  };
  FSiteA->FInTransaction = true;
  FSiteA->FStored = 10;
  FA->LockRecord(11);  // an append: 11 to 26 claimed
  FA->UnlockRecord(11);
  for (int32_t record : {11, 12, 26}) EXPECT_FALSE(othersGet(record)) << record;
  EXPECT_TRUE(othersGet(10));
  EXPECT_TRUE(othersGet(27));
  FSiteA->FStored = 11;
  FA->LockRecord(12);  // inside the claim; stays held past the transaction
  EXPECT_TRUE(FA->RecordIsLocked(12));
  // Past the claim the next one is twice as long.
  FSiteA->FStored = 26;
  FA->LockRecord(27);
  FA->UnlockRecord(27);
  EXPECT_FALSE(othersGet(58));
  EXPECT_TRUE(othersGet(59));
  // A claim that cannot be had is not waited for: the record alone is locked.
  FB->LockRecord(61);
  FSiteA->FStored = 58;
  FA->LockRecord(59);
  FA->UnlockRecord(59);
  FB->UnlockRecord(61);
  EXPECT_TRUE(othersGet(60));
  EXPECT_FALSE(othersGet(59));
  // Only records, not claims, keep the table lock out.
  EXPECT_EQ(ErrorOf([&] { FA->LockTable(); }), KELVOR_LOCKED);

  // The end: every claimed record goes but the one still held, whose claim
  // goes with it.
  FSiteA->FInTransaction = false;
  FA->UnlockAll(true);
  EXPECT_EQ(FA->TransactionRecordLockCount(), 0);
  for (int32_t record : {27, 40, 58, 59}) EXPECT_TRUE(othersGet(record)) << record;
  EXPECT_FALSE(othersGet(12));
  FA->UnlockRecord(12);
  for (int32_t record : {11, 12, 26}) EXPECT_TRUE(othersGet(record)) << record;
  FA->LockTable();
}

TEST_F(TableLocksTest, ATableLockTakenAgainInsideATransactionOutlivesItsEnd) {
  FSiteB->FRetries = 0;
  FSiteA->FInTransaction = true;
  FA->LockTable();
  FA->UnlockTable();
  FA->LockTable();
  // The transaction ends while the table is locked again: the lock stays.
  FSiteA->FInTransaction = false;
  FA->UnlockAll(true);
  EXPECT_TRUE(FA->TableIsLocked());
  EXPECT_EQ(ErrorOf([&] { FB->LockTable(); }), KELVOR_LOCKED);
  EXPECT_EQ(ErrorOf([&] { FA->UnlockTable(); }), 0);
  FB->LockTable();
}

TEST_F(TableLocksTest, UnlockAllReleasesEveryRecordIncludingNumbersBeyondTheInitialSet) {
  FSiteA->FStrict = true;
  for (int32_t r : {1, 2, 8192, 8193, 100000}) FA->LockRecord(r);
  EXPECT_EQ(FA->RecordLockCount(), 5);
  FA->UnlockAll(false);
  EXPECT_EQ(FA->RecordLockCount(), 0);
  FSiteB->FRetries = 0;
  FSiteB->FStrict = true;
  for (int32_t r : {1, 2, 8192, 8193, 100000}) FB->LockRecord(r);
  FA->LockSemaphore(4);
  FA->ReleaseAll();
  EXPECT_TRUE(FB->LockSemaphore(4));
}

}  // namespace
}  // namespace tablelocks_test
