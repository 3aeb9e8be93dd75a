// Writers of one shared table in several processes, with the other process a
// helper program of its own engine (tablewriter_helper) and the interleaving
// forced through the injectable sleep of the lock retries: a table lock
// holder's insert never lands in a slot another writer planned; a lock that
// had to wait reads the header again; an opener waits for a writer under the
// table lock; a writer killed between its record and its header leaves a
// table that still opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "process_helper.h"
#include "tablewriter.h"
#include "tempfolder.h"
#include "testsupport.h"

namespace kelvor {
namespace writers_test {
namespace {

namespace fs = std::filesystem;
using testing::BookingTable;
using testing::InsertName;
using testing::NameOf;
using testing::THelper;

// Runs Step the first time a retry loop of this process sleeps; later sleeps
// return at once.
class TFirstSleep {
 public:
  explicit TFirstSleep(std::function<void()> Step)
      : FScope(TOSHooks{.Sleep = [this](uint32_t) {
          ++FSleeps;
          if (FSleeps == 1) FStep();
        }}),
        FStep(std::move(Step)) {}
  int Sleeps() const { return FSleeps; }

 private:
  TOSHooksScope FScope;
  std::function<void()> FStep;
  int FSleeps = 0;
};

class Writers : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    Engine().Initialize("kelvor.lck");
    FDatabase = &StartDataSession(Engine()).OpenDataDirectory("DB", FFolder);
    FDatabase->DataSession().SetLockRetries(3);
    FDatabase->DataSession().SetLockWait(1);
    FDatabase->CloseDataTable(&FDatabase->CreateDataTable("Buchungen", BookingTable(), false));
  }
  void TearDown() override {
    Engine().Reset();
    TTempFolderTest::TearDown();
  }
  TDataEngine& Engine() { return FEngine.Engine(); }
  TDataTable& Open() { return static_cast<TDataTable&>(FDatabase->OpenDataTable("Buchungen", "")); }
  void Close(TDataTable& Table) { FDatabase->CloseDataTable(&Table); }
  // A helper with the table open.
  std::unique_ptr<THelper> StartWriter() {
    auto helper = std::make_unique<THelper>("tablewriter_helper", std::vector<std::string>{FFolder, "Buchungen"});
    EXPECT_TRUE(helper->Started());
    EXPECT_EQ(helper->ReadLine(), std::optional<std::string>("open"));
    return helper;
  }
  static std::string Ask(THelper& Helper, const std::string& Command) {
    Helper.Send(Command);
    return Helper.ReadLine().value_or("(no answer)");
  }
  // Every live record's name, in record order, as a fresh open reads them.
  std::vector<std::string> Names() {
    TDataTable& table = Open();
    std::vector<std::string> names;
    for (int32_t n = 1; n <= table.PhysicalRecordsUsed(); ++n) {
      const std::string name = NameOf(table, n);
      if (!name.empty()) names.push_back(name);
    }
    EXPECT_EQ(static_cast<size_t>(table.DataFile().RecordCount()), names.size());
    Close(table);
    return names;
  }

  TEngineInstanceUser FEngine;
  TDataDirectory* FDatabase = nullptr;
};

TEST_F(Writers, ATableLockHoldersInsertWaitsForTheWriterThatPlannedTheSameSlot) {
  auto other = StartWriter();
  ASSERT_EQ(Ask(*other, "locktable"), "ok");
  TDataTable& table = Open();
  std::string otherInsert;
  // Our insert holds the write lock, has planned slot 1 and waits for its
  // record lock; meanwhile the table lock holder inserts and lets go.
  TFirstSleep interleave([&] {
    otherInsert = Ask(*other, "insert Tom");
    EXPECT_EQ(Ask(*other, "unlocktable"), "ok");
  });
  EXPECT_EQ(InsertName(table, "Anna"), 1);
  EXPECT_GE(interleave.Sleeps(), 1);
  // The holder's insert had to wait for our write lock (its retries are 0):
  // it was refused, not written into the slot we were about to fill.
  EXPECT_EQ(otherInsert, "error " + std::to_string(KELVOR_WRITELOCK));
  Close(table);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Anna"}));

  // Once we are done, its insert goes through, in the next slot.
  ASSERT_EQ(Ask(*other, "locktable"), "ok");
  EXPECT_EQ(Ask(*other, "insert Tom"), "ok 2");
  ASSERT_EQ(Ask(*other, "unlocktable"), "ok");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "Tom"}));
}

