// Altering a table's structure through the cursor: header-only changes touch
// no record or page; widening keeps every value; narrowing, dropping a field
// and making an index unique report each loss through the data-lost callback
// with its cause and context; a stopped alteration leaves every file byte for
// byte as it was; the auto-increment counter; and a failure at any step of
// the swap, or a helper process killed anywhere in a restructure or rebuild,
// leaves a table that opens all old or all new.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/restructure/definitionchanges.h"
#include "cursor/restructure/fieldcarry.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/files/enginefile.h"
#include "foundation/os/os.h"
#include "foundation/tests/process_helper.h"
#include "tablealter.h"

namespace kelvor {
namespace restructure_test {
namespace {

using testing::RequestAsTableIs;
using testing::TableParams;
using testing::TCursorTest;
using testing::THelper;
using TBytes = std::vector<uint8_t>;

enum : uint16_t { kNumber = 1, kName, kMemo, kCode, kCount };

TTableCreateParams PeopleParams() {
  TTableCreateParams params = TableParams({{"Nummer", fldInteger, 0, fstAutoInc},
                                           {"Name", fldString, 20},
                                           {"Notiz", fldBlob, 0, fstMemo},
                                           {"Code", fldInteger},
                                           {"Anzahl", fldInteger}},
                                          {{"ByName", {kName}, {}, false}, {"ByCode", {kCode}, {}, false}});
  params.IndexDefinitions.resize(kIndexSlotCount);
  TIndexDefinition& text = params.IndexDefinitions[kTextIndexSlot];
  MakeEmptyTextIndex(text);
  text.KeyFieldCount = 1;
  text.KeyFields[0] = kMemo;
  return params;
}

// One data-lost report.
using TLoss = std::pair<uint8_t, std::string>;

// Records the reports and answers them: StopAsking from report StopAfter on,
// Continue false at report StopAt (0: never).
struct TLossAnswers {
  std::vector<TLoss> Losses;
  size_t StopAfter = 0;
  size_t StopAt = 0;
  static void Callback(void* Data, uint8_t Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
    auto& self = *static_cast<TLossAnswers*>(Data);
    self.Losses.emplace_back(Cause, std::string(Context));
    if (self.StopAfter != 0 && self.Losses.size() >= self.StopAfter) StopAsking = true;
    if (self.StopAt != 0 && self.Losses.size() >= self.StopAt) Continue = false;
  }
};

std::vector<uint16_t> gProgress;
void CollectProgress(void*, uint16_t Percent) { gProgress.push_back(Percent); }

class RestructureTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Leute", PeopleParams());
  }

  // Count records: names of growing length, codes in pairs (i and i + 1
  // share one), counts i * 1000, a memo of one common and one own word on
  // every even record; every seventh deleted again, so the table has holes.
  void Fill(int32_t Count) {
    auto cursor = Open("Leute", true);
    TBytes record(cursor->RecordSize());
    for (int32_t i = 1; i <= Count; ++i) {
      cursor->InitRecord(record.data());
      const std::string name = "N" + std::string(static_cast<size_t>(i % 12), 'x') + std::to_string(i);
      cursor->PutField(kName, record.data(), name.c_str());
      const int32_t code = (i + 1) / 2;
      cursor->PutField(kCode, record.data(), &code);
      const int32_t count = i * 1000;
      cursor->PutField(kCount, record.data(), &count);
      if (i % 2 == 0) {
        const std::string memo = "gemeinsam wort" + std::to_string(i);
        int32_t size = 0;
        cursor->OpenBlob(kMemo, record.data(), bmReadWrite, size);
        cursor->PutBlob(kMemo, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
      }
      cursor->AppendRecord(record.data());
      cursor->FreeAllBlobs(true);
      if (i % 7 == 0) {
        TBytes current(cursor->RecordSize());
        ASSERT_EQ(cursor->GetCurrentRecord(current.data(), true), 0);
        cursor->DeleteRecord(current.data(), false);
      }
    }
  }

  // Every live record by record ID: each field's value as text ("-" NULL).
  std::map<int32_t, std::vector<std::string>> Rows(const std::string& Name = "Leute") {
    auto cursor = Open(Name, true);
    std::map<int32_t, std::vector<std::string>> rows;
    TBytes record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::vector<std::string>& row = rows[GetRecordID(record.data())];
      for (uint16_t position = 1; position <= cursor->FieldCount(); ++position) {
        const TFieldDefinition& field = cursor->GetFieldDefinitionByPos(position);
        bool blank = false;
        TBytes value(std::max<size_t>(field.DataSize, 8));
        cursor->GetField(position, record.data(), value.data(), blank);
        if (blank) {
          row.push_back("-");
        } else if (field.DataType == fldBlob) {
          int32_t size = 0;
          cursor->OpenBlob(position, record.data(), bmRead, size);
          std::string text(static_cast<size_t>(size), '\0');
          int32_t read = 0;
          if (size > 0) cursor->GetBlob(position, record.data(), 0, text.data(), size, read, false);
          cursor->FreeBlob(position, record.data());
          row.push_back(text);
        } else if (field.DataType == fldString) {
          row.emplace_back(reinterpret_cast<const char*>(value.data()));
        } else if (field.DataType == fldSmallInt) {
          int16_t number = 0;
          std::memcpy(&number, value.data(), 2);
          row.push_back(std::to_string(number));
        } else {
          int32_t number = 0;
          std::memcpy(&number, value.data(), 4);
          row.push_back(std::to_string(number));
        }
      }
    }
    return rows;
  }

