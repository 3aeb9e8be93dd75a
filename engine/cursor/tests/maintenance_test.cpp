// Table creation and maintenance through the cursor: create with its
// full-text parameters, delete and rename with their refusals, empty, the
// small table-level queries, and the staged table that optimise and copy
// swap in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cursor/maintenance/copydefinitions.h"
#include "cursor/maintenance/copyprogress.h"
#include "cursor/maintenance/stagedtable.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/textwords.h"
#include "foundation/files/stagingjournal.h"
#include "foundation/tests/process_helper.h"

namespace kelvor {
namespace maintenance_test {
namespace {

using testing::NumberText;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

constexpr uint16_t kNumber = 1;
constexpr uint16_t kName = 2;
constexpr uint16_t kMemo = 3;

TCreateTableRequest RequestOf(const TTableCreateParams& Params) {
  TCreateTableRequest request;
  request.Table = Params;
  return request;
}

TTableCreateParams PeopleParams() {
  return TableParams({{"Nummer", fldInteger}, {"Name", fldString, 20}}, {{"ByName", {kName}, {}, false}});
}

class MaintenanceTest : public TCursorTest {
 protected:
  // A cursor (not open) on Name.
  std::unique_ptr<TLocalCursor> Cursor(const std::string& Name, bool Exclusive = true) {
    auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    return cursor;
  }
  // Name created through a cursor with Request, left closed.
  void Create(const std::string& Name, TCreateTableRequest Request) {
    auto cursor = Cursor(Name);
    cursor->CreateTable(Request);
  }
  // Count records with numbers 1..Count into Name (through the storage).
  void Fill(const std::string& Name, int32_t Count) {
    auto cursor = Open(Name, true);
    for (int32_t i = 1; i <= Count; ++i) {
      TRecordImage image(*cursor);
      image.SetInteger(kNumber, i).SetString(kName, NumberText(i));
      testing::InsertRecord(*cursor, image);
    }
  }
  bool FileThere(const std::string& Name) const { return std::filesystem::exists(Path(Name)); }
  // Name with twelve rows, each with a memo of its own length (BLOB chains of
  // one to several blocks), and the index ByName (slot 1).
  void CreateMemoTable(const std::string& Name) {
    Create(Name, RequestOf(TableParams(
                     {{"Nummer", fldInteger}, {"Name", fldString, 20}, {"Notiz", fldBlob, 0, fstMemo}},
                     {{"ByName", {kName}, {}, false}})));
    auto cursor = Open(Name, true);
    for (int32_t i = 1; i <= 12; ++i) {
      TRecordImage image(*cursor);
      image.SetInteger(kNumber, i).SetString(kName, NumberText(i));
      const std::string memo(static_cast<size_t>(300 * i), static_cast<char>('a' + i));
      int32_t size = 0;
      cursor->OpenBlob(kMemo, image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
      cursor->PutBlob(kMemo, image.Data(), 0, memo.data(), static_cast<int32_t>(memo.size()), true);
      cursor->AppendRecord(image.Data());
      cursor->FreeAllBlobs(true);
    }
  }
  // Every row of a table CreateMemoTable made, as number, name and memo, in
  // the order of the cursor's index.
  static std::vector<std::string> MemoRows(TLocalCursor& Cursor) {
    std::vector<std::string> texts;
    Cursor.SetToBegin();
    std::vector<uint8_t> record(Cursor.RecordSize());
    while (Cursor.GetNextRecord(record.data()) == 0) {
      int32_t number = 0;
      bool blank = true;
      Cursor.GetField(kNumber, record.data(), &number, blank);
      std::string name(21, '\0');
      Cursor.GetField(kName, record.data(), name.data(), blank);
      int32_t size = 0;
      Cursor.OpenBlob(kMemo, record.data(), bmRead, size);
      std::string memo(static_cast<size_t>(size), '\0');
      int32_t read = 0;
      if (size > 0) Cursor.GetBlob(kMemo, record.data(), 0, memo.data(), size, read, false);
      Cursor.FreeBlob(kMemo, record.data());
      texts.push_back(std::to_string(number) + " " + name.c_str() + " " + memo);
    }
    return texts;
  }
};

// ---- Create ------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, CreateRefusesAnExistingTableUnlessOverwrite) {
  Create("Leute", RequestOf(PeopleParams()));
  Fill("Leute", 3);
  TCreateTableRequest other = RequestOf(TableParams({{"Kennung", fldString, 8}}, {}));
  EXPECT_EQ(ErrorOf([&] { Create("Leute", other); }), KELVOR_TABLEEXISTS);
  EXPECT_EQ(Open("Leute")->RecordCount(), 3);

