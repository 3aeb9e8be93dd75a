// Cached updates through an engine dataset on a real table: edits, inserts
// and deletes held back until applied and then all on disk; a batch with a
// failing record and each answer of OnCachedUpdateError (fail, abort, skip,
// retry after a correction, applied); a cancelled batch leaving the table as
// it was; the filter and range of before coming back; closing while caching;
// a detail table caching its rows and following its master again after, or
// staying unlinked when its master's source went meanwhile.
#include <gtest/gtest.h>

#include "components/dataset/kelvorrecord.h"
#include "components/dataset/provider.h"
#include "datasettest.h"
#include "foundation/engine/errors.h"
#include "platform/data/db/datasource.h"
#include "tabletest.h"

namespace kelvor::components::testing {
namespace cachedupdates_test {
namespace {

using platform::TUpdateAction;

class TCachedUpdatesTest : public TDataSetTest {
 protected:
  // Customers 1..5 cached; 2 renamed, 4 deleted, 7 and 9 inserted. Another
  // writer adds customer 8 with the code of 7 to the table meanwhile, so the
  // unique index on Code refuses the insert of 7 when it is applied.
  TTableDataSet& CachedBatch() {
    CreateKunden(5);
    TTableDataSet& kunden = OpenKunden();
    kunden.BeginCachedUpdates();
    CacheChanges(kunden);
    Append(kunden, 9, 1009);
    Run("INSERT INTO Kunden (Nr, Name, Code) VALUES (8, 'Andere', 1007)");
    return kunden;
  }
  // 2 renamed, 4 deleted, 7 appended.
  static void CacheChanges(TTableDataSet& DataSet) {
    ASSERT_TRUE(GoToNr(DataSet, 2));
    DataSet.Edit();
    DataSet.FieldByName("Name")->SetAsString(QStringLiteral("Zwei"));
    DataSet.Post();
    ASSERT_TRUE(GoToNr(DataSet, 4));
    DataSet.Delete();
    Append(DataSet, 7, 1007);
  }
  static void Append(platform::TDataSet& DataSet, int Nr, int Code) {
    DataSet.Append();
    DataSet.FieldByName("Nr")->SetAsInteger(Nr);
    DataSet.FieldByName("Name")->SetAsString(QStringLiteral("Neu %1").arg(Nr));
    DataSet.FieldByName("Code")->SetAsInteger(Code);
    DataSet.Post();
  }
  std::vector<int> StoredNumbers() {
    std::vector<int> numbers;
    for (const TRow& row : Select("SELECT Nr FROM Kunden ORDER BY Nr")) numbers.push_back(std::stoi(row[0]));
    return numbers;
  }
};

TEST_F(TCachedUpdatesTest, ChangesWaitForTheApplyAndThenAllReachTheTable) {
  CreateKunden(5);
  TTableDataSet& kunden = OpenKunden();
  kunden.BeginCachedUpdates();
  EXPECT_TRUE(kunden.CachingUpdates());
  CacheChanges(kunden);
  // The dataset shows the changes, the table does not have them yet.
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{1, 2, 3, 5, 7}));
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(StoredName(2), "Kunde 002");

  kunden.ApplyCachedUpdates();
  EXPECT_FALSE(kunden.CachingUpdates());
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 5, 7}));
  EXPECT_EQ(StoredName(2), "Zwei");
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{1, 2, 3, 5, 7}));
  // Back on the table's cursor: an edit now goes straight to the table.
  ASSERT_TRUE(GoToNr(kunden, 3));
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Drei"));
  kunden.Post();
  EXPECT_EQ(StoredName(3), "Drei");
}

