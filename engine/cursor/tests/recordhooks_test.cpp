// What surrounds a record change: the before and after triggers with their
// record numbers and old records, the error notification's fail, abort and
// retry (and SuppressTriggers, which skips both), an after-trigger failure
// that is never retried, the optimistic and pessimistic edit between two
// sessions, and an insert that waits for another's lock on its slot without
// keeping the table's write lock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/engine/hooks.h"
#include "foundation/os/os.h"
#include "foundation/tables/lockfile.h"
#include "recordtables.h"

namespace kelvor {
namespace recordhooks_test {
namespace {

using namespace kelvor::testing;

struct TEvent {
  uint8_t Type;
  int32_t RecordNumber;
  int32_t NewCode;  // Code of the record buffer (-1: blank)
  int32_t OldCode;  // Code of the old record (-1: blank)
};

class RecordHooksTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Engine().Hooks().SetTriggerCallback(this, &RecordHooksTest::OnTrigger);
    Engine().Hooks().SetErrorCallback(this, &RecordHooksTest::OnError);
  }
  void TearDown() override {
    Engine().Hooks().SetTriggerCallback(nullptr, nullptr);
    Engine().Hooks().SetErrorCallback(nullptr, nullptr);
    RecordsTest::TearDown();
  }

  int32_t CodeOf(const uint8_t* Record) const {
    if (Record == nullptr) return -1;
    int32_t code = 0;
    bool blank = true;
    FCursor->GetField(fCode, Record, &code, blank);
    return blank ? -1 : code;
  }

  static void OnTrigger(void* ClientData, uint8_t TriggerType, TInsideEngineSession*, TDataDirectory*,
                        TDataCursor*, int32_t RecordNumber, uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
    auto& self = *static_cast<RecordHooksTest*>(ClientData);
    self.FEvents.push_back({TriggerType, RecordNumber, self.CodeOf(RecordBuffer), self.CodeOf(OldRecordBuffer)});
    if (TriggerType == self.FFailingTrigger) throw std::runtime_error("trigger failed");
  }
  static void OnError(void* ClientData, uint8_t ErrorType, TInsideEngineSession*, TDataDirectory*, TDataCursor*,
                      int32_t RecordNumber, uint8_t* RecordBuffer, const std::exception&, uint8_t& Response) {
    auto& self = *static_cast<RecordHooksTest*>(ClientData);
    self.FErrors.push_back({ErrorType, RecordNumber, self.CodeOf(RecordBuffer), -1});
    Response = self.FResponse;
    // A retry with a code that is free.
    if (Response == erRetry) self.FCursor->PutField(fCode, RecordBuffer, &self.FRetryCode);
    if (Response == erRetry && self.FBeforeRetry) self.FBeforeRetry();
  }

  // FCursor on a new booking table Name of Database (a result set with
  // Result), in a transaction with Transaction, holding codes 1, 2 and 4.
  void StartOnNewTable(TDataDirectory& Database, const std::string& Name, bool Result, bool Transaction) {
    Database.CloseDataTable(&Database.CreateDataTable(Name, BookingParams(), false));
    FCursor.reset();
    FCursor = Open(Name, Result, &Database);
    FCursor->SetTemporary(Result);
    FCursor->SetResultSet(Result);
    if (Transaction) Database.StartTransaction(false, {});
    FResponse = erFail;
    for (const int32_t code : {1, 2, 4}) Append(Image(code, "Name" + std::to_string(code), code, "n"));
  }
  // Values of two other records (codes 2 and 4), changed and not written
  // (no write may store both), until the notification gives them up before
  // it answers retry.
  void HoldOtherValues(std::vector<TBytes>& Others) {
    Others.clear();
    for (const int32_t code : {2, 4}) {
      EXPECT_TRUE(GoToCode(code));
      Others.push_back(Current(false));
      int32_t size = 0;
      FCursor->OpenBlob(fMemo, Others.back().data(), bmReadWrite, size);
      FCursor->PutBlob(fMemo, Others.back().data(), 0, "x", 1, false);
    }
    FBeforeRetry = [this, &Others] {
      for (TBytes& other : Others) FCursor->FreeBlob(fMemo, other.data());
    };
  }
  // The memo of the record with Code.
  std::string MemoOf(int32_t Code) {
    EXPECT_TRUE(GoToCode(Code));
    TBytes record = Current(false);
    std::vector<uint8_t> value;
    FCursor->ReadBlobValue(fMemo, record.data(), value, false);
    return std::string(value.begin(), value.end());
  }