TEST_F(Writers, ARecordLockThatWaitedReadsTheHeaderAgainBeforeItsSlotIsUsed) {
  // A writer that takes no write lock (as an older program might) fills the
  // slot we planned while we wait for its record: our lock finds the change
  // and the insert plans again.
  auto other = StartWriter();
  ASSERT_EQ(Ask(*other, "locktable"), "ok");
  TDataTable& table = Open();
  TFirstSleep interleave([&] {
    EXPECT_EQ(Ask(*other, "raw-insert Tom"), "ok 1");
    EXPECT_EQ(Ask(*other, "unlocktable"), "ok");
  });
  EXPECT_EQ(InsertName(table, "Anna"), 2);
  Close(table);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Tom", "Anna"}));
}

TEST_F(Writers, AnOpenerWaitsForAnInsertUnderTheTableLockToWriteItsHeader) {
  auto other = StartWriter();
  ASSERT_EQ(Ask(*other, "locktable"), "ok");
  ASSERT_EQ(Ask(*other, "hold-insert Tom"), "written 1");
  // The record is on disk, the header not yet: an opener must not read the
  // header now. Its read lock waits for the writer's write lock.
  std::string finished;
  TFirstSleep interleave([&] {
    other->Send("go");
    finished = other->ReadLine().value_or("");
  });
  Close(Open());
  EXPECT_GE(interleave.Sleeps(), 1) << "the open did not wait for the writer";
  EXPECT_EQ(finished, "ok");
  ASSERT_EQ(Ask(*other, "unlocktable"), "ok");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Tom"}));
}

TEST_F(Writers, AWriterKilledBetweenItsRecordAndItsHeaderLeavesATableThatOpens) {
  TDataTable& first = Open();
  InsertName(first, "Anna");
  Close(first);
  const std::string path = FFolder + "Buchungen.dat";
  const auto committedSize = fs::file_size(path);
  {
    auto other = StartWriter();
    ASSERT_EQ(Ask(*other, "append-unheadered Tom"), "written 3");
    other->Kill();
  }
  ASSERT_GT(fs::file_size(path), committedSize);

  // The slots nobody committed are no records; verify reports the longer file.
  TDataTable& table = Open();
  const uintmax_t recordSize = static_cast<uintmax_t>(table.RecordSize());
  EXPECT_EQ(table.PhysicalRecordsUsed(), 1);
  EXPECT_EQ(table.DataFile().RecordCount(), 1);
  TCollectingLog log;
  EXPECT_FALSE(table.DataFile().RepairHeader(&log, true));
  EXPECT_EQ(log.Messages, (std::vector<AnsiString>{"Physical record count not correct"}));
  // The next header write makes the file consistent again: the insert takes
  // the first of the two slots, the second goes.
  EXPECT_EQ(InsertName(table, "Bert"), 2);
  EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(table.DataFileSize()));
  log.Messages.clear();
  EXPECT_TRUE(table.DataFile().RepairHeader(&log, true));
  Close(table);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "Bert"}));

  // Longer by a part of a record, or shorter than the header: corrupt.
  const auto size = fs::file_size(path);
  for (const uintmax_t damaged : {size + 7, size - recordSize}) {
    SCOPED_TRACE(damaged);
    fs::resize_file(path, damaged);
    EXPECT_EQ(ErrorOf([&] { Open(); }), KELVOR_HEADERCORRUPT);
  }
}

}  // namespace
}  // namespace writers_test
}  // namespace kelvor
