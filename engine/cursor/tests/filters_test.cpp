// Cursor filters: refusals and limits, handles, the sorted key list and its
// threshold, upkeep as records are written and deleted, callback filters,
// filters that start from earlier ones, ranges, physical order, and the
// optimiser's choices (levels, index, the AND-chain rewrite, demotion, the
// comparison mirrored at the top, the largest and smallest values of a type),
// and the host's custom functions in a filter text.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "cursortables.h"
#include "filtermodel.h"
#include "cursor/filters/filteroptimizer.h"
#include "expressions/exptree.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/tables/lockfile.h"
#include "foundation/engine/hooks.h"

namespace kelvor::testing {
namespace filters_test {
namespace {

enum : uint16_t { fNr = 1, fName, fQty, fWord };

class Filters : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    const auto index = [](const char* name, std::vector<uint16_t> fields, bool caseInsensitive = false) {
      TIndexSetup made;
      made.Name = name;
      made.Fields = std::move(fields);
      made.Unique = false;
      made.CaseInsensitive = caseInsensitive;
      return made;
    };
    CreateTable("Artikel", TableParams({{"Nr", fldInteger}, {"Name", fldString, 10}, {"Qty", fldSmallInt},
                                        {"Word", fldWord}},
                                       {index("ByNrName", {fNr, fName}), index("ByNr", {fNr}),
                                        index("ByNameCi", {fName}, true), index("ByQty", {fQty}),
                                        index("ByWord", {fWord})}));
    FCursor = Open("Artikel", true);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  // Nr = n, Name "Nn" (every seventh NULL), Qty = n mod 10, Word = n mod 7.
  int32_t Add(int32_t Nr) {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, Nr);
    if (Nr % 7 == 0)
      image.SetNull(fName);
    else
      image.SetString(fName, (Nr % 2 == 0 ? "n" : "N") + std::to_string(Nr));
    image.Set<int16_t>(fQty, static_cast<int16_t>(Nr % 10));
    image.Set<uint16_t>(fWord, static_cast<uint16_t>(Nr % 7));
    return InsertRecord(*FCursor, image);
  }
  void Fill(int32_t Count) {
    for (int32_t nr = 1; nr <= Count; ++nr) Add(nr);
    FCursor->RefreshRangeAndFilters();
  }
  TFilterHandle Filter(const std::string& Text, bool Costs = true, bool CaseInsensitive = false,
                       bool UseExisting = false) {
    return FCursor->AddFilter(
        nullptr, Text, nullptr, nullptr,
        {.UseExisting = UseExisting, .CalculateCosts = Costs, .CaseInsensitive = CaseInsensitive});
  }
  // The filter's IDs are its records' numbers here (nothing deleted).
  std::set<int32_t> Model(const std::string& Text) { return TFilterModel(*FCursor).Select(Text); }
  TFilterState& State() { return FCursor->CursorView().Filter; }
  // Nr 1 to 2000 seen through ByNr by a shared cursor (FCursor) with the
  // filter Qty = 3 AND Word = 0 (Nr 133, 203, ...: 1.4 % of the records) and
  // by another shared cursor, answered.
  std::unique_ptr<TLocalCursor> SharedFilteredCursors() {
    Fill(2000);
    FCursor.reset();
    FCursor = Open("Artikel");
    auto other = Open("Artikel");
    FCursor->SetIndexName("ByNr");
    other->SetIndexName("ByNr");
    FCursor->ActivateFilter(Filter("Qty = 3 AND Word = 0"));
    return other;
  }
  void SetNrRange(int32_t Low, int32_t High) {
    TRecordImage low(*FCursor);
    low.SetInteger(fNr, Low);
    TRecordImage high(*FCursor);
    high.SetInteger(fNr, High);
    FCursor->SetRange(false, low.Data(), 1, high.Data(), 1);
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(Filters, FaultyFiltersAreRefusedAndLeaveTheListAsItWas) {
  Fill(20);
  const TFilterHandle kept = Filter("Nr > 3");
  struct TCase {
    const char* Text;
    const char* Message;  // a part of the message
  } cases[] = {
      {"Nr > 3 Name", "Expected"},  // words left after a complete condition
      {"Nr > 3 AND", "Missing"},
      {"", "Missing expression in filter expression"},
      {"Nr + 1", "filter expression must be a boolean expression"},
      {"Gibtsnicht = 1", ""},
      {"Name > 3 +", "Missing"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string message;
    EXPECT_EQ(ErrorOf([&] { Filter(c.Text); }, &message), KELVOR_INVALIDFILTER);
    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    EXPECT_EQ(FCursor->Filters().Count(), 1);
  }
  std::string message;
  EXPECT_EQ(
      ErrorOf([&] { FCursor->AddFilter(nullptr, std::nullopt, nullptr, nullptr, {.CalculateCosts = false}); },
              &message),
      KELVOR_INVALIDFILTER);
  EXPECT_NE(message.find("invalid filter specified"), std::string::npos) << message;
  FCursor->ActivateFilter(kept);
  EXPECT_EQ(FCursor->RecordCount(), 17);
}

TEST_F(Filters, AtMost64FiltersAndStaleHandlesAreRefused) {
  Fill(5);
  std::vector<TFilterHandle> handles;
  for (int i = 0; i < TCursorFilters::kMaxFilters; ++i) handles.push_back(Filter("Nr > " + std::to_string(i % 3)));
  EXPECT_EQ(ErrorOf([&] { Filter("Nr > 0"); }), KELVOR_INTERNALLIMIT);
  FCursor->DropFilter(handles[10]);
  const TFilterHandle fresh = Filter("Nr > 0");
  EXPECT_NE(fresh, handles[10]);  // a dropped handle never names another filter
  for (const auto& use : std::vector<std::function<void()>>{
           [&] { FCursor->ActivateFilter(handles[10]); }, [&] { FCursor->DeactivateFilter(handles[10]); },
           [&] { FCursor->DropFilter(handles[10]); },
           [&] { FCursor->ResetFilter(handles[10], nullptr, nullptr, 0); }})
    EXPECT_EQ(ErrorOf(use), KELVOR_NOSUCHFILTER);
  FCursor->ActivateFilter(0);
  EXPECT_EQ(FCursor->RecordCount(), 3);  // every filter active: Nr > 2 is the narrowest
  EXPECT_GE(FCursor->FilterExecutionTime(), 0.0);
  FCursor->DropFilter(0);
  EXPECT_EQ(FCursor->Filters().Count(), 0);
  EXPECT_FALSE(FCursor->FiltersInEffect());
  EXPECT_EQ(FCursor->RecordCount(), 5);
}

TEST_F(Filters, TheKeyListIsBuiltUpToTheThresholdAndWalkedInIndexOrder) {
  Fill(1000);
  Engine().SetFilterIndexThreshhold(10);
  FCursor->SetIndexName("ByNameCi");
  // 100 records of 1000 (10 %) get the list, 101 do not.
  const TFilterHandle hundred = Filter("Nr <= 100");
  FCursor->ActivateFilter(hundred);
  EXPECT_EQ(FCursor->RecordCount(), 100);
  std::vector<int32_t> forward = VisibleIDs(*FCursor, true);
  EXPECT_FALSE(State().Keys.Pending());
  EXPECT_EQ(State().Keys.Count(), 100);
  EXPECT_EQ(State().Keys.KeySize(), FCursor->KeySize());
  std::vector<int32_t> backward = VisibleIDs(*FCursor, false);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  ASSERT_EQ(forward.size(), 100u);
  FCursor->DropFilter(hundred);
  // The same order as the index shows without the list.
  const TFilterHandle wide = Filter("Nr <= 101");
  FCursor->ActivateFilter(wide);
  EXPECT_TRUE(State().Keys.Empty());
  EXPECT_FALSE(State().Keys.Pending());
  std::vector<int32_t> unlisted = VisibleIDs(*FCursor, true);
  unlisted.erase(std::remove(unlisted.begin(), unlisted.end(), 101), unlisted.end());
  EXPECT_EQ(unlisted, forward);
}

TEST_F(Filters, TheKeyListKeepsIndexOrderWhetherRecordsCameInKeyOrderOrNot) {
  Fill(200);
  Engine().SetFilterIndexThreshhold(10);
  FCursor->SetIndexName("ByNr");
  // Records 1 to 200 came in key order; then one more that sorts before
  // them all, read last from the visible records.
  std::vector<int32_t> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const bool lastSortsFirst : {false, true}) {
    SCOPED_TRACE(lastSortsFirst);
    if (lastSortsFirst) {
      expected.insert(expected.begin(), Add(-1));
      FCursor->RefreshRangeAndFilters();
    }
    const TFilterHandle few = Filter("Nr <= 10");
    FCursor->ActivateFilter(few);
    EXPECT_EQ(VisibleIDs(*FCursor, true), expected);
    EXPECT_EQ(State().Keys.Count(), static_cast<int32_t>(expected.size()));
    FCursor->DropFilter(few);
  }
}

// Setting a filter keeps the cursor on its record (or the next visible one)
// whether the tree finds it while the key list waits to be read or the list
// is read at once (the visible records lie far from the cursor); the steps
// that follow read the list and go on from there.
TEST_F(Filters, ASetFilterGoesOnFromTheRecordTheCursorStoodOn) {
  Fill(1000);
  Engine().SetFilterIndexThreshhold(5);
  FCursor->SetIndexName("ByNr");
  struct TCase {
    const char* Text;
    int32_t StandOn;
    bool ListPending;  // the list not read yet after the filter was set
    int32_t Current, Next, Prior;
  } cases[] = {
      {"Qty = 0 AND Word = 0", 350, true, 350, 420, 350},  // every 70th record
      {"Qty = 0 AND Word = 0", 351, true, 420, 490, 420},
      {"Nr > 990", 1, false, 991, 992, 991},
  };
  std::vector<uint8_t> record(FCursor->RecordSize());
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " from " + std::to_string(c.StandOn));
    TRecordImage probe(*FCursor);
    probe.SetInteger(fNr, c.StandOn);
    ASSERT_TRUE(FCursor->Find(false, probe.Data(), 1, false, 0, nullptr));
    const TFilterHandle handle = Filter(c.Text);
    FCursor->ActivateFilter(handle);
    EXPECT_EQ(State().Keys.Pending(), c.ListPending);
    ASSERT_EQ(FCursor->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(GetRecordID(record.data()), c.Current);
    FCursor->GetNextRecord(record.data());
    EXPECT_EQ(GetRecordID(record.data()), c.Next);
    EXPECT_FALSE(State().Keys.Pending());
    ASSERT_EQ(FCursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(GetRecordID(record.data()), c.Prior);
    FCursor->DropFilter(handle);
  }
}

// A crack at either end stays at that end when the filters change: the read
// from it takes the first (or last) record visible now, not the one after
// (before) the record that stood beside the crack under the filter.
TEST_F(Filters, ACrackAtAnEndStaysThereWhenTheFilterGoes) {
  Fill(30);
  std::vector<uint8_t> record(FCursor->RecordSize());
  for (const char* index : {"ByNr", "ByNameCi", ""}) {
    SCOPED_TRACE(std::string("index \"") + index + '"');
    if (*index != 0) {
      FCursor->SetIndexName(index);
    } else {
      FCursor->SetIndexPos(kNoIndexSlot);
    }
    std::vector<int32_t> all;
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(record.data()) == 0) all.push_back(GetRecordID(record.data()));
    ASSERT_EQ(all.size(), 30U);
    const TFilterHandle late = Filter("Nr > 10");
    FCursor->ActivateFilter(late);
    FCursor->SetToBegin();
    FCursor->DropFilter(late);
    ASSERT_EQ(FCursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(GetRecordID(record.data()), all.front());
    const TFilterHandle early = Filter("Nr < 20");
    FCursor->ActivateFilter(early);
    FCursor->SetToEnd();
    FCursor->DropFilter(early);
    ASSERT_EQ(FCursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(GetRecordID(record.data()), all.back());
  }
}

TEST_F(Filters, RecordsWrittenAndDeletedKeepTheFiltersCurrent) {
  Fill(300);
  Engine().SetFilterIndexThreshhold(5);
  FCursor->SetIndexName("ByQty");
  const TFilterHandle handle = Filter("Word = 3 AND Nr > 200");  // 14 records: the key list is chosen
  FCursor->ActivateFilter(handle);
  ASSERT_EQ(FCursor->RecordCount(), 14);
  const auto written = [&](int32_t Number) {
    TPinnedRecord record;
    EXPECT_TRUE(FCursor->FetchRecord(Number, false, rdNone, record, true));
    return std::vector<uint8_t>(record->Buffer(), record->Buffer() + FCursor->PhysicalRecordSize());
  };
  // A matching record comes in: the walk after it sees it in the list.
  const int32_t early = Add(997);  // Word 3
  std::vector<uint8_t> image = written(early);
  FCursor->RefreshRangeAndFilterUpdate(true, image.data(), image.data());
  EXPECT_EQ(FCursor->RecordCount(), 15);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model("Word = 3 AND Nr > 200"));
  ASSERT_FALSE(State().Keys.Pending());
  EXPECT_EQ(State().Keys.Count(), 15);
  // Into the list read: visible, counted, in the list at its place.
  const int32_t inserted = Add(1004);  // Word 3
  image = written(inserted);
  FCursor->RefreshRangeAndFilterUpdate(true, image.data(), image.data());
  EXPECT_EQ(FCursor->RecordCount(), 16);
  EXPECT_EQ(State().Keys.Count(), 16);
  // One that does not match stays out.
  const int32_t other = Add(1005);
  image = written(other);
  FCursor->RefreshRangeAndFilterUpdate(true, image.data(), image.data());
  EXPECT_EQ(FCursor->RecordCount(), 16);
  std::set<int32_t> expected = Model("Word = 3 AND Nr > 200");
  EXPECT_EQ(VisibleSet(*FCursor, true), expected);
  EXPECT_EQ(VisibleSet(*FCursor, false), expected);
  // A delete takes it out of bit set, count and list.
  image = written(inserted);
  DeleteRecord(*FCursor, inserted);
  FCursor->RefreshRangeAndFilterDelete(true, image.data());
  EXPECT_EQ(FCursor->RecordCount(), 15);
  EXPECT_EQ(State().Keys.Count(), 15);
  expected.erase(GetRecordID(image.data()));
  EXPECT_EQ(VisibleSet(*FCursor, true), expected);
}

bool KeepEven(void* ClientData, int32_t RecordSize, const uint8_t* RecordBuffer, int32_t RecordNum) {
  (void)RecordSize;
  (void)RecordBuffer;
  ++*static_cast<int*>(ClientData);
  return RecordNum % 2 == 0;
}

TEST_F(Filters, CallbackFiltersAndFiltersStartingFromEarlierOnes) {
  Fill(40);
  int calls = 0;
  const TFilterHandle callback =
      FCursor->AddFilter(&calls, std::nullopt, nullptr, KeepEven, {.CalculateCosts = false});
  EXPECT_FALSE(FCursor->FiltersNeedRefresh());
  FCursor->ActivateFilter(callback);
  EXPECT_TRUE(FCursor->FiltersNeedRefresh());
  EXPECT_EQ(FCursor->RecordCount(), 20);
  // Each record once, and the one the cursor then stands on asked again.
  EXPECT_EQ(calls, 41);
  // Evaluated record by record, it visits only what the callback kept.
  const TFilterHandle narrowing = Filter("Qty + 0 > 5", true, false, true);
  calls = 0;
  FCursor->ActivateFilter(narrowing);
  EXPECT_EQ(FCursor->RecordCount(), 8);  // even numbers ending in 6 or 8
  // Without the callback filter it shows its own records again.
  FCursor->DeactivateFilter(callback);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model("Qty + 0 > 5"));
  FCursor->DropFilter(callback);
  EXPECT_EQ(FCursor->RecordCount(), 16);
}

// The record the cursor stands on is asked again: a callback that no longer
// keeps a record hides it at once, and its bit and the count follow.
bool KeepListed(void* ClientData, int32_t RecordSize, const uint8_t* RecordBuffer, int32_t RecordNum) {
  (void)RecordSize;
  (void)RecordBuffer;
  return static_cast<std::set<int32_t>*>(ClientData)->count(RecordNum) != 0;
}

TEST_F(Filters, NavigationAsksTheFiltersAgain) {
  Fill(10);
  std::set<int32_t> kept{2, 4, 6, 8};
  const TFilterHandle callback =
      FCursor->AddFilter(&kept, std::nullopt, nullptr, KeepListed, {.CalculateCosts = false});
  FCursor->ActivateFilter(callback);
  ASSERT_EQ(FCursor->RecordCount(), 4);
  kept.erase(4);
  EXPECT_EQ(VisibleSet(*FCursor, true), (std::set<int32_t>{2, 6, 8}));
  EXPECT_EQ(FCursor->RecordCount(), 3);
  EXPECT_FALSE(FCursor->Filters().At(0).FilterBitmap().BitSet(4));
}

// A refresh that fails after taking the table's read lock (here a callback
// filter raising while the cursor's record is asked again) gives the lock
// back: kept, it would pass for one held before at every later read.
TEST_F(Filters, AFailedRefreshGivesTheReadLockBack) {
  Fill(10);
  FCursor.reset();
  FCursor = Open("Artikel");
  struct TAsk {
    bool Raise = false;
  } ask;
  const auto keepAll = [](void* ClientData, int32_t, const uint8_t*, int32_t) {
    if (static_cast<TAsk*>(ClientData)->Raise) throw std::runtime_error("filter failed");
    return true;
  };
  const TFilterHandle callback =
      FCursor->AddFilter(&ask, std::nullopt, nullptr, keepAll, {.CalculateCosts = false});
  FCursor->ActivateFilter(callback);
  std::vector<uint8_t> record(FCursor->RecordSize());
  FCursor->SetToBegin();
  ASSERT_EQ(FCursor->GetNextRecord(record.data()), 0);
  ASSERT_FALSE(FCursor->HoldsReadLock());
  ask.Raise = true;
  EXPECT_ANY_THROW(FCursor->Refresh());
  EXPECT_FALSE(FCursor->HoldsReadLock());
  ask.Raise = false;
  FCursor->Refresh();
  EXPECT_FALSE(FCursor->HoldsReadLock());
}

// Under strict change detection a record-by-record pass gives the table's
// read lock back every few records (and takes it again to read on), so
// writers elsewhere are not held out for the length of the pass.
TEST_F(Filters, ARecordByRecordPassLetsWritersInUnderStrictChangeDetection) {
  Fill(300);
  FCursor.reset();
  FCursor = Open("Artikel");
  FSession->SetStrictChangeDetection(true);
  std::atomic<int> readLocks{0};
  TLockFileHooksScope hooks(TLockFileHooks{.ReadSlot = [&] { return static_cast<uint32_t>(++readLocks); }});
  const TFilterHandle handle = Filter("Qty + 0 > 4");
  readLocks = 0;
  FCursor->ActivateFilter(handle);
  EXPECT_EQ(FCursor->RecordCount(), 150);
  // 300 records, at most 100 read-lock rounds: every third record.
  EXPECT_GE(readLocks.load(), 100);
  EXPECT_FALSE(FCursor->HoldsReadLock());
}

// The host's custom function Twice(integer): integer, for a filter text.
void TwiceDefinition(void*, uint16_t& Count, TFunctionDefinition* Definitions, int32_t) {
  Definitions[0].SetName("Twice");
  Definitions[0].ResultType = fldInteger;
  Definitions[0].ParamCount = 1;
  Definitions[0].ParamDefinitions[0] = {fldInteger, 0};
  Count = 1;
}
void Twice(void*, const AnsiString&, int32_t, TFieldDefinition* const* Params, int32_t, uint8_t* Values, uint8_t,
           uint8_t, int32_t& ResultSize, void*& Result) {
  const uint8_t* slot = Values + Params[0]->Offset;
  if (slot[0] == 0) return;
  int32_t value = 0;
  std::memcpy(&value, slot + 1, sizeof value);
  value *= 2;
  Result = std::malloc(sizeof value);
  std::memcpy(Result, &value, sizeof value);
  ResultSize = sizeof value;
}

TEST_F(Filters, AFilterTextCallsTheHostsCustomFunctions) {
  Fill(20);
  TEngineHooks& hooks = Engine().Hooks();
  hooks.SetGetCustomFunctionsCallback(nullptr, TwiceDefinition);
  hooks.SetCustomFunctionCallback(nullptr, Twice);
  hooks.LoadFunctionDefinitions();
  FCursor->ActivateFilter(Filter("twice(Nr) > 30 AND Twice(Nr) = Nr + Nr"));
  EXPECT_EQ(VisibleSet(*FCursor, true), Model("Nr > 15"));
  hooks.SetCustomFunctionCallback(nullptr, nullptr);
  hooks.SetGetCustomFunctionsCallback(nullptr, nullptr);
}

TEST_F(Filters, RangesPhysicalOrderAndDeletedRecords) {
  Fill(60);
  for (int32_t number : {3, 30, 31}) DeleteRecord(*FCursor, number);
  FCursor->SetIndexPos(kNoIndexSlot);
  // Physical order with no active filter: the live records only.
  EXPECT_EQ(FCursor->RecordCount(), 57);
  const TFilterHandle inactive = Filter("Nr > 50");
  FCursor->RefreshRangeAndFilters();
  EXPECT_EQ(FCursor->RecordCount(), 57);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model("Nr > 0"));
  FCursor->DropFilter(inactive);
  FCursor->SetIndexName("ByNr");
  TRecordImage low(*FCursor);
  low.SetInteger(fNr, 20);
  TRecordImage high(*FCursor);
  high.SetInteger(fNr, 40);
  FCursor->SetRange(false, low.Data(), 1, high.Data(), 1);
  const TFilterHandle handle = Filter("Qty < 5 OR Name IS NULL");
  FCursor->ActivateFilter(handle);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model("Nr BETWEEN 20 AND 40 AND (Qty < 5 OR Name IS NULL)"));
  EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(Model("Nr BETWEEN 20 AND 40 AND (Qty < 5 OR Name IS NULL)").size()));
  FCursor->ResetRange();
  EXPECT_EQ(VisibleSet(*FCursor, false), Model("Qty < 5 OR Name IS NULL"));
}