  std::vector<TEvent> FEvents;
  std::vector<TEvent> FErrors;
  uint8_t FResponse = erFail;
  int32_t FRetryCode = 99;
  uint8_t FFailingTrigger = 255;
  // What the notification mends before it answers retry.
  std::function<void()> FBeforeRetry;
};

TEST_F(RecordHooksTest, TriggersSeeNumbersNewAndOldRecords) {
  const int32_t number = Append(Image(1, "Abel", 10, "x"));
  ASSERT_TRUE(GoToCode(10));
  TBytes record = Current(true);
  FCursor->PutField(fCode, record.data(), &FRetryCode);
  FCursor->ModifyRecord(record.data());
  TBytes changed = Current(false);
  FCursor->DeleteRecord(changed.data(), true);
  const std::vector<std::tuple<uint8_t, int32_t, int32_t, int32_t>> expected = {
      {ttBeforeInsert, -1, 10, -1},        {ttAfterInsert, number, 10, -1},
      {ttBeforeUpdate, number, 99, 10},    {ttAfterUpdate, number, 99, 10},
      {ttBeforeDelete, number, 99, 99},    {ttAfterDelete, number, -1, 99}};
  ASSERT_EQ(FEvents.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FEvents[i].Type, std::get<0>(expected[i]));
    EXPECT_EQ(FEvents[i].RecordNumber, std::get<1>(expected[i]));
    EXPECT_EQ(FEvents[i].NewCode, std::get<2>(expected[i]));
    EXPECT_EQ(FEvents[i].OldCode, std::get<3>(expected[i]));
  }
  EXPECT_TRUE(FErrors.empty());
}

// The error notification after a duplicate key: fail passes the error on,
// abort ends silently, retry runs the whole insert again (before-trigger
// included) with the buffer as the notification left it.
TEST_F(RecordHooksTest, ErrorNotificationFailsAbortsOrRetries) {
  Append(Image(1, "Abel", 10, "x"));
  FEvents.clear();
  EXPECT_EQ(ErrorOf([&] { Append(Image(2, "Bauer", 10, "y")); }), KELVOR_KEYVIOL);
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0].Type, etInsert);
  EXPECT_EQ(FErrors[0].RecordNumber, -1);

  FResponse = erAbort;
  EXPECT_THROW(Append(Image(2, "Bauer", 10, "y")), EKELVORAbort);
  EXPECT_EQ(FCursor->TotalRecordCount(), 1);

  FResponse = erRetry;
  FEvents.clear();
  const int32_t number = Append(Image(2, "Bauer", 10, "y"));
  ASSERT_EQ(FEvents.size(), 3u);
  EXPECT_EQ(FEvents[0].Type, ttBeforeInsert);
  EXPECT_EQ(FEvents[1].Type, ttBeforeInsert);
  EXPECT_EQ(FEvents[1].NewCode, 99);
  EXPECT_EQ(FEvents[2].Type, ttAfterInsert);
  EXPECT_EQ(FEvents[2].RecordNumber, number);
  EXPECT_EQ(FCursor->TotalRecordCount(), 2);

  // Update and delete name their own error types and the record.
  FResponse = erFail;
  FErrors.clear();
  ASSERT_TRUE(GoToCode(99));
  TBytes record = Current(true);
  const int32_t ten = 10;
  FCursor->PutField(fCode, record.data(), &ten);
  EXPECT_EQ(ErrorOf([&] { FCursor->ModifyRecord(record.data()); }), KELVOR_KEYVIOL);
  FCursor->CancelRecord();
  TBytes stale = Current(false);
  std::memset(stale.data() + kRecordHashOffset, 0, sizeof(TMD5Digest));  // not the record as stored
  EXPECT_EQ(ErrorOf([&] { FCursor->DeleteRecord(stale.data(), true); }), KELVOR_KEYORRECDELETED);
  ASSERT_EQ(FErrors.size(), 2u);
  EXPECT_EQ(FErrors[0].Type, etUpdate);
  EXPECT_EQ(FErrors[0].RecordNumber, number);
  EXPECT_EQ(FErrors[1].Type, etDelete);
  EXPECT_EQ(FErrors[1].RecordNumber, number);
}

