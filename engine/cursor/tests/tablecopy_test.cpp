// Optimising and copying tables through the cursor: every record, its ID,
// hash and BLOB values, and every index come out equal to the source; the
// counters go on as before; progress in the session's steps; a copy into
// this database, another folder and the in-memory database; and a failure
// at any write of the new table leaves the original whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"

namespace kelvor {
namespace tablecopy_test {
namespace {

using testing::NumberText;
using testing::TableParams;
using testing::TCursorTest;
using TBytes = std::vector<uint8_t>;

constexpr uint16_t kNumber = 1;  // auto-increment
constexpr uint16_t kName = 2;
constexpr uint16_t kMemo = 3;
constexpr uint16_t kCode = 4;

TCreateTableRequest PeopleRequest() {
  TCreateTableRequest request;
  request.Table = TableParams({{"Nummer", fldInteger, 0, fstAutoInc},
                               {"Name", fldString, 20},
                               {"Notiz", fldBlob, 0, fstMemo},
                               {"Code", fldInteger}},
                              {{"ByName", {kName}, {}, false}, {"ByCode", {kCode}, {true}, true}});
  request.Table.FieldDefinitions[kMemo - 1].Compression = 6;
  return request;
}

// A record as the tests compare it: ID, hash, field bytes, the memo's value.
struct TSeen {
  int32_t ID = 0;
  TBytes Hash;
  TBytes Fields;
  std::string Memo;
  bool operator==(const TSeen&) const = default;
};
void PrintTo(const TSeen& Seen, std::ostream* Out) { *Out << "#" << Seen.ID << " memo " << Seen.Memo.size(); }

class TableCopyTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
    cursor->SetTableName("Leute");
    cursor->SetExclusive(true);
    cursor->CreateTable(PeopleRequest());
  }

  // Count records: Name in reverse order of insertion, a memo on every
  // third; every fifth deleted again, so the table has holes.
  void Fill(TLocalCursor& Cursor, int32_t Count) {
    TBytes record(Cursor.RecordSize());
    for (int32_t i = 1; i <= Count; ++i) {
      Cursor.InitRecord(record.data());
      const std::string name = NumberText(Count - i);
      Cursor.PutField(kName, record.data(), name.c_str());
      const int32_t code = i * 7 % 1000;
      Cursor.PutField(kCode, record.data(), &code);
      if (i % 3 == 0) {
        const std::string memo(static_cast<size_t>(i * 13), static_cast<char>('a' + i % 26));
        int32_t size = 0;
        Cursor.OpenBlob(kMemo, record.data(), bmReadWrite, size);
        Cursor.PutBlob(kMemo, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
      }
      Cursor.AppendRecord(record.data());
      Cursor.FreeAllBlobs(true);
      if (i % 5 == 0) {
        TBytes current(Cursor.RecordSize());
        ASSERT_EQ(Cursor.GetCurrentRecord(current.data(), true), 0);
        Cursor.DeleteRecord(current.data(), false);
      }
    }
  }

  // Every visible record of Cursor in its active order.
  static std::vector<TSeen> Walk(TLocalCursor& Cursor) {
    std::vector<TSeen> seen;
    TBytes record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      TSeen one;
      one.ID = GetRecordID(record.data());
      one.Hash.assign(record.begin() + kRecordHashOffset, record.begin() + KELVOR_RECORD_HEADER_SIZE);
      TBytes fields(record.begin() + KELVOR_RECORD_HEADER_SIZE, record.end());
      // The memo's first block and signature differ in a copy: its value counts.
      const TFieldDefinition& memo = Cursor.GetFieldDefinitionByPos(kMemo);
      std::fill_n(fields.begin() + (memo.Offset + 1 - KELVOR_RECORD_HEADER_SIZE), memo.DataSize, 0);
      one.Fields = fields;
      bool blank = false;
      Cursor.GetField(kMemo, record.data(), nullptr, blank);
      if (!blank) {
        int32_t size = 0;
        Cursor.OpenBlob(kMemo, record.data(), bmRead, size);
        one.Memo.resize(static_cast<size_t>(size));
        int32_t read = 0;
        if (size > 0) Cursor.GetBlob(kMemo, record.data(), 0, one.Memo.data(), size, read, false);
        Cursor.FreeBlob(kMemo, record.data());
      }
      seen.push_back(std::move(one));
    }
    return seen;
  }

