// Key searches, Locate and ranges: the cases that pin the rules down (first
// fields, partial strings, non-unique keys, searches past the end, ranges
// over descending fields, Locate through an index, through a filter and
// finding nothing), and random tables (fixed seeds) whose ranges, searches and
// Locates must agree with a model sorted by the field values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace search_test {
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

  std::unique_ptr<TLocalCursor> FCursor;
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

TEST_F(SearchRulesTest, LocateThroughAnIndexOrAFilter) {
  FCursor->SetIndexName("NameNr");
  TLocalCursor::TKeyFields byName{};
  byName[0] = fName;
  TLocalCursor::TKeyFields byCity{};
  byCity[0] = fCity;
  TLocalCursor::TKeyFields byCityAndNr{};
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
  // No index starts with Ort and Nr: a filter, its first record in the active order.
  EXPECT_TRUE(FCursor->Locate(2, byCityAndNr, Person("", 6, "ulm").data(), true, 0, nullptr));
  EXPECT_EQ(TextField(fName), "Meiners");
  EXPECT_FALSE(FCursor->Locate(2, byCityAndNr, Person("", 6, "ulm").data(), false, 0, nullptr));
  // Nothing found: back on the record that was current.
  EXPECT_EQ(TextField(fName), "Meiners");
  // Under a range another index is not the cursor's; the filter stays in the range.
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
      // Locate on B: through its own index only without a range, so through
      // a filter here; on S (no index starts with it) through a filter too.
      const TRow& target = model[random() % model.size()];
      TLocalCursor::TKeyFields fields{};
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
    TLocalCursor::TKeyFields fields{};
    fields[0] = fB;
    EXPECT_TRUE(FCursor->Locate(1, fields, probe(0, target.B, "").data(), false, 0, nullptr));
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), target.Number);
    EXPECT_FALSE(FCursor->Locate(1, fields, probe(0, 5000, "").data(), false, 0, nullptr));
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), target.Number);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchOracleTest, ::testing::Values(1, 2, 3));

// ---- Locate through a filter against a field-by-field scan -------------------------------------------

enum : uint16_t { lA = 1, lS, lT, lB };

struct TLocateRow {
  int32_t Number = 0;
  std::optional<int32_t> A;
  std::optional<std::string> S;
  std::optional<std::string> T;
  std::optional<int32_t> B;
};

// Field by field, as a person would compare: NULL matches NULL only, texts
// over the first Partial characters (0: all), ignoring case when asked.
bool SameText(const std::string& X, const std::string& Y, bool CaseInsensitive, int32_t Partial) {
  std::string x = Partial > 0 ? X.substr(0, static_cast<size_t>(Partial)) : X;
  std::string y = Partial > 0 ? Y.substr(0, static_cast<size_t>(Partial)) : Y;
  if (CaseInsensitive) {
    for (char& c : x) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : y) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return x == y;
}

TLocateRow Row(std::optional<int32_t> A, std::optional<std::string> S = std::nullopt,
               std::optional<std::string> T = std::nullopt, std::optional<int32_t> B = std::nullopt) {
  TLocateRow row;
  row.A = A;
  row.S = std::move(S);
  row.T = std::move(T);
  row.B = B;
  return row;
}

template <class T, class TSame>
bool Matches(const std::optional<T>& Stored, const std::optional<T>& Wanted, TSame&& Same) {
  if (!Stored || !Wanted) return !Stored && !Wanted;
  return Same(*Stored, *Wanted);
}

class LocateFilterTest : public SearchTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    // A and S have indexes (S's ignores case), T and B none; Nr is unique.
    OpenTable("Orte", testing::TableParams({{"A", fldInteger}, {"S", fldString, 8}, {"T", fldString, 8},
                                            {"B", fldInteger}, {"Nr", fldInteger}},
                                           {{"A", {lA}, {}, false}, {"S", {lS}, {}, false, true}, {"Nr", {5}}},
                                           1024));
  }
  TLocateRow Read() const {
    TLocateRow row;
    row.Number = FCursor->PhysicalRecordNumber();
    bool blank = false;
    int32_t value = 0;
    FCursor->GetField(lA, FCursor->CurrentRecordBuffer(), &value, blank);
    if (!blank) row.A = value;
    FCursor->GetField(lB, FCursor->CurrentRecordBuffer(), &value, blank);
    if (!blank) row.B = value;
    for (uint16_t field : {lS, lT}) {
      TBytes text(FCursor->GetFieldDefinition(field).DataSize);
      FCursor->GetField(field, FCursor->CurrentRecordBuffer(), text.data(), blank);
      if (!blank) (field == lS ? row.S : row.T) = std::string(reinterpret_cast<const char*>(text.data()));
    }
    return row;
  }
  TBytes Probe(const TLocateRow& Row) const {
    TRecordImage image(*FCursor);
    if (Row.A) image.SetInteger(lA, *Row.A); else image.SetNull(lA);
    if (Row.S) image.SetString(lS, *Row.S); else image.SetNull(lS);
    if (Row.T) image.SetString(lT, *Row.T); else image.SetNull(lT);
    if (Row.B) image.SetInteger(lB, *Row.B); else image.SetNull(lB);
    return TBytes(image.Data(), image.Data() + FCursor->RecordSize());
  }
};