// A record-by-record filter's set built over every record serves when the
// cursor changes its index or its range: no record is read again for it
// (only the keys of the new range and the record the cursor stands on), and
// the cursor shows the filter's records under each. A set built under a
// range is built again when the range goes, and a change by another cursor
// meanwhile builds the sets again too.
TEST_F(Filters, ASetBuiltOverEveryRecordServesUnderAnyIndexAndRange) {
  auto other = SharedFilteredCursors();
  FCursor->DropFilter(0);
  const TDataTable& table = *FCursor->DataTable();
  const auto recordsRead = [&] { return table.DataCacheHits() + table.DataCacheMisses(); };
  const std::string text = "Qty + 0 > 5";
  const TFilterHandle handle = Filter(text);
  FCursor->ActivateFilter(handle);
  ASSERT_EQ(FCursor->RecordCount(), 800);
  const std::function<void()> changes[] = {
      [&] { FCursor->SetIndexName("ByQty"); }, [&] { FCursor->SetIndexName("ByNr"); },
      [&] { SetNrRange(100, 300); },           [&] { SetNrRange(1500, 1700); },
      [&] { FCursor->ResetRange(); },
  };
  for (const auto& change : changes) {
    const int32_t before = recordsRead();
    change();
    EXPECT_LT(recordsRead() - before, 20);
  }
  EXPECT_EQ(VisibleSet(*FCursor, true), Model(text));
  // Built under a range, the set holds only the range's records: without
  // the range it is built again.
  SetNrRange(100, 300);
  FCursor->DeactivateFilter(handle);
  FCursor->ActivateFilter(handle);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model("Nr BETWEEN 100 AND 300 AND " + text));
  FCursor->ResetRange();
  EXPECT_EQ(VisibleSet(*FCursor, true), Model(text));
  // Another cursor gives record 1 (Qty 1) the Qty 9.
  std::vector<uint8_t> record(static_cast<size_t>(FCursor->PhysicalRecordSize()));
  TRecordImage sought(*other);
  sought.SetInteger(fNr, 1);
  ASSERT_TRUE(other->Find(false, sought.Data(), 1, false, 0, record.data()));
  ASSERT_EQ(other->GetCurrentRecord(record.data(), true), 0);
  const int16_t qty = 9;
  std::memcpy(record.data() + FCursor->GetPhysicalFieldDefinition(fQty)->Offset + 1, &qty, sizeof qty);
  other->ModifyRecord(record.data());
  FCursor->SetIndexName("ByQty");
  EXPECT_EQ(FCursor->RecordCount(), 801);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model(text));
}