  // The records of Name in every index order (slot by slot).
  std::map<int32_t, std::vector<TSeen>> Orders(TDataDirectory& Database, const std::string& Name) {
    auto cursor = Open(Name, false, &Database);
    std::map<int32_t, std::vector<TSeen>> orders;
    for (int32_t slot = 0; slot <= cursor->IndexCount(); ++slot) {
      cursor->SetIndexPos(static_cast<uint8_t>(slot));
      orders[slot] = Walk(*cursor);
    }
    EXPECT_TRUE(cursor->VerifyIndexPage(cursor->ActiveRootPage(), nullptr, cursor->RecordCount()) ||
                cursor->ActiveRootPage() == 0);
    return orders;
  }

  std::unique_ptr<TLocalCursor> Closed(const std::string& Name, bool Exclusive = true) {
    auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    return cursor;
  }
  bool FileThere(const std::string& Name) const { return std::filesystem::exists(Path(Name)); }
};

std::vector<uint16_t> gReports;
void Collect(void*, uint16_t Percent) { gReports.push_back(Percent); }

// ---- Optimise ----------------------------------------------------------------------------------

TEST_F(TableCopyTest, OptimiseKeepsRecordsIDsHashesBlobsAndCounters) {
  int32_t lastID = 0, lastAutoInc = 0;
  {
    auto cursor = Open("Leute", true);
    Fill(*cursor, 120);
    lastID = cursor->LastRecordID();
    lastAutoInc = cursor->LastAutoIncID();
  }
  const auto before = Orders(*FDatabase, "Leute");
  ASSERT_EQ(before.at(0).size(), 96u);
  EXPECT_EQ(std::count_if(before.at(0).begin(), before.at(0).end(), [](const TSeen& S) { return !S.Memo.empty(); }),
            32);
  auto cursor = Closed("Leute");
  EXPECT_EQ(cursor->OptimizeTable("ByName", false, true), 96);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(Orders(*FDatabase, "Leute"), before);
  EXPECT_TRUE(FileThere("Leute.dbk") && FileThere("Leute.ibk") && FileThere("Leute.bbk"));

  cursor->OpenCursor();
  EXPECT_EQ(cursor->LastRecordID(), lastID);
  EXPECT_EQ(cursor->LastAutoIncID(), lastAutoInc);
  // Rewritten in name order: the physical order is the index's now, without holes.
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 96);
  cursor->SetIndexName("ByName");
  std::vector<TSeen> byName = Walk(*cursor);
  cursor->SetIndexPos(kNoIndexSlot);
  EXPECT_EQ(Walk(*cursor), byName);
  // A later append goes on with the same numbering.
  TBytes record(cursor->RecordSize());
  cursor->InitRecord(record.data());
  cursor->PutField(kName, record.data(), "Neu");
  cursor->AppendRecord(record.data());
  EXPECT_EQ(cursor->LastAutoIncID(), lastAutoInc + 1);
  EXPECT_EQ(cursor->LastRecordID(), lastID + 1);
  cursor->CloseCursor();

  // Without backups the old files go.
  EXPECT_EQ(cursor->OptimizeTable("", true, false), 97);
  EXPECT_FALSE(FileThere("Leute.dbk") || FileThere("Leute.ibk") || FileThere("Leute.bbk"));
}

