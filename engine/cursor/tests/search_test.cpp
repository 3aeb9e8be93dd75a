// Key searches, Locate and ranges: the cases that pin the rules down (first
// fields, partial strings, non-unique keys, searches past the end, ranges
// over descending fields, Locate through an index, by a scan and finding
// nothing), and random tables (fixed seeds) whose ranges, searches and
// Locates must agree with a model sorted by the field values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace {

using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

using TBytes = std::vector<uint8_t>;

class SearchTest : public TCursorTest {
 protected:
  void OpenTable(const std::string& Name, const TTableCreateParams& Params) {
    CreateTable(Name, Params);
    FCursor = Open(Name, true);
  }
  // Adds records; Fill sets their fields on the image.
  template <class TFill>
  int32_t Add(TFill&& Fill) {
    TRecordImage image(*FCursor);
    Fill(image);
    const int32_t number = InsertRecord(*FCursor, image);
    FCursor->RefreshRangeAndFilters();
    return number;
  }
  TBytes Record() const { return TBytes(FCursor->RecordSize(), 0); }
  int32_t IntField(uint16_t Field) const {
    int32_t value = 0;
    bool blank = false;
    FCursor->GetField(Field, FCursor->CurrentRecordBuffer(), &value, blank);
    return blank ? -999 : value;
  }
  std::string TextField(uint16_t Field) const {
    bool blank = false;
    TBytes value(FCursor->GetFieldDefinition(Field).DataSize);
    FCursor->GetField(Field, FCursor->CurrentRecordBuffer(), value.data(), blank);
    return blank ? "<NULL>" : std::string(reinterpret_cast<const char*>(value.data()));
  }
  // The Field values of the records the cursor shows, in order.
  std::vector<int32_t> Walk(uint16_t Field) {
    std::vector<int32_t> values;
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(nullptr) == 0) values.push_back(IntField(Field));
    return values;
  }

  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  std::unique_ptr<TDataCursor> FCursor;
};

// ---- The rules ----------------------------------------------------------------------------------

enum : uint16_t { fName = 1, fNr, fCity };

TTableCreateParams PeopleParams() {
  return TableParams({{"Name", fldString, 12}, {"Nr", fldInteger}, {"Ort", fldString, 12}},
                     {{"NameNr", {fName, fNr}},
                      {"Ort", {fCity}, {}, false},
                      {"NameOhneFall", {fName}, {}, false, true},
                      {"NrAb", {fNr}, {true}}},
                     1024);
}

class SearchRulesTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    OpenTable("Leute", PeopleParams());
    const struct {
      const char* Name;
      int32_t Nr;
      const char* City;
    } people[] = {{"Abel", 3, "Bonn"},   {"Meier", 2, "Bonn"}, {"Meier", 1, "Ulm"},  {"Mei", 7, "Ulm"},
                  {"meister", 4, "Bonn"}, {"Zorn", 5, "Kiel"}, {"Meiners", 6, "Ulm"}};
    for (const auto& p : people)
      Add([&](TRecordImage& Image) { Image.SetString(fName, p.Name).SetInteger(fNr, p.Nr).SetString(fCity, p.City); });
  }
  TBytes Person(const char* Name, int32_t Nr = 0, const char* City = nullptr) {
    TRecordImage image(*FCursor);
    image.SetString(fName, Name).SetInteger(fNr, Nr);
    if (City != nullptr) image.SetString(fCity, City);
    return TBytes(image.Data(), image.Data() + FCursor->RecordSize());
  }
};