// Filter sets kept across changes of the index and the range follow every
// writer: this cursor, another cursor of its database, a cursor of another
// session, inside transactions committed or rolled back. Random steps
// (writes, index and range switches, filters switched off and on) against
// the model evaluated record by record after each step.
// KELVOR_KEPTSET_SEED and KELVOR_KEPTSET_STEPS run other or longer walks.
TEST_F(Filters, KeptSetsFollowEveryWriterAcrossIndexAndRangeChanges) {
  const char* seedText = std::getenv("KELVOR_KEPTSET_SEED");
  const char* stepsText = std::getenv("KELVOR_KEPTSET_STEPS");
  std::mt19937 random(seedText != nullptr ? static_cast<uint32_t>(std::atoi(seedText)) : 7u);
  const int steps = stepsText != nullptr ? std::atoi(stepsText) : 150;
  const auto pick = [&](int Count) { return static_cast<int>(random() % static_cast<uint32_t>(Count)); };
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict change detection" : "lazy change detection");
    TearDown();
    SetUp();
    FSession->SetStrictChangeDetection(strict);
    Fill(300);
    FCursor.reset();
    FCursor = Open("Artikel");
    auto same = Open("Artikel");
    same->SetIndexName("ByNr");
    TDataSession& otherSession = StartDataSession(Engine());
    otherSession.SetStrictChangeDetection(true);
    auto elsewhere = Open("Artikel", false, &otherSession.OpenDataDirectory("DB2", FFolder));
    elsewhere->SetIndexName("ByNr");
    const char* const texts[] = {"Qty + 0 > 4", "Word <> 3 OR Name IS NULL", "UPPER(Name) LIKE 'N1%' OR Nr > 250"};
    std::vector<TFilterHandle> handles;
    for (int i = 0; i < 3; ++i) {
      handles.push_back(Filter(texts[i], true, false, i == 1));
      FCursor->ActivateFilter(handles.back());
    }
    std::vector<bool> active(3, true);
    int32_t low = 0;
    int32_t high = 0;  // 0: no range
    int32_t nextNr = 1000;
    bool inTransaction = false;
    const auto expected = [&] {
      std::string text = "Nr > -1";
      for (int i = 0; i < 3; ++i)
        if (active[static_cast<size_t>(i)]) text += std::string(" AND (") + texts[i] + ")";
      if (high != 0) text += " AND Nr BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
      return Model(text);
    };
    const auto change = [&](TLocalCursor& Writer, std::vector<uint8_t>& Record) {
      const auto put = [&](uint16_t Field, const void* Value, size_t Size) {
        const TFieldDefinition& field = *Writer.GetPhysicalFieldDefinition(Field);
        Record[field.Offset] = 1;
        std::memcpy(Record.data() + field.Offset + 1, Value, Size);
      };
      const auto qty = static_cast<int16_t>(pick(10));
      const auto word = static_cast<uint16_t>(pick(7));
      put(fQty, &qty, sizeof qty);
      put(fWord, &word, sizeof word);
      if (pick(3) == 0) {
        const int32_t nr = pick(2) == 0 ? nextNr++ : 1 + pick(300);
        put(fNr, &nr, sizeof nr);
      }
      if (pick(4) == 0) {
        char name[10] = {};
        std::snprintf(name, sizeof name, "%c%d", pick(2) == 0 ? 'n' : 'N', pick(30));
        put(fName, name, sizeof name);
      }
    };
    std::vector<uint8_t> record(static_cast<size_t>(FCursor->PhysicalRecordSize()));
    for (int step = 0; step < steps; ++step) {
      const int what = pick(12);
      std::string done;
      if (what <= 5) {
        // A write: by the filtered cursor on a record it shows, by another
        // cursor of its database, or by another session (not inside this
        // one's transaction, nor while lazy change detection keeps the read
        // lock).
        const int who = inTransaction || !strict ? pick(2) : pick(3);
        TLocalCursor& writer = who == 0 ? *FCursor : who == 1 ? *same : *elsewhere;
        const int kind = pick(5);  // 0: append, 1: delete, else modify
        done = std::string(who == 0 ? "this" : who == 1 ? "same" : "elsewhere") + " " +
               (kind == 0 ? "append" : kind == 1 ? "delete" : "modify");
        if (kind == 0) {
          TRecordImage image(writer);
          image.SetInteger(fNr, nextNr++);
          image.SetString(fName, "N1" + std::to_string(pick(50)));
          image.Set<int16_t>(fQty, static_cast<int16_t>(pick(10)));
          image.Set<uint16_t>(fWord, static_cast<uint16_t>(pick(7)));
          writer.AppendRecord(image.Data());
        } else {
          bool found = false;
          if (who == 0) {
            const std::vector<int32_t> shown = VisibleIDs(*FCursor, true);
            if (!shown.empty()) {
              FCursor->SetToBegin();
              for (int n = pick(static_cast<int>(shown.size())); n >= 0; --n)
                ASSERT_EQ(FCursor->GetNextRecord(record.data()), 0);
              found = true;
            }
          } else {
            TRecordImage sought(writer);
            sought.SetInteger(fNr, 1 + pick(300));
            found = writer.Find(false, sought.Data(), 1, false, 0, record.data());
          }
          if (found) {
            ASSERT_EQ(writer.GetCurrentRecord(record.data(), kind != 1), 0);
            if (kind == 1) {
              writer.DeleteRecord(record.data(), true);
            } else {
              change(writer, record);
              writer.ModifyRecord(record.data(), {.UnlockIt = true});
            }
          }
        }
      } else if (what <= 8) {
        static const char* const indexes[] = {"", "ByNr", "ByQty", "ByNameCi", "ByWord", "ByNrName"};
        const char* index = indexes[pick(6)];
        // Another index drops the range; the same one keeps it.
        if (std::string(index) != FCursor->IndexName().c_str()) high = 0;
        FCursor->SetIndexName(index);
        done = std::string("index ") + index;
        if (std::string(index) == "ByNr" && high == 0 && pick(2) == 0) {
          low = 1 + pick(300);
          high = low + pick(200);
          SetNrRange(low, high);
          done += " range " + std::to_string(low) + ".." + std::to_string(high);
        }
      } else if (what == 9) {
        const int i = pick(3);
        active[static_cast<size_t>(i)] = !active[static_cast<size_t>(i)];
        if (active[static_cast<size_t>(i)])
          FCursor->ActivateFilter(handles[static_cast<size_t>(i)]);
        else
          FCursor->DeactivateFilter(handles[static_cast<size_t>(i)]);
        done = "filter " + std::to_string(i) + (active[static_cast<size_t>(i)] ? " on" : " off");
      } else if (what == 10 && high != 0) {
        FCursor->ResetRange();
        high = 0;
        done = "range reset";
      } else if (!inTransaction) {
        FDatabase->StartTransaction(false, {});
        inTransaction = true;
        done = "transaction";
      } else {
        const bool commit = pick(2) == 0;
        if (commit)
          FDatabase->CommitTransaction();
        else
          FDatabase->RollbackTransaction(false);
        inTransaction = false;
        done = commit ? "commit" : "rollback";
      }
      SCOPED_TRACE("step " + std::to_string(step) + ": " + done);
      // Shown first: the walk takes in the others' changes the model then reads.
      const std::set<int32_t> shown = VisibleSet(*FCursor, pick(2) == 0);
      const std::set<int32_t> model = expected();
      std::vector<int32_t> missing;
      std::vector<int32_t> extra;
      std::set_difference(model.begin(), model.end(), shown.begin(), shown.end(), std::back_inserter(missing));
      std::set_difference(shown.begin(), shown.end(), model.begin(), model.end(), std::back_inserter(extra));
      ASSERT_TRUE(missing.empty() && extra.empty())
          << "missing " << ::testing::PrintToString(missing) << ", extra " << ::testing::PrintToString(extra);
      ASSERT_EQ(FCursor->RecordCount(), static_cast<int32_t>(model.size()));
    }
    if (inTransaction) FDatabase->RollbackTransaction(false);
    elsewhere.reset();
    same.reset();
  }
}