TEST_F(TableCopyTest, OptimiseInTheMemoryDatabase) {
  TDataDirectory& memory = FSession->OpenDataDirectory("Memory", "", {.CompareNames = true});
  {
    auto cursor = std::make_unique<TLocalCursor>(memory);
    cursor->SetTableName("Leute");
    cursor->SetExclusive(true);
    cursor->CreateTable(PeopleRequest());
  }
  {
    auto cursor = Open("Leute", true, &memory);
    Fill(*cursor, 25);
  }
  const auto before = Orders(memory, "Leute");
  auto cursor = std::make_unique<TLocalCursor>(memory);
  cursor->SetTableName("Leute");
  cursor->SetExclusive(true);
  EXPECT_EQ(cursor->OptimizeTable("ByCode", false, false), 20);
  EXPECT_EQ(Orders(memory, "Leute"), before);
  std::vector<AnsiString> names;
  memory.ListTableNames(names, false);
  EXPECT_EQ(names, std::vector<AnsiString>{"Leute"});
}

TEST_F(TableCopyTest, OptimiseOfAnEmptyTableReportsAHundredOnce) {
  gReports.clear();
  auto cursor = Closed("Leute");
  cursor->SetProgressCallback(nullptr, Collect);
  EXPECT_EQ(cursor->OptimizeTable("", true, true), 0);
  EXPECT_EQ(gReports, std::vector<uint16_t>{100});
  EXPECT_EQ(Open("Leute")->RecordCount(), 0);
}

TEST_F(TableCopyTest, OptimiseReportsInTheSessionsSteps) {
  {
    auto cursor = Open("Leute", true);
    TBytes record(cursor->RecordSize());
    for (int32_t i = 0; i < 1000; ++i) {
      cursor->InitRecord(record.data());
      cursor->PutField(kCode, record.data(), &i);
      cursor->AppendRecord(record.data(), {.RefreshFilter = false});
    }
  }
  FSession->SetProgress(20);  // steps of 5 %
  gReports.clear();
  auto cursor = Closed("Leute");
  cursor->SetProgressCallback(nullptr, Collect);
  EXPECT_EQ(cursor->OptimizeTable("", true, true), 1000);
  std::vector<uint16_t> expected;
  for (uint16_t percent = 5; percent <= 100; percent += 5) expected.push_back(percent);
  EXPECT_EQ(gReports, expected);
}

TEST_F(TableCopyTest, OptimiseGuards) {
  auto open = Open("Leute", true);
  EXPECT_EQ(ErrorOf([&] { open->OptimizeTable("", true, false); }), KELVOR_TABLEOPEN);
  open.reset();
  auto shared = Closed("Leute", false);
  EXPECT_EQ(ErrorOf([&] { shared->OptimizeTable("", true, false); }), KELVOR_NEEDEXCLACCESS);
  auto cursor = Closed("Leute");
  EXPECT_EQ(ErrorOf([&] { cursor->OptimizeTable("Keiner", true, false); }), KELVOR_INVALIDINDEXNAME);
  EXPECT_FALSE(cursor->IsOpen());
  std::vector<AnsiString> names;
  FDatabase->ListTableNames(names, false);
  EXPECT_EQ(names, std::vector<AnsiString>{"Leute"});
}