  // Every index of the table is sound, holds one key per live record, and
  // each key is the one its record gives; the full-text index's key count.
  int32_t ExpectIndexesSound(const std::string& Name = "Leute") {
    auto cursor = Open(Name, true);
    const int32_t records = cursor->TotalRecordCount();
    TBytes record(cursor->RecordSize());
    TKeyBuffer key{};
    for (int32_t slot = 0; slot <= cursor->IndexCount(); ++slot) {
      cursor->SetIndexPos(static_cast<uint8_t>(slot));
      EXPECT_TRUE(cursor->ActiveRootPage() == 0 ||
                  cursor->VerifyIndexPage(cursor->ActiveRootPage(), nullptr, records))
          << slot;
      int32_t walked = 0;
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == 0) {
        ++walked;
        cursor->GetKeyValues(record.data(), key.data());
        EXPECT_EQ(0, std::memcmp(key.data(), cursor->CurrentKey(), cursor->KeySize())) << slot;
      }
      EXPECT_EQ(walked, records) << slot;
    }
    int32_t a = 0, b = 0, c = 0, d = 0, keys = 0;
    cursor->GetIndexSpaceStats(kTextIndexSlot, a, b, c, d, keys);
    return keys;
  }

  // Every file of the folder but the lock file, byte for byte.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      const std::string name = entry.path().filename().string();
      if (name == "kelvor.lck") continue;
      // The void journal a database keeps between its commits is no table's.
      if (name.ends_with(kRollbackJournalExtension) && !JournalHoldsCommit(entry.path().string())) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  std::vector<AnsiString> Tables() {
    std::vector<AnsiString> names;
    FDatabase->ListTableNames(names, false);
    return names;
  }

  // Alters Leute through a closed exclusive cursor with Answers as its
  // data-lost callback (none: without one).
  void Alter(const TAlterTableRequest& Request, TLossAnswers* Answers = nullptr) {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("Leute");
    cursor.SetExclusive(true);
    if (Answers != nullptr) cursor.SetDataLostCallback(Answers, TLossAnswers::Callback);
    cursor.SetProgressCallback(nullptr, CollectProgress);
    cursor.AlterTable(Request);
    EXPECT_FALSE(cursor.IsOpen());
  }
  TAlterTableRequest Request() { return RequestAsTableIs(*FDatabase, "Leute"); }
  TFieldDefinition& Field(TAlterTableRequest& Request, uint16_t Position) {
    return Request.Table.FieldDefinitions[Position - 1];
  }
  void Resize(TAlterTableRequest& Request, uint16_t Position, uint16_t Length) {
    TFieldDefinition& field = Field(Request, Position);
    field.Length = Length;
    CalcFieldDataSize(field);
  }
  bool FileThere(const std::string& Name) const { return std::filesystem::exists(Path(Name)); }
};

// ---- Which work a change needs -----------------------------------------------------------------

TEST(RestructureDecision, FieldChangesThatNeedTheRecordsRewritten) {
  TFieldDefinition base{};
  base.FieldNum = 2;
  base.FieldName.Set("Name");
  base.DataType = fldString;
  base.DataSize = 21;
  base.Default.Set("abc");
  const auto changed = [&](auto Change) {
    TFieldDefinition other = base;
    Change(other);
    return FieldDefinitionChanged(base, other);
  };
  EXPECT_FALSE(changed([](TFieldDefinition& F) { F.FieldName.Set("Anders"); }));
  EXPECT_FALSE(changed([](TFieldDefinition& F) { F.Description.Set("Beschreibung"); }));
  EXPECT_FALSE(changed([](TFieldDefinition& F) { F.Default.Set("ABC"); }));
  EXPECT_TRUE(changed([](TFieldDefinition& F) { F.Default.Set("abd"); }));
  EXPECT_TRUE(changed([](TFieldDefinition& F) { F.FieldNum = 3; }));
  EXPECT_TRUE(changed([](TFieldDefinition& F) { F.DataSize = 41; }));
  EXPECT_TRUE(changed([](TFieldDefinition& F) { F.Required = 1; }));
  EXPECT_TRUE(changed([](TFieldDefinition& F) { F.SubType = fstAutoInc; }));
  EXPECT_TRUE(changed([](TFieldDefinition& F) { F.Maximum.Set("z"); }));
}