// A sparse filter under a wide key range walks the key list narrowed to the
// range: the same records, counts, numbers and seeks as a walk of the tree,
// without passing the range's keys before the first visible one.
TEST_F(Filters, UnderARangeTheKeyListGivesWhatTheTreeGives) {
  Fill(6000);
  Engine().SetFilterIndexThreshhold(5);
  FCursor->SetIndexName("ByNrName");
  SetNrRange(100, 5900);
  const std::string text = "Qty = 3 AND Word = 0 AND Nr > 5000";  // Nr 5033, 5103, ...
  FCursor->ActivateFilter(Filter(text));
  // What a reader sees: the count, both walks with the record numbers of the
  // forward one, and soft seeks before, inside, between and past the range's
  // records.
  std::vector<uint8_t> buffer(static_cast<size_t>(FCursor->PhysicalRecordSize()));
  const auto seen = [&] {
    std::vector<int64_t> out{FCursor->RecordCount()};
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(buffer.data()) == 0) {
      out.push_back(GetRecordID(buffer.data()));
      out.push_back(FCursor->RecordNumber());
    }
    out.push_back(-1);
    for (int32_t id : VisibleIDs(*FCursor, false)) out.push_back(id);
    for (int32_t nr : {1, 99, 100, 2000, 5033, 5034, 5890, 5900, 5901, 7000}) {
      TRecordImage sought(*FCursor);
      sought.SetInteger(fNr, nr);
      // Each way from where the seek stands.
      for (bool forward : {true, false}) {
        out.push_back(-nr);
        out.push_back(FCursor->Find(false, sought.Data(), 1, true, 0, buffer.data()));
        out.push_back(FCursor->RecordNumber());
        const uint16_t read = forward ? FCursor->GetNextRecord(buffer.data()) : FCursor->GetPriorRecord(buffer.data());
        if (read == 0) out.push_back(GetRecordID(buffer.data()));
      }
    }
    return out;
  };
  const auto firstBlocks = [&] {
    const TDataTable& table = *FCursor->DataTable();
    const auto blocks = [&] {
      return table.DataCacheHits() + table.DataCacheMisses() + table.IndexCacheHits() + table.IndexCacheMisses();
    };
    FCursor->RefreshRangeAndFilters();
    const auto before = blocks();
    FCursor->SetToBegin();
    EXPECT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(GetRecordID(buffer.data()), 5033);
    return blocks() - before;
  };
  // The list against the tree's walk of the same cursor (a threshold of 0
  // keeps the list off).
  const auto compare = [&](const std::string& Step, const std::string& Expected) {
    SCOPED_TRACE(Step);
    Engine().SetFilterIndexThreshhold(5);
    FCursor->RefreshRangeAndFilters();
    const std::vector<int64_t> listed = seen();
    EXPECT_FALSE(State().Keys.Empty());
    Engine().SetFilterIndexThreshhold(0);
    FCursor->RefreshRangeAndFilters();
    EXPECT_TRUE(State().Keys.Empty());
    EXPECT_EQ(seen(), listed);
    EXPECT_EQ(VisibleSet(*FCursor, true), Model(Expected));
    Engine().SetFilterIndexThreshhold(5);
    FCursor->RefreshRangeAndFilters();
  };
  compare("range", "Nr BETWEEN 100 AND 5900 AND " + text);
  const int64_t walked = [&] {
    Engine().SetFilterIndexThreshhold(0);
    return firstBlocks();
  }();
  Engine().SetFilterIndexThreshhold(5);
  const int64_t listed = firstBlocks();
  EXPECT_LT(listed * 3, walked) << listed << " " << walked;
  EXPECT_LT(listed, 40);
  // A narrower range, then none: the list follows each. The cursor stood
  // past the new range: it lands where the tree's walk lands it.
  const auto priorAfterNarrowing = [&](uint8_t Threshold) {
    Engine().SetFilterIndexThreshhold(Threshold);
    SetNrRange(100, 5900);
    TRecordImage sought(*FCursor);
    sought.SetInteger(fNr, 5873);
    EXPECT_TRUE(FCursor->Find(false, sought.Data(), 1, true, 0, buffer.data()));
    SetNrRange(5200, 5500);
    EXPECT_EQ(State().Keys.Empty(), Threshold == 0);
    return FCursor->GetPriorRecord(buffer.data()) == 0 ? GetRecordID(buffer.data()) : 0;
  };
  EXPECT_EQ(priorAfterNarrowing(5), priorAfterNarrowing(0));
  compare("narrower", "Nr BETWEEN 5200 AND 5500 AND " + text);
  FCursor->ResetRange();
  compare("reset", text);
  SetNrRange(100, 5900);
  // Rows written and deleted inside and outside the range.
  const auto written = [&](int32_t Number) {
    TPinnedRecord record;
    EXPECT_TRUE(FCursor->FetchRecord(Number, false, rdNone, record, true));
    return std::vector<uint8_t>(record->Buffer(), record->Buffer() + FCursor->PhysicalRecordSize());
  };
  std::vector<uint8_t> image;
  for (int32_t nr : {5803, 6013}) {  // passing: one inside, one past the range
    const int32_t number = Add(nr);
    image = written(number);
    FCursor->RefreshRangeAndFilterUpdate(true, image.data(), image.data());
  }
  ASSERT_FALSE(State().Keys.Empty());
  const std::string ranged = "Nr BETWEEN 100 AND 5900 AND " + text;
  EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(Model(ranged).size()));
  EXPECT_EQ(VisibleSet(*FCursor, true), Model(ranged));
  EXPECT_EQ(VisibleSet(*FCursor, false), Model(ranged));
  for (int32_t number : {5103, 5943}) {  // passing: inside, past the range
    image = written(number);
    DeleteRecord(*FCursor, number);
    FCursor->RefreshRangeAndFilterDelete(true, image.data());
  }
  EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(Model(ranged).size()));
  EXPECT_EQ(VisibleSet(*FCursor, true), Model(ranged));
  EXPECT_EQ(VisibleSet(*FCursor, false), Model(ranged));
  compare("written and deleted", ranged);
}