  other.Overwrite = true;
  other.OpenAfterCreate = true;
  auto cursor = Cursor("Leute");
  cursor->CreateTable(other);
  ASSERT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->FieldCount(), 1);
  EXPECT_EQ(cursor->RecordCount(), 0);
  cursor->CloseCursor();
  EXPECT_EQ(Open("Leute")->GetFieldDefinitionByPos(1).FieldName.View(), "Kennung");
}

TEST_F(MaintenanceTest, CreateNeedsAnExclusiveCursorAndSoundDefinitions) {
  auto shared = Cursor("Leute", false);
  EXPECT_EQ(ErrorOf([&] { shared->CreateTable(RequestOf(PeopleParams())); }), KELVOR_NEEDEXCLACCESS);
  TCreateTableRequest bad = RequestOf(PeopleParams());
  bad.Table.FieldDefinitions[1].FieldName.Set("Nummer");
  EXPECT_NE(ErrorOf([&] { Create("Leute", bad); }), 0);
  EXPECT_FALSE(FileThere("Leute.dat"));
}

TEST_F(MaintenanceTest, CreateRoundsSizesAndKeepsHeaderValues) {
  TCreateTableRequest request = RequestOf(PeopleParams());
  request.Table.IndexPageSize = 4093;
  request.Table.BlobBlockSize = 1020;
  request.Table.UserMajorVersion = 3;
  request.Table.UserMinorVersion = 7;
  request.Table.LastAutoIncID = 41;
  request.Table.Description = "Mitarbeiter";
  Create("Leute", request);
  auto cursor = Open("Leute");
  EXPECT_EQ(cursor->IndexPageSize(), 4096);
  EXPECT_EQ(cursor->BlobBlockSize(), 1024);
  EXPECT_EQ(cursor->UserMajorVersion(), 3);
  EXPECT_EQ(cursor->UserMinorVersion(), 7);
  EXPECT_EQ(cursor->LastAutoIncID(), 41);
  EXPECT_EQ(cursor->Description(), "Mitarbeiter");
  EXPECT_TRUE(cursor->IndexExists("byname"));
  EXPECT_FALSE(cursor->IndexExists("ByNumber"));
}

// ---- Full-text parameters -------------------------------------------------------------------------

std::vector<std::string> Words(const TLocaleStringList& List) {
  std::vector<std::string> words;
  for (size_t i = 0; i < List.Count(); ++i) words.push_back(List.Strings(i));
  return words;
}

TEST_F(MaintenanceTest, StopWordsAbsentEmptyOrGiven) {
  const std::vector<std::string> defaults(kDefaultTextStopWords.begin(), kDefaultTextStopWords.end());
  TLocaleStringList empty;
  TLocaleStringList own;
  own.Add("und");
  own.Add("der");
  own.Add("die");
  own.SetObject(0, &own);  // the caller's references stay the caller's
  // Unsorted, with a word twice: the table's list sorts and keeps it once.
  TLocaleStringList unsorted;
  unsorted.SetSorted(false);
  for (const char* word : {"und", "der", "UND"}) unsorted.Add(word);
  struct TCase {
    const char* Table;
    const TLocaleStringList* Given;
    std::vector<std::string> Expected;
  } cases[] = {{"Ohne", nullptr, defaults},
               {"Leer", &empty, {}},
               {"Eigen", &own, {"der", "die", "und"}},
               {"Unsortiert", &unsorted, {"der", "und"}}};
  for (const TCase& c : cases) {
    TCreateTableRequest request = RequestOf(PeopleParams());
    request.TextStopWords = c.Given;
    request.OpenAfterCreate = true;
    {
      // As the create left them, and as read again.
      auto created = Cursor(c.Table);
      created->CreateTable(request);
      EXPECT_EQ(Words(created->TextStopWords()), c.Expected) << c.Table;
      for (size_t i = 0; i < created->TextStopWords().Count(); ++i)
        EXPECT_EQ(created->TextStopWords().Objects(i), nullptr) << c.Table;
    }
    auto cursor = Open(c.Table);
    EXPECT_EQ(Words(cursor->TextStopWords()), c.Expected) << c.Table;
    EXPECT_EQ(cursor->TextSpaceChars(), GetDefaultTextIndexSpaceChars()) << c.Table;
    EXPECT_EQ(cursor->TextIncludeChars(), GetDefaultTextIndexIncludeChars()) << c.Table;
  }
}

TEST_F(MaintenanceTest, AnEmptyCharacterSetKeepsTheDefaultAGivenOneReplacesIt) {
  TCreateTableRequest request = RequestOf(PeopleParams());
  request.TextIncludeChars.Include('#');
  request.OpenAfterCreate = true;
  auto cursor = Cursor("Leute");
  cursor->CreateTable(request);
  TCharSet onlyHash;
  onlyHash.Include('#');
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(cursor->TextSpaceChars(), GetDefaultTextIndexSpaceChars());
    EXPECT_EQ(cursor->TextIncludeChars(), onlyHash);
    cursor->CloseCursor();
    cursor->OpenCursor();
  }
}

// A statement's temporary result keeps its full-text parameters in memory
// from the create on (they reach its pages only if a close keeps the
// table): they read as given right after the create and after an emptying.
TEST_F(MaintenanceTest, ATemporaryResultKeepsItsTextParametersInMemory) {
  const std::vector<std::string> defaults(kDefaultTextStopWords.begin(), kDefaultTextStopWords.end());
  TLocaleStringList own;
  own.Add("und");
  own.Add("oder");
  TCharSet onlyHash;
  onlyHash.Include('#');
  struct TCase {
    const char* Table;
    const TLocaleStringList* Given;
    std::vector<std::string> Expected;
  } cases[] = {{"ErgebnisA", nullptr, defaults}, {"ErgebnisB", &own, {"oder", "und"}}};
  for (const TCase& c : cases) {
    TCreateTableRequest request = RequestOf(PeopleParams());
    request.TextStopWords = c.Given;
    request.TextIncludeChars = onlyHash;
    request.OpenAfterCreate = true;
    auto result = Cursor(c.Table);
    result->SetTemporary(true);
    result->SetResultSet(true);
    result->CreateTable(request);
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(Words(result->TextStopWords()), c.Expected) << c.Table << " pass " << pass;
      EXPECT_EQ(result->TextSpaceChars(), GetDefaultTextIndexSpaceChars()) << c.Table;
      EXPECT_EQ(result->TextIncludeChars(), onlyHash) << c.Table;
      result->EmptyTable();
    }
    result->CloseCursor();
  }
}