// The conversion of one carried value: what fits is whole, a text longer
// than its new field is cut and reported, a value that does not convert, or
// a whole number the new type cannot hold, is not carried.
TEST(RestructureDecision, CarriedValues) {
  const auto field = [](uint8_t Type, uint16_t Length = 0) {
    TFieldDefinition f{};
    f.DataType = Type;
    f.Length = Length;
    CalcFieldDataSize(f);
    return f;
  };
  struct TCase {
    TFieldDefinition From, To;
    TBytes Value;
    TCarryResult Result;
    TBytes Expected;  // the new field's bytes (not checked when empty)
  };
  const auto text = [](const std::string& S, size_t Size) {
    TBytes b(Size, 0);
    std::copy(S.begin(), S.end(), b.begin());
    return b;
  };
  const auto int32 = [](int32_t V) {
    TBytes b(4);
    std::memcpy(b.data(), &V, 4);
    return b;
  };
  const auto int16 = [](int16_t V) {
    TBytes b(2);
    std::memcpy(b.data(), &V, 2);
    return b;
  };
  const std::vector<TCase> cases = {
      {field(fldString, 20), field(fldString, 40), text("Meier", 21), TCarryResult::Whole, text("Meier", 41)},
      {field(fldString, 20), field(fldString, 5), text("Meier", 21), TCarryResult::Whole, text("Meier", 6)},
      {field(fldString, 20), field(fldString, 5), text("Schulze", 21), TCarryResult::Cut, text("Schul", 6)},
      {field(fldString, 20), field(fldInteger), text("1234", 21), TCarryResult::Whole, int32(1234)},
      {field(fldString, 20), field(fldInteger), text("zwölf", 21), TCarryResult::Failed, {}},
      {field(fldInteger), field(fldSmallInt), int32(-32768), TCarryResult::Whole, int16(-32768)},
      {field(fldInteger), field(fldSmallInt), int32(40000), TCarryResult::Failed, {}},
      {field(fldSmallInt), field(fldInteger), int16(-7), TCarryResult::Whole, int32(-7)},
      {field(fldInteger), field(fldString, 3), int32(1234), TCarryResult::Failed, {}},
      {field(fldInteger), field(fldString, 4), int32(1234), TCarryResult::Whole, text("1234", 5)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    TBytes value = c.Value;
    EXPECT_EQ(ConvertCarriedValue(c.From, c.To, value), c.Result) << i;
    if (!c.Expected.empty()) {
      EXPECT_EQ(TBytes(value.begin(), value.begin() + c.To.DataSize), c.Expected) << i;
    }
  }
}

// ---- Header only --------------------------------------------------------------------------------

TEST_F(RestructureTest, HeaderOnlyChangesRewriteNamesAndHeaderAndNothingElse) {
  Fill(30);
  const auto rows = Rows();
  int32_t counter = 0;
  {
    auto cursor = Open("Leute", true);
    counter = cursor->LastAutoIncID();
  }
  const auto before = Files();
  TAlterTableRequest request = Request();
  request.Table.Description = "Neue Beschreibung";
  request.Table.UserMajorVersion = 7;
  request.Table.UserMinorVersion = 3;
  Field(request, kName).FieldName.Set("Nachname");
  request.Table.IndexDefinitions[1].IndexName.Set("NachNamen");
  TLossAnswers answers;
  gProgress.clear();
  Alter(request, &answers);
  EXPECT_TRUE(answers.Losses.empty());
  EXPECT_TRUE(gProgress.empty());
  const auto after = Files();
  // The same files; the records and the index pages as they were.
  ASSERT_EQ(before.size(), after.size());
  const size_t definitions = 512 + 5 * sizeof(TFieldDefinition);
  EXPECT_EQ(before.at("Leute.dat").substr(definitions), after.at("Leute.dat").substr(definitions));
  EXPECT_EQ(before.at("Leute.idx").substr(kIndexFileHeaderSize), after.at("Leute.idx").substr(kIndexFileHeaderSize));
  EXPECT_EQ(before.at("Leute.blb").substr(512), after.at("Leute.blb").substr(512));

  auto cursor = Open("Leute", true);
  EXPECT_EQ(cursor->Description(), "Neue Beschreibung");
  EXPECT_EQ(cursor->UserMajorVersion(), 7);
  EXPECT_EQ(cursor->UserMinorVersion(), 3);
  EXPECT_TRUE(cursor->FieldExists("Nachname"));
  EXPECT_TRUE(cursor->IndexExists("NachNamen"));
  EXPECT_EQ(cursor->LastAutoIncID(), counter);
  cursor.reset();
  EXPECT_EQ(Rows(), rows);
}

// ---- Restructure ---------------------------------------------------------------------------------

TEST_F(RestructureTest, WideningKeepsEveryValueIDAndCounter) {
  Fill(60);
  const auto rows = Rows();
  const int32_t words = ExpectIndexesSound();
  int32_t lastID = 0, counter = 0;
  {
    auto cursor = Open("Leute", true);
    lastID = cursor->LastRecordID();
    counter = cursor->LastAutoIncID();
  }
  TAlterTableRequest request = Request();
  Resize(request, kName, 40);
  TLossAnswers answers;
  gProgress.clear();
  Alter(request, &answers);
  EXPECT_TRUE(answers.Losses.empty());
  ASSERT_FALSE(gProgress.empty());
  EXPECT_EQ(gProgress.back(), 100);
  EXPECT_TRUE(FileThere("Leute.dbk") && FileThere("Leute.ibk") && FileThere("Leute.bbk"));
  EXPECT_EQ(Tables(), std::vector<AnsiString>{"Leute"});
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(ExpectIndexesSound(), words);
  auto cursor = Open("Leute", true);
  EXPECT_EQ(int{cursor->GetFieldDefinitionByPos(kName).DataSize}, 41);
  EXPECT_EQ(cursor->LastRecordID(), lastID);
  EXPECT_EQ(cursor->LastAutoIncID(), counter);
  // A later append goes on with the same numbering.
  TBytes record(cursor->RecordSize());
  cursor->InitRecord(record.data());
  cursor->PutField(kName, record.data(), "Ein Name, der vorher nicht gepasst haette");
  cursor->AppendRecord(record.data());
  EXPECT_EQ(cursor->LastAutoIncID(), counter + 1);
  EXPECT_EQ(cursor->LastRecordID(), lastID + 1);
  cursor.reset();

  // Without backups the replaced files go.
  request = Request();
  Resize(request, kName, 50);
  request.SuppressBackups = true;
  Alter(request);
  EXPECT_FALSE(FileThere("Leute.dbk") || FileThere("Leute.ibk") || FileThere("Leute.bbk"));
}

TEST_F(RestructureTest, NarrowingReportsEachValueThatDoesNotFit) {
  Fill(40);
  auto rows = Rows();
  TAlterTableRequest request = Request();
  Resize(request, kName, 6);
  TFieldDefinition& count = Field(request, kCount);
  count.DataType = fldSmallInt;
  CalcFieldDataSize(count);
  TLossAnswers answers;
  Alter(request, &answers);

  std::vector<TLoss> expected;
  for (auto& [id, row] : rows) {
    if (row[kName - 1].size() > 6) {
      expected.emplace_back(dlFieldConversion, "Name");
      row[kName - 1].resize(6);
    }
    if (std::stoi(row[kCount - 1]) > 32767) {
      expected.emplace_back(dlFieldConversion, "Anzahl");
      row[kCount - 1] = "-";
    }
  }
  ASSERT_GT(expected.size(), 10u);
  auto sorted = answers.Losses;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(Rows(), rows);
  ExpectIndexesSound();
}

TEST_F(RestructureTest, DroppingAFieldAsksForEachRecordUntilToldToStopAsking) {
  Fill(20);
  const auto before = Files();
  TAlterTableRequest request = Request();
  request.Table.FieldDefinitions.erase(request.Table.FieldDefinitions.begin() + (kCode - 1));
  request.Table.IndexCount = 1;  // ByCode goes with its field

  // Continue false at the first question: nothing changes, nothing is left.
  TLossAnswers stop{.Losses = {}, .StopAt = 1};
  Alter(request, &stop);
  EXPECT_EQ(stop.Losses, (std::vector<TLoss>{{dlFieldDeletion, "Code"}}));
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Tables(), std::vector<AnsiString>{"Leute"});

  // Asked three times, then no more.
  auto rows = Rows();
  TLossAnswers answers{.Losses = {}, .StopAfter = 3};
  Alter(request, &answers);
  EXPECT_EQ(answers.Losses, std::vector<TLoss>(3, {dlFieldDeletion, "Code"}));
  for (auto& [id, row] : rows) row.erase(row.begin() + (kCode - 1));
  EXPECT_EQ(Rows(), rows);
  ExpectIndexesSound();
  auto cursor = Open("Leute", true);
  EXPECT_FALSE(cursor->FieldExists("Code"));
  EXPECT_FALSE(cursor->IndexExists("ByCode"));
  EXPECT_EQ(int{cursor->GetFieldDefinitionByName("Anzahl").FieldNum}, 4);
}

