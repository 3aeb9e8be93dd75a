// Table verify and repair: each kind of damage a table can take (record IDs
// met twice, a record whose bytes changed, index keys missing or extra, a
// BLOB chain that loops, a wrong record count, deleted records to recover, a
// unique key two records share) is found by verify with its log line, fixed
// by repair, after which verify finds nothing and every live record is
// there. Also: a writer killed during a flush (a second process) leaves a
// table that shared writers refuse and an exclusive writer repairs itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursortables.h"
#include "foundation/os/os.h"
#include "foundation/tests/process_helper.h"
#include "foundation/text/valuetext.h"
#include "repairbookings.h"

namespace kelvor {
namespace repair_test {
namespace {

using namespace testing;
using TBytes = std::vector<uint8_t>;

constexpr int32_t kRecords = 6;
// The memos of records 1 and 3 fill three blocks of 494 bytes each.
constexpr size_t kLongMemo = 1200;
// Where block N of the BLOB file starts (blocks of 512 bytes).
constexpr size_t BlockAt(int32_t Number) { return 512 + static_cast<size_t>(Number - 1) * 512; }
// Where field definition N of the data file starts.
constexpr size_t DefinitionAt(int32_t Number) { return 512 + static_cast<size_t>(Number - 1) * 768; }

// Bytes of one of the table's files (".dat", ".idx", ".blb") to replace at Offset.
struct TPatch {
  std::string Extension;
  size_t Offset = 0;
  TBytes Bytes;
};
using TPatches = std::vector<TPatch>;

struct TRun {
  bool Sound = false;
  std::vector<std::string> Lines;
  std::vector<std::string> Steps;
  // Every progress report: the step's text and its percentage.
  std::vector<std::pair<std::string, uint16_t>> Progress;
  std::vector<uint16_t> Percents(const std::string& Step) const {
    std::vector<uint16_t> percents;
    for (const auto& [text, percent] : Progress)
      if (text == Step) percents.push_back(percent);
    return percents;
  }
  // The lines between the start and completion lines.
  std::vector<std::string> Findings() const {
    if (Lines.size() < 2) return Lines;
    return std::vector<std::string>(Lines.begin() + 1, Lines.end() - 1);
  }
  bool Stepped(const std::string& Step) const {
    return std::find(Steps.begin(), Steps.end(), Step) != Steps.end();
  }
};

// A booking as the tests compare it.
struct TBooking {
  int32_t Nr = 0;
  std::string Name;
  int32_t Code = 0;
  std::string Memo;
  bool operator==(const TBooking&) const = default;
};
using TBookings = std::map<int32_t, TBooking>;  // by physical record number

std::string MemoText(size_t Number) {
  if (Number == 1 || Number == 3) {
    std::string text;
    for (size_t i = 0; text.size() < kLongMemo; ++i) text += "Zeile" + std::to_string(i * Number) + " ";
    text.resize(kLongMemo);
    return text;
  }
  return Number % 2 == 0 ? "Notiz " + std::to_string(Number) : "";
}

class RepairTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    MakeTable("Buchung");
  }
  // A fresh booking table under Name (its text ordered by LocaleID), which
  // the run, damage and read helpers work on from now on.
  void MakeTable(const std::string& Name, int32_t LocaleID = 0) {
    FName = Name;
    TTableCreateParams params =
        TableParams({{"Nr", fldInteger},
                     {"Name", fldString, 20},
                     {"Code", fldInteger},
                     {"Lfd", fldInteger, 0, fstAutoInc},
                     {"Akte", fldBlob, 0, fstMemo}},
                    {{"Code", {bCode}}, {"Name", {bName}, {}, false, true}}, 1024, LocaleID);
    params.IndexDefinitions.resize(kIndexSlotCount);
    TIndexDefinition& text = params.IndexDefinitions[kTextIndexSlot];
    MakeEmptyTextIndex(text);
    text.KeyFieldCount = 1;
    text.KeyFields[0] = bName;
    CreateTable(FName, params);
    auto cursor = Open(FName, true);
    for (int32_t i = 1; i <= kRecords; ++i)
      AddBooking(*cursor, i, "Gast" + std::to_string(i) + " Raum", i * 10, MemoText(static_cast<size_t>(i)));
  }

  static void Log(void* Client, const AnsiString& Line) { static_cast<TRun*>(Client)->Lines.push_back(Line); }
  static void Step(void* Client, const AnsiString& Text, uint16_t Percent) {
    auto& run = *static_cast<TRun*>(Client);
    run.Progress.emplace_back(Text, Percent);
    if (Percent == 100) run.Steps.push_back(Text);
  }

  TRun Run(bool VerifyOnly, bool Force = false, bool Recover = false, bool ReadOnly = false) {
    TRun run;
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName(FName);
    cursor.SetExclusive(true);
    cursor.SetReadOnly(ReadOnly);
    cursor.SetLogCallback(&run, &Log);
    cursor.SetSteppedProgressCallback(&run, &Step);
    run.Sound = cursor.RepairTable(
        {.VerifyOnly = VerifyOnly, .ForceIndexRebuild = Force, .RecoverDeletedRecords = Recover});
    return run;
  }

  // A run that may raise: its code (0 when it ran through), its lines in Run.
  uint16_t RunRaising(bool VerifyOnly, TRun& Run) {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName(FName);
    cursor.SetExclusive(true);
    cursor.SetLogCallback(&Run, &Log);
    cursor.SetSteppedProgressCallback(&Run, &Step);
    return ErrorOf([&] { Run.Sound = cursor.RepairTable({.VerifyOnly = VerifyOnly}); });
  }

  // Damage made through an exclusive cursor's storage, then written.
  void Damage(const std::function<void(TLocalCursor&)>& Change) {
    auto cursor = Open(FName, true);
    Change(*cursor);
    cursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  }
  // Damage written into the closed files; the cursor finds where.
  void DamageFiles(const std::function<TPatches(TLocalCursor&)>& Find) {
    TPatches patches;
    {
      auto cursor = Open(FName, true);
      patches = Find(*cursor);
    }
    for (const TPatch& patch : patches) {
      TBytes file = ReadFileBytes(Path(FName + patch.Extension));
      ASSERT_LE(patch.Offset + patch.Bytes.size(), file.size());
      std::copy(patch.Bytes.begin(), patch.Bytes.end(),
                file.begin() + static_cast<std::ptrdiff_t>(patch.Offset));
      WriteFileBytes(Path(FName + patch.Extension), file);
    }
  }
  // The blocks of the memo of stored record Number, first to last.
  static std::vector<int32_t> MemoBlocks(TLocalCursor& Cursor, int32_t Number) {
    TBytes record = Stored(Cursor, Number);
    std::vector<int32_t> blocks;
    int32_t block =
        recordbytes::LoadInt32(record.data() + Cursor.GetPhysicalFieldDefinition(bMemo)->Offset + 1);
    while (block != 0 && blocks.size() < 100) {
      blocks.push_back(block);
      TPinnedBlock pinned;
      EXPECT_TRUE(Cursor.FetchBlock(block, false, 1, pinned));
      block = pinned->NextNumber();
    }
    return blocks;
  }
  static TBytes Int32Bytes(int32_t Value) {
    TBytes bytes(4);
    recordbytes::StoreInt32(bytes.data(), Value);
    return bytes;
  }
  static void ChangeRecord(TLocalCursor& Cursor, int32_t Number, const std::function<void(uint8_t*)>& Change) {
    TPinnedRecord record;
    ASSERT_TRUE(Cursor.FetchRecord(Number, false, rdNone, record, false));
    Change(record->Buffer());
    record->SetIsDirty(true);
  }
  static TBytes Stored(TLocalCursor& Cursor, int32_t Number) {
    TPinnedRecord record;
    EXPECT_TRUE(Cursor.FetchRecord(Number, false, rdNone, record, false));
    return TBytes(record->Buffer(), record->Buffer() + Cursor.PhysicalRecordSize());
  }
  // The full-text parameters with the one stop word "und", in their pages.
  static void WriteStopWord(TLocalCursor& Cursor) {
    TLocaleStringList words;
    words.Add("und");
    Cursor.SetTextIndexParams(&words, Cursor.TextSpaceChars(), Cursor.TextIncludeChars());
    Cursor.WriteTextIndexParams();
  }
  static void PutInteger(const TLocalCursor& Cursor, uint8_t* Record, uint16_t Field, int32_t Value) {
    recordbytes::StoreInt32(Record + Cursor.GetPhysicalFieldDefinition(Field)->Offset + 1, Value);
  }