TEST_F(MaintenanceTest, TheTableOwnStopWordsSurviveEmptying) {
  TCreateTableRequest request = RequestOf(PeopleParams());
  request.Table.IndexPageSize = 1024;
  TLocaleStringList many;
  for (int32_t i = 0; i < 400; ++i) many.Add("Wort" + std::to_string(i));
  request.TextStopWords = &many;
  Create("Leute", request);
  Fill("Leute", 5);
  {
    auto cursor = Open("Leute", true);
    cursor->EmptyTable();
  }
  auto cursor = Open("Leute", true);
  EXPECT_EQ(cursor->RecordCount(), 0);
  EXPECT_EQ(Words(cursor->TextStopWords()), Words(many));
}

// ---- Empty ----------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, EmptyTableLeavesTheDefinitionsAndNoRecord) {
  Create("Leute", RequestOf(PeopleParams()));
  Fill("Leute", 300);
  {
    auto cursor = Open("Leute", true);
    cursor->SetIndexName("ByName");
    cursor->EmptyTable();
    EXPECT_EQ(cursor->RecordCount(), 0);
    EXPECT_TRUE(cursor->IsEOF());
    EXPECT_EQ(cursor->IndexName(), "ByName");
  }
  auto cursor = Open("Leute", true);
  EXPECT_EQ(cursor->RecordCount(), 0);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 0);
  // No tree page is left: the one page is the full-text parameters'.
  EXPECT_EQ(cursor->PhysicalPagesUsed(), 1);
  EXPECT_TRUE(cursor->IndexExists("ByName"));
  EXPECT_EQ(cursor->FieldCount(), 2);
}

// The emptied table's cached pages serve the next fill: keys of the first
// fill must never show through the pages made for the second.
TEST_F(MaintenanceTest, RefillAfterEmptyHoldsOnlyTheNewKeys) {
  Create("Leute", RequestOf(PeopleParams()));
  const auto fill = [](TLocalCursor& Cursor, int32_t Count, const std::string& Prefix) {
    for (int32_t i = Count; i >= 1; --i) {
      TRecordImage image(Cursor);
      image.SetInteger(kNumber, i).SetString(kName, Prefix + NumberText(i));
      testing::InsertRecord(Cursor, image);
    }
  };
  const auto expectNames = [](TLocalCursor& Cursor, int32_t Count) {
    Cursor.SetIndexName("ByName");
    ASSERT_TRUE(Cursor.VerifyIndexPage(Cursor.ActiveRootPage(), nullptr, Count));
    Cursor.SetToBegin();
    std::vector<uint8_t> record(Cursor.RecordSize());
    std::vector<char> name(Cursor.GetFieldDefinition(kName).DataSize + 1u, 0);
    for (int32_t i = 1; i <= Count; ++i) {
      ASSERT_EQ(Cursor.GetNextRecord(record.data()), 0) << i;
      bool blank = false;
      Cursor.GetField(kName, record.data(), name.data(), blank);
      EXPECT_EQ(std::string(name.data()), NumberText(i));
    }
    EXPECT_NE(Cursor.GetNextRecord(record.data()), 0);
  };
  {
    auto cursor = Open("Leute", true);
    fill(*cursor, 400, "zzzzzzzzzz");
    cursor->EmptyTable();
    fill(*cursor, 150, "");
    expectNames(*cursor, 150);
  }
  expectNames(*Open("Leute", true), 150);
}

