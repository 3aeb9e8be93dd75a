// A filter's records read straight from one index key range
// (TLocalCursor::ReadRangeRows, as a join reads its inner table per outer
// row) against the same filter's bit set walked by the cursor: the same
// records in the same order forward and backward, whatever index the cursor
// shows (or physical order), with NULL keys and a descending key, under byte
// order and the German phone book, and again after another session deleted
// and inserted records in the range; an equality on a whole unique key, its
// one record found by one descent, and lookups of one key again after
// changes of its record. Filters no single range answers whole
// are refused. The key range walk beneath them stops where its visitor says.
#include "cursor/filters/rangerows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/filters/keyrangescan.h"
#include "cursortables.h"
#include "expressions/exptree.h"
#include "filtermodel.h"
#include "foundation/database/datasession.h"

namespace kelvor::testing {
namespace rangerows_test {
namespace {

constexpr int32_t kGermanPhoneBook = 0x10407;

enum TField : uint16_t { fG = 1, fN, fD, fV, fU };

// U numbers the records (unique, never NULL).
std::vector<TFieldSetup> Fields() {
  return {{"G", fldInteger}, {"N", fldString, 8}, {"D", fldInteger}, {"V", fldInteger}, {"U", fldInteger}};
}

std::vector<TIndexSetup> Indexes() {
  std::vector<TIndexSetup> indexes = {{"ByG", {fG}}, {"ByN", {fN}}, {"ByD", {fD}, {true}}, {"ByGN", {fG, fN}}};
  for (TIndexSetup& index : indexes) index.Unique = false;
  indexes.push_back({"ByU", {fU}});
  return indexes;
}

// Whether one key range answers a filter whole: it must, it must not, or
// either (the rows must then be the bit set's all the same).
enum class TRange { Yes, No, Either };

struct TText {
  const char* Filter;
  TRange Range;
};

const TText kTexts[] = {
    {"G = 3", TRange::Yes},
    {"D = 2", TRange::Yes},                // descending key
    {"N = 'ss'", TRange::Yes},             // text under the table's order
    {"N = '\xDF'", TRange::Yes},
    {"G = 2 AND N > 'a'", TRange::Either}, // a compound range: equality, then a bound
    {"G = 1 AND N = 'b'", TRange::Either},
    {"G = 9", TRange::Yes},                // no records
    {"U = 37", TRange::Yes},               // a whole unique key
    {"U = 100000", TRange::Yes},           // a unique key no record holds
    {"G = NULL", TRange::No},              // the null keys: the bit set's
    {"G = 3 AND V = 1", TRange::No},       // a term no range answers
    {"G > 3", TRange::No},
};

class RangeRows : public TCursorTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Reihen", TableParams(Fields(), Indexes(), 1024, GetParam()));
    TDataSession& other = StartDataSession(Engine());
    FWriter = Open("Reihen", false, &other.OpenDataDirectory("DB2", FFolder));
    FCursor = Open("Reihen");
    // Every read of the cursor takes the read lock and so sees the writer's changes.
    FSession->SetStrictChangeDetection(true);
    Insert(160);
  }
  void TearDown() override {
    FCursor.reset();
    FWriter.reset();
    TCursorTest::TearDown();
  }