TEST_F(RestructureTest, AutoIncrementCounter) {
  Fill(10);
  int32_t counter = 0;
  {
    auto cursor = Open("Leute", true);
    counter = cursor->LastAutoIncID();
  }
  const auto alterWith = [&](int32_t Value) {
    TAlterTableRequest request = Request();
    Resize(request, kName, Field(request, kName).Length + 1);
    request.Table.LastAutoIncID = Value;
    Alter(request);
    return Open("Leute", true)->LastAutoIncID();
  };
  // -1 keeps it; below the largest value it is raised to that; above it is taken.
  EXPECT_EQ(alterWith(-1), counter);
  EXPECT_EQ(alterWith(1), 10);
  EXPECT_EQ(alterWith(500), 500);
}

// A new field numbered past the old ones starts empty; a string field turned
// into an integer carries the texts that are numbers.
TEST_F(RestructureTest, NewFieldsStartEmptyAndTypesConvert) {
  {
    auto cursor = Open("Leute", true);
    TBytes record(cursor->RecordSize());
    for (const char* name : {"12", "Zwoelf", "-3"}) {
      cursor->InitRecord(record.data());
      cursor->PutField(kName, record.data(), name);
      cursor->AppendRecord(record.data());
    }
  }
  TAlterTableRequest request = Request();
  TFieldDefinition& name = Field(request, kName);
  name.DataType = fldInteger;
  name.Length = 0;
  CalcFieldDataSize(name);
  request.Table.IndexCount = 1;
  request.Table.IndexDefinitions[1] = request.Table.IndexDefinitions[2];  // ByName cannot stay on an integer
  TFieldDefinition added = Field(request, kCount);
  added.FieldNum = 9;
  added.FieldName.Set("Neu");
  request.Table.FieldDefinitions.insert(request.Table.FieldDefinitions.begin(), added);
  TLossAnswers answers;
  Alter(request, &answers);
  EXPECT_EQ(answers.Losses, (std::vector<TLoss>{{dlFieldConversion, "Name"}}));
  std::vector<std::vector<std::string>> values;
  for (const auto& [id, row] : Rows()) values.push_back(row);
  EXPECT_EQ(values, (std::vector<std::vector<std::string>>{{"-", "1", "12", "-", "-", "-"},
                                                           {"-", "2", "-", "-", "-", "-"},
                                                           {"-", "3", "-3", "-", "-", "-"}}));
  ExpectIndexesSound();
}