TEST_F(SearchRulesTest, FindOverTheFirstFieldsAndPrefixes) {
  FCursor->SetIndexName("NameNr");
  TBytes found = Record();
  // The first field alone: the first "Meier", whatever its number.
  EXPECT_TRUE(FCursor->Find(false, Person("Meier", 99).data(), 1, false, 0, found.data()));
  EXPECT_EQ(IntField(fNr), 1);
  EXPECT_EQ(std::memcmp(found.data(), FCursor->CurrentRecordBuffer(), found.size()), 0);
  // The whole key: that record or nothing.
  EXPECT_TRUE(FCursor->Find(false, Person("Meier", 2).data(), 2, false, 0, nullptr));
  EXPECT_EQ(IntField(fNr), 2);
  EXPECT_FALSE(FCursor->Find(false, Person("Meier", 3).data(), 2, false, 0, nullptr));
  EXPECT_TRUE(FCursor->Find(false, Person("Meier", 3).data(), 2, true, 0, nullptr) == false);
  EXPECT_EQ(TextField(fName), "Meiners");  // the soft search stands on the next key
  // Three characters of the name: the first name starting with "Mei"
  // (case matters on this index), also the one that is exactly "Mei".
  EXPECT_TRUE(FCursor->Find(false, Person("Meixyz").data(), 0, false, 3, nullptr));
  EXPECT_EQ(TextField(fName), "Mei");
  EXPECT_FALSE(FCursor->Find(false, Person("Nxy").data(), 0, false, 2, nullptr));
  // Above every key (lower case sorts after upper case here): the last
  // record, not found.
  EXPECT_FALSE(FCursor->Find(false, Person("zzz", 1).data(), 2, true, 0, nullptr));
  EXPECT_EQ(TextField(fName), "meister");
  EXPECT_FALSE(FCursor->IsEOF());
  // A key given as such.
  TBytes key(FCursor->KeySize());
  FCursor->GetKeyValues(Person("Abel", 3).data(), key.data());
  EXPECT_TRUE(FCursor->Find(true, key.data(), 2, false, 0, nullptr));
  EXPECT_EQ(TextField(fName), "Abel");
  EXPECT_FALSE(FCursor->Find(false, nullptr, 1, false, 0, nullptr));

  // Case-insensitive index: the prefix "MEI" meets every spelling.
  FCursor->SetIndexName("NameOhneFall");
  EXPECT_TRUE(FCursor->Find(false, Person("mei").data(), 0, false, 3, nullptr));
  EXPECT_EQ(TextField(fName), "Mei");
  std::vector<std::string> names;
  do names.push_back(TextField(fName));
  while (FCursor->GetNextRecord(nullptr) == 0 && names.size() < 10);
  EXPECT_EQ(names, (std::vector<std::string>{"Mei", "Meier", "Meier", "Meiners", "meister", "Zorn"}));
}

TEST_F(SearchRulesTest, NonUniqueKeysFindTheFirstOfTheirEquals) {
  FCursor->SetIndexName("Ort");
  // The record ID of the key plays no part: the first "Ulm" (the lowest ID).
  TBytes probe = Person("x", 0, "Ulm");
  PutRecordID(probe.data(), 999);
  EXPECT_TRUE(FCursor->Find(false, probe.data(), 1, false, 0, nullptr));
  EXPECT_EQ(IntField(fNr), 1);
  EXPECT_TRUE(FCursor->Find(false, probe.data(), 0, false, 0, nullptr));
  EXPECT_EQ(IntField(fNr), 1);
  // CompareFind over a value above every stored one ends on the last record,
  // which sorts below it: true.
  FCursor->SetIndexName("NameNr");
  EXPECT_TRUE(FCursor->CompareFind(Person("zzz").data(), 1));
  EXPECT_EQ(TextField(fName), "meister");
  EXPECT_FALSE(FCursor->CompareFind(Person("Mann").data(), 1));
  EXPECT_EQ(TextField(fName), "Mei");
  EXPECT_TRUE(FCursor->ExactFind(Person("Meier", 2).data(), nullptr));
  EXPECT_EQ(IntField(fNr), 2);
  EXPECT_FALSE(FCursor->ExactFind(Person("Meier", 9).data(), nullptr));
}

TEST_F(SearchRulesTest, RangesOverAscendingAndDescendingFields) {
  FCursor->SetIndexName("NameNr");
  // The first field from "Meier" to "Meiners": every number of both.
  FCursor->SetRange(false, Person("Meier").data(), 1, Person("Meiners").data(), 1);
  EXPECT_EQ(Walk(fNr), (std::vector<int32_t>{1, 2, 6}));
  EXPECT_EQ(FCursor->RecordCount(), 3);
  // A search outside the range stays inside it.
  EXPECT_FALSE(FCursor->Find(false, Person("Zorn", 5).data(), 2, false, 0, nullptr));
  EXPECT_TRUE(FCursor->Find(false, Person("Meiners", 6).data(), 2, false, 0, nullptr));
  EXPECT_EQ(FCursor->RecordNumber(), 3);
  // An open end.
  FCursor->SetRange(false, Person("Meiners").data(), 1, nullptr, 0);
  EXPECT_EQ(Walk(fNr), (std::vector<int32_t>{6, 5, 4}));
  FCursor->ResetRange();
  EXPECT_EQ(FCursor->RecordCount(), 7);

  // Descending numbers: the begin is the larger one (the random tables below
  // fill partial bounds over a descending field).
  FCursor->SetIndexName("NrAb");
  FCursor->SetRange(false, Person("", 6).data(), 0, Person("", 3).data(), 0);
  EXPECT_EQ(Walk(fNr), (std::vector<int32_t>{6, 5, 4, 3}));
  FCursor->SetRange(false, Person("", 3).data(), 0, Person("", 6).data(), 0);
  EXPECT_EQ(FCursor->RecordCount(), 0);
  EXPECT_EQ(FCursor->GetNextRecord(nullptr), KELVOR_EOF);
}