  // Every live record, read in the primary index's order.
  TBookings Bookings() {
    TBookings bookings;
    auto cursor = Open(FName);
    TBytes record(cursor->RecordSize());
    while (cursor->GetNextRecord(record.data()) == 0) {
      TBooking booking;
      bool blank = true;
      cursor->GetField(bNr, record.data(), &booking.Nr, blank);
      cursor->GetField(bCode, record.data(), &booking.Code, blank);
      std::string name(cursor->GetFieldDefinition(bName).DataSize, '\0');
      cursor->GetField(bName, record.data(), name.data(), blank);
      booking.Name = name.c_str();
      int32_t size = 0;
      cursor->OpenBlob(bMemo, record.data(), bmRead, size);
      booking.Memo.resize(static_cast<size_t>(size));
      int32_t actual = 0;
      if (size > 0) cursor->GetBlob(bMemo, record.data(), 0, booking.Memo.data(), size, actual, false);
      cursor->FreeBlob(bMemo, record.data());
      bookings[cursor->PhysicalRecordNumber()] = booking;
    }
    EXPECT_EQ(cursor->TotalRecordCount(), static_cast<int32_t>(bookings.size()));
    return bookings;
  }

  // Verify finds nothing: only its start and completion lines.
  void ExpectSound() {
    const TRun verify = Run(true);
    EXPECT_TRUE(verify.Sound);
    EXPECT_EQ(verify.Findings(), std::vector<std::string>{});
  }