TEST_F(TCachedUpdatesTest, EachAnswerOfTheErrorEventToAFailingRecord) {
  struct TCase {
    const char* Name;
    TUpdateAction Action;
    bool Raises;  // the apply ends with an error
    std::vector<int> Stored;
  };
  // Records go in physical order: the change of 2, the delete of 4, then the
  // inserts of 7 and 9; 7 fails. Fail and abort stop there, skip and applied
  // go on with 9.
  const std::vector<TCase> cases = {
      {"fail", TUpdateAction::uaFail, true, {1, 2, 3, 5, 8}},
      {"abort", TUpdateAction::uaAbort, true, {1, 2, 3, 5, 8}},
      {"skip", TUpdateAction::uaSkip, false, {1, 2, 3, 5, 8, 9}},
      {"applied", TUpdateAction::uaApplied, false, {1, 2, 3, 5, 8, 9}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    Run("DROP TABLE IF EXISTS Kunden");
    TTableDataSet& kunden = CachedBatch();
    int calls = 0;
    kunden.OnCachedUpdateError = [&](QObject* Sender, TKELVORRecord& Record, const std::exception& E,
                                     TUpdateType UpdateType, TUpdateAction& Action) {
      ++calls;
      EXPECT_EQ(Sender, &kunden);
      EXPECT_EQ(UpdateType, TUpdateType::utInsert);
      EXPECT_EQ(Action, TUpdateAction::uaFail);
      EXPECT_EQ(Record.FieldByName("Nr")->AsInteger(), 7);
      EXPECT_EQ(Record.FieldByName("Code")->AsInteger(), 1007);
      const auto* error = dynamic_cast<const EKELVOREngineError*>(&E);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->ErrorCode(), KELVOR_KEYVIOL);
      Action = test.Action;
    };
    bool raised = false;
    try {
      kunden.ApplyCachedUpdates();
    } catch (const EKELVOREngineError& E) {
      raised = true;
      EXPECT_EQ(E.ErrorCode(), KELVOR_KEYVIOL);
      EXPECT_EQ(test.Action, TUpdateAction::uaFail);
    } catch (const platform::EAbort&) {
      raised = true;
      EXPECT_EQ(test.Action, TUpdateAction::uaAbort);
    }
    EXPECT_EQ(raised, test.Raises);
    EXPECT_EQ(calls, 1);
    // Cached-update mode ends in every case; what was written before stays.
    EXPECT_FALSE(kunden.CachingUpdates());
    EXPECT_EQ(StoredNumbers(), test.Stored);
    EXPECT_EQ(StoredName(2), "Zwei");
    EXPECT_EQ(NumbersForward(kunden), test.Stored);
    kunden.Close();
  }
}

TEST_F(TCachedUpdatesTest, RetryWritesTheRecordWithTheHandlersCorrection) {
  TTableDataSet& kunden = CachedBatch();
  std::vector<bool> editing;
  kunden.OnCachedUpdateError = [&](QObject*, TKELVORRecord& Record, const std::exception&, TUpdateType,
                                   TUpdateAction& Action) {
    editing.push_back(Record.DataSet().State() == platform::TDataSetState::dsEdit);
    // The first answer keeps the clash; the second call sees the record as
    // the handler left it and corrects it.
    if (editing.size() == 1) {
      Record.FieldByName("Name")->SetAsString(QStringLiteral("Korrigiert"));
    } else {
      EXPECT_EQ(Record.FieldByName("Name")->AsString(), QStringLiteral("Korrigiert"));
      Record.FieldByName("Code")->SetAsInteger(1077);
    }
    Action = TUpdateAction::uaRetry;
  };
  kunden.ApplyCachedUpdates();
  EXPECT_EQ(editing, (std::vector<bool>{true, true}));
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
  EXPECT_EQ(StoredName(7), "Korrigiert");
  EXPECT_EQ(Select("SELECT Code FROM Kunden WHERE Nr = 7")[0][0], "1077");
  // The record wrapper gave up the apply's buffers; a second batch fails the
  // same way and is reported again.
  kunden.BeginCachedUpdates();
  Append(kunden, 10, 1010);
  Run("INSERT INTO Kunden (Nr, Name, Code) VALUES (11, 'Andere', 1010)");
  int calls = 0;
  kunden.OnCachedUpdateError = [&](QObject*, TKELVORRecord& Record, const std::exception&, TUpdateType,
                                   TUpdateAction& Action) {
    ++calls;
    EXPECT_EQ(Record.FieldByName("Nr")->AsInteger(), 10);
    Action = TUpdateAction::uaSkip;
  };
  kunden.ApplyCachedUpdates();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 5, 7, 8, 9, 11}));
}