// Records whose key leaves the range or comes into it, written by the cursor
// itself and by another one: the list walks what the tree walks, also when
// the cursor does not look for others' changes (the list then names keys
// the tree no longer holds; without a range as well).
TEST_F(Filters, UnderARangeChangedKeysLeaveTheKeyListAsTheTree) {
  auto other = SharedFilteredCursors();
  std::vector<uint8_t> buffer(static_cast<size_t>(FCursor->PhysicalRecordSize()));
  const uint16_t offset = FCursor->GetPhysicalFieldDefinition(fNr)->Offset;
  // Record ID (its first Nr) gets Nr To, written through Cursor.
  const auto renumber = [&](TLocalCursor& Cursor, int32_t ID, int32_t From, int32_t To) {
    std::vector<uint8_t> record(buffer.size());
    TRecordImage sought(Cursor);
    sought.SetInteger(fNr, From);
    EXPECT_TRUE(Cursor.Find(false, sought.Data(), 1, false, 0, record.data()));
    EXPECT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
    EXPECT_EQ(GetRecordID(record.data()), ID);
    std::memcpy(record.data() + offset + 1, &To, sizeof To);
    Cursor.ModifyRecord(record.data());
  };
  const auto standOn = [&](int32_t Nr) {
    TRecordImage sought(*FCursor);
    sought.SetInteger(fNr, Nr);
    EXPECT_TRUE(FCursor->Find(false, sought.Data(), 1, false, 0, buffer.data()));
  };
  const auto step = [&](bool Forward) -> int64_t {
    const uint16_t read = Forward ? FCursor->GetNextRecord(buffer.data()) : FCursor->GetPriorRecord(buffer.data());
    return read == 0 ? GetRecordID(buffer.data()) : -read;
  };
  const auto run = [&](uint8_t Threshold, bool Detection) {
    Engine().SetFilterIndexThreshhold(Threshold);
    FCursor->SetNoCursorChangeDetection(!Detection);
    FCursor->RefreshRangeAndFilters();
    std::vector<int64_t> out;
    out.push_back(State().Keys.Empty() && !FCursor->CursorView().FilterKeyListPending());
    // Its own record out of the range (still passing the filter), then
    // another cursor's from before the range into it.
    standOn(273);
    renumber(*FCursor, 273, 273, 1953);
    out.push_back(FCursor->RecordCount());
    out.push_back(step(true));
    out.push_back(step(false));
    renumber(*other, 63, 63, 1043);
    out.push_back(FCursor->RecordCount());
    out.push_back(step(true));
    out.push_back(step(false));
    // Another cursor takes the record this one stands on, and the next one,
    // out of the range.
    standOn(413);
    renumber(*other, 413, 413, 2023);
    renumber(*other, 483, 483, 2093);
    out.push_back(step(true));
    out.push_back(step(false));
    out.push_back(step(false));
    out.push_back(-1);
    for (int32_t id : VisibleIDs(*FCursor, true)) out.push_back(id);
    out.push_back(-2);
    for (int32_t id : VisibleIDs(*FCursor, false)) out.push_back(id);
    out.push_back(FCursor->RecordCount());
    // Everything back as it was.
    FCursor->SetNoCursorChangeDetection(false);
    renumber(*other, 273, 1953, 273);
    renumber(*other, 63, 1043, 63);
    renumber(*other, 413, 2023, 413);
    renumber(*other, 483, 2093, 483);
    return out;
  };
  for (bool ranged : {true, false}) {
    if (ranged)
      SetNrRange(100, 1900);
    else
      FCursor->ResetRange();
    for (bool detection : {true, false}) {
      SCOPED_TRACE(std::string(ranged ? "range" : "no range") + (detection ? ", detection" : ", no detection"));
      const std::vector<int64_t> walked = run(0, detection);
      EXPECT_EQ(walked.front(), 1);
      const std::vector<int64_t> listed = run(5, detection);
      EXPECT_EQ(listed.front(), 0);
      EXPECT_EQ(std::vector<int64_t>(listed.begin() + 1, listed.end()),
                std::vector<int64_t>(walked.begin() + 1, walked.end()));
    }
  }
}