  std::string FName;
};

TEST_F(RepairTest, ASoundTableLogsOnlyItsStartAndCompletion) {
  const TRun verify = Run(true);
  EXPECT_TRUE(verify.Sound);
  ASSERT_EQ(verify.Lines.size(), 2u);
  // The time is the system's short date and long time.
  TLocaleSettings locale;
  Engine().GetLocaleSettings(locale);
  const std::string now = FormatDateTimeText(locale.ShortDateFormat + " " + locale.LongTimeFormat, LocalNow(), locale);
  const std::string started = "Verification of table Buchung started at ";
  const std::string completed = "Verification of table Buchung completed at ";
  EXPECT_EQ(verify.Lines[0].rfind(started, 0), 0u);
  EXPECT_EQ(verify.Lines[0].size(), started.size() + now.size()) << verify.Lines[0];
  EXPECT_EQ(verify.Lines[1].rfind(completed, 0), 0u);
  EXPECT_EQ(verify.Lines[1].size(), completed.size() + now.size()) << verify.Lines[1];
  EXPECT_EQ(verify.Steps, (std::vector<std::string>{"Verifying headers", "Verifying record, index, and BLOB data",
                                                    "Verifying index data"}));
  const TRun repair = Run(false);
  EXPECT_TRUE(repair.Sound);
  ASSERT_EQ(repair.Lines.size(), 2u);
  EXPECT_EQ(repair.Lines[0].rfind("Repair of table Buchung started at ", 0), 0u);
  EXPECT_EQ(repair.Lines[1].rfind("Repair of table Buchung completed at ", 0), 0u);
  EXPECT_TRUE(repair.Stepped("Repairing record, index, and BLOB data"));
}

struct TDamageCase {
  const char* Name;
  std::function<void(TLocalCursor&)> Damage;
  std::vector<std::string> VerifyLines;
  std::vector<std::string> RepairLines;
  // What the repair leaves different from the bookings before the damage.
  std::function<void(TBookings&)> Expected;
  // Damage written into the closed files (after Damage, when both are given).
  std::function<TPatches(TLocalCursor&)> FileDamage = {};
  // What the checked open of the damaged table raises (0: it opens).
  uint16_t OpenError = 0;
};

TEST_F(RepairTest, EachDamageIsFoundByVerifyAndFixedByRepair) {
  const std::string fix = ", error fixed";
  const std::string rebuild = "Indexes do not match record data and are invalid";
  const std::string memoLoop = "physical record # 1 (logical record ID of 1)";
  const std::vector<TDamageCase> cases = {
      {"duplicate record ID",
       [](TLocalCursor& C) { ChangeRecord(C, 3, [](uint8_t* R) { PutRecordID(R, 2); }); },
       {"Record ID 2 for physical record # 3 is invalid", rebuild, "Invalid next available record ID of 6"},
       {"Record ID 2 for physical record # 3 is invalid" + fix, rebuild + ", starting to fix indexes",
        "Invalid indexes fixed"},
       {}},
      {"changed record",
       [](TLocalCursor& C) { ChangeRecord(C, 4, [&](uint8_t* R) { PutInteger(C, R, bNr, 4000); }); },
       {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most likely corrupted"},
       {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most likely "
        "corrupted" + fix},
       [](TBookings& B) { B[4].Nr = 4000; }},
      {"missing index key",
       [](TLocalCursor& C) {
         TBytes record = Stored(C, 5);
         TKeyBuffer key{};
         C.SwitchIndexPos(kCodeSlot);
         C.GetKeyValues(record.data(), key.data());
         C.RemoveIndexKey(key.data());
       },
       {rebuild},
       {rebuild + ", starting to fix indexes", "Invalid indexes fixed"},
       {}},
      {"extra index key",
       [](TLocalCursor& C) {
         TBytes record = Stored(C, 2);
         PutInteger(C, record.data(), bCode, 999);
         TKeyBuffer key{};
         C.SwitchIndexPos(kCodeSlot);
         C.GetKeyValues(record.data(), key.data());
         C.InsertKey(key.data(), 2);
       },
       {rebuild},
       {rebuild + ", starting to fix indexes", "Invalid indexes fixed"},
       {}},
      {"BLOB chain looping back",
       [](TLocalCursor& C) {
         TBytes record = Stored(C, 1);
         const int32_t first = recordbytes::LoadInt32(record.data() + C.GetPhysicalFieldDefinition(bMemo)->Offset + 1);
         TPinnedBlock block;
         ASSERT_TRUE(C.FetchBlock(first, false, 1, block));
         const int32_t second = block->NextNumber();
         block.Release();
         ASSERT_TRUE(C.FetchBlock(second, false, 1, block));
         block->SetNextNumber(first);
       },
       {"Recursive intra-block pointer in BLOB file for " + memoLoop, "BLOB size mismatch in BLOB file for " + memoLoop},
       {"Recursive intra-block pointer in BLOB file for " + memoLoop + fix,
        "BLOB size mismatch in BLOB file for " + memoLoop + fix},
       // The chain ends at the block before the loop: two full blocks stay.
       [](TBookings& B) { B[1].Memo.resize(2 * 494); }},
      {"next record ID behind the records",
       [](TLocalCursor& C) { C.SetLastRecordID(3); },
       {"Invalid next available record ID of 3"},
       {"Invalid next available record ID of 3" + fix},
       {}},
      {"auto-increment counter behind the records",
       [](TLocalCursor& C) { C.SetLastAutoIncID(2); },
       {"Invalid next available auto-increment value of 2"},
       {"Invalid next available auto-increment value of 2" + fix},
       {}},
      {"BLOB offset outside the BLOB file",
       [](TLocalCursor& C) { ChangeRecord(C, 2, [&](uint8_t* R) { PutInteger(C, R, bMemo, 9999); }); },
       {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
       // The repair form has no blank before the parenthesis.
       {"Invalid BLOB offset into BLOB file for physical record # 2(logical record ID of 2), error fixed"},
       [](TBookings& B) { B[2].Memo.clear(); }},
      {"BLOB chain of another value",
       [](TLocalCursor& C) {
         TBytes record = Stored(C, 2);
         const int32_t first = recordbytes::LoadInt32(record.data() + C.GetPhysicalFieldDefinition(bMemo)->Offset + 1);
         TPinnedBlock block;
         ASSERT_TRUE(C.FetchBlock(first, false, 1, block));
         block->SetSignature(block->Signature() + 1000);
       },
       {"Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2)"},
       {"Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2)" + fix},
       [](TBookings& B) { B[2].Memo.clear(); }},
      {"damaged full-text parameters",
       [](TLocalCursor& C) {
         WriteStopWord(C);
         TPinnedPage page;
         ASSERT_TRUE(C.Access().FetchRawPage(C.Access().TextParamRootPage(), page, false));
         page->SetPageType(ptLeaf);
         page->SetIsDirty(true);
       },
       {"Invalid or corrupt text indexing parameters in index", rebuild},
       {"Invalid or corrupt text indexing parameters in index" + fix, rebuild + ", starting to fix indexes",
        "Invalid indexes fixed"},
       {}},
      {"full-text stop word longer than its page",
       &WriteStopWord,
       {"Invalid or corrupt text indexing parameters in index", rebuild},
       {"Invalid or corrupt text indexing parameters in index" + fix, rebuild + ", starting to fix indexes",
        "Invalid indexes fixed"},
       {},
       // The first stop word's length, after the word count.
       [](TLocalCursor& C) {
         const int32_t first = C.Access().TextParamRootPage();
         return TPatches{{".idx",
                          kIndexFileHeaderSize + static_cast<size_t>(first - 1) * 1024 + kPageHeaderSize + 4,
                          Int32Bytes(INT32_MAX)}};
       }},
      {"wrong record count",
       [](TLocalCursor& C) { C.SetTotalRecordCount(kRecords + 5); },
       {"Invalid total record count of 11"},
       {"Invalid total record count of 11" + fix},
       {}},
      {"unique key shared by two records",
       [](TLocalCursor& C) { ChangeRecord(C, 6, [&](uint8_t* R) { PutInteger(C, R, bCode, 50); }); },
       {"Checksum for physical record # 6 (logical record ID of 6) is invalid and the data is most likely corrupted",
        rebuild},
       {"Checksum for physical record # 6 (logical record ID of 6) is invalid and the data is most likely "
        "corrupted" + fix,
        rebuild + ", starting to fix indexes",
        "Error rebuilding index keys for physical record # 6 (logical record ID of 6), error fixed but physical "
        "record deleted",
        "Values of deleted physical record # 6: Nr = 6, Name = Gast6 Raum, Code = 50, Lfd = 6",
        "Invalid indexes fixed", "Invalid total record count of 6" + fix},
       [](TBookings& B) { B.erase(6); }},
      {"last BLOB block claiming more than its block holds",
       {},
       {"Invalid block size in BLOB file for " + memoLoop},
       {"Invalid block size in BLOB file for " + memoLoop + fix},
       {},
       [](TLocalCursor& C) {
         const std::vector<int32_t> blocks = MemoBlocks(C, 1);
         return TPatches{{".blb", BlockAt(blocks.back()) + 8, {0xFF, 0xFF}}};
       }},
      {"BLOB block header filled with 0xFF",
       {},
       {"Invalid block size in BLOB file for " + memoLoop, "BLOB size mismatch in BLOB file for " + memoLoop},
       {"Invalid block size in BLOB file for " + memoLoop + fix,
        "BLOB size mismatch in BLOB file for " + memoLoop + fix},
       // Its signature names no value: the block stays the chain's, which
       // ends at it with the bytes its data area holds.
       [](TBookings& B) { B[1].Memo.resize(2 * 494); },
       [](TLocalCursor& C) {
         const std::vector<int32_t> blocks = MemoBlocks(C, 1);
         return TPatches{{".blb", BlockAt(blocks[1]), TBytes(18, 0xFF)}};
       }},
      {"BLOB chain running into an earlier record's",
       {},
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2)"},
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2)" + fix},
       {},
       [](TLocalCursor& C) {
         const std::vector<int32_t> owner = MemoBlocks(C, 1);
         const std::vector<int32_t> runner = MemoBlocks(C, 2);
         return TPatches{{".blb", BlockAt(runner.back()) + 4, Int32Bytes(owner[1])}};
       }},
      {"BLOB chain running into a later record's",
       {},
       {"Recursive intra-block pointer in BLOB file for " + memoLoop,
        "BLOB size mismatch in BLOB file for " + memoLoop},
       {"Recursive intra-block pointer in BLOB file for " + memoLoop + fix,
        "BLOB size mismatch in BLOB file for " + memoLoop + fix},
       // Record 3 keeps its blocks; record 1 ends where it left its own chain.
       [](TBookings& B) { B[1].Memo.resize(2 * 494); },
       [](TLocalCursor& C) {
         const std::vector<int32_t> runner = MemoBlocks(C, 1);
         const std::vector<int32_t> owner = MemoBlocks(C, 3);
         return TPatches{{".blb", BlockAt(runner[1]) + 4, Int32Bytes(owner[1])}};
       }},
      {"free-record chain starting at a live record",
       [](TLocalCursor& C) { C.SetNextFreeRecordNumber(3); },
       {"Invalid next free record pointer"},
       {"Invalid next free record pointer" + fix},
       {}},
      {"BLOB field count of 0 in the header",
       {},
       // Under the count in the header verify reads the records as if they
       // had no BLOB fields: their hashes and BLOB references do not fit.
       [] {
         std::vector<std::string> lines{"Invalid BLOB field count in table header"};
         for (int number : {1, 2, 3, 4, 6}) {
           const std::string record =
               std::to_string(number) + " (logical record ID of " + std::to_string(number) + ")";
           lines.push_back("Checksum for physical record # " + record +
                           " is invalid and the data is most likely corrupted");
           lines.push_back("Invalid BLOB offset into BLOB file for physical record # " + record);
         }
         return lines;
       }(),
       {"Invalid BLOB field count in table header, error fixed"},
       {},
       [](TLocalCursor&) { return TPatches{{".dat", 49, {0, 0}}}; }},
      {"free-page chain starting at a tree's root",
       [](TLocalCursor& C) {
         C.Access().SetFreePageHead(C.Access().IndexFile().Header().RootPages[kCodeSlot]);
       },
       {"Invalid free index page pointer"},
       {"Invalid free index page pointer" + fix},
       {}},
      {"free-block chain starting at a value's block",
       [](TLocalCursor& C) { C.Access().BlobFile().SetNextFreeBlockNumber(MemoBlocks(C, 3)[1]); },
       {"Invalid free BLOB block pointer in header"},
       {"Invalid free BLOB block pointer in header" + fix},
       {}},
      // A compression level the engine never writes: the checked open
      // refuses it, repair gives the memo back its level (bit 6 flipped off
      // level 0) and the integer field none.
      {"memo compression level of 64",
       {},
       {"Invalid compression level for field Akte in table header"},
       {"Invalid compression level for field Akte in table header" + fix},
       {},
       [](TLocalCursor&) { return TPatches{{".dat", DefinitionAt(bMemo) + 479, {64}}}; },
       KELVOR_HEADERCORRUPT},
      {"compression level on an integer field",
       {},
       {"Invalid compression level for field Code in table header"},
       {"Invalid compression level for field Code in table header" + fix},
       {},
       [](TLocalCursor&) { return TPatches{{".dat", DefinitionAt(bCode) + 479, {6}}}; },
       KELVOR_HEADERCORRUPT},
      // A valid level over values stored plain: none unpacks, so the level
      // is what is wrong, and repair sets it back to 0.
      {"memo compression level of 4 over plain values",
       {},
       {"Invalid compression level for field Akte in table header"},
       {"Invalid compression level for field Akte in table header" + fix},
       {},
       [](TLocalCursor&) { return TPatches{{".dat", DefinitionAt(bMemo) + 479, {4}}}; }},
  };
  for (const TDamageCase& damage : cases) {
    SCOPED_TRACE(damage.Name);
    MakeTable(std::string("B") + std::to_string(&damage - cases.data()));
    TBookings expected = Bookings();
    if (damage.Damage) Damage(damage.Damage);
    if (damage.FileDamage) DamageFiles(damage.FileDamage);
    EXPECT_EQ(ErrorOf([&] { Open(FName); }), damage.OpenError);
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Sound);
    EXPECT_EQ(verify.Findings(), damage.VerifyLines);
    const TRun repair = Run(false);
    EXPECT_FALSE(repair.Sound);
    EXPECT_EQ(repair.Findings(), damage.RepairLines);
    ExpectSound();
    if (damage.Expected) damage.Expected(expected);
    EXPECT_EQ(Bookings(), expected);
    auto cursor = Open(FName);
    EXPECT_EQ(ErrorOf([&] { AddBooking(*cursor, 77, "Neu", 7777, "Neue Notiz"); }), 0);
  }
}