// A memo given to a record buffer, written by an insert and by an update
// that fail after the record's slot took the value (two other records'
// values are changed and not written) and are retried once the notification
// gave those values up: the record reads the memo. On a statement's result
// in the memory database a new value is kept beside the rows; on a table of
// a folder the caller's open value goes into a chain. Inside a transaction
// too.
TEST_F(RecordHooksTest, ARetriedChangeStoresItsNewMemo) {
  TDataDirectory& memory = FSession->OpenDataDirectory("Memory", "", {.CompareNames = true});
  int round = 0;
  struct TCase {
    const char* Name;
    bool Result;
    bool Transaction;
  };
  for (const TCase& test : {TCase{"result", true, false}, TCase{"result in a transaction", true, true},
                            TCase{"table", false, false}, TCase{"table in a transaction", false, true}}) {
    SCOPED_TRACE(test.Name);
    TDataDirectory& database = test.Result ? memory : *FDatabase;
    StartOnNewTable(database, "Akten" + std::to_string(++round), test.Result, test.Transaction);
    const std::string memo = "Akte mit Inhalt";
    std::vector<TBytes> others;
    const auto changeOthers = [&] { HoldOtherValues(others); };
    const auto giveMemo = [&](TBytes& Record) {
      if (test.Result) {
        FCursor->PutNewBlob(fMemo, Record.data(), memo.data(), static_cast<int32_t>(memo.size()));
        return;
      }
      int32_t size = 0;
      FCursor->OpenBlob(fMemo, Record.data(), bmReadWrite, size);
      FCursor->PutBlob(fMemo, Record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
    };
    const auto written = [&](TBytes& Record) {
      if (!test.Result) FCursor->FreeBlob(fMemo, Record.data());
    };
    FResponse = erRetry;

    changeOthers();
    TBytes third = Image(3, "Cäsar", 3, "c");
    giveMemo(third);
    FRetryCode = 30;
    FErrors.clear();
    FCursor->AppendRecord(third.data());
    written(third);
    EXPECT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(MemoOf(30), memo);

    changeOthers();
    ASSERT_TRUE(GoToCode(1));
    TBytes first = Current(true);
    giveMemo(first);
    FRetryCode = 10;
    FErrors.clear();
    FCursor->ModifyRecord(first.data());
    written(first);
    EXPECT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(MemoOf(10), memo);
    EXPECT_EQ(MemoOf(2), "");
    if (test.Transaction) database.CommitTransaction();
    EXPECT_EQ(MemoOf(30), memo);
    EXPECT_EQ(MemoOf(10), memo);
    FBeforeRetry = nullptr;
  }
}

// An update retried after the error notification, its first attempt failed
// before anything was written (values of other records wait to be written)
// or by a write of its flush (the disk full once): the memo the caller never
// opened keeps its stored value, and a memo it put anew is stored, also the
// value a result's row kept, which the engine opened to take the new bytes
// (the failed attempt must not free it under the caller's record).
TEST_F(RecordHooksTest, ARetriedChangeKeepsTheMemoItDidNotOpen) {
  TDataDirectory& memory = FSession->OpenDataDirectory("Memory", "", {.CompareNames = true});
  int round = 0;
  struct TCase {
    bool Result, Transaction, WriteFails, NewMemo;
  };
  std::vector<TCase> cases;
  for (const bool result : {false, true})
    for (const bool transaction : {false, true})
      for (const bool writeFails : {false, true})
        for (const bool newMemo : {false, true})
          if (!(writeFails && (result || transaction))) cases.push_back({result, transaction, writeFails, newMemo});
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::string(test.Result ? "result" : "table") + (test.Transaction ? " in a transaction" : "") +
                 (test.WriteFails ? ", a write fails" : ", others wait") + (test.NewMemo ? ", new memo" : ""));
    TDataDirectory& database = test.Result ? memory : *FDatabase;
    StartOnNewTable(database, "Kept" + std::to_string(++round), test.Result, test.Transaction);
    const auto giveMemo = [&](TBytes& Record, const std::string& Memo) {
      if (test.Result) {
        FCursor->PutNewBlob(fMemo, Record.data(), Memo.data(), static_cast<int32_t>(Memo.size()));
        return;
      }
      int32_t size = 0;
      FCursor->OpenBlob(fMemo, Record.data(), bmReadWrite, size);
      FCursor->TruncateBlob(fMemo, Record.data(), 0, false);
      FCursor->PutBlob(fMemo, Record.data(), 0, Memo.data(), static_cast<int32_t>(Memo.size()), false);
    };
    const auto written = [&](TBytes& Record) {
      if (!test.Result) FCursor->FreeBlob(fMemo, Record.data());
    };
    const std::string stored = "Akte bleibt";
    {
      ASSERT_TRUE(GoToCode(1));
      TBytes first = Current(true);
      giveMemo(first, stored);
      FCursor->ModifyRecord(first.data());
      written(first);
    }
    ASSERT_EQ(MemoOf(1), stored);
    std::vector<TBytes> others;
    if (!test.WriteFails) HoldOtherValues(others);
    FResponse = erRetry;
    FRetryCode = 10;
    FErrors.clear();
    ASSERT_TRUE(GoToCode(1));
    TBytes first = Current(true);
    FCursor->PutField(fName, first.data(), "Umbenannt");
    // A new value put into a result's kept value adds to it (PutNewBlob on
    // a field that holds a value).
    const std::string added = "Akte neu geschrieben";
    const std::string expected = !test.NewMemo ? stored : test.Result ? stored + added : added;
    if (test.NewMemo) giveMemo(first, added);
    {
      int writes = 0;
      TOSHooksScope full(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
        const bool fail = test.WriteFails && Transfer == TFileTransfer::Write && ++writes == 1;
        return fail ? TFileFault{.Error = oserr::DiskFull} : TFileFault{};
      }});
      FCursor->ModifyRecord(first.data());
    }
    if (test.NewMemo) written(first);
    EXPECT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(MemoOf(10), expected);
    if (test.Transaction) database.CommitTransaction();
    EXPECT_EQ(MemoOf(10), expected);
    FBeforeRetry = nullptr;
  }
}

