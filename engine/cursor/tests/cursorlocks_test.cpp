// Record, table and semaphore locks through the cursor between sessions of
// one process (their tables hold the byte locks apart as two processes
// would), the refresh a lock does after another session's change, flushing,
// and the sizes of the table's files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"

namespace kelvor {
namespace cursorlocks_test {
namespace {

using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

class CursorLocksTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Buchungen", TableParams({{"Nr", fldInteger}, {"Name", fldString, 30}}, {{"", {1}}}));
    TDataSession& other = StartDataSession(Engine());
    FOtherDatabase = &other.OpenDataDirectory("DB2", FFolder);
    FOtherSession = &other;
  }

  // Count records numbered First.. written through Cursor under its write lock.
  static void Fill(TLocalCursor& Cursor, int32_t Count, int32_t First = 1) {
    Cursor.WriteLockTable();
    for (int32_t i = 0; i < Count; ++i) {
      TRecordImage image(Cursor);
      image.SetInteger(1, First + i).SetString(2, "Name " + std::to_string(First + i));
      InsertRecord(Cursor, image);
    }
    Cursor.FlushBuffers();
    Cursor.WriteUnlockTable();
  }

  TDataSession* FOtherSession = nullptr;
  TDataDirectory* FOtherDatabase = nullptr;
};

TEST_F(CursorLocksTest, ExclusiveCursorTakesNoLocksButSemaphores) {
  auto cursor = Open("Buchungen", true);
  Fill(*cursor, 2);
  cursor->LockRecord(1);
  cursor->LockTable();
  cursor->WriteLockTable();
  EXPECT_FALSE(cursor->TableIsLocked());
  EXPECT_FALSE(cursor->DataTable()->Locks().CheckForRecordLock(1));
  EXPECT_NO_THROW(cursor->UnlockRecord(2));  // nothing to give back, nothing checked
  cursor->UnlockTable();
  cursor->WriteUnlockTable();
  EXPECT_TRUE(cursor->LockSemaphore(7));
  EXPECT_TRUE(cursor->UnlockSemaphore(7));
}

TEST_F(CursorLocksTest, EveryLockRefreshesTheCursorAfterAnotherSessionsChange) {
  const struct {
    const char* Name;
    std::function<void(TLocalCursor&)> Lock;
    std::function<void(TLocalCursor&)> Unlock;
  } locks[] = {
      {"write lock", [](TLocalCursor& C) { C.WriteLockTable(); }, [](TLocalCursor& C) { C.WriteUnlockTable(); }},
      {"table lock", [](TLocalCursor& C) { C.LockTable(); }, [](TLocalCursor& C) { C.UnlockTable(); }},
      {"record lock", [](TLocalCursor& C) { C.LockRecord(1); }, [](TLocalCursor& C) { C.UnlockRecord(1); }},
  };
  auto reader = Open("Buchungen");
  auto writer = Open("Buchungen", false, FOtherDatabase);
  int32_t written = 0;
  for (const auto& lock : locks) {
    Fill(*writer, 3, written + 1);
    written += 3;
    EXPECT_EQ(reader->RecordCount(), written - 3) << lock.Name;
    lock.Lock(*reader);
    EXPECT_EQ(reader->RecordCount(), written) << lock.Name;
    EXPECT_FALSE(reader->PerformChangeDetection()) << lock.Name;
    // The read lock the record lock's change detection took is given back.
    EXPECT_FALSE(reader->HoldsReadLock()) << lock.Name;
    lock.Unlock(*reader);
  }
}

TEST_F(CursorLocksTest, RecordLocksKeepOtherSessionsOffUntilReleased) {
  auto first = Open("Buchungen");
  auto second = Open("Buchungen", false, FOtherDatabase);
  Fill(*first, 3);

  first->LockRecord(2);
  EXPECT_EQ(ErrorOf([&] { first->LockRecord(2); }), KELVOR_RECLOCKFAILED);
  {
    // Tried LockRetries + 1 times, LockWait apart, and no read lock left behind.
    TSleepRecorder sleeps;
    EXPECT_EQ(ErrorOf([&] { second->LockRecord(2); }), KELVOR_RECLOCKFAILED);
    EXPECT_EQ(sleeps.Sleeps(), std::vector<uint32_t>(15, 100));
    EXPECT_FALSE(second->HoldsReadLock());
  }
  second->LockRecord(3);
  first->UnlockRecord(2);
  second->LockRecord(2);
  EXPECT_EQ(ErrorOf([&] { first->UnlockRecord(2); }), KELVOR_UNLOCKFAILED);
  EXPECT_EQ(ErrorOf([&] { first->UnlockRecord(7); }), KELVOR_UNLOCKFAILED);
  second->UnlockRecord(2);
  second->UnlockRecord(3);
}

TEST_F(CursorLocksTest, RecordZeroIsTheRecordTheCursorStandsOn) {
  auto cursor = Open("Buchungen");
  Fill(*cursor, 3);
  cursor->ForceRefresh();
  cursor->SetToBegin();
  // Before the first record there is no record to lock.
  EXPECT_EQ(ErrorOf([&] { cursor->LockRecord(); }), KELVOR_RECLOCKFAILED);
  {
    TLocalCursor::TReadScope read(*cursor);
    cursor->GotoFirstRecord();
    cursor->MoveRecords(1);
  }
  ASSERT_EQ(cursor->PhysicalRecordNumber(), 2);
  EXPECT_FALSE(cursor->RecordIsLocked());
  cursor->LockRecord();
  EXPECT_TRUE(cursor->RecordIsLocked());
  EXPECT_TRUE(cursor->DataTable()->Locks().CheckForRecordLock(2));
  cursor->UnlockRecord(2);
  EXPECT_FALSE(cursor->RecordIsLocked());
}

// A read lock a read took and cannot give back is that read's error, and the
// lock stays held as the failed unlock left it; an error the read raised
// itself stays the one reported.
TEST_F(CursorLocksTest, AReadLockThatCannotBeGivenBackFailsTheRead) {
  Fill(*Open("Buchungen"), 1000);
  const auto unlocksFail = [] {
    return TOSHooks{.FileFault = [](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      return Transfer == TFileTransfer::Unlock ? TFileFault{.Error = oserr::IoDevice} : TFileFault{};
    }};
  };
  // Strict change detection: the read scope takes the lock. Otherwise a
  // block read from the file takes it (the other database's table has
  // cached none of the last records), and the record fetch by number gives
  // it back.
  auto strict = Open("Buchungen");
  auto fetching = Open("Buchungen", false, FOtherDatabase);
  const struct {
    const char* Name;
    TLocalCursor& Cursor;
    std::function<void()> Read;
  } reads[] = {
      {"read scope", *strict, [&] { strict->SetToBegin(); }},
      {"record by number", *fetching, [&] { fetching->SetCurrentRecord(1000); }},
  };
  FSession->SetStrictChangeDetection(true);
  for (const auto& read : reads) {
    {
      TOSHooksScope faults(unlocksFail());
      EXPECT_EQ(ErrorOf(read.Read), KELVOR_READUNLOCK) << read.Name;
    }
    EXPECT_TRUE(read.Cursor.HoldsReadLock()) << read.Name;
    read.Cursor.ReadUnlockTable();
    EXPECT_FALSE(read.Cursor.HoldsReadLock()) << read.Name;
    EXPECT_NO_THROW(read.Read()) << read.Name;
    EXPECT_FALSE(read.Cursor.HoldsReadLock()) << read.Name;
  }
  {
    TOSHooksScope faults(unlocksFail());
    EXPECT_EQ(ErrorOf([&] {
                TLocalCursor::TReadScope read(*strict);
                Engine().RaiseError(KELVOR_RECNOTFOUND);
              }),
              KELVOR_RECNOTFOUND);
  }
  strict->ReadUnlockTable();
  EXPECT_FALSE(strict->HoldsReadLock());
}

TEST_F(CursorLocksTest, TableLockExcludesOthersAndGoesWithTheCursorThatTookIt) {
  auto holder = Open("Buchungen");
  auto bystander = Open("Buchungen");  // same table object as the holder
  auto other = Open("Buchungen", false, FOtherDatabase);
  FOtherSession->SetLockRetries(0);
  Fill(*holder, 2);

  holder->LockTable();
  EXPECT_TRUE(holder->TableIsLocked());
  EXPECT_TRUE(bystander->TableIsLocked());
  EXPECT_EQ(ErrorOf([&] { holder->LockTable(); }), KELVOR_LOCKED);
  EXPECT_EQ(ErrorOf([&] { other->LockTable(); }), KELVOR_LOCKED);
  EXPECT_EQ(ErrorOf([&] { other->LockRecord(1); }), KELVOR_RECLOCKFAILED);

  // Closing the cursor that took it gives the table lock back; the table stays open.
  holder->CloseCursor();
  EXPECT_FALSE(bystander->TableIsLocked());
  other->LockTable();
  other->UnlockTable();
  EXPECT_EQ(ErrorOf([&] { other->UnlockTable(); }), KELVOR_UNLOCKFAILED);

  // A table lock is refused while this table object holds a record lock.
  bystander->LockRecord(1);
  EXPECT_EQ(ErrorOf([&] { bystander->LockTable(); }), KELVOR_LOCKED);
  bystander->UnlockRecord(1);
}

TEST_F(CursorLocksTest, SemaphoresAreNumberedOneTo1024AndHeldApart) {
  auto first = Open("Buchungen");
  auto second = Open("Buchungen", false, FOtherDatabase);
  FOtherSession->SetLockRetries(0);
  for (const int32_t outside : {0, -1, 1025}) {
    EXPECT_FALSE(first->LockSemaphore(outside)) << outside;
    EXPECT_FALSE(first->UnlockSemaphore(outside)) << outside;
  }
  EXPECT_TRUE(first->LockSemaphore(1024));
  EXPECT_FALSE(second->LockSemaphore(1024));
  EXPECT_TRUE(second->LockSemaphore(1));
  // Not this table's to give back: the other session keeps it.
  FSession->SetLockRetries(0);
  EXPECT_FALSE(first->UnlockSemaphore(1));
  EXPECT_FALSE(first->LockSemaphore(1));
  EXPECT_TRUE(first->UnlockSemaphore(1024));
  EXPECT_TRUE(second->LockSemaphore(1024));
}

TEST_F(CursorLocksTest, ExclusiveFlushWithoutForceOnlyStampsTheHeaders) {
  auto cursor = Open("Buchungen", true);
  TDataTable& table = *cursor->DataTable();
  const auto dirtyRecords = [&table] {
    int32_t dirty = 0;
    for (TCacheBuffer* b = table.DataFile().FirstBuffer(); b != nullptr; b = b->NextBuffer()) dirty += b->IsDirty();
    return dirty;
  };
  for (int32_t i = 1; i <= 3; ++i) {
    TRecordImage image(*cursor);
    image.SetInteger(1, i);
    InsertRecord(*cursor, image);
  }
  const int32_t stamp = table.LastDataUpdateStamp();
  const int32_t writes = table.DataWrites();
  cursor->FlushBuffers({.ForceFlush = false, .ForceDataHeader = true});
  EXPECT_EQ(table.DataWrites(), writes);
  EXPECT_EQ(dirtyRecords(), 3);
  EXPECT_NE(table.LastDataUpdateStamp(), stamp);

  cursor->FlushBuffers({.ForceDataHeader = true});
  EXPECT_GT(table.DataWrites(), writes);
  EXPECT_EQ(dirtyRecords(), 0);
  cursor->FlushOSBuffers();
  // Dropped buffers are read again from the file.
  cursor->FreeBuffers({.ReadHeaders = true});
  EXPECT_EQ(table.DataFile().FirstBuffer(), nullptr);
  EXPECT_EQ(cursor->TotalRecordCount(), 3);
}

// A writer that lets the write lock go before it flushes: what it wrote
// reaches the files with the unlock, so the next lock (reading the header
// from the disk) neither hands out a slot still waiting to be written nor
// forgets the records, and another session sees them all.
TEST_F(CursorLocksTest, TheWriteLockGoesOnlyWithWhatWasWrittenUnderIt) {
  auto writer = Open("Buchungen");
  for (int32_t i = 1; i <= 3; ++i) {
    writer->WriteLockTable();
    TRecordImage image(*writer);
    image.SetInteger(1, i).SetString(2, "Name " + std::to_string(i));
    InsertRecord(*writer, image);
    writer->WriteUnlockTable();
  }
  EXPECT_EQ(writer->PhysicalRecordsUsed(), 3);
  auto reader = Open("Buchungen", false, FOtherDatabase);
  EXPECT_EQ(reader->RecordCount(), 3);
  Fill(*reader, 1, 4);
  writer->WriteLockTable();
  TRecordImage image(*writer);
  image.SetInteger(1, 5);
  InsertRecord(*writer, image);
  writer->WriteUnlockTable();
  writer->CloseCursor();
  reader->CloseCursor();
  writer->OpenCursor();
  EXPECT_EQ(writer->RecordCount(), 5);
  EXPECT_EQ(writer->PhysicalRecordsUsed(), 5);
}

// A refresh reads the data header without the read lock while it stands
// as the reader last read it: a writer holding the write lock over nothing
// written yet does not hold the reader up. Once the header differs (a
// write under way or done) the refresh takes the lock: it waits for the
// writer, and then takes its change over.
TEST_F(CursorLocksTest, ARefreshWaitsForAWriterOnlyOnceTheHeaderMoved) {
  TLockRetriesScope noRetries(Engine());
  auto reader = Open("Buchungen");
  auto writer = Open("Buchungen", false, FOtherDatabase);
  Fill(*writer, 2);
  reader->Refresh();
  ASSERT_EQ(reader->RecordCount(), 2);

  writer->WriteLockTable();
  EXPECT_EQ(ErrorOf([&] { reader->Refresh(); }), 0);
  EXPECT_EQ(reader->RecordCount(), 2);
  EXPECT_FALSE(reader->HoldsReadLock());

  TRecordImage image(*writer);
  image.SetInteger(1, 3).SetString(2, "Name 3");
  InsertRecord(*writer, image);
  writer->FlushBuffers();
  EXPECT_EQ(ErrorOf([&] { reader->Refresh(); }), KELVOR_READLOCK);
  EXPECT_EQ(reader->RecordCount(), 2);

  writer->WriteUnlockTable();
  reader->Refresh();
  EXPECT_EQ(reader->RecordCount(), 3);
  EXPECT_FALSE(reader->HoldsReadLock());
  // Unchanged again: the header read and written last is the one on disk.
  reader->Refresh();
  EXPECT_EQ(reader->RecordCount(), 3);
}

// A record block refreshed after another session changed one of its
// records holds the change, and an update through it goes in; through the
// copy read before the change it is refused.
TEST_F(CursorLocksTest, ARefreshedRecordBlockTakesAnotherSessionsChange) {
  auto other = Open("Buchungen", false, FOtherDatabase);
  Fill(*other, 3);
  auto cursor = Open("Buchungen");
  cursor->Refresh();
  const size_t size = cursor->RecordSize();
  std::vector<uint8_t> record(size), bookmark(cursor->BookmarkSize());
  const auto status = [&] { return std::make_pair(int{record[0]}, int32_t{record[1]} | int32_t{record[2]} << 8); };
  const auto valuesFor = [&](int32_t Nr, const char* Name) {
    TLocalCursor::TBlockFieldValues values(2);
    values[0] = {false, std::vector<uint8_t>(cursor->GetFieldDefinitionByPos(1).DataSize, 0)};
    std::memcpy(values[0].Data.data(), &Nr, sizeof Nr);
    values[1] = {false, std::vector<uint8_t>(cursor->GetFieldDefinitionByPos(2).DataSize, 0)};
    std::memcpy(values[1].Data.data(), Name, std::strlen(Name));
    return values;
  };
  // The other session changes record 2.
  const auto change = [&](int32_t Nr, const char* Name) {
    std::vector<uint8_t> row(other->RecordSize());
    other->ForceRefresh();
    other->SetToRecordNumber(2);
    ASSERT_EQ(other->GetCurrentRecord(row.data(), false), 0);
    ASSERT_EQ(other->GetCurrentRecord(row.data(), true), 0);
    other->PutField(1, row.data(), &Nr);
    char name[31] = {};
    std::memcpy(name, Name, std::strlen(Name));
    other->PutField(2, row.data(), name);
    other->ModifyRecord(row.data());
  };
  int32_t count = 1;
  ASSERT_EQ(cursor->ReadAbsoluteRecordBlock(2, count, record.data(), bookmark.data()), 0);
  change(2, "Anders");
  int32_t updated = -1;
  std::vector<uint8_t> stale = record;
  cursor->UpdateRecordBlock(updated, valuesFor(2, "Blockweise"), stale.data(), bookmark.data());
  EXPECT_EQ(updated, 0);
  cursor->RefreshRecordBlock(1, record.data(), bookmark.data());
  EXPECT_EQ(status(), std::make_pair(0, 0));
  cursor->UpdateRecordBlock(updated, valuesFor(2, "Blockweise"), record.data(), bookmark.data());
  EXPECT_EQ(updated, 1) << status().first << " " << status().second;
}

TEST_F(CursorLocksTest, FileSizesCountHeadersAndUsedBlocks) {
  CreateTable("Notizen", TableParams({{"Nr", fldInteger}, {"Text", fldBlob, 0, fstMemo}}, {}, 1024));
  auto plain = Open("Buchungen");
  auto withBlobs = Open("Notizen");
  Fill(*plain, 4);
  TDataTable& table = *plain->DataTable();
  EXPECT_EQ(plain->DataFileSize(), 512 + 2 * 768 + 4 * int64_t{table.RecordSize()});
  EXPECT_EQ(plain->IndexFileSize(), 25088 + int64_t{table.PhysicalPagesUsed()} * table.IndexPageSize());
  EXPECT_EQ(plain->BlobFileSize(), 0);
  EXPECT_EQ(plain->TableSize(), plain->DataFileSize() + plain->IndexFileSize());
  EXPECT_GT(withBlobs->BlobFileSize(), 0);
  EXPECT_EQ(withBlobs->TableSize(),
            withBlobs->DataFileSize() + withBlobs->IndexFileSize() + withBlobs->BlobFileSize());
  plain->CloseCursor();
  EXPECT_EQ(plain->TableSize(), 0);
  EXPECT_EQ(plain->DataFileSize(), 0);
}

}  // namespace
}  // namespace cursorlocks_test
}  // namespace kelvor