// Random tables and Locates on field sets no index starts with (the filter
// road, its terms answered by the indexes of A and S where they serve),
// under every order, a range and an earlier filter: the record found must
// be the first one a walk in the cursor's order finds field by field, and a
// Locate that finds nothing leaves the cursor where it stood, with no filter
// left behind. KELVOR_LOCATE_ROUNDS scales the run.
TEST_P(LocateFilterTest, TheFirstMatchOfAFieldByFieldScan) {
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  const char* const words[] = {"ab", "AB", "abc", "Abd", "b", "ba", "BAR", "c"};
  const auto word = [&]() -> std::optional<std::string> {
    if (random() % 8 == 0) return std::nullopt;
    return std::string(words[random() % 8]);
  };
  const auto number = [&](int32_t Span) -> std::optional<int32_t> {
    if (random() % 8 == 0) return std::nullopt;
    return static_cast<int32_t>(random() % Span);
  };
  for (int32_t nr = 1; nr <= 400; ++nr) {
    TLocateRow row = Row(number(20), word(), word(), number(6));
    Add([&](TRecordImage& Image) {
      std::memcpy(Image.Data(), Probe(row).data(), FCursor->RecordSize());
      Image.SetInteger(5, nr);
    });
  }
  // Deleted records leave gaps a search in the cursor's order steps over.
  for (int32_t number = 5; number <= 400; number += 11) testing::DeleteRecord(*FCursor, number);
  FCursor->RefreshRangeAndFilters();
  const char* env = std::getenv("KELVOR_LOCATE_ROUNDS");
  const int rounds = env != nullptr ? std::atoi(env) : 60;
  const std::vector<std::vector<uint16_t>> fieldSets = {{lT},          {lB},          {lA, lT},     {lT, lA},
                                                        {lS, lB},      {lA, lS, lT},  {lB, lS},     {lT, lB, lA},
                                                        {lS, lT},      {lA, lB}};
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The cursor's order, a range on it, an earlier filter.
    const uint32_t order = random() % 3;
    FCursor->SetIndexPos(order == 0 ? kNoIndexSlot : order == 1 ? uint8_t{0} : uint8_t{1});
    if (order == 2 && random() % 3 == 0) {
      const int32_t low = static_cast<int32_t>(random() % 20);
      FCursor->SetRange(false, Probe(Row(low)).data(), 1, Probe(Row(low + 8)).data(), 1);
    }
    TFilterHandle earlier = 0;
    if (random() % 3 == 0) {
      earlier = FCursor->AddFilter(nullptr, std::string("Nr > ") + std::to_string(random() % 200), nullptr,
                                   nullptr);
      FCursor->ActivateFilter(earlier);
    }
    // The records in the cursor's order, as a walk shows them.
    std::vector<TLocateRow> shown;
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(nullptr) == 0) shown.push_back(Read());

    const std::vector<uint16_t>& fields = fieldSets[random() % fieldSets.size()];
    TLocateRow wanted = !shown.empty() && random() % 4 != 0 ? shown[random() % shown.size()]
                                                            : Row(number(20), word(), word(), number(6));
    const bool caseInsensitive = random() % 2 == 0;
    int32_t partial = 0;
    const uint16_t last = fields.back();
    const std::optional<std::string>& lastText = last == lS ? wanted.S : wanted.T;
    if ((last == lS || last == lT) && lastText && random() % 2 == 0)
      partial = 1 + static_cast<int32_t>(random() % lastText->size());
    TLocalCursor::TKeyFields keyFields{};
    for (size_t i = 0; i < fields.size(); ++i) keyFields[i] = fields[i];

    const auto match = [&](const TLocateRow& Row) {
      for (uint16_t field : fields) {
        const int32_t cut = field == last ? partial : 0;
        const auto sameText = [&](const std::string& X, const std::string& Y) {
          return SameText(X, Y, caseInsensitive, cut);
        };
        const auto same = [](int32_t X, int32_t Y) { return X == Y; };
        const bool ok = field == lA   ? Matches(Row.A, wanted.A, same)
                        : field == lB ? Matches(Row.B, wanted.B, same)
                        : field == lS ? Matches(Row.S, wanted.S, sameText)
                                      : Matches(Row.T, wanted.T, sameText);
        if (!ok) return false;
      }
      return true;
    };
    const auto expected = std::find_if(shown.begin(), shown.end(), match);

    // Stand somewhere first: a Locate that finds nothing comes back here.
    int32_t before = 0;
    if (!shown.empty()) {
      FCursor->SetToBegin();
      for (uint32_t step = random() % shown.size() + 1; step > 0; --step) FCursor->GetNextRecord(nullptr);
      before = FCursor->PhysicalRecordNumber();
    }
    const int32_t count = FCursor->RecordCount();
    const bool found = FCursor->Locate(static_cast<int32_t>(fields.size()), keyFields, Probe(wanted).data(),
                                       caseInsensitive, partial, nullptr);
    ASSERT_EQ(found, expected != shown.end());
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), found ? expected->Number : before);
    EXPECT_EQ(FCursor->Filters().Count(), earlier != 0 ? 1 : 0);
    EXPECT_EQ(FCursor->RecordCount(), count);
    if (found) {
      EXPECT_FALSE(FCursor->IsBOF() || FCursor->IsEOF());
    }
    if (earlier != 0) FCursor->DropFilter(earlier);
    if (FCursor->RangeInEffect()) FCursor->ResetRange();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LocateFilterTest, ::testing::Values(1, 2));