TEST_F(RecordHooksTest, SuppressTriggersSkipsTriggersAndTheNotification) {
  Append(Image(1, "Abel", 10, "x"));
  FEvents.clear();
  FResponse = erRetry;
  FCursor->SetSuppressTriggers(true);
  EXPECT_EQ(ErrorOf([&] { Append(Image(2, "Bauer", 10, "y")); }), KELVOR_KEYVIOL);
  Append(Image(2, "Bauer", 20, "y"));
  EXPECT_TRUE(FEvents.empty());
  EXPECT_TRUE(FErrors.empty());
}

// An after-trigger that fails comes after the write: the caller gets its
// error, nothing is retried, the record stays and nothing stays locked.
TEST_F(RecordHooksTest, FailingAfterTriggerIsRaisedOnceAndTheRecordStays) {
  FResponse = erRetry;
  FFailingTrigger = ttAfterInsert;
  EXPECT_THROW(Append(Image(1, "Abel", 10, "x")), std::runtime_error);
  EXPECT_TRUE(FErrors.empty());
  EXPECT_EQ(FCursor->TotalRecordCount(), 1);
  EXPECT_EQ(FCursor->DataTable()->Locks().RecordLockCount(), 0);
  const TDataTableLocks* entry = FCursor->DataTable()->DataTableLocks();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->LockStates() & lsWriteLocked, 0);
}