TEST_F(MaintenanceTest, EmptyTableNeedsExclusiveAccess) {
  Create("Leute", RequestOf(PeopleParams()));
  Fill("Leute", 2);
  auto shared = Open("Leute");
  EXPECT_EQ(ErrorOf([&] { shared->EmptyTable(); }), KELVOR_NEEDEXCLACCESS);
  EXPECT_EQ(shared->RecordCount(), 2);
}

// ---- Delete and rename ------------------------------------------------------------------------------

TEST_F(MaintenanceTest, DeleteAndRenameRefusals) {
  Create("Leute", RequestOf(PeopleParams()));
  Fill("Leute", 2);
  const std::function<void(TLocalCursor&)> operations[] = {[](TLocalCursor& C) { C.DeleteTable(); },
                                                          [](TLocalCursor& C) { C.RenameTable("Andere"); }};
  for (const auto& operation : operations) {
    auto open = Open("Leute");
    EXPECT_EQ(ErrorOf([&] { operation(*open); }), KELVOR_TABLEOPEN);
    auto other = Cursor("Leute");
    EXPECT_EQ(ErrorOf([&] { operation(*other); }), KELVOR_OSEACCES);
    open.reset();
    auto missing = Cursor("Fehlt");
    EXPECT_EQ(ErrorOf([&] { operation(*missing); }), KELVOR_OSENOENT);
  }
  EXPECT_EQ(Open("Leute")->RecordCount(), 2);
  EXPECT_FALSE(FileThere("Andere.dat"));
}

TEST_F(MaintenanceTest, RenameMovesEveryFileAndDeleteRemovesThem) {
  TCreateTableRequest request = RequestOf(
      TableParams({{"Nummer", fldInteger}, {"Name", fldString, 20}, {"Notiz", fldBlob, 0, fstMemo}}, {}));
  Create("Leute", request);
  Fill("Leute", 4);
  Cursor("Leute")->RenameTable("Personal");
  for (const char* gone : {"Leute.dat", "Leute.idx", "Leute.blb"}) EXPECT_FALSE(FileThere(gone)) << gone;
  EXPECT_EQ(Open("Personal")->RecordCount(), 4);
  // A rename onto an existing table is refused and moves nothing.
  Create("Leute", RequestOf(PeopleParams()));
  EXPECT_NE(ErrorOf([&] { Cursor("Personal")->RenameTable("Leute"); }), 0);
  EXPECT_EQ(Open("Personal")->RecordCount(), 4);
  EXPECT_EQ(Open("Leute")->FieldCount(), 2);

  Cursor("Personal")->DeleteTable();
  for (const char* gone : {"Personal.dat", "Personal.idx", "Personal.blb"}) EXPECT_FALSE(FileThere(gone)) << gone;
}

// ---- Queries and setters -------------------------------------------------------------------------------

TEST_F(MaintenanceTest, SetToDataCursorFindsTheSameRecordInAnotherOrder) {
  Create("Leute", RequestOf(PeopleParams()));
  Fill("Leute", 20);
  auto source = Open("Leute");
  auto cursor = Open("Leute");
  cursor->SetIndexName("ByName");
  source->SetToBegin();
  for (int32_t i = 0; i < 13; ++i) ASSERT_EQ(source->GetNextRecord(nullptr), 0);
  cursor->SetToDataCursor(*source);
  EXPECT_EQ(cursor->PhysicalRecordNumber(), source->PhysicalRecordNumber());
  cursor->SetIndexPos(kNoIndexSlot);
  cursor->SetToBegin();
  cursor->SetToDataCursor(*source);
  EXPECT_EQ(cursor->PhysicalRecordNumber(), source->PhysicalRecordNumber());

  // Gone from the table meanwhile: not found.
  {
    auto writer = Open("Leute", false);
    writer->WriteLockTable();
    testing::DeleteRecord(*writer, source->PhysicalRecordNumber());
    writer->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    writer->WriteUnlockTable();
  }
  cursor->SetIndexName("ByName");
  EXPECT_EQ(ErrorOf([&] { cursor->SetToDataCursor(*source); }), KELVOR_RECNOTFOUND);
}