// A record the new table refuses (a required field left empty) is left out
// when the callback lets it go, and stops the alteration without one.
TEST_F(RestructureTest, ARecordThatFailsItsChecksIsReportedOrStopsTheAlteration) {
  Fill(6);
  {
    auto cursor = Open("Leute", true);
    TBytes record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    cursor->AppendRecord(record.data());
  }
  auto rows = Rows();
  const auto before = Files();
  TAlterTableRequest request = Request();
  Field(request, kName).Required = 1;
  {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("Leute");
    cursor.SetExclusive(true);
    EXPECT_EQ(ErrorOf([&] { cursor.AlterTable(request); }), KELVOR_REQDERR);
  }
  EXPECT_EQ(Files(), before);
  TLossAnswers answers;
  Alter(request, &answers);
  EXPECT_EQ(answers.Losses, (std::vector<TLoss>{{dlValidityCheckFail, "Name"}}));
  rows.erase(std::prev(rows.end()));
  EXPECT_EQ(Rows(), rows);
  ExpectIndexesSound();
}

// ---- Index rebuild -----------------------------------------------------------------------------------

TEST_F(RestructureTest, MakingAnIndexUniqueOverDuplicatesDiscardsTheSecondOfEachPair) {
  Fill(40);
  const int32_t wordsBefore = ExpectIndexesSound();
  auto rows = Rows();
  const auto before = Files();
  TAlterTableRequest request = Request();
  TIndexDefinition& byCode = request.Table.IndexDefinitions[2];
  byCode.KeyUnique = 1;
  byCode.KeySize -= 4;

  // Without a callback nothing is dropped: KELVOR_KEYVIOL, the table as it was.
  {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("Leute");
    cursor.SetExclusive(true);
    EXPECT_EQ(ErrorOf([&] { cursor.AlterTable(request); }), KELVOR_KEYVIOL);
  }
  EXPECT_EQ(Files(), before);
  // Continue false at the second question: the table as it was.
  TLossAnswers stop{.Losses = {}, .StopAt = 2};
  Alter(request, &stop);
  EXPECT_EQ(stop.Losses.size(), 2u);
  EXPECT_EQ(Files(), before);

  TLossAnswers answers;
  Alter(request, &answers);
  // The second record of each pair that is still whole (odd i and i + 1).
  std::map<std::string, int32_t> seen;
  int32_t words = wordsBefore;
  for (auto it = rows.begin(); it != rows.end();) {
    if (seen[it->second[kCode - 1]]++ == 0) {
      ++it;
      continue;
    }
    if (it->second[kMemo - 1] != "-") words -= 2;
    it = rows.erase(it);
  }
  EXPECT_EQ(answers.Losses, std::vector<TLoss>(35 - rows.size(), {dlKeyViolation, "ByCode"}));
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(ExpectIndexesSound(), words);
  // Records leave through a rewrite of the whole table, swapped in whole.
  EXPECT_TRUE(FileThere("Leute.dbk") && FileThere("Leute.ibk"));
  auto cursor = Open("Leute", true);
  EXPECT_TRUE(cursor->IndexIsUnique(2));
}

TEST_F(RestructureTest, AddingDroppingIndexesAndNewStopWordsRebuildInPlace) {
  Fill(30);
  const auto rows = Rows();
  TAlterTableRequest request = Request();
  // ByName dropped (ByCode moves into slot 1), a descending index on Anzahl added.
  request.Table.IndexDefinitions[1] = request.Table.IndexDefinitions[2];
  TIndexDefinition& added = request.Table.IndexDefinitions[2];
  added = request.Table.IndexDefinitions[1];
  added.IndexName.Set("ByCount");
  added.KeyFields[0] = kCount;
  added.KeyDescendingFields[0] = 1;
  TLocaleStringList stopWords;
  stopWords.Add("gemeinsam");
  request.TextStopWords = &stopWords;
  request.SuppressBackups = true;
  Alter(request);
  EXPECT_EQ(Rows(), rows);
  // One word less per memo.
  EXPECT_EQ(ExpectIndexesSound(), static_cast<int32_t>(std::count_if(rows.begin(), rows.end(), [](const auto& R) {
              return R.second[kMemo - 1] != "-";
            })));
  EXPECT_FALSE(FileThere("Leute.ibk"));
  auto cursor = Open("Leute", true);
  EXPECT_FALSE(cursor->IndexExists("ByName"));
  EXPECT_TRUE(cursor->IndexExists("ByCount"));
  EXPECT_EQ(cursor->IndexCount(), 2);
  EXPECT_EQ(cursor->TextStopWords().Count(), 1u);
}