// Two sessions edit one record.
class RecordEditTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    TDataSession& other = StartDataSession(Engine());
    other.SetLockRetries(0);
    FSession->SetLockRetries(0);
    // Every read takes the read lock and so sees the other session's changes.
    other.SetStrictChangeDetection(true);
    FSession->SetStrictChangeDetection(true);
    FOtherSession = &other;
    FOther = Open("Buchung", false, &other.OpenDataDirectory("DB2", FFolder));
    Append(Image(1, "Abel", 10, "x"));
  }
  void TearDown() override {
    FOther.reset();
    RecordsTest::TearDown();
  }
  void SetProtocol(TLockProtocol Protocol) {
    FSession->SetLockProtocol(Protocol);
    FOtherSession->SetLockProtocol(Protocol);
  }
  // Cursor's current record (Code 10) read and, with LockIt, its edit begun.
  static TBytes Edit(TLocalCursor& Cursor, bool LockIt) {
    Cursor.SetIndexPos(2);
    Cursor.SetToBegin();
    TBytes record(Cursor.RecordSize());
    EXPECT_EQ(Cursor.GetNextRecord(record.data()), 0);
    if (LockIt) Cursor.GetCurrentRecord(record.data(), true);
    return record;
  }
  static void SetCode(TLocalCursor& Cursor, TBytes& Record, int32_t Code) { Cursor.PutField(fCode, Record.data(), &Code); }

  TSleepRecorder FSleeps;
  TDataSession* FOtherSession = nullptr;
  std::unique_ptr<TLocalCursor> FOther;
};

TEST_F(RecordEditTest, OptimisticSecondUpdateFindsTheRecordChanged) {
  SetProtocol(lpOptimistic);
  TBytes mine = Edit(*FCursor, true);
  TBytes theirs = Edit(*FOther, true);
  EXPECT_EQ(FCursor->DataTable()->Locks().RecordLockCount(), 0);  // no lock between edit and update
  SetCode(*FOther, theirs, 11);
  FOther->ModifyRecord(theirs.data());
  SetCode(*FCursor, mine, 12);
  EXPECT_EQ(ErrorOf([&] { FCursor->ModifyRecord(mine.data()); }), KELVOR_KEYORRECDELETED);
  FCursor->CancelRecord();
  // The stale copy cannot delete either; a fresh one can.
  TBytes stale = Edit(*FOther, false);
  SetCode(*FCursor, mine, 10);
  EXPECT_EQ(ErrorOf([&] { FCursor->DeleteRecord(mine.data(), true); }), KELVOR_KEYORRECDELETED);
  TBytes fresh = Edit(*FCursor, false);
  FCursor->DeleteRecord(fresh.data(), true);
  EXPECT_EQ(FCursor->TotalRecordCount(), 0);
  EXPECT_EQ(FCursor->DataTable()->Locks().RecordLockCount(), 0);
  (void)stale;
}

// An update without an edit begun, of the record another session deleted
// meanwhile: the refresh that comes with the write lock finds the neighbour
// in its place. The update is refused, and the neighbour stays as it was.
TEST_F(RecordEditTest, AnUpdateWithoutAnEditOfARecordOthersDeletedSparesTheNeighbour) {
  for (const TLockProtocol protocol : {lpOptimistic, lpPessimistic}) {
    SCOPED_TRACE(protocol == lpOptimistic ? "optimistic" : "pessimistic");
    SetProtocol(protocol);
    Append(Image(2, "Berta", 20, "y"));
    TBytes mine = Edit(*FCursor, false);  // on code 10, no edit
    TBytes theirs = Edit(*FOther, false);
    FOther->DeleteRecord(theirs.data(), true);
    SetCode(*FCursor, mine, 12);
    EXPECT_EQ(ErrorOf([&] { FCursor->ModifyRecord(mine.data()); }), KELVOR_KEYORRECDELETED);
    EXPECT_EQ(FCursor->TotalRecordCount(), 1);
    EXPECT_FALSE(GoToCode(12));
    EXPECT_TRUE(GoToCode(20));
    // Code 10 again for the next round.
    Append(Image(1, "Abel", 10, "x"));
    ASSERT_TRUE(GoToCode(20));
    TBytes berta = Current(false);
    FCursor->DeleteRecord(berta.data(), true);
  }
}

