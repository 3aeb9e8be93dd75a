// A shared table's buffers, change detection and transactions: every change
// moves the data header's stamp, another process's change is noticed and read
// again, a rollback restores the blocks, and a commit that fails part-way
// raises and keeps the transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "process_helper.h"
#include "tablecore_fixture.h"
#include "testsupport.h"

using kelvor::testing::TCoreTable;
using kelvor::testing::THelper;
namespace fs = std::filesystem;

namespace tablecore_test {
namespace {

using namespace ::kelvor;

int32_t StampOf(TBlobFile& File) {
  TBlobHeader header;
  File.GetHeader(header);
  return header.UpdateStamp;
}

class TableCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvor-tablecore-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern + "/";
    Engine().Initialize("kelvor.lck");
    FTable = std::make_unique<TCoreTable>(Engine(), FFolder);
    FTable->Create();
    FTable->PutText(FTable->FData, 1, "record one");
    FTable->PutText(FTable->FBlob, 1, "blob one");
    FTable->FlushBuffers({.AdjustBuffers = true});
    // Created files are held exclusively: open them shared, as users do.
    FTable.reset();
    FTable = std::make_unique<TCoreTable>(Engine(), FFolder);
    FTable->Open();
  }
  void TearDown() override {
    FTable.reset();
    Engine().Reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }
  TDataEngine& Engine() { return FEngine.Engine(); }
  uintmax_t SizeOf(const char* Name) const { return fs::file_size(FFolder + Name); }

  // Another process writes "blob changed" into BLOB block 1 and flushes it.
  void AnotherProcessChangesBlobOne() {
    THelper helper("tablecore_helper", {"blob", FFolder, "1", "blob changed"});
    ASSERT_TRUE(helper.Started());
    EXPECT_EQ(helper.ReadLine(), std::optional<std::string>("done"));
    EXPECT_EQ(helper.Wait(), 0);
  }

  TEngineInstanceUser FEngine;
  TLockRetriesScope FNoLockRetries{FEngine.Engine()};  // a lock left behind fails at once
  std::string FFolder;
  std::unique_ptr<TCoreTable> FTable;
};

TEST_F(TableCoreTest, ABlobOnlyChangeRewritesTheDataHeaderToo) {
  const int32_t before = StampOf(FTable->FData);
  FTable->PutText(FTable->FBlob, 2, "blob two");
  FTable->FlushBuffers();
  EXPECT_EQ(StampOf(FTable->FData), before + 1);
  // Nothing changed: nothing written.
  FTable->FlushBuffers();
  EXPECT_EQ(StampOf(FTable->FData), before + 1);
  // A read-only table writes nothing.
  FTable->FReadOnly = true;
  FTable->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  EXPECT_EQ(StampOf(FTable->FData), before + 1);
}

TEST_F(TableCoreTest, AnotherProcessChangeIsDetectedAndReadAgain) {
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob one");
  // Nothing changed: the caches stay.
  EXPECT_FALSE(FTable->Locks().ReadLockTable());
  FTable->Locks().ReadUnlockTable();
  EXPECT_GT(FTable->FBlob.BufferCount(), 0);

  AnotherProcessChangesBlobOne();

  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob one");  // still the cached copy
  EXPECT_TRUE(FTable->Locks().ReadLockTable());
  EXPECT_EQ(FTable->FBlob.BufferCount(), 0);
  EXPECT_EQ(FTable->FData.BufferCount(), 0);
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob changed");
  FTable->Locks().ReadUnlockTable();
}

TEST_F(TableCoreTest, RollbackRestoresTheBlocksAndHeaders) {
  const uintmax_t blobSize = SizeOf("t.blb");
  FTable->StartTransaction();
  ASSERT_TRUE(FTable->InTransaction());
  FTable->PutText(FTable->FData, 1, "changed");
  FTable->PutText(FTable->FBlob, 2, "added");
  // Inside the transaction nothing reaches the disk.
  FTable->FlushBuffers({.AdjustBuffers = true});
  EXPECT_EQ(SizeOf("t.blb"), blobSize);
  FTable->RollbackTransaction();
  EXPECT_FALSE(FTable->InTransaction());
  EXPECT_EQ(FTable->FBlob.IOBlocksUsed(), 1);
  EXPECT_EQ(FTable->GetText(FTable->FData, 1), "record one");
}