// Locate on a large table with an index serving one of its fields reads the
// few records that index selects, not the table.
TEST_F(LocateFilterTest, AnIndexServesTheFilterOfALargeTable) {
  for (int32_t nr = 1; nr <= 3000; ++nr) {
    const TLocateRow row =
        Row(nr % 1000, std::string("s") + std::to_string(nr % 7), std::string("t") + std::to_string(nr), nr);
    Add([&](TRecordImage& Image) {
      std::memcpy(Image.Data(), Probe(row).data(), FCursor->RecordSize());
      Image.SetInteger(5, nr);
    });
  }
  TLocalCursor::TKeyFields fields{};
  fields[0] = lA;
  fields[1] = lT;
  const TBufferedFile& data = FCursor->DataTable()->DataFile();
  const auto reads = [&] { return data.CacheHits() + data.CacheMisses(); };
  // A and T (no index starts with both): A's index selects three records.
  int32_t start = reads();
  EXPECT_TRUE(FCursor->Locate(2, fields, Probe(Row(417, std::nullopt, std::string("t2417"))).data(), false, 0,
                              nullptr));
  EXPECT_EQ(Read().B, 2417);
  EXPECT_LT(reads() - start, 50);
  // T alone is asked record by record in the cursor's order, up to the
  // first that matches; a value no record holds reads them all.
  start = reads();
  fields[0] = lT;
  EXPECT_TRUE(FCursor->Locate(1, fields, Probe(Row(0, std::nullopt, std::string("t17"))).data(), false, 0, nullptr));
  EXPECT_EQ(Read().B, 17);
  EXPECT_LT(reads() - start, 100);
  start = reads();
  EXPECT_FALSE(FCursor->Locate(1, fields, Probe(Row(0, std::nullopt, std::string("t9999"))).data(), false, 0, nullptr));
  EXPECT_GE(reads() - start, 3000);
  // The walk gives the read lock back every 1,000 records and goes on where
  // it stopped: a record deep in the table costs the records up to it, read
  // once, without a bit set of them all.
  start = reads();
  EXPECT_TRUE(FCursor->Locate(1, fields, Probe(Row(0, std::nullopt, std::string("t2999"))).data(), false, 0,
                              nullptr));
  EXPECT_EQ(Read().B, 2999);
  EXPECT_GE(reads() - start, 2999);
  EXPECT_LT(reads() - start, 3100);
  // The same condition as a filter of the caller's, switched on: Locate
  // finds the record among those the cursor shows, and the filter stays.
  const TFilterHandle same = FCursor->AddFilter(nullptr, "T = 't17'", nullptr, nullptr);
  FCursor->ActivateFilter(same);
  EXPECT_TRUE(
      FCursor->Locate(1, fields, Probe(Row(0, std::nullopt, std::string("t17"))).data(), false, 0, nullptr));
  EXPECT_EQ(Read().B, 17);
  EXPECT_EQ(FCursor->RecordCount(), 1);
  FCursor->DropFilter(same);
  // Under a range on another index A's own index is not the cursor's: the
  // filter still asks it.
  FCursor->SetIndexName("Nr");
  TRecordImage low(*FCursor);
  low.SetInteger(5, 1000);
  TRecordImage high(*FCursor);
  high.SetInteger(5, 2000);
  FCursor->SetRange(false, low.Data(), 1, high.Data(), 1);
  fields[0] = lA;
  start = reads();
  EXPECT_TRUE(FCursor->Locate(1, fields, Probe(Row(500)).data(), false, 0, nullptr));
  EXPECT_EQ(Read().B, 1500);
  EXPECT_LT(reads() - start, 50);
}

