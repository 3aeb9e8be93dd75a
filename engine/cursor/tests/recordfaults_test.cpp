// Record changes that fail part-way: a write of the flush failing at each
// point in turn (once, or for a while as a full disk does), and a failure in
// the middle of the change's own steps (after the keys and the slot were
// taken) outside a transaction, on a table held alone and inside a
// transaction. Each time the caller gets the error, the
// table equals what it was before, verifies, and reads the same after
// reopening; inside a transaction the rollback restores every file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/database/datadirectory.h"
#include "foundation/os/os.h"
#include "recordtables.h"

namespace kelvor {
namespace recordfaults_test {
namespace {

using namespace kelvor::testing;

class RecordFaultsTest : public RecordsTest {
 protected:
  // The record stored under Code, as the model keeps it.
  void Remember(int32_t Code) {
    ASSERT_TRUE(GoToCode(Code));
    FModel[FCursor->PhysicalRecordNumber()] = Current(false);
  }
  void Forget(int32_t Code) {
    ASSERT_TRUE(GoToCode(Code));
    FModel.erase(FCursor->PhysicalRecordNumber());
  }
  void ExpectAsModelAlsoAfterReopen() {
    ExpectTableEquals(*FCursor, FModel);
    if (HasFatalFailure()) return;
    FCursor.reset();
    FCursor = Open("Buchung");
    ExpectTableEquals(*FCursor, FModel);
  }
  void Update(int32_t Code, int32_t NewCode, const std::string& Name) {
    ASSERT_TRUE(GoToCode(Code));
    TBytes record = Current(true);
    TRecordImage image(*FCursor);
    std::memcpy(image.Data(), record.data(), record.size());
    image.SetInteger(fCode, NewCode).SetString(fName, Name);
    FCursor->ModifyRecord(image.Data());
  }
  void Delete(int32_t Code) {
    ASSERT_TRUE(GoToCode(Code));
    TBytes record = Current(false);
    FCursor->DeleteRecord(record.data(), true);
  }

  std::map<int32_t, TBytes> FModel;
};

// The FailAt-th write of the table's files from now on fails (Count times in
// a row; a full disk refuses until space is freed).
class TWriteFault {
 public:
  TWriteFault(int FailAt, int Count)
      : FScope(TOSHooks{.FileFault = [this, FailAt, Count](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
          if (Transfer != TFileTransfer::Write) return TFileFault{};
          ++FWrites;
          if (FWrites >= FailAt && FWrites < FailAt + Count) return TFileFault{112, -1};
          return TFileFault{};
        }}) {}
  int Writes() const { return FWrites; }