TEST_F(RecordEditTest, PessimisticEditHoldsTheRecordUntilUpdateOrCancel) {
  SetProtocol(lpPessimistic);
  TBytes mine = Edit(*FCursor, true);
  EXPECT_EQ(FCursor->DataTable()->Locks().RecordLockCount(), 1);
  EXPECT_EQ(ErrorOf([&] { Edit(*FOther, true); }), KELVOR_RECLOCKFAILED);
  FCursor->CancelRecord();
  EXPECT_EQ(FCursor->DataTable()->Locks().RecordLockCount(), 0);
  TBytes theirs = Edit(*FOther, true);
  // UnlockIt false keeps the edit going: the lock stays.
  SetCode(*FOther, theirs, 11);
  FOther->ModifyRecord(theirs.data(), {.UnlockIt = false});
  EXPECT_EQ(FOther->DataTable()->Locks().RecordLockCount(), 1);
  EXPECT_EQ(ErrorOf([&] { Edit(*FCursor, true); }), KELVOR_RECLOCKFAILED);
  theirs = Edit(*FOther, false);
  SetCode(*FOther, theirs, 12);
  FOther->ModifyRecord(theirs.data());
  EXPECT_EQ(FOther->DataTable()->Locks().RecordLockCount(), 0);
  mine = Edit(*FCursor, true);
  int32_t code = 0;
  bool blank = true;
  FCursor->GetField(fCode, mine.data(), &code, blank);
  EXPECT_EQ(code, 12);
}

// Another session holds the lock of the slot an insert would take: the
// insert waits with the table's write lock given back (others may write
// meanwhile) and goes on once the slot is free; with the lock kept it gives
// up after the session's retries.
TEST_F(RecordEditTest, InsertWaitsForTheSlotWithoutTheWriteLock) {
  TLockRetriesScope lockFile(Engine());
  FSession->SetLockRetries(3);
  const int32_t slot = FCursor->NextFreeRecordNumber();
  FOther->LockRecord(slot);
  int waits = 0;
  bool othersCouldWrite = true;
  TOSHooksScope hooks(TOSHooks{.Sleep = [&](uint32_t) {
    ++waits;
    try {
      FOther->WriteLockTable();
      FOther->WriteUnlockTable();
    } catch (const EKELVOREngineError&) {
      othersCouldWrite = false;
    }
    if (waits == 2) FOther->UnlockRecord(slot);
  }});
  EXPECT_EQ(Append(Image(2, "Bauer", 20, "y")), slot);
  EXPECT_EQ(waits, 2);
  EXPECT_TRUE(othersCouldWrite);
  // Held for good: KELVOR_RECLOCKFAILED after the retries, nothing changed.
  const int32_t next = FCursor->NextFreeRecordNumber();
  FOther->LockRecord(next);
  waits = 10;  // no unlock in the hook
  EXPECT_EQ(ErrorOf([&] { Append(Image(3, "Cäsar", 30, "z")); }), KELVOR_RECLOCKFAILED);
  EXPECT_EQ(FCursor->TotalRecordCount(), 2);
  EXPECT_EQ(FCursor->NextFreeRecordNumber(), next);
  FOther->UnlockRecord(next);
}

}  // namespace
}  // namespace recordhooks_test
}  // namespace kelvor