  // Records through the other session; NULL in about one field of six.
  void Insert(int Count, int32_t Group = -2) {
    static const char* const texts[] = {"a", "b", "ss", "\xDF", "\xE4", "ae", "B", "z"};
    FWriter->WriteLockTable();
    for (int i = 0; i < Count; ++i) {
      TRecordImage image(*FWriter);
      const auto maybe = [&](uint16_t Field, auto&& Put) { FRandom() % 6 == 0 ? (void)image.SetNull(Field) : Put(); };
      maybe(fG, [&] { image.SetInteger(fG, Group >= -1 ? Group : static_cast<int32_t>(FRandom() % 5)); });
      maybe(fN, [&] { image.SetString(fN, texts[FRandom() % 8]); });
      maybe(fD, [&] { image.SetInteger(fD, static_cast<int32_t>(FRandom() % 4)); });
      image.SetInteger(fV, static_cast<int32_t>(FRandom() % 3));
      image.SetInteger(fU, ++FLastU);
      InsertRecord(*FWriter, image);
    }
    FWriter->FlushBuffers();
    FWriter->WriteUnlockTable();
  }
  // Every Step-th record of group G through the other session.
  void DeleteGroup(int32_t Group, int Step) {
    std::vector<int32_t> numbers;
    for (int32_t number = 1; number <= FWriter->PhysicalRecordsUsed(); ++number) {
      TPinnedRecord record;
      ASSERT_TRUE(FWriter->FetchRecord(number, false, rdNone, record, false));
      const TFieldDefinition& g = *FWriter->GetPhysicalFieldDefinition(fG);
      int32_t value = 0;
      std::memcpy(&value, record->Buffer() + g.Offset + 1, 4);
      if (record->Status() == rsActive && record->Buffer()[g.Offset] != 0 && value == Group) numbers.push_back(number);
    }
    FWriter->WriteLockTable();
    for (size_t i = 0; i < numbers.size(); i += static_cast<size_t>(Step)) DeleteRecord(*FWriter, numbers[i]);
    FWriter->FlushBuffers();
    FWriter->WriteUnlockTable();
  }

  // Every text under every order the cursor can show: the range's rows are
  // the bit set's, forward and (read backward) backward.
  void ExpectRangeRowsAsFilters() {
    for (const char* order : {"", "ByG", "ByN", "ByD", "physical"}) {
      if (std::string(order) == "physical")
        FCursor->SetIndexPos(kNoIndexSlot);
      else
        FCursor->SetIndexName(order);
      for (const TText& text : kTexts) {
        SCOPED_TRACE(std::string("order ") + order + ", filter " + text.Filter);
        const TFilterHandle handle = FCursor->AddFilter(nullptr, text.Filter, nullptr, nullptr);
        TExpToken* tree = nullptr;
        for (int32_t i = 0; i < FCursor->Filters().Count(); ++i)
          if (FCursor->Filters().At(i).Handle() == handle) tree = FCursor->Filters().At(i).FilterTokens();
        ASSERT_NE(tree, nullptr);
        // A join reads through its own copy of the filter's tree.
        const TExpTokenPtr own = CopyExpression(tree);
        TRangeRows rows;
        // Before the filter takes part, and while it alone does.
        const bool served = FCursor->ReadRangeRows(*own, handle, rows);
        if (text.Range != TRange::Either) {
          ASSERT_EQ(served, text.Range == TRange::Yes);
        }
        FCursor->ActivateFilter(handle);
        const std::vector<int32_t> forward = VisibleIDs(*FCursor, true);
        std::vector<int32_t> backward = VisibleIDs(*FCursor, false);
        std::reverse(backward.begin(), backward.end());
        TRangeRows again;
        EXPECT_EQ(FCursor->ReadRangeRows(*own, handle, again), served);
        FCursor->DropFilter(handle);
        if (!served) {
          EXPECT_EQ(rows.Count(), 0u);
          continue;
        }
        std::vector<int32_t> read;
        std::vector<uint8_t> buffer(FCursor->RecordSize());
        for (size_t i = 0; i < rows.Count(); ++i) {
          FCursor->CopyRangeRow(rows, i, buffer.data());
          read.push_back(GetRecordID(buffer.data()));
          EXPECT_EQ(GetRecordNo(buffer.data()), rows.RecordNumber(i));
        }
        EXPECT_EQ(read, forward);
        EXPECT_EQ(read, backward);
        EXPECT_EQ(again.Count(), rows.Count());
        if (std::string(text.Filter) == "G = 3") FGroupRows += rows.Count();
        if (std::string(text.Filter) == "U = 37") FUniqueRows += rows.Count();
      }
    }
  }