TEST_F(MaintenanceTest, StoreIndexDefinitionReloadsTheActiveKey) {
  Create("Leute", RequestOf(PeopleParams()));
  auto cursor = Open("Leute", true);
  cursor->SetIndexName("ByName");
  TIndexDefinition definition = cursor->GetIndexDefinition(1);
  definition.IndexName.Set("NachName");
  definition.KeyDescendingFields[0] = 1;
  cursor->ReplaceIndexDefinition(1, definition);
  EXPECT_EQ(cursor->IndexName(), "NachName");
  EXPECT_TRUE(cursor->KeyDefinition().KeyDescendingFields[0] != 0);
  definition.IndexName.Set("Neu");
  cursor->StoreIndexDefinition(1, definition);
  EXPECT_TRUE(cursor->IndexExists("Neu"));
  EXPECT_FALSE(cursor->IndexExists("NachName"));
}

TEST_F(MaintenanceTest, CheckCallbacksMovesCallbackFiltersToTheNewClient) {
  Create("Leute", RequestOf(PeopleParams()));
  auto cursor = Open("Leute");
  int first = 0, moved = 0;
  const pFilterFunction callback = [](void*, int32_t, const uint8_t*, int32_t) { return true; };
  const TFilterHandle byCallback =
      cursor->AddFilter(&first, std::nullopt, nullptr, callback, {.CalculateCosts = false});
  const TFilterHandle byText =
      cursor->AddFilter(&first, "Nummer > 1", nullptr, nullptr, {.CalculateCosts = false});
  cursor->CheckCallbacks(&moved);
  for (int32_t i = 0; i < cursor->Filters().Count(); ++i) {
    const TFilter& filter = cursor->Filters().At(i);
    EXPECT_EQ(filter.ClientData() == &moved, filter.IsCallbackFilter());
  }
  EXPECT_NE(byCallback, byText);
}

// ---- Pieces below the cursor ----------------------------------------------------------------------------

TEST(CopyProgressTest, ReportsEveryStepAndAHundredOnce) {
  struct TCase {
    uint16_t Step;
    int32_t Total;
    size_t Calls;
  } cases[] = {{5, 1000, 20}, {5, 0, 1}, {10, 3, 3}, {25, 7, 4}, {1, 100, 100}};
  for (const TCase& c : cases) {
    std::vector<uint16_t> reports;
    TReportCallbacks callbacks;
    callbacks.SetProgressCallback(&reports, [](void* Data, uint16_t Percent) {
      static_cast<std::vector<uint16_t>*>(Data)->push_back(Percent);
    });
    TCopyProgress progress(callbacks, c.Step, c.Total);
    for (int32_t n = 1; n <= c.Total; ++n) progress.RecordCopied(n);
    progress.Finish();
    EXPECT_EQ(reports.size(), c.Calls) << c.Step << "/" << c.Total;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    if (c.Step == 5 && c.Total == 1000) {
      EXPECT_EQ(reports.front(), 5);
    }
  }
}

TEST(CopyDefinitionsTest, HiddenFieldsAndIndexesOverThemAreLeftOut) {
  TTableCreateParams params =
      TableParams({{"A", fldInteger}, {"B", fldString, 10}, {"C", fldInteger}, {"D", fldString, 30}},
                  {{"", {1}}, {"ByB", {2}}, {"ByC", {3}}, {"ByD", {4, kRecordIDFieldNum}}, {"ByFar", {9}}});
  params.FieldDefinitions[2].Hidden = 1;  // C
  params.FieldDefinitions[1].ExpressionField = 1;
  std::array<TIndexDefinition, kIndexSlotCount> indexes{};
  for (size_t i = 0; i < params.IndexDefinitions.size(); ++i) indexes[i] = params.IndexDefinitions[i];
  indexes[kTextIndexSlot].KeyFieldCount = 2;
  indexes[kTextIndexSlot].KeyFields[0] = 3;
  indexes[kTextIndexSlot].KeyFields[1] = 4;

  const TCopyDefinitions copy = MakeCopyDefinitions(params.FieldDefinitions, indexes, params.IndexCount, true);
  ASSERT_EQ(copy.Fields.size(), 3u);
  EXPECT_EQ(copy.Fields[2].FieldName.View(), "D");
  EXPECT_EQ(uint16_t{copy.Fields[2].FieldNum}, 3);
  EXPECT_EQ(copy.Fields[1].ExpressionField, 0);
  EXPECT_EQ(copy.SourcePositions, (std::vector<uint16_t>{1, 2, 4}));
  EXPECT_EQ(copy.IndexCount, 2);
  EXPECT_EQ(uint16_t{copy.Indexes[0].KeyFields[0]}, 1);
  EXPECT_EQ(copy.Indexes[1].IndexName.View(), "ByB");
  EXPECT_EQ(copy.Indexes[2].IndexName.View(), "ByD");
  EXPECT_EQ(uint16_t{copy.Indexes[2].KeyFields[0]}, 3);
  EXPECT_EQ(uint16_t{copy.Indexes[2].KeyFields[1]}, kRecordIDFieldNum);
  EXPECT_EQ(copy.Indexes[kTextIndexSlot].KeyFieldCount, 1);
  EXPECT_EQ(uint16_t{copy.Indexes[kTextIndexSlot].KeyFields[0]}, 3);

  const TCopyDefinitions bare = MakeCopyDefinitions(params.FieldDefinitions, indexes, params.IndexCount, false);
  EXPECT_EQ(bare.IndexCount, 0);
  EXPECT_EQ(uint16_t{bare.Indexes[0].KeyFields[0]}, kRecordIDFieldNum);
  EXPECT_EQ(bare.Indexes[kTextIndexSlot].KeyFieldCount, 0);
}