// A leaf whose right neighbour points past the next leaf, in a secondary
// index and in the full-text index alike: verify finds it, repair rebuilds
// the indexes, and a text search whose words span every leaf answers again.
TEST_F(RepairTest, ALeafChainSkippingALeafIsFoundAndMendedInEveryIndex) {
  constexpr int32_t kMany = 200;
  const std::string rebuild = "Indexes do not match record data and are invalid";
  for (const uint8_t slot : {kNameSlot, kTextIndexSlot}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    MakeTable("Kette" + std::to_string(slot));
    {
      auto cursor = Open(FName, true);
      for (int32_t i = kRecords + 1; i <= kMany; ++i)
        AddBooking(*cursor, i, "Gast" + std::to_string(i) + " Raum", i * 10, "");
    }
    const TBookings expected = Bookings();
    Damage([&](TLocalCursor& C) {
      // The leftmost leaf, reached through each level's first entry.
      TPinnedPage page;
      ASSERT_TRUE(C.Access().FetchPage(slot, C.Access().RootPage(slot), page, false));
      while (!page->IsLeaf()) {
        const int32_t child = page->GetRecordNumber(1);
        page.Release();
        ASSERT_TRUE(C.Access().FetchPage(slot, child, page, false));
      }
      TPinnedPage second;
      ASSERT_NE(page->RightNumber(), 0);
      ASSERT_TRUE(C.Access().FetchPage(slot, page->RightNumber(), second, false));
      ASSERT_NE(second->RightNumber(), 0);
      page->SetRightNumber(second->RightNumber());
      page->SetIsDirty(true);
    });
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Sound);
    EXPECT_EQ(verify.Findings(), std::vector<std::string>{rebuild});
    const TRun repair = Run(false);
    EXPECT_FALSE(repair.Sound);
    EXPECT_EQ(repair.Findings(),
              (std::vector<std::string>{rebuild + ", starting to fix indexes", "Invalid indexes fixed"}));
    ExpectSound();
    EXPECT_EQ(Bookings(), expected);
    // Every name holds "Raum", and "Gast*" begins one word of each.
    auto cursor = Open(FName);
    for (const char* search : {"raum", "gast*"}) {
      const TFilterHandle filter = cursor->AddFilter(
          nullptr, std::string("TEXTSEARCH('") + search + "' IN Name) = TRUE", nullptr, nullptr);
      cursor->ActivateFilter(filter);
      int32_t found = 0;
      TBytes record(cursor->RecordSize());
      EXPECT_EQ(ErrorOf([&] {
                  cursor->SetToBegin();
                  while (cursor->GetNextRecord(record.data()) == 0) ++found;
                }),
                0)
          << search;
      EXPECT_EQ(found, kMany) << search;
      cursor->DropFilter(filter);
    }
  }
}

// Definitions that no longer describe the records: the repair says why,
// changes nothing and fails; the records come back whole once the damage
// is undone.
TEST_F(RepairTest, ARepairThatCannotReadTheDefinitionsLeavesTheRecords) {
  struct TCase {
    const char* Name;
    TPatch Damage;
    // The start of a line the repair logs, which ends in "error cannot be
    // fixed"; none where the table does not open at all.
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {"a data type set to 0",
       {".dat", DefinitionAt(bName) + 164, {0}},
       "Invalid field data type (Unknown) for field Name in table header"},
      {"the last definition filled with 0xFF",
       {".dat", DefinitionAt(bMemo), TBytes(768, 0xFF)},
       "Invalid field data type (Unknown) for field "},
      {"a string's length changed",
       {".dat", DefinitionAt(bName) + 166, {52, 0}},
       "Invalid field size for field Name in table header"},
      {"a type of another size",
       {".dat", DefinitionAt(bCode) + 164, {fldFloat}},
       "Invalid field size for field Code in table header"},
      {"one field fewer counted", {".dat", 47, {4, 0}}, "Invalid field count in table header"},
      {"one field more counted", {".dat", 47, {6, 0}}, ""},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    MakeTable(std::string("D") + std::to_string(&test - cases.data()));
    const TBookings before = Bookings();
    const TBytes original = ReadFileBytes(Path(FName + ".dat"));
    DamageFiles([&](TLocalCursor&) { return TPatches{test.Damage}; });
    std::map<std::string, TBytes> damaged;
    for (const char* extension : {".dat", ".idx", ".blb"})
      damaged[extension] = ReadFileBytes(Path(FName + extension));

    TRun verify;
    if (RunRaising(true, verify) == 0) {
      EXPECT_FALSE(verify.Sound);
    }
    TRun repair;
    const uint16_t error = RunRaising(false, repair);
    EXPECT_NE(error, 0);
    if (!test.Reason.empty()) {
      EXPECT_EQ(error, KELVOR_HEADERCORRUPT);
      const std::string closing = ", error cannot be fixed";
      EXPECT_TRUE(std::any_of(repair.Lines.begin(), repair.Lines.end(), [&](const std::string& Line) {
        return Line.rfind(test.Reason, 0) == 0 && Line.size() > closing.size() &&
               Line.compare(Line.size() - closing.size(), closing.size(), closing) == 0;
      })) << test.Reason;
      ASSERT_FALSE(repair.Lines.empty());
      EXPECT_EQ(repair.Lines.back(), "Field definitions cannot be fixed, records left unchanged");
    }
    for (const auto& [extension, bytes] : damaged) {
      EXPECT_TRUE(ReadFileBytes(Path(FName + extension)) == bytes) << extension << " was written";
    }

    WriteFileBytes(Path(FName + ".dat"), original);
    ExpectSound();
    EXPECT_EQ(Bookings(), before);
  }
}

