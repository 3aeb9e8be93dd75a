// Commits of transactions against a second process with its own engine: a
// commit restricted to a table list writes all its tables or none, a table
// whose commit failed keeps other writers out until the rollback, and two
// processes in transactions never wait for each other beyond one try.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "process_helper.h"
#include "tempfolder.h"
#include "testsupport.h"

using namespace kelvor;
using kelvor::testing::THelper;

namespace {

// The first field's bytes (after the record header and its null byte).
constexpr size_t kTextOffset = 26;

class CommitTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    Engine().Initialize("kelvor.lck");
    FDatabase = &StartDataSession(Engine()).OpenDataDirectory("DB", FFolder, false, false, false);
    for (const char* name : {"T1", "T2"}) {
      TTableCreateParams params;
      TFieldDefinition field{};
      field.FieldName.Set("Name");
      field.FieldNum = 1;
      field.DataType = fldString;
      field.Length = 20;
      params.FieldDefinitions = {field};
      TIndexDefinition primary{};
      primary.KeyUnique = 1;
      primary.KeyFieldCount = 1;
      primary.KeyFields[0] = 65535;
      primary.KeySize = 5;
      params.IndexDefinitions = {primary};
      auto& table = static_cast<TDataTable&>(FDatabase->CreateDataTable(name, params, false));
      Put(table, 1, "old");
      table.FlushBuffers(true, false, false, false, false);
      FDatabase->CloseDataTable(&table, false, false, false, false);
    }
    // Shared opens enter the tables in the lock file: T1 gets id 1, T2 id 2.
    Table("T1");
    Table("T2");
  }
  void TearDown() override {
    Engine().Reset();
    TTempFolderTest::TearDown();
  }
  TDataEngine& Engine() { return FEngine.Engine(); }
  TDataTable& Table(const std::string& Name) {
    return static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, "", false, false, false, false, true, true));
  }
  static void Put(TDataTable& ATable, int32_t Number, const std::string& AText) {
    TDataFile& data = ATable.DataFile();
    THeldBlock<TRecord> record;
    ASSERT_TRUE(data.GetRecord(nullptr, Number, false, rdNone, record));
    std::vector<uint8_t> image(data.RecordLength(), 0);
    image[kTextOffset - 1] = 1;
    std::memcpy(&image[kTextOffset], AText.data(), AText.size());
    record->CopyBuffer(image.data());
  }
  std::string Text(TDataTable& ATable, int32_t Number) {
    ATable.Locks().ReadLockTable();
    THeldBlock<TRecord> record;
    EXPECT_TRUE(ATable.DataFile().GetRecord(nullptr, Number, false, rdNone, record));
    std::string text(reinterpret_cast<const char*>(record->Buffer() + kTextOffset));
    record.Release();
    ATable.Locks().ReadUnlockTable();
    return text;
  }

  TEngineInstanceUser FEngine;
  TDataDirectory* FDatabase = nullptr;
};

TEST_F(CommitTest, ARestrictedCommitWritesNoTableUntilEveryWriteLockIsHeld) {
  Engine().SetWriteLockRetries(2);
  TSleepRecorder sleeps;
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  // The other process reads T1 and holds its read lock.
  ASSERT_EQ(other.Ask("readlock T1"), "ok");

  FDatabase->StartTransaction(false, {"T1", "T2"});
  Put(Table("T1"), 1, "new one");
  Put(Table("T2"), 1, "new two");
  EXPECT_EQ(ErrorOf([&] { FDatabase->CommitTransaction(false, true, false); }), KELVOR_WRITELOCK);
  EXPECT_TRUE(FDatabase->InTransaction());
  // Neither table was written: T2 is not new while T1 is old.
  EXPECT_EQ(other.Ask("read T2 1"), "text old");
  EXPECT_EQ(other.Ask("read T1 1"), "text old");

  ASSERT_EQ(other.Ask("readunlock T1"), "ok");
  FDatabase->CommitTransaction(false, true, false);
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(other.Ask("read T1 1"), "text new one");
  EXPECT_EQ(other.Ask("read T2 1"), "text new two");
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(CommitTest, ATableWhoseCommitFailedKeepsOtherWritersOutUntilTheRollback) {
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  ASSERT_EQ(other.Ask("retries 2"), "ok");

  FDatabase->StartTransaction(false, {"T1"});
  Put(Table("T1"), 1, "rolled back");
  {
    TOSHooksScope full(TOSHooks{.FileFault = [](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      return Transfer == TFileTransfer::Write ? TFileFault{.Error = oserr::DiskFull} : TFileFault{};
    }});
    EXPECT_NE(ErrorOf([&] { FDatabase->CommitTransaction(false, true, false); }), 0);
  }
  EXPECT_TRUE(Table("T1").InTransaction());
  // The transaction byte is still ours: nobody writes over what the rollback undoes.
  EXPECT_EQ(other.Ask("write T1 1 other"), "error " + std::to_string(KELVOR_WRITELOCK));

  FDatabase->RollbackTransaction(false);
  EXPECT_EQ(other.Ask("write T1 1 other"), "ok");
  EXPECT_EQ(Text(Table("T1"), 1), "other");
  // No rolled-back buffer is written later.
  Table("T1").FlushBuffers(true, true, true, true, false);
  EXPECT_EQ(other.Ask("read T1 1"), "text other");
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(CommitTest, TwoTransactionsWritingEachOthersTableNeverWaitForEachOther) {
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  // This process holds T1 (id 1) in its transaction, the other one T2 (id 2).
  FDatabase->StartTransaction(false, {"T1"});
  ASSERT_EQ(other.Ask("start T2"), "ok");
  ASSERT_EQ(other.Ask("sleeps"), "sleeps 0");

  // T2 lies above every byte this process holds: it waits for it. While it
  // waits, the other process asks for T1, below its own T2: it tries once
  // and gives up at once, ends its transaction, and our wait ends.
  std::vector<std::string> replies;
  TOSHooksScope waits(TOSHooks{.Sleep = [&](uint32_t) {
    if (!replies.empty()) return;
    replies.push_back(other.Ask("write T1 1 theirs"));
    replies.push_back(other.Ask("sleeps"));
    replies.push_back(other.Ask("rollback"));
  }});
  EXPECT_EQ(ErrorOf([&] {
              TDataTable& t2 = Table("T2");
              t2.Locks().WriteLockTable();
              Put(t2, 1, "ours");
              t2.FlushBuffers(true, false, false, false, false);
              t2.Locks().WriteUnlockTable();
            }),
            0);
  EXPECT_EQ(replies, (std::vector<std::string>{"error " + std::to_string(KELVOR_WRITELOCK), "sleeps 0", "ok"}));
  FDatabase->CommitTransaction(false, true, false);
  EXPECT_EQ(other.Ask("read T2 1"), "text ours");
  EXPECT_EQ(other.Ask("read T1 1"), "text old");
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

}  // namespace