// A record of the list that stopped passing the filter unseen (the cursor
// looks for no changes by others) is stepped over when reached: the walk
// goes on to its neighbour on either side, as the tree's walk does.
TEST_F(Filters, UnderARangeAListedRecordFailingUnseenIsSteppedOverOnce) {
  auto other = SharedFilteredCursors();
  SetNrRange(100, 1900);
  std::vector<uint8_t> buffer(static_cast<size_t>(FCursor->PhysicalRecordSize()));
  const uint16_t offset = FCursor->GetPhysicalFieldDefinition(fQty)->Offset;
  const auto setQty = [&](int32_t Nr, int16_t Qty) {
    std::vector<uint8_t> record(buffer.size());
    TRecordImage sought(*other);
    sought.SetInteger(fNr, Nr);
    EXPECT_TRUE(other->Find(false, sought.Data(), 1, false, 0, record.data()));
    EXPECT_EQ(other->GetCurrentRecord(record.data(), true), 0);
    std::memcpy(record.data() + offset + 1, &Qty, sizeof Qty);
    other->ModifyRecord(record.data());
  };
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    for (uint8_t threshold : {uint8_t{0}, uint8_t{5}}) {
      SCOPED_TRACE(static_cast<int>(threshold));
      Engine().SetFilterIndexThreshhold(threshold);
      FCursor->SetNoCursorChangeDetection(true);
      FCursor->RefreshRangeAndFilters();
      EXPECT_EQ(State().Keys.Empty() && !FCursor->CursorView().FilterKeyListPending(), threshold == 0);
      TRecordImage sought(*FCursor);
      sought.SetInteger(fNr, forward ? 273 : 553);
      EXPECT_TRUE(FCursor->Find(false, sought.Data(), 1, false, 0, buffer.data()));
      setQty(forward ? 343 : 483, 4);
      std::vector<int32_t> read;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(forward ? FCursor->GetNextRecord(buffer.data()) : FCursor->GetPriorRecord(buffer.data()), 0);
        read.push_back(GetRecordID(buffer.data()));
      }
      const std::vector<int32_t> expected =
          forward ? std::vector<int32_t>{413, 483, 553} : std::vector<int32_t>{413, 343, 273};
      EXPECT_EQ(read, expected);
      FCursor->SetNoCursorChangeDetection(false);
      setQty(forward ? 343 : 483, 3);
    }
  }
}

// Making the list reads every visible record, where a walk of the range reads
// only the keys it passes: under a range the threshold counts the range's
// records, not the table's.
TEST_F(Filters, UnderARangeTheKeyListIsChosenByTheShareOfTheRange) {
  Fill(6000);
  Engine().SetFilterIndexThreshhold(5);
  FCursor->SetIndexName("ByNr");
  struct TCase {
    int32_t Low, High;
    const char* Text;
    int32_t Count;
    bool Listed;
  } cases[] = {
      {100, 299, "Nr >= 150", 150, false},          // 75 % of the range, 2.5 % of the table
      {100, 299, "Nr = 150 OR Nr = 250", 2, true},  // 1 % of the range
      {1, 6000, "Nr <= 240", 240, true},            // 4 % of both
      {1, 6000, "Nr <= 400", 400, false},           // 6.7 % of both
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    SetNrRange(c.Low, c.High);
    const TFilterHandle filter = Filter(c.Text);
    FCursor->ActivateFilter(filter);
    EXPECT_EQ(FCursor->RecordCount(), c.Count);
    EXPECT_EQ(VisibleSet(*FCursor, true), Model("Nr BETWEEN " + std::to_string(c.Low) + " AND " +
                                                std::to_string(c.High) + " AND (" + c.Text + ")"));
    EXPECT_EQ(State().Keys.Empty(), !c.Listed);  // read by the walk when chosen
    FCursor->DropFilter(filter);
    FCursor->ResetRange();
  }
}

// Physical order keeps the live records of its last walk for the next drop of
// every filter; a record deleted or added in between (a freed slot taken
// again included) must show at once.
TEST_F(Filters, DroppingEveryFilterShowsTheLiveRecordsOfTheMoment) {
  Fill(30);
  FCursor->SetIndexPos(kNoIndexSlot);
  const auto dropAfterFilter = [&] {
    FCursor->ActivateFilter(Filter("Qty = 3"));
    FCursor->DropFilter(0);
    // The count first: a walk over the records would drop deleted ones it meets.
    EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(Model("Nr > 0").size()));
    EXPECT_EQ(VisibleSet(*FCursor, true), Model("Nr > 0"));
  };
  dropAfterFilter();
  dropAfterFilter();
  for (int32_t number : {5, 7}) DeleteRecord(*FCursor, number);
  dropAfterFilter();
  Add(31);
  dropAfterFilter();
  DeleteRecord(*FCursor, 6);
  Add(32);
  dropAfterFilter();
  // The same count and slots in use as before, another record missing.
  DeleteRecord(*FCursor, 9);
  Add(33);
  dropAfterFilter();
}

// A filter that leaves nothing empties the position. Dropping every filter
// after the table changed must not list the live records to put the cursor
// back (that reads the whole primary index): they stay to be found as they
// are read, and the walks and the count still see every one, the deleted
// records at both edges stepped over.
TEST_F(Filters, DroppingEveryFilterFromAnEmptyPositionListsNoRecords) {
  Fill(30);
  FCursor->SetIndexPos(kNoIndexSlot);
  for (int32_t number : {1, 2, 3, 28, 29, 30}) DeleteRecord(*FCursor, number);
  FCursor->ActivateFilter(Filter("Qty = 11"));
  ASSERT_EQ(FCursor->RecordCount(), 0);
  DeleteRecord(*FCursor, Add(40));
  FCursor->DropFilter(0);
  EXPECT_TRUE(State().LivePending);
  const std::set<int32_t> live = Model("Nr > 0");
  EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(live.size()));
  EXPECT_EQ(VisibleSet(*FCursor, true), live);
  EXPECT_EQ(VisibleSet(*FCursor, false), live);
}

TEST_F(Filters, TheOptimiserChoosesIndexesLevelsAndOrder) {
  Fill(200);
  // Two indexes lead with Nr: the smaller key wins.
  ASSERT_TRUE(FCursor->ChangeToIndexForFields(fNr, false, false));
  EXPECT_EQ(FCursor->IndexName(), "ByNr");
  // Name has only a case-insensitive index.
  struct TLevel {
    const char* Text;
    bool CaseInsensitive;
    TOptimizeLevel Level;
  } levels[] = {
      {"Name = 'N5'", false, olNone},
      {"UPPER(Name) = UPPER('n5')", false, olFull},
      {"UPPER(Name) = 'N5'", false, olNone},
      {"Name = 'n5'", true, olFull},
      {"Qty = 3", false, olFull},
      {"NOT (Nr = 5)", false, olPartial},
      {"Name LIKE 'N1%'", false, olNone},
      {"CASE WHEN Nr > 3 THEN TRUE ELSE FALSE END", false, olNone},
      {"Nr > 5 OR Qty + 1 = 3", false, olNone},
      {"Nr IN (1, 2, 3) OR Word BETWEEN 2 AND 3", false, olFull},
      {"1 = 1", false, olFull},
  };
  for (const TLevel& c : levels) {
    SCOPED_TRACE(c.Text);
    const TFilterHandle handle = Filter(c.Text, false, c.CaseInsensitive);
    EXPECT_EQ(FCursor->FilterOptimizeLevel(), c.Level);
    FCursor->ActivateFilter(handle);
    EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(Model(c.CaseInsensitive ? "UPPER(Name) = UPPER('n5')" : c.Text).size()));
    FCursor->DropFilter(handle);
  }
  EXPECT_EQ(FCursor->IndexName(), "ByNr");  // the optimiser put the active index back

  // The constant first at the top is mirrored; inside an AND it stays.
  FCursor->DropFilter(0);
  Filter("5 < Nr", false);
  const TExpToken& mirrored = *FCursor->Filters().At(0).FilterTokens();
  EXPECT_EQ(mirrored.TokenOperator, eoGT);
  EXPECT_EQ(mirrored.LeftExpToken()->TokenType, etFIELD);
  EXPECT_EQ(FCursor->FilterOptimizeLevel(), olFull);
  FCursor->DropFilter(0);

  // The cheapest term goes first, and an index term dearer than reading the
  // few records its sibling selects is left to record evaluation.
  Filter("Qty >= 0 AND Nr = 7", true);
  const TFilter& chained = FCursor->Filters().At(0);
  EXPECT_TRUE(chained.Rewritten());
  EXPECT_EQ(ExpressionToText(chained.FilterTokens()->LeftExpToken()), "Nr = 7");
  EXPECT_EQ(chained.FilterTokens()->RightExpToken()->OptimizeLevel, olNone);
  EXPECT_EQ(FCursor->FilterOptimizeLevel(), olPartial);
  FCursor->ActivateFilter(0);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model("Nr = 7"));
}