// A field of a stored table flagged as an expression field (the flag byte
// damaged): the open refuses the table, verify reads no record through the
// flag and names it, and repair clears the flag, since the field's bytes are
// in every record; every value reads as before. The flag on the last field
// once made repair shorten the record length to what the other fields take,
// and walk the BLOB values past each record's end.
TEST_F(RepairTest, AStoredFieldFlaggedAsAnExpressionIsMendedByRepair) {
  struct TCase {
    const char* Name;
    std::vector<TFieldSetup> Fields;
    uint16_t Compressed;  // the memo stored compressed, 0 none
    uint16_t Flagged;
    uint8_t Flag;
  };
  const TFieldSetup id{"Id", fldInteger};
  const TFieldSetup memoA{"A", fldBlob, 0, fstMemo};
  const TFieldSetup memoB{"B", fldBlob, 0, fstMemo};
  const std::vector<TCase> cases = {
      {"the last memo, behind a compressed one", {id, memoA, memoB}, 2, 3, 1},
      {"the last memo, the flag 255", {id, memoA, memoB}, 2, 3, 255},
      {"the last memo, behind a plain one", {id, memoA, memoB}, 0, 3, 7},
      {"the compressed memo last", {id, memoB, memoA}, 3, 3, 1},
      {"a memo in the middle", {id, memoA, memoB}, 2, 2, 1},
      // Without the field the record still rounds up to the same length.
      {"a short string the record's padding hides", {id, {"N", fldInteger}, {"S", fldString, 1}}, 0, 3, 1},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    FName = "X" + std::to_string(&test - cases.data());
    TTableCreateParams params = TableParams(test.Fields, {{"", {1}}}, 1024);
    if (test.Compressed != 0) params.FieldDefinitions[test.Compressed - 1].Compression = 6;
    CreateTable(FName, params);
    // Every row's values in physical order: a memo's text, else the field's
    // bytes in the record.
    const auto rows = [&] {
      std::vector<std::vector<std::string>> values;
      auto cursor = Open(FName);
      cursor->SetIndexPos(kNoIndexSlot);
      TBytes record(cursor->RecordSize());
      while (cursor->GetNextRecord(record.data()) == 0) {
        std::vector<std::string>& row = values.emplace_back();
        for (uint16_t field = 1; field <= test.Fields.size(); ++field) {
          const TFieldDefinition& definition = *cursor->GetPhysicalFieldDefinition(field);
          if (definition.DataType != fldBlob) {
            row.emplace_back(record.begin() + definition.Offset,
                             record.begin() + definition.Offset + definition.DataSize + 1);
            continue;
          }
          int32_t size = 0;
          cursor->OpenBlob(field, record.data(), bmRead, size);
          std::string text(static_cast<size_t>(size), '\0');
          int32_t read = 0;
          if (size > 0) cursor->GetBlob(field, record.data(), 0, text.data(), size, read, false);
          cursor->FreeBlob(field, record.data());
          row.push_back(text);
        }
      }
      return values;
    };
    {
      auto cursor = Open(FName, true);
      // Five records: the file then holds whole records of the length
      // without the flagged field as well.
      for (int32_t nr = 1; nr <= 5; ++nr) {
        TRecordImage image(*cursor);
        image.SetInteger(1, nr);
        for (uint16_t field = 2; field <= test.Fields.size(); ++field) {
          if (test.Fields[field - 1].Type == fldInteger) image.SetInteger(field, nr * 7);
          if (test.Fields[field - 1].Type == fldString) image.SetString(field, std::string(1, static_cast<char>('a' + nr)));
          if (test.Fields[field - 1].Type != fldBlob) continue;
          const std::string text(static_cast<size_t>(200 * nr + field), static_cast<char>('a' + nr + field));
          int32_t size = 0;
          cursor->OpenBlob(field, image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
          cursor->PutBlob(field, image.Data(), 0, text.data(), static_cast<int32_t>(text.size()), true);
        }
        cursor->AppendRecord(image.Data());
        cursor->FreeAllBlobs(true);
      }
    }
    const auto before = rows();
    ASSERT_EQ(before.size(), 5u);
    DamageFiles([&](TLocalCursor&) {
      return TPatches{{".dat", DefinitionAt(test.Flagged) + offsetof(TFieldDefinition, ExpressionField), {test.Flag}}};
    });
    EXPECT_EQ(ErrorOf([&] { Open(FName); }), KELVOR_HEADERCORRUPT);
    const std::string flagged = "Invalid expression field flag for field " + std::string(test.Fields[test.Flagged - 1].Name) + " in table header";
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Sound);
    EXPECT_EQ(verify.Findings(),
              (std::vector<std::string>{flagged, "Field definitions do not describe the records, records not verified"}));
    const TRun repair = Run(false);
    EXPECT_FALSE(repair.Sound);
    EXPECT_EQ(repair.Findings(), std::vector<std::string>{flagged + ", error fixed"});
    ExpectSound();
    EXPECT_EQ(rows(), before);
  }
}

// A locale id in the data header that names no locale: the checked open
// refuses the table (KELVOR_CANNOTLOADLDDRV), so verify reports it and repair
// gives the table byte order, the default, with every index rebuilt in it.
TEST_F(RepairTest, ALocaleTheOpenRefusesIsFoundByVerifyAndMendedByRepair) {
  for (const int32_t locale : {1, 2, 3, 99, 65536, INT32_MAX}) {
    SCOPED_TRACE("locale " + std::to_string(locale));
    // German order puts "Äpfel" before "Zander", byte order after it.
    MakeTable("L" + std::to_string(locale % 100000), 0x0407);
    {
      auto cursor = Open(FName, true);
      AddBooking(*cursor, 7, "\xC4pfel", 70, "");
      AddBooking(*cursor, 8, "Zander", 80, "");
    }
    const TBookings before = Bookings();
    DamageFiles([&](TLocalCursor&) { return TPatches{{".dat", offsetof(TDataHeader, LocaleID), Int32Bytes(locale)}}; });
    EXPECT_EQ(ErrorOf([&] { Open(FName); }), KELVOR_CANNOTLOADLDDRV);
    const std::string finding = "Invalid locale ID of " + std::to_string(locale) + " in table header";
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Sound);
    EXPECT_EQ(verify.Findings(), std::vector<std::string>{finding});
    const TRun repair = Run(false);
    EXPECT_FALSE(repair.Sound);
    EXPECT_EQ(repair.Findings(), std::vector<std::string>{finding + ", error fixed"});
    EXPECT_TRUE(repair.Stepped("Rebuilding indexes"));
    ExpectSound();
    EXPECT_EQ(Open(FName)->LocaleID(), 0);
    EXPECT_EQ(Bookings(), before);
  }
}