TEST_F(MaintenanceTest, StagedTableSwapsInWholeOrLeavesNothingBehind) {
  Create("Leute", RequestOf(PeopleParams()));
  Fill("Leute", 3);
  {
    TStagedTable staged(*FDatabase, "Leute");
    Create(staged.Name(), RequestOf(PeopleParams()));
    Fill(staged.Name(), 7);
    // Not swapped in: its files go with it.
  }
  std::vector<AnsiString> names;
  FDatabase->ListTableNames(names, false);
  EXPECT_EQ(names, std::vector<AnsiString>{"Leute"});

  for (const bool keep : {true, false}) {
    TStagedTable staged(*FDatabase, "Leute");
    Create(staged.Name(), RequestOf(PeopleParams()));
    Fill(staged.Name(), keep ? 7 : 9);
    // In use: refused, and both tables stay as they were.
    auto user = Open("Leute");
    EXPECT_EQ(ErrorOf([&] { staged.SwapIn("Leute", keep); }), KELVOR_OSEACCES);
    EXPECT_EQ(user->RecordCount(), keep ? 3 : 7);
    user.reset();
    staged.SwapIn("Leute", keep);
    EXPECT_EQ(Open("Leute")->RecordCount(), keep ? 7 : 9);
    EXPECT_EQ(FileThere("Leute.dbk"), keep);
  }
}

// ---- Staged tables a dead run left ---------------------------------------------------------------