 private:
  int FWrites = 0;
  TOSHooksScope FScope;
};

TEST_F(RecordFaultsTest, FailingWriteAtEachPointOfTheFlushUndoesTheChange) {
  for (int32_t code = 1; code <= 4; ++code) {
    Append(Image(code, "Name" + std::to_string(code), code, "n"));
    Remember(code);
  }
  for (int failAt = 1; failAt <= 12; ++failAt) {
    for (int count : {1, 3}) {
      SCOPED_TRACE("write " + std::to_string(failAt) + " fails " + std::to_string(count) + "x");
      const int32_t code = 100 + failAt * 2 + count;
      // An insert, an update of keys and a delete, each meeting the fault.
      bool failed[3] = {false, false, false};
      {
        TWriteFault fault(failAt, count);
        try {
          Append(Image(code, "Neu", code, "i"));
        } catch (const EKELVOREngineError&) {
          failed[0] = true;
        }
      }
      if (!failed[0]) Remember(code);
      ExpectAsModelAlsoAfterReopen();
      if (HasFatalFailure()) return;
      {
        TWriteFault fault(failAt, count);
        try {
          Update(1, 1000 + code, "Umbenannt");
        } catch (const EKELVOREngineError&) {
          failed[1] = true;
        }
      }
      if (!failed[1]) {
        Forget(1000 + code);
        FModel[FCursor->PhysicalRecordNumber()] = Current(false);
        Update(1000 + code, 1, "Name1");
        Remember(1);
      }
      ExpectAsModelAlsoAfterReopen();
      if (HasFatalFailure()) return;
      {
        TWriteFault fault(failAt, count);
        try {
          Delete(2);
        } catch (const EKELVOREngineError&) {
          failed[2] = true;
        }
      }
      if (!failed[2]) {
        for (auto it = FModel.begin(); it != FModel.end(); ++it) {
          int32_t stored = 0;
          bool blank = true;
          FCursor->GetField(fCode, it->second.data(), &stored, blank);
          if (stored == 2) {
            FModel.erase(it);
            break;
          }
        }
        Append(Image(2, "Name2", 2, "n"));
        Remember(2);
      }
      ExpectAsModelAlsoAfterReopen();
      if (HasFatalFailure()) return;
      // Once the disk works again every change goes through.
      if (failAt == 1) {
        EXPECT_TRUE(failed[0] && failed[1] && failed[2]);
      }
    }
  }
}

// A failure after the keys and the slot were taken (changed BLOB values of
// two records: refused when the values are to be written): outside a
// transaction (caches dropped), on a table held alone and inside a
// transaction (the noted steps undone). The insert made again afterwards
// finds no trace of the failed attempt.
TEST_F(RecordFaultsTest, FailureInTheMiddleOfAChangeIsTakenBack) {
  const std::vector<uint8_t> memo(700, 'm');
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    FCursor.reset();
    FCursor = Open("Buchung", mode == 1);
    if (mode == 2) FDatabase->StartTransaction(false, {});
    const int32_t base = 10 * (mode + 1);
    Append(Image(base, "Erster", base, "a"));
    Remember(base);
    Append(Image(base + 1, "Zweiter", base + 1, "b"));
    Remember(base + 1);

    // Another record's value, changed and not written.
    ASSERT_TRUE(GoToCode(base + 1));
    TBytes other = Current(false);
    int32_t size = 0;
    FCursor->OpenBlob(fMemo, other.data(), bmReadWrite, size);
    FCursor->PutBlob(fMemo, other.data(), 0, memo.data(), 10, false);
    const auto withMemo = [&](TBytes Record) {
      int32_t size = 0;
      FCursor->OpenBlob(fMemo, Record.data(), bmReadWrite, size);
      FCursor->PutBlob(fMemo, Record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
      return Record;
    };
    TBytes third = withMemo(Image(base + 2, "Dritter", base + 2, "c"));
    EXPECT_EQ(ErrorOf([&] { FCursor->AppendRecord(third.data()); }), KELVOR_MEMOCORRUPT);
    ASSERT_TRUE(GoToCode(base));
    TBytes first = withMemo(Current(true));
    EXPECT_EQ(ErrorOf([&] { FCursor->ModifyRecord(first.data()); }), KELVOR_MEMOCORRUPT);
    FCursor->CancelRecord();
    ExpectTableEquals(*FCursor, FModel);
    if (HasFatalFailure()) return;

    // Once the other record's value is given up the insert goes through:
    // one record, one key in every index, the value stored once.
    FCursor->FreeAllBlobs(true);
    third = withMemo(Image(base + 2, "Dritter", base + 2, "c"));
    FCursor->AppendRecord(third.data());
    FCursor->FreeBlob(fMemo, third.data());
    Remember(base + 2);
    ExpectTableEquals(*FCursor, FModel);
    if (HasFatalFailure()) return;
    int32_t stored = 0;
    ASSERT_TRUE(GoToCode(base + 2));
    TBytes read = FModel[FCursor->PhysicalRecordNumber()];
    FCursor->OpenBlob(fMemo, read.data(), bmRead, stored);
    EXPECT_EQ(stored, static_cast<int32_t>(memo.size()));
    FCursor->FreeBlob(fMemo, read.data());
    if (mode == 2) {
      FDatabase->CommitTransaction();
    }
    ExpectAsModelAlsoAfterReopen();
    if (HasFatalFailure()) return;
  }
}

// Inside a transaction a rollback takes back every change, also those after
// a failed one.
TEST_F(RecordFaultsTest, RollbackRestoresEveryFile) {
  Append(Image(1, "Abel", 1, "a"));
  Remember(1);
  const int64_t sizes[3] = {FCursor->DataFileSize(), FCursor->IndexFileSize(), FCursor->BlobFileSize()};
  FDatabase->StartTransaction(false, {});
  Append(Image(2, "Bauer", 2, "b"));
  EXPECT_EQ(ErrorOf([&] { Append(Image(3, "Cäsar", 2, "c")); }), KELVOR_KEYVIOL);
  Update(1, 5, "Abel");
  Delete(2);
  FDatabase->RollbackTransaction(false);
  FCursor->ForceRefresh();
  EXPECT_EQ(FCursor->DataFileSize(), sizes[0]);
  EXPECT_EQ(FCursor->IndexFileSize(), sizes[1]);
  EXPECT_EQ(FCursor->BlobFileSize(), sizes[2]);
  ExpectAsModelAlsoAfterReopen();
}

}  // namespace
}  // namespace recordfaults_test
}  // namespace kelvor