// A write of the new table that fails, at points all over the optimise: the
// original opens with all its records and nothing is left in the folder.
TEST_F(TableCopyTest, AFailedWriteLeavesTheOriginalWhole) {
  {
    auto cursor = Open("Leute", true);
    Fill(*cursor, 40);
  }
  const auto before = Orders(*FDatabase, "Leute");
  int32_t total = 0;
  {
    int32_t writes = 0;
    TOSHooksScope count(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      if (Transfer == TFileTransfer::Write) ++writes;
      return TFileFault{};
    }});
    // Counted on a copy of the table, so that the table itself stays as it was.
    auto source = Open("Leute", true);
    source->CopyTable("", "Zaehlung", true, false);
    total = writes;
  }
  Closed("Zaehlung")->DeleteTable();
  ASSERT_GT(total, 5);
  // A write after a commit point of the new table's (its journal's mark taken
  // away) fails nothing: the optimise then ends well.
  int32_t raised = 0;
  for (int32_t failing = 1; failing <= total; ++failing) {
    int32_t writes = 0;
    bool failed = false;
    {
      TOSHooksScope faults(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
        if (Transfer == TFileTransfer::Write && ++writes == failing) return TFileFault{.Error = oserr::DiskFull};
        return TFileFault{};
      }});
      auto cursor = Closed("Leute");
      try {
        cursor->OptimizeTable("ByCode", true, false);
      } catch (const EKELVOREngineError& e) {
        failed = true;
        // The user's table and the disk, whichever file of the new table
        // or step of the swap failed.
        EXPECT_EQ(e.ErrorCode(), KELVOR_WRITEERR) << failing;
        EXPECT_EQ(e.OSErrorCode(), oserr::DiskFull) << failing;
        EXPECT_EQ(e.Message(), "KELVOR Engine Error # 9218 Error writing to the table or backup file 'Leute'")
            << failing;
      }
    }
    if (failed) ++raised;
    EXPECT_EQ(Orders(*FDatabase, "Leute"), before) << failing;
    std::vector<AnsiString> names;
    FDatabase->ListTableNames(names, false);
    EXPECT_EQ(names, std::vector<AnsiString>{"Leute"}) << failing;
  }
  EXPECT_GT(raised, 5);
}

// ---- Copy ------------------------------------------------------------------------------------------

TEST_F(TableCopyTest, CopyIntoThisDatabaseAnotherFolderAndMemory) {
  {
    auto cursor = Open("Leute", true);
    Fill(*cursor, 60);
  }
  const auto before = Orders(*FDatabase, "Leute");
  const std::string other = Path("Anderswo");
  std::filesystem::create_directory(other);
  gReports.clear();
  {
    auto source = Open("Leute");
    source->SetProgressCallback(nullptr, Collect);
    source->CopyTable("", "Kopie", true, true);
    source->CopyTable(other + "/", "Kopie", true, false);
    source->CopyTable("\\Memory\\", "Kopie", true, false);
    // Replaces a table of that name.
    source->CopyTable("", "Kopie", true, false);
  }
  EXPECT_EQ(gReports.back(), 100);
  EXPECT_EQ(Orders(*FDatabase, "Kopie"), before);
  TDataDirectory& folder = FSession->OpenDataDirectory("Anderswo", other);
  EXPECT_EQ(Orders(folder, "Kopie"), before);
  TDataDirectory& memory = FSession->OpenDataDirectory("Memory", "", {.CompareNames = true});
  EXPECT_EQ(Orders(memory, "Kopie"), before);
  auto copy = Open("Kopie");
  auto source = Open("Leute");
  EXPECT_EQ(copy->LastRecordID(), source->LastRecordID());
  EXPECT_EQ(copy->LastAutoIncID(), source->LastAutoIncID());
  EXPECT_TRUE(copy->IndexExists("ByCode"));

  // Without indexes: the record-ID primary index only.
  source->CopyTable("", "Nackt", false, false);
  auto bare = Open("Nackt");
  EXPECT_EQ(bare->IndexCount(), 0);
  EXPECT_EQ(bare->RecordCount(), source->RecordCount());
}

TEST_F(TableCopyTest, CopyLeavesHiddenFieldsAndTheirIndexesOut) {
  TCreateTableRequest request = PeopleRequest();
  request.Table.FieldDefinitions[kCode - 1].Hidden = 1;
  {
    auto cursor = Closed("Verdeckt");
    cursor->CreateTable(request);
  }
  {
    auto cursor = Open("Verdeckt", true);
    Fill(*cursor, 10);
    cursor->CopyTable("", "Sichtbar", true, false);
  }
  auto copy = Open("Sichtbar");
  EXPECT_EQ(copy->FieldCount(), 3);
  EXPECT_FALSE(copy->FieldExists("Code"));
  EXPECT_TRUE(copy->IndexExists("ByName"));
  EXPECT_FALSE(copy->IndexExists("ByCode"));
  EXPECT_EQ(copy->RecordCount(), 8);
}