TEST_F(TableCoreTest, RollbackKeepsTheUnchangedBlocksUnlessAnotherProcessWrote) {
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob one");
  FTable->StartTransaction();
  FTable->PutText(FTable->FData, 1, "changed");
  FTable->PutText(FTable->FBlob, 2, "added");
  FTable->RollbackTransaction();
  // The changed blocks are gone, the unchanged one is read from the cache.
  const int32_t misses = FTable->FBlob.CacheMisses();
  EXPECT_EQ(FTable->FBlob.BufferCount(), 1);
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob one");
  EXPECT_EQ(FTable->FBlob.CacheMisses(), misses);
  EXPECT_EQ(FTable->GetText(FTable->FData, 1), "record one");

  // Another process writes while the transaction runs: after the rollback
  // nothing cached before it is trusted.
  FTable->StartTransaction();
  FTable->PutText(FTable->FData, 1, "changed");
  AnotherProcessChangesBlobOne();
  FTable->RollbackTransaction();
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob changed");
  EXPECT_EQ(FTable->GetText(FTable->FData, 1), "record one");
}

TEST_F(TableCoreTest, ARollbackOfATransactionThatChangedNothingReadsNothing) {
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob one");
  FTable->StartTransaction();
  EXPECT_EQ(FTable->GetText(FTable->FData, 1), "record one");
  // Another process writes meanwhile.
  AnotherProcessChangesBlobOne();
  std::atomic<int> reads{0};
  {
    TOSHooksScope count(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      if (Transfer == TFileTransfer::Read) ++reads;
      return TFileFault{};
    }});
    FTable->RollbackTransaction();
  }
  EXPECT_EQ(reads, 0);
  EXPECT_FALSE(FTable->InTransaction());
  // The next access's change detection sees the other process's write.
  EXPECT_TRUE(FTable->PerformChangeDetection());
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob changed");
}

TEST_F(TableCoreTest, ARollbackAfterAHeaderOnlyChangeReadsTheHeadersAgain) {
  const int32_t stamp = StampOf(FTable->FData);
  FTable->StartTransaction();
  // Inside a transaction a forced header moves the stamp in memory only.
  FTable->FlushBuffers({.ForceDataHeader = true});
  EXPECT_EQ(StampOf(FTable->FData), stamp + 1);
  FTable->RollbackTransaction();
  EXPECT_EQ(StampOf(FTable->FData), stamp);
  EXPECT_FALSE(FTable->PerformChangeDetection());
}

TEST_F(TableCoreTest, ABlockHeldAcrossARollbackIsNoLongerTheTables) {
  FTable->StartTransaction();
  THeldBlock<TBlock> held;
  ASSERT_TRUE(FTable->FBlob.GetBlock(nullptr, 1, false, held));
  FTable->RollbackTransaction();
  // Whatever its holder does with it now never reaches the disk.
  held->PutBlockData(0, 4, "late");
  held.Release();
  FTable->FlushBuffers({.AdjustBuffers = true});
  TCoreTable reader(Engine(), FFolder);
  reader.Open();
  EXPECT_EQ(reader.GetText(reader.FBlob, 1), "blob one");
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob one");
}

TEST_F(TableCoreTest, CommitWritesTheChangesAndReleasesDeferredLocks) {
  FTable->FRestricted = true;
  FTable->StartTransaction();
  EXPECT_EQ(FTable->FEntry->LockStates(), lsTransLocked);
  FTable->Locks().LockRecord(4);
  FTable->Locks().ReadUnlockTable();
  FTable->Locks().UnlockRecord(4);
  FTable->PutText(FTable->FBlob, 2, "added");
  const int32_t stamp = StampOf(FTable->FData);

  // Without releasing the locks: written, the transaction goes on.
  FTable->CommitTransaction(false, false);
  EXPECT_TRUE(FTable->InTransaction());
  EXPECT_EQ(FTable->FEntry->LockStates(), lsTransLocked);
  EXPECT_TRUE(FTable->Locks().CheckForTransactionRecordLock(4));
  EXPECT_EQ(StampOf(FTable->FData), stamp + 1);
  EXPECT_EQ(SizeOf("t.blb"), 512u + 2 * 512u);

  FTable->CommitTransaction(true, true);
  EXPECT_FALSE(FTable->InTransaction());
  EXPECT_EQ(FTable->FEntry->LockStates(), 0);
  EXPECT_FALSE(FTable->Locks().CheckForTransactionRecordLock(4));
}