// Inside an OR nothing reorders an AND: a left side left to record
// evaluation (every key of Qty, dearer than reading the record Nr = 9
// selects) is answered on the records of the indexed right side, not in a
// pass over every record of the table.
TEST_F(Filters, AnAndInsideAnOrReadsOnlyTheRecordsOfItsIndexedSide) {
  Fill(2000);
  const std::string text = "Nr = 7 OR (Qty >= 0 AND Nr = 9)";
  const TFilterHandle handle = Filter(text);
  const TExpToken& inner = *FCursor->Filters().At(0).FilterTokens()->RightExpToken();
  ASSERT_EQ(inner.TokenOperator, eoAND);
  ASSERT_EQ(inner.LeftExpToken()->OptimizeLevel, olNone);
  const TDataTable& table = *FCursor->DataTable();
  const auto blocks = [&] { return table.DataCacheHits() + table.DataCacheMisses(); };
  const auto before = blocks();
  FCursor->ActivateFilter(handle);
  EXPECT_LT(blocks() - before, 20);
  EXPECT_EQ(VisibleSet(*FCursor, true), Model(text));
}

TEST_F(Filters, ATreeWeighedJustBeforeItsAddGetsWhatAnAddThatWeighsGives) {
  Fill(200);
  // A filter's tree as parsed, without what weighing wrote into it.
  const auto unweighed = [&](const char* Text) {
    Filter(Text, false);
    TExpTokenPtr tree = CopyExpression(FCursor->Filters().At(0).FilterTokens());
    FCursor->DropFilter(0);
    const std::function<void(TExpToken*)> clear = [&](TExpToken* Node) {
      if (Node == nullptr) return;
      Node->OptimizeLevel = olNone;
      Node->OptimizeCount = 0;
      Node->OptimizeCost = 0;
      clear(Node->LeftExpToken());
      clear(Node->RightExpToken());
      for (int32_t i = 0; i < Node->ArgumentCount(); ++i) clear(Node->ArgumentAt(i));
    };
    clear(tree.get());
    return tree;
  };
  // Level, rewrite, term order and the root's count and cost of the filter.
  // Shared: the weighing's key counts are handed to the add.
  const auto added = [&](const char* Text, bool Weighed, bool Shared = false) {
    TExpTokenPtr tree = unweighed(Text);
    TFilterKeyCounts counts;
    if (Weighed) FCursor->GetExpressionOptimizeLevel(*tree, true, Shared ? &counts : nullptr);
    FCursor->AddFilter(nullptr, std::nullopt, tree.release(), nullptr,
                       {.FreeTokens = true, .TreeWeighed = Weighed, .Counts = Shared ? &counts : nullptr});
    const TFilter& filter = FCursor->Filters().At(0);
    const TExpToken& root = *filter.FilterTokens();
    const std::string shown = std::to_string(filter.OptimizeLevel()) + (filter.Rewritten() ? " rewritten " : " ") +
                              ExpressionToText(&root) + " " + std::to_string(root.OptimizeCount) + " " +
                              std::to_string(root.OptimizeCost);
    FCursor->DropFilter(0);
    return shown;
  };
  for (const char* text : {"Qty >= 0 AND Nr = 7", "Nr IN (1, 2, 3) OR Word BETWEEN 2 AND 3", "Name = 'N5'",
                           "NOT (Nr = 5)", "Nr > 5 AND Nr < 9 AND Qty = 1",
                           "Qty = 1 AND Name = 'N5' AND Nr = 5", "Word >= 0 AND Nr > 5 AND Nr < 9"}) {
    SCOPED_TRACE(text);
    const std::string fresh = added(text, false);
    EXPECT_EQ(added(text, true), fresh);
    EXPECT_EQ(added(text, true, true), fresh);
  }
}

TEST_F(Filters, AChainWeighedAgainAfterItsRewriteGetsWhatAFreshWeighingGives) {
  Fill(200);
  // Every node's level, count and cost, in walk order.
  const std::function<void(const TExpToken*, std::string&)> weights = [&](const TExpToken* Node,
                                                                          std::string& Out) {
    if (Node == nullptr) return;
    Out += ExpressionToText(Node) + ": " + std::to_string(Node->OptimizeLevel) + " " +
           std::to_string(Node->OptimizeCount) + " " + std::to_string(Node->OptimizeCost) + "\n";
    weights(Node->LeftExpToken(), Out);
    weights(Node->RightExpToken(), Out);
    for (int32_t i = 0; i < Node->ArgumentCount(); ++i) weights(Node->ArgumentAt(i), Out);
  };
  // The filter's tree as the add left it (weighed, rewritten, weighed again
  // with the first weighing's compound ranges) against a copy of it weighed
  // once, from nothing. Chains whose terms could find another range in
  // another order are among them: two bounds or equalities on one column.
  for (const char* text :
       {"Qty >= 0 AND Name = 'N5' AND Nr = 5", "Qty = 1 AND Nr > 5 AND Nr < 9 AND Name = 'N5'",
        "Name > 'N1' AND Qty >= 0 AND Nr = 5 AND Name < 'N7' AND Name > 'N3'",
        "Word >= 0 AND Nr = 6 AND Nr = 5 AND Name = 'N5'",
        "(Qty >= 0 AND Name = 'N5' AND Nr = 5) OR (Nr = 7 AND Word >= 0 AND Name > 'N2')",
        // IN lists: each item's count is kept apart, a repeated item and the
        // same item under NOT IN or on another column counted on their own.
        "Qty >= 0 AND Nr IN (5, 7, 5, 300, 9) AND Name IN ('N5', 'N7')",
        "Nr NOT IN (5, 7) AND Nr IN (5, 7, 8) AND Qty >= 0"}) {
    for (const bool shared : {false, true}) {
      SCOPED_TRACE(std::string(text) + (shared ? " shared" : ""));
      Filter(text, false);
      TExpTokenPtr tree = CopyExpression(FCursor->Filters().At(0).FilterTokens());
      FCursor->DropFilter(0);
      TFilterKeyCounts counts;
      if (shared) FCursor->GetExpressionOptimizeLevel(*tree, true, &counts);
      FCursor->AddFilter(nullptr, std::nullopt, tree.release(), nullptr,
                         {.FreeTokens = true, .TreeWeighed = shared, .Counts = shared ? &counts : nullptr});
      const TExpToken& added = *FCursor->Filters().At(0).FilterTokens();
      std::string kept;
      weights(&added, kept);
      TExpTokenPtr fresh = CopyExpression(&added);
      FCursor->GetExpressionOptimizeLevel(*fresh, true);
      std::string once;
      weights(fresh.get(), once);
      EXPECT_EQ(kept, once);
      FCursor->DropFilter(0);
    }
  }
}