TEST_F(TCachedUpdatesTest, ARecordChangedByAnotherWriterIsTheUpdatesError) {
  TTableDataSet& kunden = CachedBatch();
  Run("UPDATE Kunden SET Name = 'Fremd', Notiz = 'fremde Notiz' WHERE Nr = 2");
  std::vector<TUpdateType> types;
  kunden.OnCachedUpdateError = [&](QObject*, TKELVORRecord& Record, const std::exception& E, TUpdateType UpdateType,
                                   TUpdateAction& Action) {
    types.push_back(UpdateType);
    if (UpdateType == TUpdateType::utUpdate) {
      EXPECT_EQ(dynamic_cast<const EKELVOREngineError&>(E).ErrorCode(), KELVOR_KEYORRECDELETED);
      // The cached record, and as old values the record as the table holds it now.
      EXPECT_EQ(Record.FieldByName("Name")->AsString(), QStringLiteral("Zwei"));
      EXPECT_EQ(Record.FieldByName("Name")->OldValue().AsString(), QStringLiteral("Fremd"));
      EXPECT_EQ(Record.FieldByName("Notiz")->OldValue().AsString(), QStringLiteral("fremde Notiz"));
    }
    Action = TUpdateAction::uaSkip;
  };
  kunden.ApplyCachedUpdates();
  EXPECT_EQ(types, (std::vector<TUpdateType>{TUpdateType::utUpdate, TUpdateType::utInsert}));
  EXPECT_EQ(StoredName(2), "Fremd");
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 5, 8, 9}));
}

TEST_F(TCachedUpdatesTest, WithoutHandlerTheEngineErrorEndsTheApply) {
  TTableDataSet& kunden = CachedBatch();
  EXPECT_EQ(EngineErrorOf([&] { kunden.ApplyCachedUpdates(); }), KELVOR_KEYVIOL);
  EXPECT_FALSE(kunden.CachingUpdates());
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 5, 8}));
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{1, 2, 3, 5, 8}));
}

TEST_F(TCachedUpdatesTest, CancelLeavesTheTableAndTheViewAsTheyWere) {
  CreateKunden(6);
  TTableDataSet& kunden = OpenKunden();
  // A filter of the dataset base and a range on the cursor, set before caching.
  kunden.SetFilterText(QStringLiteral("Nr > 1"));
  kunden.SetFilterOptions(platform::TFilterOptions{platform::TFilterOption::foCaseInsensitive});
  kunden.SetFiltered(true);
  int filterHandlerCalls = 0;
  kunden.SetOnFilterRecord([&](platform::TDataSet&, bool&) { ++filterHandlerCalls; });
  TDataCursor& table = *kunden.Handle();
  std::vector<uint8_t> low(table.RecordSize()), high(table.RecordSize());
  table.InitRecord(low.data());
  table.InitRecord(high.data());
  const int32_t two = 2, five = 5;
  table.PutField(1, low.data(), &two);
  table.PutField(1, high.data(), &five);
  table.SetRange(false, low.data(), 1, high.data(), 1);
  kunden.Refresh();
  ASSERT_EQ(NumbersForward(kunden), (std::vector<int>{2, 3, 4, 5}));

  kunden.BeginCachedUpdates();
  // The cache starts without the view of the table's cursor.
  EXPECT_FALSE(kunden.Filtered());
  EXPECT_TRUE(kunden.Filter().isEmpty());
  EXPECT_NE(kunden.Handle(), &table);
  ASSERT_TRUE(GoToNr(kunden, 3));
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Verworfen"));
  kunden.Post();
  kunden.First();
  kunden.Delete();
  Append(kunden, 40, 1040);
  // An edit still pending goes with the rest.
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Offen"));
  kunden.CancelCachedUpdates();

  EXPECT_FALSE(kunden.CachingUpdates());
  EXPECT_EQ(kunden.State(), platform::TDataSetState::dsBrowse);
  EXPECT_EQ(kunden.Handle(), &table);
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(StoredName(3), "Kunde 003");
  EXPECT_EQ(StoredCount(), 6);
  // The view of before: the range on the cursor, the filter settings and the handler.
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_TRUE(kunden.Filtered());
  EXPECT_EQ(kunden.Filter(), QStringLiteral("Nr > 1"));
  EXPECT_TRUE(kunden.FilterOptions().Contains(platform::TFilterOption::foCaseInsensitive));
  ASSERT_TRUE(kunden.OnFilterRecord());
}