TEST_F(RepairTest, DeletedRecordsAreRecoveredWithEveryIndexRebuilt) {
  {
    auto cursor = Open(FName);
    for (int32_t nr : {2, 4, 6}) {
      cursor->SetIndexPos(kCodeSlot);
      TRecordImage key(*cursor);
      key.SetInteger(bCode, nr * 10);
      ASSERT_TRUE(cursor->Find(false, key.Data(), 1, false, 0, nullptr));
      TBytes record(cursor->RecordSize());
      ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
      cursor->DeleteRecord(record.data(), true);
    }
  }
  ASSERT_EQ(Bookings().size(), 3u);
  // Deleted records are no fault; a repair chains them into the free list
  // again (its header repair empties the list first).
  ExpectSound();
  EXPECT_TRUE(Run(false).Sound);
  {
    auto cursor = Open(FName);
    const int32_t head = cursor->NextFreeRecordNumber();
    EXPECT_TRUE(head == 2 || head == 4 || head == 6) << head;
  }
  const TRun repair = Run(false, false, true);
  EXPECT_FALSE(repair.Sound);
  EXPECT_EQ(repair.Findings(), std::vector<std::string>{"Record count adjusted to reflect undeleted records"});
  EXPECT_TRUE(repair.Stepped("Rebuilding indexes"));
  ExpectSound();
  const TBookings bookings = Bookings();
  ASSERT_EQ(bookings.size(), static_cast<size_t>(kRecords));
  for (const auto& [number, booking] : bookings) EXPECT_EQ(booking.Code, booking.Nr * 10);
}

TEST_F(RepairTest, AForcedRebuildChecksNoIndexAndReportsNoFix) {
  const TBookings before = Bookings();
  const TRun repair = Run(false, true);
  EXPECT_FALSE(repair.Sound);
  EXPECT_EQ(repair.Findings(), std::vector<std::string>{});
  EXPECT_TRUE(repair.Stepped("Rebuilding indexes"));
  EXPECT_FALSE(repair.Stepped("Repairing index data"));
  ExpectSound();
  EXPECT_EQ(Bookings(), before);
}

// The backups an optimisation left beside the table are the user's: a
// repair that rebuilds the indexes (forced, or because a key is missing)
// leaves them byte for byte, and nothing of its own beside them.
TEST_F(RepairTest, ARepairRebuildingTheIndexesKeepsTheTableBackups) {
  {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName(FName);
    cursor.SetExclusive(true);
    ASSERT_EQ(cursor.OptimizeTable("", false, false), kRecords);
  }
  const auto folder = [&] {
    std::map<std::string, TBytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      const std::string name = entry.path().filename();
      if (name != "kelvor.lck" && entry.path().extension() != ".rbj") files[name] = ReadFileBytes(entry.path());
    }
    return files;
  };
  const std::map<std::string, TBytes> before = folder();
  for (const char* extension : {".dbk", ".ibk", ".bbk"}) ASSERT_EQ(before.count(FName + extension), 1u) << extension;
  const TBookings bookings = Bookings();
  for (const bool forced : {true, false}) {
    SCOPED_TRACE(forced ? "forced" : "a key missing");
    if (!forced) {
      Damage([](TLocalCursor& C) {
        TBytes record = Stored(C, 3);
        TKeyBuffer key{};
        C.SwitchIndexPos(kCodeSlot);
        C.GetKeyValues(record.data(), key.data());
        C.RemoveIndexKey(key.data());
      });
    }
    const TRun repair = Run(false, forced);
    EXPECT_TRUE(repair.Stepped(forced ? "Rebuilding indexes" : "Repairing indexes"));
    const std::map<std::string, TBytes> after = folder();
    for (const char* extension : {".dbk", ".ibk", ".bbk"}) {
      const std::string name = FName + extension;
      ASSERT_EQ(after.count(name), 1u) << name;
      EXPECT_TRUE(after.at(name) == before.at(name)) << name << " changed";
    }
    std::vector<std::string> names;
    for (const auto& [name, bytes] : after) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{FName + ".bbk", FName + ".blb", FName + ".dat", FName + ".dbk",
                                               FName + ".ibk", FName + ".idx"}));
    ExpectSound();
    EXPECT_EQ(Bookings(), bookings);
  }
}

// A rebuild fills each record once, the changed ones last: its progress
// counts every record once and rises evenly to 100.
TEST_F(RepairTest, ARebuildWithChangedRecordsCountsEachRecordOnce) {
  Damage([](TLocalCursor& C) { ChangeRecord(C, 4, [&](uint8_t* R) { PutInteger(C, R, bNr, 4000); }); });
  const TRun repair = Run(false, true);
  static_assert(kRecords == 6);
  EXPECT_EQ(repair.Percents("Rebuilding indexes"), (std::vector<uint16_t>{16, 33, 50, 66, 83, 100}));
  ExpectSound();
}

TEST_F(RepairTest, AReadOnlyTableVerifiesButIsNotRepaired) {
  Damage([](TLocalCursor& C) { C.SetTotalRecordCount(1); });
  const TRun verify = Run(true, false, false, true);
  EXPECT_EQ(verify.Findings(), std::vector<std::string>{"Invalid total record count of 1"});
  EXPECT_EQ(ErrorOf([&] { Run(false, false, false, true); }), KELVOR_OSEACCES);
  // A shared cursor is refused as well.
  TLocalCursor shared(*FDatabase);
  shared.SetTableName(FName);
  EXPECT_EQ(ErrorOf([&] { shared.RepairTable(); }), KELVOR_NEEDEXCLACCESS);
}

// A repair the disk fails at any one of its writes leaves the table as it
// found it: the same bytes in each file (no unfinished-write mark, the
// indexes as they were), nothing else in the folder, and a table that shared
// writers write at once. A sound table and one with an index key missing;
// the repair then runs through and mends it.
TEST_F(RepairTest, ARepairCutShortLeavesTheTableAsItFoundIt) {
  const TBookings before = Bookings();
  const auto folderFiles = [&] {
    std::vector<std::string> names;
    // (A commit's void journal may stay; its name changes.)
    for (const auto& entry : std::filesystem::directory_iterator(FFolder))
      if (entry.path().extension() != ".rbj") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto tableBytes = [&] {
    std::vector<TBytes> files;
    for (const char* extension : {".dat", ".idx", ".blb"})
      files.push_back(ReadFileBytes(Path(FName + extension)));
    return files;
  };
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "an index key missing" : "sound");
    if (damaged) {
      Damage([](TLocalCursor& C) {
        TBytes record = Stored(C, 5);
        TKeyBuffer key{};
        C.SwitchIndexPos(kCodeSlot);
        C.GetKeyValues(record.data(), key.data());
        C.RemoveIndexKey(key.data());
      });
    }
    const std::vector<TBytes> found = tableBytes();
    const std::vector<std::string> files = folderFiles();
    bool ranThrough = false;
    for (int failing = 1; !ranThrough && failing < 400; ++failing) {
      SCOPED_TRACE("write " + std::to_string(failing) + " fails");
      int writes = 0;
      uint16_t code = 0;
      {
        TOSHooksScope hooks(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
          // The disk is full for one write of the repair.
          return TFileFault{Transfer == TFileTransfer::Write && ++writes == failing ? oserr::DiskFull : 0};
        }});
        TRun run;
        code = RunRaising(false, run);
      }
      ranThrough = code == 0;
      if (ranThrough) break;
      ASSERT_EQ(tableBytes(), found);
      ASSERT_EQ(folderFiles(), files);
      auto shared = Open(FName);
      EXPECT_FALSE(shared->DataTable()->DataFile().FlushMarked());
    }
    EXPECT_TRUE(ranThrough);
    EXPECT_EQ(folderFiles(), files);
    ExpectSound();
    EXPECT_EQ(Bookings(), before);
  }
  auto shared = Open(FName);
  EXPECT_EQ(ErrorOf([&] { AddBooking(*shared, 200, "Geteilt", 2000, ""); }), 0);
}