TEST_F(TableCoreTest, ACommitFailingPartWayRaisesAndKeepsTheTransaction) {
  FTable->FRestricted = true;
  FTable->StartTransaction();
  FTable->PutText(FTable->FData, 1, "changed");
  FTable->PutText(FTable->FBlob, 2, "added");
  {
    // The first write (the data block) goes through, the next ones fail.
    std::atomic<int> writes{0};
    TOSHooksScope faults(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      if (Transfer == TFileTransfer::Write && writes++ >= 1) return TFileFault{.Error = 112};
      return TFileFault{};
    }});
    EXPECT_NE(ErrorOf([&] { FTable->CommitTransaction(false, true); }), 0);
  }
  EXPECT_TRUE(FTable->InTransaction());
  // Readers are let in again; the transaction byte keeps writers out.
  EXPECT_EQ(FTable->FEntry->LockStates(), lsTransLocked);
  // Nothing was lost: the next commit writes everything.
  FTable->CommitTransaction(false, true);
  EXPECT_FALSE(FTable->InTransaction());
  TCoreTable reader(Engine(), FFolder);
  reader.Open();
  EXPECT_EQ(reader.GetText(reader.FData, 1), "changed");
  EXPECT_EQ(reader.GetText(reader.FBlob, 2), "added");
}

TEST_F(TableCoreTest, ARollbackThatCannotReadTheHeadersDropsEveryChangeAndReleasesItsLocks) {
  const uintmax_t blobSize = SizeOf("t.blb");
  FTable->FRestricted = true;
  FTable->StartTransaction();
  FTable->Locks().LockRecord(4);
  FTable->Locks().ReadUnlockTable();
  FTable->Locks().UnlockRecord(4);
  FTable->PutText(FTable->FData, 1, "changed");
  FTable->PutText(FTable->FBlob, 2, "added");
  {
    TOSHooksScope faults(TOSHooks{.FileFault = [](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      return Transfer == TFileTransfer::Read ? TFileFault{.Error = 23} : TFileFault{};
    }});
    EXPECT_NE(ErrorOf([&] { FTable->RollbackTransaction(); }), 0);
  }
  EXPECT_FALSE(FTable->InTransaction());
  // Other processes may write again: nothing of the transaction is held.
  EXPECT_EQ(FTable->FEntry->LockStates(), 0);
  EXPECT_FALSE(FTable->Locks().CheckForTransactionRecordLock(4));
  // No block of the rolled-back transaction reaches the disk afterwards.
  FTable->FlushBuffers({.AdjustBuffers = true});
  EXPECT_EQ(SizeOf("t.blb"), blobSize);
  TCoreTable reader(Engine(), FFolder);
  reader.Open();
  EXPECT_EQ(reader.GetText(reader.FData, 1), "record one");
}

TEST_F(TableCoreTest, AChangeSeenWhileAnotherHeaderCannotBeReadDropsEveryCache) {
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob one");
  AnotherProcessChangesBlobOne();
  {
    // The data header (and its new stamp) is read; the BLOB header is not.
    std::atomic<int> reads{0};
    TOSHooksScope faults(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      if (Transfer == TFileTransfer::Read && reads++ >= 1) return TFileFault{.Error = 23};
      return TFileFault{};
    }});
    EXPECT_NE(ErrorOf([&] { FTable->Locks().ReadLockTable(); }), 0);
  }
  EXPECT_EQ(FTable->FEntry->LockStates(), 0);
  FTable->Locks().ReadLockTable();
  EXPECT_EQ(FTable->GetText(FTable->FBlob, 1), "blob changed");
  FTable->Locks().ReadUnlockTable();
}

TEST_F(TableCoreTest, AStartThatCannotReadTheHeaderKeepsNoTransactionByte) {
  FTable->FRestricted = true;
  {
    TOSHooksScope faults(TOSHooks{.FileFault = [](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      return Transfer == TFileTransfer::Read ? TFileFault{.Error = 23} : TFileFault{};
    }});
    EXPECT_NE(ErrorOf([&] { FTable->StartTransaction(); }), 0);
  }
  EXPECT_FALSE(FTable->InTransaction());
  EXPECT_EQ(FTable->FEntry->LockStates(), 0);
}

TEST_F(TableCoreTest, TheWriteLockIsTakenWhileThisTableHoldsItsReadLock) {
  // One try only (the fixture's): a write lock blocked by our own reader slot fails at once.
  FTable->Locks().ReadLockTable();
  EXPECT_EQ(ErrorOf([&] { FTable->Locks().WriteLockTable(); }), 0);
  EXPECT_EQ(FTable->FEntry->LockStates(), lsWriteLocked | lsTransLocked);
  FTable->Locks().WriteUnlockTable();
  EXPECT_EQ(FTable->FEntry->LockStates(), 0);

  FTable->Locks().ReadLockTable();
  FTable->FRestricted = true;
  FTable->StartTransaction();
  FTable->PutText(FTable->FData, 1, "changed");
  EXPECT_EQ(ErrorOf([&] { FTable->CommitTransaction(false, true); }), 0);
  EXPECT_FALSE(FTable->InTransaction());
  EXPECT_EQ(FTable->FEntry->LockStates(), 0);
}

}  // namespace
}  // namespace tablecore_test