// A third secondary index: built in place behind the index file's copy,
// which stays as the backup; the data file is not rewritten.
TEST_F(RestructureTest, AddingAnIndexBuildsItInPlace) {
  Fill(20);
  const auto rows = Rows();
  const int32_t words = ExpectIndexesSound();
  TAlterTableRequest request = Request();
  TIndexDefinition added = request.Table.IndexDefinitions[2];
  added.IndexName.Set("ByCount");
  added.KeyFields[0] = kCount;
  added.KeyDescendingFields[0] = 1;
  request.Table.IndexDefinitions[3] = added;
  request.Table.IndexCount = 3;
  gProgress.clear();
  Alter(request);
  EXPECT_EQ(gProgress.back(), 100);
  EXPECT_TRUE(FileThere("Leute.ibk"));
  EXPECT_FALSE(FileThere("Leute.dbk"));
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(ExpectIndexesSound(), words);
  auto cursor = Open("Leute", true);
  EXPECT_TRUE(cursor->IndexExists("ByCount"));
}

// Enciphering restructures: the new table opens with its password, which the
// session held only for the alteration; deciphering again needs it held.
TEST_F(RestructureTest, EncipheringAndDecipheringRewriteTheTable) {
  Fill(12);
  const auto rows = Rows();
  TAlterTableRequest request = Request();
  request.Table.Encrypted = true;
  request.Table.Password = "geheim";
  request.SuppressBackups = true;
  Alter(request);
  EXPECT_FALSE(FSession->CheckForPassword("geheim"));
  EXPECT_NE(ErrorOf([&] { Open("Leute", true); }), 0);
  FSession->AddPassword("geheim");
  EXPECT_TRUE(Open("Leute", true)->Encrypted());
  EXPECT_EQ(Rows(), rows);
  request = Request();
  request.Table.Encrypted = false;
  Alter(request);
  FSession->DeletePassword("geheim");
  EXPECT_FALSE(Open("Leute", true)->Encrypted());
  EXPECT_EQ(Rows(), rows);
}

// A table of the in-memory database never keeps the replaced files.
TEST_F(RestructureTest, InTheMemoryDatabaseNoBackupStays) {
  TDataDirectory& memory = FSession->OpenDataDirectory("Memory", "", {.CompareNames = true});
  {
    TLocalCursor cursor(memory);
    cursor.SetTableName("Leute");
    cursor.SetExclusive(true);
    TCreateTableRequest create;
    create.Table = PeopleParams();
    cursor.CreateTable(create);
  }
  TAlterTableRequest request = RequestAsTableIs(memory, "Leute");
  Resize(request, kName, 30);
  TLocalCursor cursor(memory);
  cursor.SetTableName("Leute");
  cursor.SetExclusive(true);
  cursor.AlterTable(request);
  std::vector<AnsiString> names;
  memory.ListTableNames(names, false);
  EXPECT_EQ(names, std::vector<AnsiString>{"Leute"});
  for (const char* backup : {".dbk", ".ibk", ".bbk"}) {
    TEngineFile file(Engine());
    file.SetFileName(memory.TableFileName("Leute", backup));
    file.SetInMemory(true);
    EXPECT_FALSE(file.Exists()) << backup;
  }
  cursor.OpenCursor();
  EXPECT_EQ(int{cursor.GetFieldDefinitionByPos(kName).DataSize}, 31);
}

// A declared primary index in slot 0 instead of the automatic one, and back:
// slot 0 is rebuilt in place each time.
TEST_F(RestructureTest, DeclaringAPrimaryIndexAndDroppingItAgain) {
  Fill(15);
  const auto rows = Rows();
  TAlterTableRequest request = Request();
  const TIndexDefinition automatic = request.Table.IndexDefinitions[0];
  TIndexDefinition& primary = request.Table.IndexDefinitions[0];
  primary = TIndexDefinition{};
  primary.KeyUnique = 1;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = kNumber;
  primary.KeyDescendingFields[0] = 1;
  primary.KeySize = 5;
  Alter(request);
  EXPECT_EQ(Rows(), rows);
  ExpectIndexesSound();
  {
    auto cursor = Open("Leute", true);
    EXPECT_FALSE(cursor->AutoPrimaryIndex());
    cursor->SetIndexPos(0);
    TBytes record(cursor->RecordSize());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    int32_t number = 0;
    bool blank = false;
    cursor->GetField(kNumber, record.data(), &number, blank);
    EXPECT_EQ(number, 15);  // descending
  }
  request = Request();
  request.Table.IndexDefinitions[0] = automatic;
  Alter(request);
  EXPECT_EQ(Rows(), rows);
  ExpectIndexesSound();
  EXPECT_TRUE(Open("Leute", true)->AutoPrimaryIndex());
}