// A writer killed at any write of its insert leaves no repair to do: the
// next shared opener finds the table at its last commit, the insert whole
// or gone, and writes at once.
TEST_F(RepairTest, AWriterKilledDuringItsCommitLeavesNothingToRepair) {
  const TBookings committed = Bookings();
  bool finished = false;
  int keptRounds = 0;
  for (int kill = 1; !finished && kill <= 40; ++kill) {
    SCOPED_TRACE("killed before write " + std::to_string(kill));
    MakeTable("K" + std::to_string(kill));
    THelper writer("repair_helper", {FFolder, FName, std::to_string(kill)});
    ASSERT_TRUE(writer.Started());
    finished = writer.ReadLine().value_or("killed") == "done";
    EXPECT_EQ(writer.Wait(), finished ? 0 : 9);
    bool kept = false;
    {
      auto shared = Open(FName);
      EXPECT_FALSE(shared->DataTable()->DataFile().FlushMarked());
      kept = shared->TotalRecordCount() == kRecords + 1;
      if (!kept) {
        EXPECT_FALSE(finished);
        EXPECT_EQ(shared->TotalRecordCount(), kRecords);
      }
      keptRounds += kept && !finished ? 1 : 0;
      EXPECT_EQ(ErrorOf([&] { AddBooking(*shared, 200, "Geteilt", 2000, ""); }), 0);
    }
    {
      auto exclusive = Open(FName, true);
      EXPECT_EQ(ErrorOf([&] { AddBooking(*exclusive, 300, "Allein", 3000, "Notiz"); }), 0);
    }
    ExpectSound();
    TBookings after = Bookings();
    for (const auto& [number, booking] : committed) EXPECT_EQ(after[number], booking) << "record " << number;
    int found = 0, inserted = 0;
    for (const auto& [number, booking] : after) {
      found += booking.Nr == 300 ? 1 : 0;
      inserted += booking.Nr == 100 ? 1 : 0;
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(inserted, kept ? 1 : 0);
  }
  EXPECT_TRUE(finished);
  // Killed after its commit point, before the mark went: kept.
  EXPECT_GT(keptRounds, 0);
}

// A primary index whose definition in the index header was overwritten: a
// key size of 0xFFFF and 68 key fields naming the record ID, a key longer
// than a third of the page. The checked open refuses the table; the repair
// makes slot 0 the automatic primary index (the one definition that fits
// every key buffer), rebuilds the index and keeps every row.
TEST_F(RepairTest, APrimaryIndexDefinitionPastItsBoundsBecomesTheAutomaticOne) {
  FName = "Primaer";
  CreateTable(FName, TableParams({{"Id", fldInteger}, {"Text", fldString, 10}}, {{"", {1}}}, 1024));
  {
    auto cursor = Open(FName, true);
    for (int32_t id : {1, 2}) {
      TRecordImage image(*cursor);
      image.SetInteger(1, id).SetString(2, "Zeile" + std::to_string(id));
      cursor->AppendRecord(image.Data());
    }
  }
  DamageFiles([](TLocalCursor&) {
    const size_t slot0 = kIndexHeaderSize;
    TPatches patches{{".idx", slot0 + offsetof(TIndexDefinition, KeySize), {0xFF, 0xFF}}};
    patches.push_back({".idx", slot0 + offsetof(TIndexDefinition, KeyFields), TBytes(68 * 2, 0xFF)});
    return patches;
  });
  EXPECT_EQ(ErrorOf([&] { Open(FName); }), KELVOR_HEADERCORRUPT);
  TRun verify;
  ASSERT_EQ(RunRaising(true, verify), 0);
  EXPECT_FALSE(verify.Sound);
  TRun repair;
  ASSERT_EQ(RunRaising(false, repair), 0);
  EXPECT_FALSE(repair.Sound);
  const std::vector<std::string> findings = repair.Findings();
  EXPECT_NE(std::find(findings.begin(), findings.end(), "Invalid key size of 340 for index , error fixed and index removed"),
            findings.end())
      << ::testing::PrintToString(findings);
  ExpectSound();
  auto cursor = Open(FName);
  EXPECT_TRUE(IsAutoPrimaryIndex(cursor->DataTable()->IndexFile().GetIndexDefinition(0)));
  TBytes record(cursor->RecordSize());
  std::vector<int32_t> ids;
  while (cursor->GetNextRecord(record.data()) == 0) {
    int32_t id = 0;
    bool blank = true;
    cursor->GetField(1, record.data(), &id, blank);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
}

// A data header counting records the file never held: verify reports the
// count and walks only the records the file holds (a count of 2^31 - 1
// would otherwise take hours and gigabytes); repair sets the count.
TEST_F(RepairTest, ARecordCountPastTheFileIsReportedAndBoundsTheWalk) {
  for (const int32_t count : {kRecords + 1000, INT32_MAX}) {
    SCOPED_TRACE("count " + std::to_string(count));
    MakeTable("Z" + std::to_string(count % 1000));
    const TBookings before = Bookings();
    DamageFiles([&](TLocalCursor&) {
      // The next ending record: the count + 1.
      return TPatches{{".dat", offsetof(TDataHeader, NextEndingRecord), Int32Bytes(count == INT32_MAX ? count : count + 1)}};
    });
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Sound);
    EXPECT_EQ(verify.Findings(), std::vector<std::string>{"Physical record count not correct"});
    const TRun repair = Run(false);
    EXPECT_EQ(repair.Findings(), std::vector<std::string>{"Physical record count not correct, error fixed"});
    ExpectSound();
    EXPECT_EQ(Bookings(), before);
  }
}

// Memos that read whole before a repair read the same after it. Each case
// damages one memo of 150 bytes in 64-byte blocks (46 bytes each: blocks of
// 46, 46, 46 and 12 bytes) in a way the memo still reads whole through.
TEST_F(RepairTest, AMemoThatReadsWholeReadsTheSameAfterRepair) {
  constexpr uint16_t kText = 2;
  constexpr size_t kMemoSize = 150;
  const auto memoOf = [](int32_t Nr) {
    std::string text;
    while (text.size() < kMemoSize) text += "Notiz" + std::to_string(Nr) + "-" + std::to_string(text.size()) + " ";
    text.resize(kMemoSize);
    return text;
  };
  // The memos of every row, in physical order ("?" for one that does not read).
  const auto memos = [&] {
    std::vector<std::string> texts;
    auto cursor = Open(FName);
    TBytes record(cursor->RecordSize());
    cursor->SetIndexPos(kNoIndexSlot);
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::string text;
      if (ErrorOf([&] {
            int32_t size = 0;
            cursor->OpenBlob(kText, record.data(), bmRead, size);
            text.resize(static_cast<size_t>(size));
            int32_t read = 0;
            if (size > 0) cursor->GetBlob(kText, record.data(), 0, text.data(), size, read, false);
            cursor->FreeBlob(kText, record.data());
          }) != 0) {
        text = "?";
      }
      texts.push_back(text);
    }
    return texts;
  };
  // Record 2's memo set to Text through the cursor (emptied for "").
  const auto setMemo = [](TLocalCursor& Cursor, const std::string& Text) {
    Cursor.SetIndexPos(kNoIndexSlot);
    Cursor.SetToBegin();
    TBytes record(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetNextRecord(record.data()), 0);
    ASSERT_EQ(Cursor.GetNextRecord(record.data()), 0);
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
    int32_t size = 0;
    Cursor.OpenBlob(kText, record.data(), bmReadWrite, size);
    Cursor.TruncateBlob(kText, record.data(), 0, false);
    if (!Text.empty()) Cursor.PutBlob(kText, record.data(), 0, Text.data(), static_cast<int32_t>(Text.size()), false);
    Cursor.ModifyRecord(record.data());
    Cursor.FreeAllBlobs(true);
  };
  struct TCase {
    const char* Name;
    // Changes the table (through a cursor) before the damage; may be empty.
    std::function<void(TLocalCursor&)> Change;
    // The blocks of record 2's memo (its first block first) to the patches.
    std::function<TPatches(const std::vector<int32_t>&)> Damage;
    // What verify finds for record 2 ("" a sound table).
    std::vector<std::string> Findings;
  };
  const std::string record2 = "physical record # 2 (logical record ID of 2)";
  // Where block N starts (blocks of 64 bytes after the 512-byte header).
  const auto blockAt = [](int32_t Number) { return size_t{BlobHeaderSize} + static_cast<size_t>(Number - 1) * 64; };
  const std::vector<TCase> cases = {
      // Only a value's first block names its holder: a following block's
      // signature names nobody unless a record's value starts there.
      {"second block's signature 1", {},
       [&](const std::vector<int32_t>& B) { return TPatches{{".blb", blockAt(B[1]) + offsetof(TBlockHeader, Signature), Int32Bytes(1)}}; }, {}},
      {"second block's signature 2", {},
       [&](const std::vector<int32_t>& B) { return TPatches{{".blb", blockAt(B[1]) + offsetof(TBlockHeader, Signature), Int32Bytes(2)}}; }, {}},
      // The last block claims more bytes than the value leaves it, within its
      // data area: the reader takes what the total asks for.
      {"last block claiming 40 bytes", {},
       [&](const std::vector<int32_t>& B) { return TPatches{{".blb", blockAt(B[3]) + offsetof(TBlockHeader, Length), {40, 0}}}; },
       {"Invalid block size in BLOB file for " + record2}},
      // The same with a tail of blocks behind (the memo was longer once).
      {"last block of a shortened memo claiming 40 bytes",
       [&](TLocalCursor& C) {
         // Record 2's memo grows to six blocks, then shrinks back.
         for (const size_t size : {size_t{270}, kMemoSize})
           setMemo(C, memoOf(2) + std::string(size - kMemoSize, '+'));
       },
       [&](const std::vector<int32_t>& B) { return TPatches{{".blb", blockAt(B[3]) + offsetof(TBlockHeader, Length), {40, 0}}}; },
       {"Invalid block size in BLOB file for " + record2}},
      // A memo emptied after it held text keeps its blocks and their lengths:
      // nothing to repair.
      {"emptied memo",
       [&](TLocalCursor& C) {
         setMemo(C, "");
       },
       {}, {}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    FName = "M" + std::to_string(&test - cases.data());
    TTableCreateParams params = TableParams({{"Nr", fldInteger}, {"Text", fldBlob, 0, fstMemo}}, {});
    params.BlobBlockSize = 64;
    CreateTable(FName, params);
    {
      auto cursor = Open(FName, true);
      for (int32_t nr = 1; nr <= 3; ++nr) {
        TRecordImage image(*cursor);
        image.SetInteger(1, nr);
        const std::string text = memoOf(nr);
        int32_t size = 0;
        cursor->OpenBlob(kText, image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
        cursor->PutBlob(kText, image.Data(), 0, text.data(), static_cast<int32_t>(text.size()), true);
        cursor->AppendRecord(image.Data());
        cursor->FreeAllBlobs(true);
      }
      if (test.Change) test.Change(*cursor);
    }
    if (test.Damage) {
      DamageFiles([&](TLocalCursor& C) {
        TBytes record = Stored(C, 2);
        std::vector<int32_t> blocks;
        int32_t block = recordbytes::LoadInt32(record.data() + C.GetPhysicalFieldDefinition(kText)->Offset + 1);
        for (; block != 0 && blocks.size() < 100;) {
          blocks.push_back(block);
          TPinnedBlock pinned;
          EXPECT_TRUE(C.FetchBlock(block, false, 1, pinned));
          block = pinned->NextNumber();
        }
        EXPECT_GE(blocks.size(), 4u);
        return blocks.size() >= 4 ? test.Damage(blocks) : TPatches{};
      });
    }
    const std::vector<std::string> before = memos();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[1].size(), test.Name == std::string("emptied memo") ? 0u : kMemoSize);
    const TRun verify = Run(true);
    EXPECT_EQ(verify.Findings(), test.Findings);
    const TRun repair = Run(false);
    EXPECT_EQ(repair.Sound, test.Findings.empty()) << ::testing::PrintToString(repair.Lines);
    ExpectSound();
    EXPECT_EQ(memos(), before);
  }
}

// A compressed memo whose stored bytes no longer unpack, beside memos that
// do: verify names its record, repair clears that value alone, and every
// row reads afterwards.
TEST_F(RepairTest, ACompressedMemoThatDoesNotUnpackIsCleared) {
  FName = "Gepackt";
  TTableCreateParams params = TableParams({{"Nr", fldInteger}, {"Text", fldBlob, 0, fstMemo}}, {});
  params.FieldDefinitions[1].Compression = 6;
  CreateTable(FName, params);
  const auto memoOf = [](int32_t Nr) { return std::string(300, static_cast<char>('a' + Nr)); };
  {
    auto cursor = Open(FName, true);
    for (int32_t nr = 1; nr <= 3; ++nr) {
      TRecordImage image(*cursor);
      image.SetInteger(1, nr);
      const std::string text = memoOf(nr);
      int32_t size = 0;
      cursor->OpenBlob(2, image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
      cursor->PutBlob(2, image.Data(), 0, text.data(), static_cast<int32_t>(text.size()), true);
      cursor->AppendRecord(image.Data());
      cursor->FreeAllBlobs(true);
    }
  }
  // Record 2's stored bytes start with a zlib header: made invalid.
  DamageFiles([](TLocalCursor& C) {
    TBytes record = Stored(C, 2);
    const int32_t first = recordbytes::LoadInt32(record.data() + C.GetPhysicalFieldDefinition(2)->Offset + 1);
    return TPatches{{".blb", BlockAt(first) + BlockHeaderSize, {0xFF, 0xFF}}};
  });
  const std::string record2 = "Invalid compressed data in BLOB file for physical record # 2 (logical record ID of 2)";
  const TRun verify = Run(true);
  EXPECT_FALSE(verify.Sound);
  EXPECT_EQ(verify.Findings(), std::vector<std::string>{record2});
  const TRun repair = Run(false);
  EXPECT_EQ(repair.Findings(), std::vector<std::string>{record2 + ", error fixed"});
  ExpectSound();
  std::vector<std::string> memos;
  auto cursor = Open(FName);
  TBytes record(cursor->RecordSize());
  EXPECT_EQ(ErrorOf([&] {
              while (cursor->GetNextRecord(record.data()) == 0) {
                int32_t size = 0;
                cursor->OpenBlob(2, record.data(), bmRead, size);
                std::string text(static_cast<size_t>(size), '\0');
                int32_t read = 0;
                if (size > 0) cursor->GetBlob(2, record.data(), 0, text.data(), size, read, false);
                cursor->FreeBlob(2, record.data());
                memos.push_back(text);
              }
            }),
            0);
  EXPECT_EQ(memos, (std::vector<std::string>{memoOf(1), "", memoOf(3)}));
}

}  // namespace
}  // namespace repair_test
}  // namespace kelvor