// The names of the files in the folder, sorted (the lock file and commit
// journals left out).
std::vector<std::string> FolderNames(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename();
    if (name != "kelvor.lck" && entry.path().extension() != ".rbj") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The files of the tables named, with their extensions.
std::vector<std::string> TableFiles(std::vector<std::string> Tables, std::vector<std::string> Extensions = {".dat", ".idx"}) {
  std::vector<std::string> names;
  for (const std::string& table : Tables)
    for (const std::string& extension : Extensions) names.push_back(table + extension);
  std::sort(names.begin(), names.end());
  return names;
}

// A run for a table that died leaves its staged table named in the table's
// staging journal, held by nobody (a repair also an index copy): the next
// open of that table removes them and the journal. Never touched: a table with a number for a
// name that no journal names, what a dead run for another table left, a
// staged table whose journal a live run holds, one that is open.
TEST_F(MaintenanceTest, AStagedTableADeadRunLeftGoesWithTheNextOpenOfItsTable) {
  for (const char* table : {"Leute", "Andere", "146840"}) {
    Create(table, RequestOf(PeopleParams()));
    Fill(table, 3);
  }
  // Staged (a table of its own) named in the journal of Table as a run
  // names it; the journal stays held until Journal lets go of it.
  const auto stage = [&](const std::string& Table, const std::string& Staged, TStagingJournal& Journal) {
    ASSERT_EQ(Journal.Hold(Path(Table + ".stj"), Staged), 0);
    Create(Staged, RequestOf(PeopleParams()));
    Fill(Staged, 2);
  };
  const std::vector<std::string> tables = TableFiles({"146840", "Andere", "Leute"});
  {
    TStagingJournal andere;
    stage("Andere", "146841", andere);
    TStagingJournal leute;
    stage("Leute", "146842", leute);
    // A repair's index copy cut short with it.
    WriteFileBytes(Path("Leute.ixc"), {1, 2, 3});
  }
  std::vector<std::string> others = TableFiles({"146840", "146841", "Andere", "Leute"});
  others.push_back("Andere.stj");
  std::sort(others.begin(), others.end());
  EXPECT_EQ(Open("Leute")->RecordCount(), 3);
  EXPECT_EQ(FolderNames(FFolder), others);

  // A live run's staged table stays, and goes once the run is dead.
  {
    TStagingJournal live;
    stage("Leute", "146843", live);
    Open("Leute");
    EXPECT_TRUE(FileThere("146843.dat"));
    EXPECT_TRUE(FileThere("Leute.stj"));
  }
  Open("Leute");
  EXPECT_EQ(FolderNames(FFolder), others);

  // An open staged table stays until it is closed.
  {
    TStagingJournal left;
    stage("Leute", "146844", left);
  }
  {
    auto reader = Open("146844");
    Open("Leute");
    EXPECT_TRUE(FileThere("146844.dat"));
  }
  Open("Leute");
  EXPECT_EQ(FolderNames(FFolder), others);

  // A journal cut short while it was written names nothing and goes alone.
  WriteFileBytes(Path("Leute.stj"), {'K', 'S', 'J', '1', 6, 0, '1', '4'});
  Open("Leute");
  EXPECT_EQ(FolderNames(FFolder), others);
  EXPECT_EQ(Open("146840")->RecordCount(), 3);
  EXPECT_EQ(Open("Andere")->RecordCount(), 3);
  // The other table's own open removes what its dead run left.
  EXPECT_EQ(FolderNames(FFolder), tables);
}

// A repair (every index rebuilt), an optimisation or a restore from a
// backup killed at any of its renames and deletions, and at writes spread
// over the run: what it staged
// beside the table goes with the next open, repair or optimisation of the
// table, which reads as before. Nothing else in the folder is touched: a
// table with a number for a name, another table, and what a dead run for
// that table left. (KELVOR_STAGED_KILL_STRIDE: the writes between two kills.)
TEST_F(MaintenanceTest, WhatAKilledRepairOrOptimisationStagedGoesWithTheNextUse) {
  CreateMemoTable("Leute");
  const auto rows = [&] { return MemoRows(*Open("Leute")); };
  const std::vector<std::string> before = rows();
  ASSERT_EQ(before.size(), 12u);
  // The folder's other tables, and a dead run's staged table of Andere.
  for (const char* table : {"Andere", "146840", "146841"}) {
    Create(table, RequestOf(PeopleParams()));
    Fill(table, 3);
  }
  {
    TStagingJournal andere;
    ASSERT_EQ(andere.Hold(Path("Andere.stj"), "146841"), 0);
  }
  ASSERT_TRUE(FDatabase->Backup(Path("sicherung.bak"), "", 0, {"Leute"}, false, false));
  std::map<std::string, std::vector<uint8_t>> original;
  for (const std::string& name : FolderNames(FFolder)) original[name] = ReadFileBytes(Path(name));
  const auto isLeute = [](const std::string& Name) { return Name.rfind("Leute.", 0) == 0; };

  // Kills at every stride-th write, and every (stride / 5)-th rename or
  // deletion; 1 kills at every step.
  const char* stride = std::getenv("KELVOR_STAGED_KILL_STRIDE");
  const int writeStride = stride != nullptr ? std::max(1, std::atoi(stride)) : 13;
  const int nameStride = std::max(1, writeStride / 5);
  int leftRounds = 0;
  for (const std::string mode : {"repair", "optimize", "restore"}) {
    for (const std::string kind : {"name", "write"}) {
      SCOPED_TRACE(mode + " " + kind);
      bool finished = false;
      for (int kill = 1, round = 0; kill < 2000 && !finished; kill += kind == "name" ? nameStride : writeStride, ++round) {
        SCOPED_TRACE("killed before step " + std::to_string(kill));
        for (const std::string& name : FolderNames(FFolder)) std::filesystem::remove(Path(name));
        for (const auto& [name, bytes] : original) WriteFileBytes(Path(name), bytes);
        testing::THelper helper("maintenance_helper", {FFolder, "Leute", mode, kind, std::to_string(kill)});
        ASSERT_TRUE(helper.Started());
        finished = helper.ReadLine().value_or("killed") == "done";
        ASSERT_EQ(helper.Wait(), finished ? 0 : 9);
        const std::vector<std::string> left = FolderNames(FFolder);
        if (std::any_of(left.begin(), left.end(), [&](const std::string& Name) {
              return !isLeute(Name) && original.count(Name) == 0;
            }))
          ++leftRounds;
        // The next use of the table, in turn: an open, a repair, an
        // optimisation.
        const uint16_t error = ErrorOf([&] {
          auto cursor = Cursor("Leute", round % 3 != 0);
          if (round % 3 == 0) {
            cursor->OpenCursor();
          } else if (round % 3 == 1) {
            cursor->RepairTable({.VerifyOnly = false});
          } else {
            cursor->OptimizeTable("", false, false);
          }
        });
        EXPECT_EQ(error, 0);
        const std::vector<std::string> after = FolderNames(FFolder);
        for (const std::string& name : after) {
          if (isLeute(name)) {
            const std::string extension = std::filesystem::path(name).extension();
            EXPECT_TRUE(extension == ".dat" || extension == ".idx" || extension == ".blb" || extension == ".dbk" ||
                        extension == ".ibk" || extension == ".bbk")
                << name;
          } else {
            ASSERT_EQ(original.count(name), 1u) << name << " left";
            EXPECT_TRUE(ReadFileBytes(Path(name)) == original.at(name)) << name << " changed";
          }
        }
        EXPECT_EQ(rows(), before);
      }
      EXPECT_TRUE(finished);
    }
  }
  // Kills left staged tables behind to remove.
  EXPECT_GT(leftRounds, 0);
}

// A repair rebuilding every index killed at any of its writes, the flush of
// the rebuilt indexes among them (while the copy of the old index file is
// held to be put back): the next plain open, of a workstation sharing the
// table, takes it and reads every row in the order of each index; the table
// then verifies sound (after the exclusive open that finishes a repair the
// kill cut short). Every other round the folder is opened afresh (its commit
// journals are put back before any table opens), the others open the table
// in the database that had the folder open all along (the open puts the
// index copy back first). (KELVOR_STAGED_KILL_STRIDE: the writes between two
// kills, 1 by default.)
TEST_F(MaintenanceTest, ARepairKilledAtAnyWriteLeavesATableEveryOpenTakes) {
  CreateMemoTable("Leute");
  const std::vector<std::string> before = MemoRows(*Open("Leute"));
  ASSERT_EQ(before.size(), 12u);
  std::map<std::string, std::vector<uint8_t>> original;
  for (const std::string& name : FolderNames(FFolder)) original[name] = ReadFileBytes(Path(name));
  const char* stride = std::getenv("KELVOR_STAGED_KILL_STRIDE");
  const int writeStride = stride != nullptr ? std::max(1, std::atoi(stride)) : 1;
  bool finished = false;
  for (int kill = 1; kill < 2000 && !finished; kill += writeStride) {
    SCOPED_TRACE("killed before write " + std::to_string(kill));
    for (const std::string& name : FolderNames(FFolder)) std::filesystem::remove(Path(name));
    for (const auto& [name, bytes] : original) WriteFileBytes(Path(name), bytes);
    testing::THelper helper("maintenance_helper", {FFolder, "Leute", "repair", "write", std::to_string(kill)});
    ASSERT_TRUE(helper.Started());
    finished = helper.ReadLine().value_or("killed") == "done";
    ASSERT_EQ(helper.Wait(), finished ? 0 : 9);
    if (kill % 2 == 0) {
      FSession->CloseDataDirectory(FDatabase, false);
      FDatabase = &FSession->OpenDataDirectory("DB", FFolder);
    }
    {
      auto shared = Cursor("Leute", false);
      ASSERT_EQ(ErrorOf([&] { shared->OpenCursor(); }), 0);
      EXPECT_EQ(MemoRows(*shared), before);
      shared->SwitchIndexPos(1);
      EXPECT_EQ(MemoRows(*shared), before);
    }
    Open("Leute", true);
    EXPECT_TRUE(Cursor("Leute")->RepairTable({.VerifyOnly = true}));
  }
  EXPECT_TRUE(finished);
}

// A live run's staged table (here an optimisation in a second process,
// paused after making it) stays while another process opens the tables
// of the folder; the run then swaps it in and nothing is left.
TEST_F(MaintenanceTest, AStagedTableOfALiveRunInAnotherProcessStays) {
  Create("Leute", RequestOf(PeopleParams()));
  Fill("Leute", 20);
  testing::THelper helper("maintenance_helper", {FFolder, "Leute", "pause", "write", "0"});
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.ReadLine().value_or(""), "paused");
  const std::vector<std::string> staging = FolderNames(FFolder);
  ASSERT_EQ(std::count(staging.begin(), staging.end(), "Leute.stj"), 1);
  ASSERT_EQ(staging.size(), 5u);
  // The optimisation holds the table: its open is refused, and a removal
  // asked for directly leaves the live run's files.
  EXPECT_EQ(ErrorOf([&] { Open("Leute"); }), KELVOR_OSEACCES);
  FDatabase->RemoveLeftStagedTable("Leute");
  EXPECT_EQ(FolderNames(FFolder), staging);
  helper.Go();
  EXPECT_EQ(helper.ReadLine().value_or(""), "done");
  EXPECT_EQ(helper.Wait(), 0);
  EXPECT_EQ(Open("Leute")->RecordCount(), 20);
  EXPECT_EQ(FolderNames(FFolder), TableFiles({"Leute"}, {".dat", ".dbk", ".ibk", ".idx"}));
}

}  // namespace
}  // namespace maintenance_test
}  // namespace kelvor