// A rebuild stopped after the full-text parameters were replaced: the index
// file goes back and the cursor writes no parameters when it closes.
TEST_F(RestructureTest, AStoppedRebuildKeepsTheFullTextParameters) {
  Fill(10);
  const auto before = Files();
  TAlterTableRequest request = Request();
  request.Table.IndexDefinitions[2].KeyUnique = 1;
  request.Table.IndexDefinitions[2].KeySize -= 4;
  TLocaleStringList stopWords;
  stopWords.Add("wort2");
  request.TextStopWords = &stopWords;
  TLossAnswers stop{.Losses = {}, .StopAt = 1};
  Alter(request, &stop);
  EXPECT_EQ(stop.Losses.size(), 1u);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Open("Leute", true)->TextStopWords().Count(), 22u);
}

// ---- Guards ---------------------------------------------------------------------------------------

TEST_F(RestructureTest, Guards) {
  Fill(5);
  const auto before = Files();
  TAlterTableRequest request = Request();
  Resize(request, kName, 30);
  auto open = Open("Leute", true);
  EXPECT_EQ(ErrorOf([&] { open->AlterTable(request); }), KELVOR_TABLEOPEN);
  open.reset();
  TLocalCursor shared(*FDatabase);
  shared.SetTableName("Leute");
  EXPECT_EQ(ErrorOf([&] { shared.AlterTable(request); }), KELVOR_NEEDEXCLACCESS);
  // An index over a field that is no longer there.
  request.Table.FieldDefinitions.pop_back();
  request.Table.IndexDefinitions[2].KeyFields[0] = kCount;
  TLocalCursor cursor(*FDatabase);
  cursor.SetTableName("Leute");
  cursor.SetExclusive(true);
  EXPECT_NE(ErrorOf([&] { cursor.AlterTable(request); }), 0);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(Files(), before);
}

// ---- Failures and kills --------------------------------------------------------------------------

// A write of the new table that fails, and a rename of the swap that fails:
// the original opens whole and nothing is left beside it.
TEST_F(RestructureTest, AFailureAtAnyStepLeavesTheOriginalWhole) {
  Fill(30);
  const auto rows = Rows();
  const int32_t words = ExpectIndexesSound();
  TAlterTableRequest request = Request();
  Resize(request, kName, 40);
  request.SuppressBackups = true;
  int32_t writes = 0, renames = 0, removals = 0;
  {
    // Counted on a copy, so that the table itself stays as it was.
    auto copy = Open("Leute", true);
    copy->CopyTable("", "Zweit", true, false);
  }
  {
    TOSHooksScope hooks(TOSHooks{.FileFault =
                                     [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
                                       if (Transfer == TFileTransfer::Write) ++writes;
                                       return TFileFault{};
                                     },
                                 .NameFault =
                                     [&](TNameChange Change, const AnsiString&) {
                                       ++(Change == TNameChange::Rename ? renames : removals);
                                       return 0;
                                     }});
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("Zweit");
    cursor.SetExclusive(true);
    cursor.AlterTable(request);
  }
  ASSERT_GT(writes, 10);
  ASSERT_GE(renames, 4);
  const auto check = [&](const std::string& What) {
    EXPECT_EQ(Rows(), rows) << What;
    EXPECT_EQ(ExpectIndexesSound(), words) << What;
    EXPECT_EQ(Tables(), (std::vector<AnsiString>{"Leute", "Zweit"})) << What;
    EXPECT_EQ(int{Open("Leute", true)->GetFieldDefinitionByPos(kName).DataSize}, 21) << What;
  };
  // A write after a commit point of the new table's (its journal's mark
  // taken away) fails nothing: the table is then all new.
  int32_t raised = 0;
  for (int32_t failing = 1; failing <= writes; failing += std::max(1, writes / 10)) {
    int32_t seen = 0;
    uint16_t error = 0;
    {
      TOSHooksScope faults(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
        if (Transfer == TFileTransfer::Write && ++seen == failing) return TFileFault{.Error = 112};
        return TFileFault{};
      }});
      TLocalCursor cursor(*FDatabase);
      cursor.SetTableName("Leute");
      cursor.SetExclusive(true);
      error = ErrorOf([&] { cursor.AlterTable(request); });
    }
    if (error != 0) {
      ++raised;
      check("write " + std::to_string(failing));
      continue;
    }
    EXPECT_EQ(Rows(), rows) << failing;
    EXPECT_EQ(ExpectIndexesSound(), words) << failing;
    EXPECT_EQ(int{Open("Leute", true)->GetFieldDefinitionByPos(kName).DataSize}, 41) << failing;
    TAlterTableRequest back = Request();
    Resize(back, kName, 20);
    back.SuppressBackups = true;
    Alter(back);
  }
  EXPECT_GT(raised, 5);
  for (int32_t failing = 1; failing <= renames; ++failing) {
    int32_t seen = 0;
    {
      TOSHooksScope faults(TOSHooks{.NameFault = [&](TNameChange Change, const AnsiString&) {
        return Change == TNameChange::Rename && ++seen == failing ? oserr::AccessDenied : 0;
      }});
      TLocalCursor cursor(*FDatabase);
      cursor.SetTableName("Leute");
      cursor.SetExclusive(true);
      EXPECT_EQ(ErrorOf([&] { cursor.AlterTable(request); }), KELVOR_OSEACCES) << "rename " << failing;
    }
    check("rename " + std::to_string(failing));
  }
  // A deletion that fails (of the replaced files, the journal): the table is
  // whole, old with the error raised or new.
  ASSERT_GT(removals, 0);
  for (int32_t failing = 1; failing <= removals; ++failing) {
    int32_t seen = 0;
    uint16_t error = 0;
    {
      TOSHooksScope faults(TOSHooks{.NameFault = [&](TNameChange Change, const AnsiString&) {
        return Change == TNameChange::Remove && ++seen == failing ? oserr::AccessDenied : 0;
      }});
      TLocalCursor cursor(*FDatabase);
      cursor.SetTableName("Leute");
      cursor.SetExclusive(true);
      error = ErrorOf([&] { cursor.AlterTable(request); });
    }
    const int size = Open("Leute", true)->GetFieldDefinitionByPos(kName).DataSize;
    EXPECT_EQ(Rows(), rows) << failing;
    EXPECT_EQ(ExpectIndexesSound(), words) << failing;
    if (size == 21) {
      EXPECT_NE(error, 0) << failing;
    } else {
      EXPECT_EQ(size, 41) << failing;
      // Back to the old width for the next round.
      TAlterTableRequest back = Request();
      Resize(back, kName, 20);
      back.SuppressBackups = true;
      Alter(back);
    }
  }
}