TEST_F(SearchRulesTest, LocateThroughAnIndexOrByAScan) {
  FCursor->SetIndexName("NameNr");
  TDataCursor::TKeyFields byName{};
  byName[0] = fName;
  TDataCursor::TKeyFields byCity{};
  byCity[0] = fCity;
  TDataCursor::TKeyFields byCityAndNr{};
  byCityAndNr[0] = fCity;
  byCityAndNr[1] = fNr;
  uint8_t slot = 0;
  EXPECT_TRUE(FCursor->IndexAvailableForFields(1, byName, false, false, slot));
  EXPECT_EQ(slot, 1);
  EXPECT_TRUE(FCursor->IndexAvailableForFields(1, byName, true, false, slot));
  EXPECT_EQ(slot, 3);
  EXPECT_FALSE(FCursor->IndexAvailableForFields(2, byCityAndNr, false, false, slot));

  TBytes found = Record();
  // Through the case-insensitive index, the cursor then standing on the
  // record in its own order.
  EXPECT_TRUE(FCursor->Locate(1, byName, Person("MEISTER").data(), true, 0, found.data()));
  EXPECT_EQ(IntField(fNr), 4);
  EXPECT_EQ(FCursor->IndexPos(), 1);
  EXPECT_EQ(FCursor->RecordNumber(), 7);  // the order of Name, Nr puts lower case last
  // A prefix of the last field.
  EXPECT_TRUE(FCursor->Locate(1, byName, Person("Meinxx").data(), false, 4, nullptr));
  EXPECT_EQ(TextField(fName), "Meiners");
  // No index starts with Ort and Nr: a scan, in the active order.
  EXPECT_TRUE(FCursor->Locate(2, byCityAndNr, Person("", 6, "ulm").data(), true, 0, nullptr));
  EXPECT_EQ(TextField(fName), "Meiners");
  EXPECT_FALSE(FCursor->Locate(2, byCityAndNr, Person("", 6, "ulm").data(), false, 0, nullptr));
  // Nothing found: back on the record that was current.
  EXPECT_EQ(TextField(fName), "Meiners");
  // Under a range another index is not used; the scan stays in the range.
  FCursor->SetRange(false, Person("Meier").data(), 1, Person("Meier").data(), 1);
  EXPECT_FALSE(FCursor->Locate(1, byCity, Person("", 0, "Kiel").data(), false, 0, nullptr));
  EXPECT_TRUE(FCursor->Locate(1, byCity, Person("", 0, "Bonn").data(), false, 0, nullptr));
  EXPECT_EQ(IntField(fNr), 2);
  EXPECT_FALSE(FCursor->FiltersInEffect());
  // Physical order finds through an index as well.
  FCursor->ResetRange();
  FCursor->SetIndexPos(kNoIndexSlot);
  EXPECT_TRUE(FCursor->Locate(1, byName, Person("Zorn").data(), false, 0, nullptr));
  EXPECT_EQ(IntField(fNr), 5);
  EXPECT_EQ(FCursor->PhysicalRecordNumber(), 6);
}

// ---- Random tables against a model ---------------------------------------------------------------------

enum : uint16_t { fA = 1, fB, fS };
constexpr int32_t kNull = -1000;

struct TRow {
  int32_t Number;  // physical
  int32_t A;       // kNull for NULL
  int32_t B;
  std::string S;
};

class SearchOracleTest : public SearchTest, public ::testing::WithParamInterface<int> {};