  std::mt19937 FRandom{11};
  int32_t FLastU = 0;
  std::unique_ptr<TLocalCursor> FWriter;
  std::unique_ptr<TLocalCursor> FCursor;
  size_t FGroupRows = 0;
  size_t FUniqueRows = 0;  // U = 37 under each order
};

TEST_P(RangeRows, GivesTheFiltersRecordsInTheCursorsOrder) {
  ExpectRangeRowsAsFilters();
  EXPECT_GT(FGroupRows, 0u);
  EXPECT_EQ(FUniqueRows, 5u);
}

TEST_P(RangeRows, SeesAnotherSessionsDeletesAndInsertsInTheRange) {
  TRangeRows before;
  const TFilterHandle handle = FCursor->AddFilter(nullptr, "G = 3", nullptr, nullptr);
  const TExpTokenPtr own = CopyExpression(FCursor->Filters().At(0).FilterTokens());
  ASSERT_TRUE(FCursor->ReadRangeRows(*own, handle, before));
  FCursor->DropFilter(handle);
  DeleteGroup(3, 2);
  Insert(12, 3);
  Insert(8, -1);
  ExpectRangeRowsAsFilters();
  // Five orders read the group each time: its rows changed.
  EXPECT_NE(FGroupRows / 5, before.Count());
}

// A filter made from a tree keeps the chain range its weighing found; its
// first range read or count takes that in place of a search and gives the
// bit set's records all the same, also when another session changed the
// table's records in between.
TEST_P(RangeRows, AWeighedChainRangeServesTheFirstReadAndCount) {
  for (const char* text :
       {"G = 2 AND N > 'a'", "G = 1 AND N = 'b'", "G = 3 AND V = 1", "N > 'a' AND G = 2 AND V < 2"}) {
    for (const bool count : {false, true}) {
      SCOPED_TRACE(std::string(text) + (count ? ", counted" : ", read"));
      // The text's tree as the cursor parses it, handed in as a tree.
      FCursor->AddFilter(nullptr, text, nullptr, nullptr);
      TExpTokenPtr tree = CopyExpression(FCursor->Filters().At(0).FilterTokens());
      FCursor->DropFilter(0);
      const TFilterHandle handle = FCursor->AddFilter(nullptr, std::nullopt, tree.release(), nullptr,
                                                      {.FreeTokens = true, .KeepChainRange = true});
      const TFilter& filter = FCursor->Filters().At(FCursor->Filters().Count() - 1);
      ASSERT_EQ(filter.Handle(), handle);
      ASSERT_NE(filter.WeighedChain(), nullptr);
      if (text[0] == 'N') Insert(6, 2);
      TRangeRows rows;
      int32_t counted = -1;
      const bool served = count ? FCursor->CountRangeRecords(handle, counted)
                                : FCursor->ReadRangeRows(*filter.FilterTokens(), handle, rows);
      EXPECT_EQ(filter.WeighedChain(), nullptr);  // taken
      FCursor->ActivateFilter(handle);
      const std::vector<int32_t> shown = VisibleIDs(*FCursor, true);
      FCursor->DropFilter(handle);
      if (count && served) {
        EXPECT_EQ(counted, static_cast<int32_t>(shown.size()));
      }
      if (!count && served) {
        std::vector<int32_t> read;
        std::vector<uint8_t> buffer(FCursor->RecordSize());
        for (size_t i = 0; i < rows.Count(); ++i) {
          FCursor->CopyRangeRow(rows, i, buffer.data());
          read.push_back(GetRecordID(buffer.data()));
        }
        EXPECT_EQ(read, shown);
      }
      // A term no range answers: the chain is read through the bit set.
      if (!count && std::string(text).find('V') != std::string::npos) {
        EXPECT_FALSE(served);
      }
    }
  }
}

// The record of a unique key read again after the other session deleted
// it: no row.
TEST_P(RangeRows, AUniqueKeysDeletedRecordIsNotRead) {
  const TFilterHandle handle = FCursor->AddFilter(nullptr, "U = 37", nullptr, nullptr);
  const TExpTokenPtr own = CopyExpression(FCursor->Filters().At(0).FilterTokens());
  TRangeRows rows;
  ASSERT_TRUE(FCursor->ReadRangeRows(*own, handle, rows));
  ASSERT_EQ(rows.Count(), 1u);
  const int32_t number = rows.RecordNumber(0);
  FWriter->WriteLockTable();
  DeleteRecord(*FWriter, number);
  FWriter->FlushBuffers();
  FWriter->WriteUnlockTable();
  ASSERT_TRUE(FCursor->ReadRangeRows(*own, handle, rows));
  EXPECT_EQ(rows.Count(), 0u);
}

// A range read walks the range's index beside the cursor, on the active
// index or on another: the cursor's index and the record it stands on stay,
// and it reads on from there as it would have without the reads.
TEST_P(RangeRows, LeavesTheCursorOnItsIndexAndRecord) {
  FCursor->SetIndexName("ByN");
  std::vector<TExpTokenPtr> trees;
  std::vector<TFilterHandle> handles;
  for (const char* text : {"G = 3", "N = 'ss'", "D = 2"}) {
    handles.push_back(FCursor->AddFilter(nullptr, text, nullptr, nullptr));
    trees.push_back(CopyExpression(FCursor->Filters().At(FCursor->Filters().Count() - 1).FilterTokens()));
  }
  const std::vector<int32_t> all = VisibleIDs(*FCursor, true);
  ASSERT_GT(all.size(), 60u);
  std::vector<uint8_t> buffer(FCursor->RecordSize());
  FCursor->SetToBegin();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
  for (size_t i = 0; i < trees.size(); ++i) {
    TRangeRows rows;
    ASSERT_TRUE(FCursor->ReadRangeRows(*trees[i], handles[i], rows));
    EXPECT_GT(rows.Count(), 0u);
  }
  EXPECT_EQ(FCursor->IndexName(), "ByN");
  ASSERT_EQ(FCursor->GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(GetRecordID(buffer.data()), all[49]);
  std::vector<int32_t> rest;
  while (FCursor->GetNextRecord(buffer.data()) == 0) rest.push_back(GetRecordID(buffer.data()));
  EXPECT_EQ(rest, std::vector<int32_t>(all.begin() + 50, all.end()));
}

// A range kept from read to read walks its index as the index is at each
// read: on another index than the cursor's, on the cursor's own, and after
// its slot was built again with another key (ascending, where it was
// descending). A range that keeps its checks (as a join's in one run) reads
// the same rows while the definitions stay, and again once told they may
// have changed; one whose checks are parked between reads (as a join's
// between runs) finds the change itself.
TEST_P(RangeRows, AKeptRangeWalksItsIndexAsItIsNow) {
  // Indexes are built and dropped on a table opened exclusively.
  FWriter.reset();
  FCursor.reset();
  FCursor = Open("Reihen", true);
  const TFilterHandle handle = FCursor->AddFilter(nullptr, "D = 2", nullptr, nullptr);
  const TExpTokenPtr own = CopyExpression(FCursor->Filters().At(0).FilterTokens());
  TRangeRows rows;
  TRangeRows checked;
  checked.KeepChecks(true);
  TRangeRows parked;
  const auto expectFiltersRows = [&](const char* Order) {
    SCOPED_TRACE(Order);
    FCursor->SetIndexName(Order);
    FCursor->ActivateFilter(handle);
    const std::vector<int32_t> shown = VisibleIDs(*FCursor, true);
    FCursor->DeactivateFilter(handle);
    parked.ResumeChecks();
    for (TRangeRows* range : {&rows, &checked, &parked, &parked}) {
      ASSERT_TRUE(FCursor->ReadRangeRows(*own, handle, *range));
      std::vector<int32_t> read;
      std::vector<uint8_t> buffer(FCursor->RecordSize());
      for (size_t i = 0; i < range->Count(); ++i) {
        FCursor->CopyRangeRow(*range, i, buffer.data());
        read.push_back(GetRecordID(buffer.data()));
      }
      EXPECT_FALSE(read.empty());
      EXPECT_EQ(read, shown);
    }
    parked.ParkChecks();
  };
  for (const char* order : {"ByN", "ByD", "ByG", "ByN"}) expectFiltersRows(order);
  // ByD built again in its slot: the index after it goes first.
  FCursor->DeleteIndex("ByGN");
  FCursor->DeleteIndex("ByD");
  TIndexDefinition ascending{};
  ascending.IndexName.Set("ByD");
  ascending.KeyFields[0] = fD;
  FCursor->AddSecondaryIndex(ascending);
  checked.KeepChecks(true);
  for (const char* order : {"ByN", "ByD", "ByG"}) expectFiltersRows(order);
}

// Lookups of one unique key each through one range that keeps its checks
// (as a join's inner reads in one run, which may answer from the leaf the
// lookup before ended on): every key of the tree's leaves, keys between and
// beyond them, in key order (mostly from the leaf before) and in an order
// that goes back and forth over the leaves; again
// after the other session deleted keys and added new ones past the last
// leaf's end.
TEST_P(RangeRows, KeptUniqueKeyLookupsSeeTheIndexAsItIsNow) {
  Insert(240);  // 400 keys: several leaves of 1 KB
  TRangeRows rows;
  rows.KeepChecks(true);
  const auto expectKeys = [&](const std::vector<int32_t>& Present, const std::vector<int32_t>& Absent) {
    std::vector<int32_t> order = Present;
    for (size_t i = 0; i < Present.size(); ++i) order.push_back(Present[i % 2 == 0 ? i / 2 : Present.size() - 1 - i / 2]);
    order.insert(order.end(), Absent.begin(), Absent.end());
    for (const int32_t key : order) {
      SCOPED_TRACE("U = " + std::to_string(key));
      const std::string text = "U = " + std::to_string(key);
      const TFilterHandle handle = FCursor->AddFilter(nullptr, text, nullptr, nullptr);
      const TExpTokenPtr own = CopyExpression(FCursor->Filters().At(0).FilterTokens());
      ASSERT_TRUE(FCursor->ReadRangeRows(*own, handle, rows));
      FCursor->DropFilter(handle);
      const bool present = std::find(Present.begin(), Present.end(), key) != Present.end();
      ASSERT_EQ(rows.Count(), present ? 1u : 0u);
      if (!present) continue;
      std::vector<uint8_t> buffer(FCursor->RecordSize());
      FCursor->CopyRangeRow(rows, 0, buffer.data());
      int32_t u = 0;
      std::memcpy(&u, buffer.data() + FCursor->GetPhysicalFieldDefinition(fU)->Offset + 1, 4);
      EXPECT_EQ(u, key);
    }
  };
  std::vector<int32_t> present;
  for (int32_t key = 1; key <= 400; ++key) present.push_back(key);
  expectKeys(present, {0, -5, 401, 100000});
  // Another session's changes: U 37 and every key from 200 to 260 deleted,
  // 401 to 420 added.
  FWriter->WriteLockTable();
  for (int32_t number = 1; number <= FWriter->PhysicalRecordsUsed(); ++number) {
    TPinnedRecord record;
    ASSERT_TRUE(FWriter->FetchRecord(number, false, rdNone, record, false));
    int32_t u = 0;
    std::memcpy(&u, record->Buffer() + FWriter->GetPhysicalFieldDefinition(fU)->Offset + 1, 4);
    const bool live = record->Status() == rsActive;
    record.Release();
    if (live && (u == 37 || (u >= 200 && u <= 260))) DeleteRecord(*FWriter, number);
  }
  FWriter->FlushBuffers();
  FWriter->WriteUnlockTable();
  Insert(20);
  std::erase_if(present, [](int32_t Key) { return Key == 37 || (Key >= 200 && Key <= 260); });
  for (int32_t key = 401; key <= 420; ++key) present.push_back(key);
  expectKeys(present, {37, 200, 230, 260, 421});
}

// Kept lookups of unique keys answer a key asked for before from the
// record read then only while nothing of the table changed: after another
// session changed a column outside every key, and after this session's own
// change of a record's column and of another record's key, each lookup
// gives the record as it is now.
TEST_P(RangeRows, KeptUniqueKeyLookupsSeeEachChangeOfTheirRecords) {
  TRangeRows rows;
  rows.KeepChecks(true);
  const uint16_t vOffset = FCursor->GetPhysicalFieldDefinition(fV)->Offset;
  // V of U = Key's record; -1 when there is none.
  const auto lookup = [&](int32_t Key) {
    const TFilterHandle handle = FCursor->AddFilter(nullptr, "U = " + std::to_string(Key), nullptr, nullptr);
    const TExpTokenPtr own = CopyExpression(FCursor->Filters().At(0).FilterTokens());
    EXPECT_TRUE(FCursor->ReadRangeRows(*own, handle, rows));
    FCursor->DropFilter(handle);
    if (rows.Count() == 0) return -1;
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    FCursor->CopyRangeRow(rows, 0, buffer.data());
    int32_t v = 0;
    std::memcpy(&v, buffer.data() + vOffset + 1, 4);
    return v;
  };
  const auto change = [&](TLocalCursor& Cursor, int32_t Key, uint16_t Field, int32_t Value) {
    Cursor.SetIndexName("ByU");
    TRecordImage key(Cursor);
    key.SetInteger(fU, Key);
    ASSERT_TRUE(Cursor.Find(false, key.Data(), 1, false, 0, nullptr));
    std::vector<uint8_t> record(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
    Cursor.PutField(Field, record.data(), &Value);
    Cursor.ModifyRecord(record.data());
  };
  for (const int32_t key : {5, 6, 7, 5, 6, 7}) ASSERT_GE(lookup(key), 0);
  change(*FWriter, 5, fV, 70);
  EXPECT_EQ(lookup(5), 70);
  change(*FCursor, 6, fV, 80);
  change(*FCursor, 7, fU, 1000);
  EXPECT_EQ(lookup(6), 80);
  EXPECT_EQ(lookup(7), -1);
  EXPECT_GE(lookup(1000), 0);
  EXPECT_EQ(lookup(5), 70);
}

// One tree read again and again with its constant set anew before each read
// (as a join reads its inner table for each outer row): every key gives its
// record under each of the cursor's orders, read first and kept; a constant
// that is NULL or of another type is read by no range; another session's
// change of a kept record is read as it is now.
TEST_P(RangeRows, KeptUniqueKeyLookupsFollowTheirTreesConstant) {
  TRangeRows rows;
  rows.KeepChecks(true);
  const TFilterHandle handle = FCursor->AddFilter(nullptr, "U = 1", nullptr, nullptr);
  const TExpTokenPtr own = CopyExpression(FCursor->Filters().At(0).FilterTokens());
  ASSERT_NE(own->RightExpToken(), nullptr);
  TExpToken& constant = *own->RightExpToken();
  ASSERT_EQ(constant.TokenType, etCONST);
  const uint16_t uOffset = FCursor->GetPhysicalFieldDefinition(fU)->Offset;
  const uint16_t vOffset = FCursor->GetPhysicalFieldDefinition(fV)->Offset;
  // U and V of the row that U = Key reads; -1 and -1 when there is none.
  const auto lookup = [&](int32_t Key) {
    constant.SetIntegerValue(Key);
    EXPECT_TRUE(FCursor->ReadRangeRows(*own, handle, rows));
    std::pair<int32_t, int32_t> found{-1, -1};
    if (rows.Count() == 0) return found;
    EXPECT_EQ(rows.Count(), 1u);
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    FCursor->CopyRangeRow(rows, 0, buffer.data());
    std::memcpy(&found.first, buffer.data() + uOffset + 1, 4);
    std::memcpy(&found.second, buffer.data() + vOffset + 1, 4);
    return found;
  };
  for (const char* order : {"", "ByG", "ByU"}) {
    SCOPED_TRACE(order);
    FCursor->SetIndexName(order);
    for (int round = 0; round < 2; ++round) {
      for (int32_t key = 1; key <= 40; ++key) EXPECT_EQ(lookup(key).first, key);
    }
    EXPECT_EQ(lookup(1000).first, -1);
  }
  constant.SetNullValue();
  EXPECT_FALSE(FCursor->ReadRangeRows(*own, handle, rows));
  constant.SetStringValue("5");
  EXPECT_FALSE(FCursor->ReadRangeRows(*own, handle, rows));
  const int32_t before = lookup(5).second;
  ASSERT_GE(before, 0);
  FWriter->SetIndexName("ByU");
  TRecordImage key(*FWriter);
  key.SetInteger(fU, 5);
  ASSERT_TRUE(FWriter->Find(false, key.Data(), 1, false, 0, nullptr));
  std::vector<uint8_t> record(FWriter->RecordSize());
  ASSERT_EQ(FWriter->GetCurrentRecord(record.data(), true), 0);
  const int32_t changed = before + 10;
  FWriter->PutField(fV, record.data(), &changed);
  FWriter->ModifyRecord(record.data());
  EXPECT_EQ(lookup(5).second, changed);
  EXPECT_EQ(lookup(6).first, 6);
  FCursor->DropFilter(handle);
}

// The walk a key range's scans share: the records in key order, handed to a
// visitor that may stop it; a bit set's scan holds the same records.
class TTake final : public TRangeVisitor {
 public:
  explicit TTake(size_t Limit) : FLimit(Limit) {}
  void Restart() override {
    Numbers.clear();
    ++Starts;
  }
  bool Visit(int32_t RecordNumber) override {
    if (Numbers.size() == FLimit) return false;
    Numbers.push_back(RecordNumber);
    return true;
  }
  std::vector<int32_t> Numbers;
  int Starts = 0;

 private:
  size_t FLimit;
};

TEST_P(RangeRows, AKeyRangeWalkStopsWhereItsVisitorSays) {
  FCursor->SetIndexName("ByGN");
  FCursor->ReadLockTable();
  TKeyRangeScan scan(FCursor->TreeContext(), Engine().LocaleList().GetLocaleCharMap(GetParam()));
  // The first key field's not-null byte alone: the keys with a G.
  TKeyBound withG;
  withG.Key[0] = 1;
  withG.Length = 1;
  TTake all(SIZE_MAX);
  EXPECT_TRUE(scan.Walk(withG, withG, all));
  TTake first(10);
  EXPECT_FALSE(scan.Walk(withG, withG, first));
  // A visitor that takes exactly every record is never told to stop.
  TTake exact(all.Numbers.size());
  EXPECT_TRUE(scan.Walk(withG, withG, exact));
  TDataBitmap bits;
  bits.SetBitCount(FCursor->PhysicalRecordsUsed());
  scan.Scan(withG, withG, bits);
  FCursor->ReadUnlockTable();

  EXPECT_EQ(all.Starts, 1);
  ASSERT_GT(all.Numbers.size(), 10u);
  EXPECT_EQ(first.Numbers, std::vector<int32_t>(all.Numbers.begin(), all.Numbers.begin() + 10));
  EXPECT_EQ(exact.Numbers, all.Numbers);
  std::vector<int32_t> set;
  for (int32_t n = 0; bits.NextBitSet(n);) set.push_back(n);
  std::vector<int32_t> sorted = all.Numbers;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(set, sorted);
  const TFilterHandle handle = FCursor->AddFilter(nullptr, "G IS NOT NULL", nullptr, nullptr);
  FCursor->ActivateFilter(handle);
  EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(all.Numbers.size()));
}

INSTANTIATE_TEST_SUITE_P(Orders, RangeRows, ::testing::Values(0, kGermanPhoneBook),
                         [](const ::testing::TestParamInfo<int32_t>& Info) {
                           return std::string(Info.param == 0 ? "ByteOrder" : "PhoneBook");
                         });

}  // namespace
}  // namespace rangerows_test
}  // namespace kelvor::testing