TEST_F(TCachedUpdatesTest, ClosingWhileCachingDropsTheChanges) {
  TTableDataSet& kunden = CachedBatch();
  kunden.Close();
  EXPECT_FALSE(kunden.CachingUpdates());
  EXPECT_EQ(StoredNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 8}));
  kunden.Open();
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{1, 2, 3, 4, 5, 8}));
  // Starting needs an open dataset; applying or cancelling without caching does nothing.
  kunden.Close();
  EXPECT_THROW(kunden.BeginCachedUpdates(), platform::EDatabaseError);
  kunden.ApplyCachedUpdates();
  kunden.CancelCachedUpdates();
}

// Resource 1: bookings 10, 11; resource 2: 20.
class TCachedDetailTest : public TMasterDetailTest {
 protected:
  void SetUp() override {
    TMasterDetailTest::SetUp();
    SetUpMasterDetail(2, {10, 11, 20});
  }
};

TEST_F(TCachedDetailTest, ADetailCachesItsRowsAndFollowsItsMasterAgainAfterwards) {
  ASSERT_EQ(Bookings(), (std::vector<int>{10, 11}));
  FBuchungen->BeginCachedUpdates();
  EXPECT_EQ(FBuchungen->MasterSource(), nullptr);
  FBuchungen->Append();
  FBuchungen->FieldByName(QStringLiteral("BNr"))->SetAsInteger(12);
  FBuchungen->FieldByName(QStringLiteral("Ressource"))->SetAsInteger(1);
  FBuchungen->Post();
  // The master moves on; the cached rows stay.
  FRessourcen->Next();
  EXPECT_EQ(Bookings(), (std::vector<int>{10, 11, 12}));
  FBuchungen->ApplyCachedUpdates();
  EXPECT_EQ(Rows("SELECT BNr FROM Buchungen WHERE Ressource = 1 ORDER BY BNr"),
            (std::vector<TRow>{{"10"}, {"11"}, {"12"}}));
  // Linked again: the detail shows the master's current resource.
  EXPECT_EQ(FBuchungen->MasterSource(), &FSource);
  EXPECT_EQ(FBuchungen->MasterFields(), QStringLiteral("RNr"));
  EXPECT_EQ(Bookings(), (std::vector<int>{20}));
  FRessourcen->First();
  EXPECT_EQ(Bookings(), (std::vector<int>{10, 11, 12}));
}

TEST_F(TCachedDetailTest, AMasterSourceFreedWhileCachingLeavesTheDetailUnlinked) {
  auto source = std::make_unique<platform::TDataSource>(nullptr);
  source->SetDataSet(FRessourcen);
  FBuchungen->SetMasterSource(source.get());
  FBuchungen->BeginCachedUpdates();
  source.reset();
  // The link comes back without the source that went (under ASan a kept
  // pointer to it would be read here).
  FBuchungen->ApplyCachedUpdates();
  EXPECT_EQ(FBuchungen->MasterSource(), nullptr);
  EXPECT_EQ(FBuchungen->MasterFields(), QStringLiteral("RNr"));
  EXPECT_EQ(Bookings(), (std::vector<int>{10, 11, 20})) << "no master: every row";
}

}  // namespace
}  // namespace cachedupdates_test
}  // namespace kelvor::components::testing