TEST_P(SearchOracleTest, RangesSearchesAndLocatesAgreeWithTheModel) {
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  OpenTable("Zufall", TableParams({{"A", fldInteger}, {"B", fldInteger}, {"S", fldString, 6}},
                                  {{"AB", {fA, fB}, {}, false}, {"AabS", {fA, fS}, {true, false}, false}, {"B", {fB}}},
                                  1024));
  std::vector<TRow> rows;
  std::vector<int32_t> bs(300);
  for (size_t i = 0; i < bs.size(); ++i) bs[i] = static_cast<int32_t>(i * 7 % 1009);
  std::shuffle(bs.begin(), bs.end(), random);
  for (int32_t b : bs) {
    TRow row{0, random() % 8 == 0 ? kNull : static_cast<int32_t>(random() % 12), b,
             std::string(1, static_cast<char>('a' + random() % 5)) + static_cast<char>('a' + random() % 5)};
    row.Number = Add([&](TRecordImage& Image) {
      if (row.A == kNull)
        Image.SetNull(fA);
      else
        Image.SetInteger(fA, row.A);
      Image.SetInteger(fB, row.B).SetString(fS, row.S);
    });
    rows.push_back(row);
  }
  // The order of each index by the values (NULL first; the record ID, which
  // grows with the physical number here, last).
  const auto byAB = [](const TRow& X, const TRow& Y) {
    return std::tie(X.A, X.B, X.Number) < std::tie(Y.A, Y.B, Y.Number);
  };
  const auto byADescS = [](const TRow& X, const TRow& Y) {
    // NULL is the lowest value, so descending puts it last.
    return std::make_tuple(-X.A, X.S, X.Number) < std::make_tuple(-Y.A, Y.S, Y.Number);
  };
  const auto probe = [&](int32_t A, int32_t B, const std::string& S) {
    TRecordImage image(*FCursor);
    image.SetInteger(fA, A).SetInteger(fB, B).SetString(fS, S);
    return TBytes(image.Data(), image.Data() + FCursor->RecordSize());
  };

  for (int round = 0; round < 12; ++round) {
    int32_t low = static_cast<int32_t>(random() % 12);
    int32_t high = static_cast<int32_t>(random() % 12);
    if (low > high) std::swap(low, high);
    const bool descending = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + " [" + std::to_string(low) + ", " + std::to_string(high) + "]");
    std::vector<TRow> model;
    for (const TRow& row : rows)
      if (row.A != kNull && row.A >= low && row.A <= high) model.push_back(row);
    std::sort(model.begin(), model.end(), descending ? std::function<bool(const TRow&, const TRow&)>(byADescS)
                                                     : std::function<bool(const TRow&, const TRow&)>(byAB));
    FCursor->SetIndexName(descending ? "AabS" : "AB");
    if (descending)
      FCursor->SetRange(false, probe(high, 0, "").data(), 1, probe(low, 0, "").data(), 1);
    else
      FCursor->SetRange(false, probe(low, 0, "").data(), 1, probe(high, 0, "").data(), 1);
    ASSERT_EQ(FCursor->RecordCount(), static_cast<int32_t>(model.size()));
    FCursor->SetToBegin();
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(FCursor->GetNextRecord(nullptr), 0);
      ASSERT_EQ(FCursor->PhysicalRecordNumber(), model[i].Number) << i;
      ASSERT_EQ(FCursor->RecordNumber(), static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(FCursor->GetNextRecord(nullptr), KELVOR_EOF);
    for (size_t i = model.size(); i-- > 0;) {
      ASSERT_EQ(FCursor->GetPriorRecord(nullptr), 0);
      ASSERT_EQ(FCursor->PhysicalRecordNumber(), model[i].Number) << i;
    }

    // Searches on the first field inside the range: the first record at or
    // after the value in the index's order (the last one past the end).
    for (int search = 0; search < 6 && !model.empty(); ++search) {
      const int32_t value = low + static_cast<int32_t>(random() % (high - low + 1));
      const bool found = FCursor->Find(false, probe(value, 0, "").data(), 1, false, 0, nullptr);
      const auto at = std::find_if(model.begin(), model.end(),
                                   [&](const TRow& R) { return descending ? R.A <= value : R.A >= value; });
      EXPECT_EQ(found, at != model.end() && at->A == value) << value;
      EXPECT_EQ(FCursor->PhysicalRecordNumber(), (at != model.end() ? *at : model.back()).Number) << value;
      // Locate on B: through its own index only without a range, so by a
      // scan here; on S (no index starts with it) by a scan as well.
      const TRow& target = model[random() % model.size()];
      TDataCursor::TKeyFields fields{};
      fields[0] = fB;
      EXPECT_TRUE(FCursor->Locate(1, fields, probe(0, target.B, "").data(), false, 0, nullptr));
      EXPECT_EQ(FCursor->PhysicalRecordNumber(), target.Number);
      fields[0] = fS;
      const auto first = std::find_if(model.begin(), model.end(), [&](const TRow& R) { return R.S == target.S; });
      EXPECT_TRUE(FCursor->Locate(1, fields, probe(0, 0, target.S).data(), false, 0, nullptr));
      EXPECT_EQ(FCursor->PhysicalRecordNumber(), first->Number);
    }
    FCursor->ResetRange();
    ASSERT_EQ(FCursor->RecordCount(), static_cast<int32_t>(rows.size()));
    // Without a range Locate on B goes through the unique index on B.
    const TRow& target = rows[random() % rows.size()];
    TDataCursor::TKeyFields fields{};
    fields[0] = fB;
    EXPECT_TRUE(FCursor->Locate(1, fields, probe(0, target.B, "").data(), false, 0, nullptr));
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), target.Number);
    EXPECT_FALSE(FCursor->Locate(1, fields, probe(0, 5000, "").data(), false, 0, nullptr));
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), target.Number);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchOracleTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace kelvor