TEST_F(Filters, ARootCostNobodyReadsIsLeftUncountedWithoutChangingTheFilter) {
  // Bookings of four resources: Res = n mod 4, Start = n, Stop = n + 3; a
  // two-field index makes compound ranges.
  CreateTable("Belegung", TableParams({{"Res", fldInteger}, {"Start", fldInteger}, {"Stop", fldInteger}},
                                      {TIndexSetup{"ByResStart", {1, 2}, {}, false}}));
  std::unique_ptr<TLocalCursor> cursor = Open("Belegung", true);
  for (int32_t n = 1; n <= 200; ++n) {
    TRecordImage image(*cursor);
    image.SetInteger(1, n % 4);
    image.SetInteger(2, n);
    image.SetInteger(3, n + 3);
    InsertRecord(*cursor, image);
  }
  cursor->RefreshRangeAndFilters();
  // Level, rewrite and term order of the filter and every node's level, and
  // the root's count, from an add after a weighing that shares its counts.
  struct TAdded {
    std::string Shape;
    int32_t RootCount;
  };
  const auto added = [&](const char* Text, bool RootCostUnread) {
    cursor->AddFilter(nullptr, Text, nullptr, nullptr, {.CalculateCosts = false});
    TExpTokenPtr tree = CopyExpression(cursor->Filters().At(0).FilterTokens());
    cursor->DropFilter(0);
    TFilterKeyCounts counts;
    counts.RootCostUnread = RootCostUnread;
    cursor->GetExpressionOptimizeLevel(*tree, true, &counts);
    cursor->AddFilter(nullptr, std::nullopt, tree.release(), nullptr,
                      {.FreeTokens = true, .TreeWeighed = true, .Counts = &counts});
    const TFilter& filter = cursor->Filters().At(0);
    std::string shape = std::to_string(filter.OptimizeLevel()) + (filter.Rewritten() ? " rewritten " : " ") +
                        ExpressionToText(filter.FilterTokens());
    const std::function<void(const TExpToken*)> levels = [&](const TExpToken* Node) {
      if (Node == nullptr) return;
      shape += " " + std::to_string(Node->OptimizeLevel);
      levels(Node->LeftExpToken());
      levels(Node->RightExpToken());
    };
    levels(filter.FilterTokens());
    const TAdded result{shape, filter.FilterTokens()->OptimizeCount};
    cursor->DropFilter(0);
    return result;
  };
  struct TCase {
    const char* Text;
    bool Counted;  // the root's count decides a level or an order below it
  } cases[] = {
      {"Res = 1", false},                                // a lone index term
      {"Res = 1 AND Start > 20 AND Start < 60", false},  // a chain one range answers whole
      {"Start < 60 AND Res = 1", false},                 // the same in another order
      {"Res = 1 AND Start < 60 AND Stop > 30", true},    // a range and a term it does not answer
      {"Stop > 30 AND Res = 1", true},                   // an index term and a record term
      {"Res = 1 OR Res = 2", true},                      // an OR adds its sides' counts
      {"NOT (Res = 1)", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TAdded counted = added(c.Text, false);
    const TAdded unread = added(c.Text, true);
    EXPECT_EQ(unread.Shape, counted.Shape);
    if (c.Counted) {
      EXPECT_EQ(unread.RootCount, counted.RootCount);
    } else {
      EXPECT_EQ(unread.RootCount, 200);  // every record in use, not the keys counted
      EXPECT_LT(counted.RootCount, 200);
    }
  }
}

TEST_F(Filters, ComparisonsPastAValueRangeMatchWhatRecordEvaluationMatches) {
  Fill(30);
  // Through the index these once carried into the not-null byte and selected
  // every record; record by record they select none (or all).
  for (const char* text : {"Word < 0", "Word > 65535", "Nr < -2147483648", "Nr > 2147483647", "Nr >= -2147483648",
                           "Word <= 65535", "Qty < -32768", "Qty > 100000", "Word < -1", "Nr <= 2147483647"}) {
    SCOPED_TRACE(text);
    const TFilterHandle handle = Filter(text);
    FCursor->ActivateFilter(handle);
    EXPECT_EQ(VisibleSet(*FCursor, true), Model(text));
    FCursor->DropFilter(handle);
  }
}

class TextSearchFilters : public TCursorTest {
 protected:
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(TextSearchFilters, TheFullTextIndexAnswersWhatTextSearchAnswersRecordByRecord) {
  TTableCreateParams params = TableParams({{"Titel", fldString, 40}, {"Nr", fldInteger}}, {});
  params.IndexDefinitions.resize(kIndexSlotCount);
  MakeEmptyTextIndex(params.IndexDefinitions[kTextIndexSlot]);
  params.IndexDefinitions[kTextIndexSlot].KeyFieldCount = 1;
  params.IndexDefinitions[kTextIndexSlot].KeyFields[0] = 1;
  CreateTable("Texte", params);
  FCursor = Open("Texte", true);
  const char* const titles[] = {"red car", "Red bus", "blue car", "the red", "reddish car", nullptr, "green",
                                "car RED car", "redo the car", "a"};
  std::vector<std::string> values;
  for (int32_t round = 0; round < 3; ++round) {
    for (const char* title : titles) {
      TRecordImage image(*FCursor);
      if (title != nullptr) image.SetString(1, title); else image.SetNull(1);
      image.SetInteger(2, round);
      const int32_t number = InsertRecord(*FCursor, image);
      FCursor->AddRecordTextWords(image.Data(), number);
      values.push_back(title != nullptr ? title : "");
    }
  }
  FCursor->RefreshRangeAndFilters();
  struct TCase {
    const char* Search;
    bool Equal;  // = TRUE, else = FALSE
    TOptimizeLevel Level;
  } cases[] = {{"red", true, olFull},  {"red car", true, olFull}, {"re*", true, olFull}, {"car re*", true, olFull},
               {"the", true, olNone},  {"red", false, olNone},    {"zebra", true, olFull},
               // Prefixes of stop words, which a value holds but the index does not.
               {"*", true, olNone},    {"th*", true, olNone},     {"a* car", true, olNone}};
  for (const TCase& c : cases) {
    const std::string text =
        std::string("TEXTSEARCH('") + c.Search + "' IN Titel) = " + (c.Equal ? "TRUE" : "FALSE");
    SCOPED_TRACE(text);
    std::set<int32_t> expected;
    for (size_t i = 0; i < values.size(); ++i)
      if (FCursor->TextSearch(1, "Titel", c.Search, values[i]) == c.Equal) expected.insert(static_cast<int32_t>(i + 1));
    const TFilterHandle handle = FCursor->AddFilter(nullptr, text, nullptr, nullptr);
    EXPECT_EQ(FCursor->FilterOptimizeLevel(), c.Level);
    FCursor->ActivateFilter(handle);
    EXPECT_EQ(VisibleSet(*FCursor, true), expected);
    FCursor->DropFilter(handle);
  }
}

// A refresh asked for outside any read lock (a caller may ask for one at any
// moment) reads what is stored then and keeps no lock: other sessions write
// at once, and this session, its cursor and fresh ones go on seeing their
// changes.
TEST_F(Filters, ARefreshOutsideAReadLockKeepsNoLockAndSeesLaterChanges) {
  // More records than the session caches: reads miss the cache.
  Fill(3000);
  FCursor.reset();
  TDataSession& other = StartDataSession(Engine());
  // A lock left behind refuses the writer at once rather than after the wait.
  other.SetLockRetries(0);
  auto writer = Open("Artikel", false, &other.OpenDataDirectory("DB2", FFolder));
  int32_t next = 1000;
  const auto add = [&](int32_t Count) {
    writer->WriteLockTable();
    for (int32_t i = 0; i < Count; ++i) {
      TRecordImage image(*writer);
      image.SetInteger(fNr, next++).Set<int16_t>(fQty, 1);
      InsertRecord(*writer, image);
    }
    writer->FlushBuffers();
    writer->WriteUnlockTable();
  };
  const auto visible = [](TLocalCursor& Cursor) { return static_cast<int32_t>(VisibleSet(Cursor, true).size()); };
  for (const bool strict : {true, false}) {
    for (const bool filtered : {false, true}) {
      SCOPED_TRACE(std::string(strict ? "strict" : "stamps") + (filtered ? ", filtered" : ""));
      FSession->SetStrictChangeDetection(strict);
      auto reader = Open("Artikel");
      reader->SetIndexName("ByNr");
      if (filtered) reader->ActivateFilter(reader->AddFilter(nullptr, "Qty >= 0", nullptr, nullptr));
      const int32_t before = visible(*reader);
      add(200);
      reader->RefreshRangeAndFilters();
      EXPECT_FALSE(reader->HoldsReadLock());
      ASSERT_NO_THROW(add(3));
      // Without strict change detection a cached table is looked at again
      // at a lock or a refresh.
      if (!strict) reader->Refresh();
      EXPECT_EQ(visible(*reader), before + 203);
      EXPECT_EQ(reader->RecordCount(), before + 203);
      auto fresh = Open("Artikel");
      EXPECT_EQ(visible(*fresh), before + 203);
    }
  }
}

}  // namespace
}  // namespace filters_test
}  // namespace kelvor::testing