// A cursor that lets Between run each time the walk of a Locate gives the
// read lock back, as another workstation might write then.
class TYieldingCursor final : public TLocalCursor {
 public:
  using TLocalCursor::TLocalCursor;
  std::function<void()> Between;
  int32_t Yields = 0;

 private:
  bool FilterYieldReadLock() override {
    ++Yields;
    ReadUnlockTable();
    if (Between) Between();
    return ReadLockTableQuiet();
  }
};

// The walk goes on past each release of the read lock while the table stays
// as it was; when another session wrote meanwhile, the bit set built afresh
// answers, so a record it changed among those already walked is found.
TEST_F(LocateFilterTest, AWalkGoesOnAcrossLockReleasesUnlessTheTableChanged) {
  for (int32_t nr = 1; nr <= 3000; ++nr)
    Add([&](TRecordImage& Image) {
      std::memcpy(Image.Data(), Probe(Row(nr, std::nullopt, std::string("t") + std::to_string(nr), nr)).data(),
                  FCursor->RecordSize());
      Image.SetInteger(5, nr);
    });
  FCursor.reset();
  auto reader = std::make_unique<TYieldingCursor>(*FDatabase);
  reader->SetTableName("Orte");
  reader->OpenCursor();
  TDataDirectory& otherDatabase = StartDataSession(Engine()).OpenDataDirectory("DB2", FFolder);
  auto writer = Open("Orte", false, &otherDatabase);
  FCursor = std::move(reader);
  TYieldingCursor& cursor = static_cast<TYieldingCursor&>(*FCursor);
  TLocalCursor::TKeyFields fields{};
  fields[0] = lT;
  const TBytes sought = Probe(Row(0, std::nullopt, std::string("t2500")));
  // Unchanged: two releases, then the record itself.
  ASSERT_TRUE(cursor.Locate(1, fields, sought.data(), false, 0, nullptr));
  EXPECT_EQ(Read().B, 2500);
  EXPECT_EQ(cursor.Yields, 2);
  // Record 100, already walked, takes the sought value at the first release.
  cursor.Yields = 0;
  cursor.Between = [&] {
    cursor.Between = nullptr;
    TBytes row(writer->RecordSize());
    writer->ForceRefresh();
    writer->SetToRecordNumber(100);
    ASSERT_EQ(writer->GetCurrentRecord(row.data(), true), 0);
    TBytes text(writer->GetFieldDefinition(lT).DataSize, 0);
    std::memcpy(text.data(), "t2500", 5);
    writer->PutField(lT, row.data(), text.data());
    writer->ModifyRecord(row.data());
  };
  ASSERT_TRUE(cursor.Locate(1, fields, sought.data(), false, 0, nullptr));
  EXPECT_EQ(Read().B, 100);
  EXPECT_EQ(cursor.Yields, 1);
  EXPECT_FALSE(cursor.HoldsReadLock());
}

// A record written without refreshing the cursor's view is still found by a
// key search: the search reads the index, whose extent follows the write.
TEST_F(SearchTest, RecordsWrittenWithoutARefreshAreFound) {
  OpenTable("Leute", PeopleParams());
  EXPECT_TRUE(FCursor->IsBOF() && FCursor->IsEOF());
  FCursor->SetIndexName("NameNr");
  int32_t nr = 0;
  for (const char* name : {"Abel", "Meier", "Zorn"}) {
    TRecordImage image(*FCursor);
    image.SetString(fName, name).SetInteger(fNr, ++nr);
    FCursor->AppendRecord(image.Data(), {.RefreshFilter = false});
  }
  EXPECT_EQ(FCursor->RecordCount(), 3);
  TRecordImage meier(*FCursor);
  meier.SetString(fName, "Meier").SetInteger(fNr, 2);
  EXPECT_TRUE(FCursor->Find(false, meier.Data(), 2, false, 0, nullptr));
  EXPECT_EQ(TextField(fName), "Meier");
  TRecordImage past(*FCursor);
  past.SetString(fName, "Mz");
  EXPECT_FALSE(FCursor->Find(false, past.Data(), 1, true, 0, nullptr));
  EXPECT_EQ(TextField(fName), "Zorn");
  // A delete without a refresh: the rest is still found.
  TBytes record = Record();
  ASSERT_EQ(FCursor->GetCurrentRecord(record.data(), false), 0);
  FCursor->DeleteRecord(record.data(), false);
  EXPECT_EQ(FCursor->RecordCount(), 2);
  EXPECT_TRUE(FCursor->Find(false, meier.Data(), 2, false, 0, nullptr));
}