TEST_F(TableCopyTest, BlobSpaceUsedCountsWholeBlocksOfEveryValue) {
  EXPECT_EQ(Open("Leute")->GetBlobSpaceUsed(), 0);
  TCreateTableRequest request;
  request.Table = TableParams({{"Name", fldString, 10}, {"Notiz", fldBlob, 0, fstMemo}}, {});
  {
    auto cursor = Closed("Akten");
    cursor->CreateTable(request);
  }
  auto cursor = Open("Akten", true);
  constexpr int32_t kData = 512 - BlockHeaderSize;
  // Blank, 1, D, D + 1 and 1000 bytes: 0 + 1 + 1 + 2 + 3 blocks.
  for (const int32_t size : {-1, 1, kData, kData + 1, 1000}) {
    TBytes record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    if (size >= 0) {
      const std::string value(static_cast<size_t>(size), 'x');
      int32_t opened = 0;
      cursor->OpenBlob(2, record.data(), bmReadWrite, opened);
      cursor->PutBlob(2, record.data(), 0, value.data(), size, false);
    }
    cursor->AppendRecord(record.data(), {.RefreshFilter = false});
    cursor->FreeAllBlobs(true);
  }
  EXPECT_EQ(cursor->GetBlobSpaceUsed(), 7 * 512);
}

// A rename of the swap that fails: the original's files go back and it opens
// with all its records; a swap that cannot even put them back is finished by
// the next open, which then finds the rewritten table, equal in content.
TEST_F(TableCopyTest, AFailedRenameOfTheSwapLeavesTheTableWhole) {
  {
    auto cursor = Open("Leute", true);
    Fill(*cursor, 30);
    cursor->CopyTable("", "Zweit", true, false);
  }
  const auto before = Orders(*FDatabase, "Leute");
  int32_t total = 0;
  {
    TOSHooksScope count(TOSHooks{.NameFault = [&](TNameChange Change, const AnsiString&) {
      if (Change == TNameChange::Rename) ++total;
      return 0;
    }});
    Closed("Zweit")->OptimizeTable("ByCode", true, false);
  }
  ASSERT_GE(total, 6);
  for (int32_t failing = 1; failing <= total; ++failing) {
    int32_t renames = 0;
    {
      TOSHooksScope faults(TOSHooks{.NameFault = [&](TNameChange Change, const AnsiString&) {
        return Change == TNameChange::Rename && ++renames == failing ? oserr::AccessDenied : 0;
      }});
      EXPECT_EQ(ErrorOf([&] { Closed("Leute")->OptimizeTable("ByCode", true, false); }), KELVOR_OSEACCES)
          << failing;
    }
    EXPECT_EQ(Orders(*FDatabase, "Leute"), before) << failing;
    std::vector<AnsiString> names;
    FDatabase->ListTableNames(names, false);
    EXPECT_EQ(names, (std::vector<AnsiString>{"Leute", "Zweit"})) << failing;
  }
  int32_t renames = 0;
  {
    TOSHooksScope faults(TOSHooks{.NameFault = [&](TNameChange Change, const AnsiString&) {
      return Change == TNameChange::Rename && ++renames >= 4 ? oserr::AccessDenied : 0;
    }});
    EXPECT_NE(ErrorOf([&] { Closed("Leute")->OptimizeTable("ByCode", true, false); }), 0);
  }
  EXPECT_EQ(Orders(*FDatabase, "Leute"), before);
}

}  // namespace
}  // namespace tablecopy_test
}  // namespace kelvor