// A helper process altering the table, or adding a unique index that leaves
// records out, is killed before each of its renames and deletions in turn,
// and at writes spread over the whole work: the table then opens all old or
// all new, with every record (or every record a new unique index keeps).
TEST_F(RestructureTest, AKilledAlterationLeavesTheTableAllOldOrAllNew) {
  Fill(30);
  const auto rows = Rows();
  const auto original = Files();
  std::set<std::string> distinct;
  for (const auto& [id, row] : rows) distinct.insert(row[kCode - 1]);
  const size_t codes = distinct.size();
  int markedKills = 0;
  for (const std::string mode : {"widen", "unique", "index", "build"}) {
    for (const std::string kind : {"name", "write"}) {
      SCOPED_TRACE(mode + " " + kind);
      bool finished = false;
      bool becameNew = false;
      for (int kill = 1; kill < 400 && !finished; ++kill) {
        SCOPED_TRACE("killed before step " + std::to_string(kill));
        for (const auto& entry : std::filesystem::directory_iterator(FFolder))
          if (entry.path().filename() != "kelvor.lck") std::filesystem::remove(entry.path());
        for (const auto& [name, bytes] : original) std::ofstream(Path(name), std::ios::binary) << bytes;
        THelper helper("restructure_helper", {FFolder, "Leute", mode, kind, std::to_string(kill)});
        ASSERT_TRUE(helper.Started());
        const std::string said = helper.ReadLine().value_or("killed");
        finished = said == "done";
        SCOPED_TRACE(said);
        ASSERT_EQ(helper.Wait(), finished ? 0 : 9);
        // A kill inside the in-place rebuild's flush, or while an index
        // build has records left to remove, leaves the unfinished-write mark
        // of the data header (the next open put the old index back if its
        // backup was still there); the exclusive open below repairs the
        // table.
        std::ifstream data(Path("Leute.dat"), std::ios::binary);
        data.seekg(offsetof(TDataHeader, IsDirty));
        const bool marked = data.get() == KELVOR_DATA_FLUSH_MARK;
        data.close();
        // All old or all new: the new table has the wider field, or the unique index.
        auto cursor = Open("Leute", true);
        const bool isNew = mode == "widen"    ? cursor->GetFieldDefinitionByPos(kName).DataSize == 41
                           : mode == "unique" ? cursor->IndexIsUnique(2)
                                              : cursor->IndexCount() == 3;
        const bool leavesRecords = mode == "unique" || mode == "build";
        cursor.reset();
        if (isNew) becameNew = true;
        if (marked) {
          // An index build leaving records out holds the mark from before
          // its index reaches the disk until those records are gone, across
          // the renames that end the index backup.
          EXPECT_TRUE(mode == "build" || (mode == "index" && kind == "write"));
          ++markedKills;
          // The exclusive open repaired it: every record, sound indexes.
          std::ifstream again(Path("Leute.dat"), std::ios::binary);
          again.seekg(offsetof(TDataHeader, IsDirty));
          EXPECT_NE(again.get(), KELVOR_DATA_FLUSH_MARK);
        }
        if (!leavesRecords || !isNew) {
          EXPECT_EQ(Rows(), rows);
        } else {
          EXPECT_EQ(Rows().size(), codes);
        }
        ExpectIndexesSound();
        // A kill before the swap left the unfinished new table's files
        // under their temporary name: the table's open above removed them.
        EXPECT_EQ(Tables(), std::vector<AnsiString>{"Leute"});
      }
      EXPECT_TRUE(finished);
      EXPECT_TRUE(becameNew);
    }
  }
  EXPECT_GT(markedKills, 0);
}

}  // namespace
}  // namespace restructure_test
}  // namespace kelvor