// Keys of a few bytes that compare as bytes (numbers, their not-null byte
// first) are searched within a page as numbers: the sign, the byte order and
// a search over the first field of a longer key must come out as the
// comparison of the key bytes would. Every probe over a tree of several
// levels finds its value, or stands on the first key above it.
TEST_F(SearchTest, ShortNumberKeysFindTheirValueOrTheNextAbove) {
  enum : uint16_t { fSmall = 1, fNumber, fOther };
  OpenTable(
      "Zahlen",
      TableParams({{"A", fldSmallInt}, {"B", fldInteger}, {"C", fldInteger}},
                  {{"", {fNumber, fOther}}, {"A", {fSmall}, {}, false}, {"C", {fOther}, {}, false}}, 1024));
  constexpr int32_t kRecords = 500;
  std::vector<int32_t> smalls;
  std::vector<int32_t> numbers;
  std::vector<int32_t> others;
  for (int32_t i = 0; i < kRecords; ++i) {
    const auto small = static_cast<int16_t>(i == 0   ? INT16_MIN
                                            : i == 1 ? INT16_MAX
                                                     : (i * 131) % 2000 - 1000);
    const int32_t number = i == 2   ? INT32_MIN
                           : i == 3 ? INT32_MAX
                                    : (i % 97) * 44281 - 2000000 + (i % 3) * 256;
    // Even records spread over the whole range of the type (the product wraps).
    const int32_t other = i % 2 == 0 ? static_cast<int32_t>(static_cast<uint32_t>(i) * 16777259u) : -i;
    Add([&](TRecordImage& Image) {
      Image.Set<int16_t>(fSmall, small).SetInteger(fNumber, number).SetInteger(fOther, other);
    });
    smalls.push_back(small);
    numbers.push_back(number);
    others.push_back(other);
  }
  const struct {
    const char* Index;
    uint16_t Field;
    std::vector<int32_t>* Values;
    std::vector<int32_t> Probes;
  } cases[] = {
      {"A",
       fSmall,
       &smalls,
       {INT16_MIN, INT16_MIN + 1, -1001, -1000, -256, -1, 0, 1, 255, 256, 999, 1000, INT16_MAX}},
      // The first field of the primary key (5 of its 10 bytes).
      {"",
       fNumber,
       &numbers,
       {INT32_MIN, INT32_MIN + 1, -2000001, -2000000, -1999744, -1, 0, 255, 256, 44281, 2251257,
        INT32_MAX - 1, INT32_MAX}},
      {"C",
       fOther,
       &others,
       {INT32_MIN, -499, -256, -255, -1, 0, 1, 16777259, 16777260, 33554518, INT32_MAX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    FCursor->SetIndexName(c.Index);
    std::vector<int32_t> sorted = *c.Values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> probes = c.Probes;
    for (size_t i = 0; i < sorted.size(); i += 37) probes.push_back(sorted[i]);
    for (const int32_t probe : probes) {
      SCOPED_TRACE(probe);
      TRecordImage image(*FCursor);
      if (c.Field == fSmall)
        image.Set<int16_t>(fSmall, static_cast<int16_t>(probe));
      else
        image.SetInteger(c.Field, probe);
      const auto next = std::lower_bound(sorted.begin(), sorted.end(), probe);
      const bool found = FCursor->Find(false, image.Data(), 1, true, 0, nullptr);
      EXPECT_EQ(found, next != sorted.end() && *next == probe);
      if (next == sorted.end()) continue;
      bool blank = false;
      int32_t value = 0;
      if (c.Field == fSmall) {
        int16_t small = 0;
        FCursor->GetField(fSmall, FCursor->CurrentRecordBuffer(), &small, blank);
        value = small;
      } else {
        value = IntField(c.Field);
      }
      EXPECT_FALSE(blank);
      EXPECT_EQ(value, *next);
    }
  }
}

}  // namespace
}  // namespace search_test
}  // namespace kelvor
