// One table changed through datasets of two sessions of one process and of
// two processes on one folder: a record one holds for an edit is refused to
// the other with the engine's code and granted once the edit is posted; a
// change of one is seen by the other after a refresh; under the optimistic
// protocol the second post of a record is refused and the edit kept.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "datasettest.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/tables/lockfile.h"
#include "foundation/tests/process_helper.h"

namespace kelvor::components::testing {
namespace datasetsharing_test {
namespace {

using platform::TDataSetState;
using platform::TVariant;

class TDataSetSharingTest : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    // A refused lock is reported after two quick tries, as both session
    // components set it.
    for (TKELVORSession* session : {GetDefaultSession(), &SecondSession()}) {
      session->SetLockRetryCount(2);
      session->SetLockWaitTime(10);
    }
    CreateKunden(5);
  }
  void TearDown() override {
    // The default session outlives the test: its settings go back.
    GetDefaultSession()->SetLockRetryCount(15);
    GetDefaultSession()->SetLockWaitTime(100);
    GetDefaultSession()->SetLockProtocol(lpPessimistic);
    TDataSetTest::TearDown();
  }
};

TEST_F(TDataSetSharingTest, TwoSessionsShareRecordLocksAndChanges) {
  TTableDataSet& first = OpenKunden();
  TDataDirectory& second = SecondDatabase();
  TTableDataSet& other = NewDataSet("Kunden", &second);
  other.Open();

  ASSERT_TRUE(GoToNr(first, 2));
  first.Edit();
  ASSERT_TRUE(GoToNr(other, 2));
  // The edit error event hears of the refusal first; failing it raises it.
  int refusals = 0;
  other.OnEditError = [&](platform::TDataSet&, platform::EDatabaseError& E, platform::TDataAction&) {
    if (auto* engine = dynamic_cast<EKELVOREngineError*>(&E); engine != nullptr && engine->ErrorCode() == KELVOR_RECLOCKFAILED)
      ++refusals;
  };
  // The old record keeps what it held: a refused edit copies nothing.
  const int recordSize = other.Handle()->RecordSize();
  const std::vector<uint8_t> oldBefore(other.OldRecordBuffer(), other.OldRecordBuffer() + recordSize);
  EXPECT_EQ(EngineErrorOf([&] { other.Edit(); }), KELVOR_RECLOCKFAILED);
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(other.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(std::vector<uint8_t>(other.OldRecordBuffer(), other.OldRecordBuffer() + recordSize), oldBefore);
  // Other records stay free.
  other.Next();
  other.Edit();
  other.Cancel();

  first.FieldByName("Name")->SetAsString(QStringLiteral("Von der ersten"));
  first.Post();
  // The other still shows the old record: an edit of it is refused as changed;
  // an edit error handler that refreshes and retries gets the new one.
  ASSERT_TRUE(GoToNr(other, 2));
  EXPECT_EQ(other.FieldByName("Name")->AsString(), QStringLiteral("Kunde 002"));
  other.OnEditError = [&](platform::TDataSet& DataSet, platform::EDatabaseError& E, platform::TDataAction& Action) {
    auto* engine = dynamic_cast<EKELVOREngineError*>(&E);
    if (engine == nullptr || engine->ErrorCode() != KELVOR_KEYORRECDELETED) return;
    DataSet.Refresh();
    Action = platform::TDataAction::daRetry;
  };
  other.Edit();
  EXPECT_EQ(other.FieldByName("Name")->AsString(), QStringLiteral("Von der ersten"));
  // Now the first one is refused.
  ASSERT_TRUE(GoToNr(first, 2));
  EXPECT_EQ(EngineErrorOf([&] { first.Edit(); }), KELVOR_RECLOCKFAILED);
  other.FieldByName("Name")->SetAsString(QStringLiteral("Von der zweiten"));
  other.Post();
  first.Refresh();
  EXPECT_EQ(first.FieldByName("Name")->AsString(), QStringLiteral("Von der zweiten"));
  first.Edit();
  first.Cancel();
}

TEST_F(TDataSetSharingTest, OptimisticEditsRefuseTheSecondPost) {
  GetDefaultSession()->SetLockProtocol(lpOptimistic);
  SecondSession().SetLockProtocol(lpOptimistic);
  TTableDataSet& first = OpenKunden();
  TDataDirectory& second = SecondDatabase();
  TTableDataSet& other = NewDataSet("Kunden", &second);
  other.Open();
  ASSERT_TRUE(GoToNr(first, 3));
  ASSERT_TRUE(GoToNr(other, 3));
  first.Edit();
  other.Edit();  // no lock is held for an optimistic edit
  first.FieldByName("Name")->SetAsString(QStringLiteral("Zuerst"));
  first.Post();
  other.FieldByName("Name")->SetAsString(QStringLiteral("Zu spät"));
  EXPECT_EQ(EngineErrorOf([&] { other.Post(); }), KELVOR_KEYORRECDELETED);
  EXPECT_EQ(other.State(), TDataSetState::dsEdit);
  EXPECT_EQ(StoredName(3), "Zuerst");
  other.Cancel();
  other.Refresh();
  other.Edit();
  other.FieldByName("Name")->SetAsString(QStringLiteral("Danach"));
  other.Post();
  EXPECT_EQ(StoredName(3), "Danach");
}

// A dataset of the other session, its table read and cached, takes in what
// this session stores at its next search, opening or filter, not only at a
// refresh; while the table shows no change it reads nothing again and asks
// its callback filter only about the records it lands on. Each road gets a
// change of its own.
TEST_F(TDataSetSharingTest, SearchesOpensAndFiltersReadWhatTheOtherSessionStored) {
  TDataDirectory& second = SecondDatabase();
  ASSERT_FALSE(second.TableSession().StrictChangeDetection());
  TTableDataSet& other = NewDataSet("Kunden", &second);
  int asked = 0;
  other.SetOnFilterRecord([&](platform::TDataSet& DataSet, bool& Accept) {
    ++asked;
    Accept = DataSet.FieldByName("Nr")->AsInteger() != 4;
  });
  other.Open();
  const auto nameOf2 = [&] {
    return other.Lookup(QStringLiteral("Nr"), TVariant(2), QStringLiteral("Name")).AsString();
  };
  ASSERT_EQ(NumbersForward(other), (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_EQ(nameOf2(), KundenName(2));
  const auto insert = [&](int Nr, const char* Name, const char* Ort, double Betrag) {
    Run("INSERT INTO Kunden (Nr, Name, Ort, Code, Betrag) VALUES (" + std::to_string(Nr) + ", '" + Name +
        "', '" + Ort + "', " + std::to_string(1000 + Nr) + ", " + std::to_string(Betrag) + ")");
  };
  struct TCase {
    const char* Road;
    std::function<void()> Change;
    std::function<bool()> Sees;
  };
  const TCase cases[] = {
      {"Locate through the primary index", [&] { insert(6, "Kunde 006", "Ulm", 6); },
       [&] { return other.Locate(QStringLiteral("Nr"), TVariant(6), {}); }},
      {"Locate through a filter (no index on Betrag)", [&] { insert(7, "Kunde 007", "Ulm", 7.75); },
       [&] {
         return other.Locate(QStringLiteral("Betrag"), TVariant(7.75), {}) &&
                other.FieldByName("Nr")->AsInteger() == 7;
       }},
      {"Locate of a row deleted", [&] { Run("DELETE FROM Kunden WHERE Nr = 3"); },
       [&] { return !other.Locate(QStringLiteral("Nr"), TVariant(3), {}); }},
      {"Lookup asked before", [&] { Run("UPDATE Kunden SET Name = 'Neu' WHERE Nr = 2"); },
       [&] { return nameOf2() == QStringLiteral("Neu"); }},
      {"FindFirst over the filter", [&] { insert(8, "Kunde 008", "Bonn", 8); },
       [&] {
         other.SetFilterText(QStringLiteral("Ort = 'Bonn'"));
         const bool found = other.FindFirst() && other.FieldByName("Nr")->AsInteger() == 8;
         other.SetFilterText(QString());
         return found;
       }},
      {"Filtered switched on", [&] { insert(9, "Kunde 009", "Ulm", 9); },
       [&] {
         other.SetFiltered(true);
         const std::vector<int> seen = NumbersForward(other);
         other.SetFiltered(false);
         return seen == std::vector<int>{1, 2, 5, 6, 7, 8, 9};
       }},
      {"another dataset opened on the database", [&] { insert(10, "Kunde 010", "Ulm", 10); },
       [&] {
         TTableDataSet& later = NewDataSet("Kunden", &second);
         later.Open();
         return NumbersForward(later).back() == 10;
       }},
  };
  for (const TCase& c : cases) {
    c.Change();
    EXPECT_TRUE(c.Sees()) << c.Road;
  }

  // Nothing changed since: the searches read no block again.
  other.SetFiltered(true);
  ASSERT_TRUE(other.Locate(QStringLiteral("Nr"), TVariant(5), {}));
  const TDataTable& table = *other.Handle()->DataTable();
  const int32_t reads = table.DataReads() + table.IndexReads();
  const int before = asked;
  ASSERT_TRUE(other.Locate(QStringLiteral("Nr"), TVariant(9), {}));
  EXPECT_EQ(nameOf2(), QStringLiteral("Neu"));
  EXPECT_FALSE(other.Locate(QStringLiteral("Nr"), TVariant(4), {}));
  EXPECT_EQ(table.DataReads() + table.IndexReads(), reads);
  // The callback filter is asked only about the records landed on (a
  // table changed asks it about every row again).
  const int rows = StoredCount();
  EXPECT_LT(asked - before, rows);
  const int changed = asked;
  insert(11, "Kunde 011", "Ulm", 11);
  EXPECT_TRUE(other.Locate(QStringLiteral("Nr"), TVariant(11), {}));
  EXPECT_GT(asked - changed, rows);
  other.SetFiltered(false);
}

// Two datasets of the other session on one table: the first refresh takes
// in this session's change and drops the table's cached blocks; the second
// finds the header as the first read it, and its own record again through
// blocks read anew, whose reads take the table's read lock. The refreshes
// give it back: a lock kept would hold every writer of the table off.
TEST_F(TDataSetSharingTest, RefreshesGiveBackTheReadLockTheirReadsTook) {
  TDataDirectory& second = SecondDatabase();
  TTableDataSet& byNumber = NewDataSet("Kunden", &second);
  TTableDataSet& byName = NewDataSet("Kunden", &second);
  byName.IndexName = "ByName";
  byNumber.Open();
  byName.Open();
  byName.Last();
  Run("UPDATE Kunden SET Ort = 'Bonn' WHERE Nr = 1");
  byNumber.Refresh();
  byName.Refresh();
  const TDataTableLocks* entry = byName.Handle()->DataTable()->DataTableLocks();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->LockStates() & lsReadLocked, 0);
  EXPECT_EQ(byName.FieldByName("Nr")->AsInteger(), 5);
}

TEST_F(TDataSetSharingTest, TwoProcessesShareRecordLocksAndChanges) {
  TTableDataSet& kunden = OpenKunden();
  kelvor::testing::THelper helper("dataset_helper", {FFolder});
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.ReadLine(), "ready");

  ASSERT_TRUE(GoToNr(kunden, 2));
  kunden.Edit();
  EXPECT_EQ(helper.Ask("edit 2"), "error " + std::to_string(KELVOR_RECLOCKFAILED));
  EXPECT_EQ(helper.Ask("edit 4"), "ok");
  EXPECT_EQ(helper.Ask("cancel"), "ok");
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Von hier"));
  kunden.Post();
  // The helper's record is out of date until it refreshes; then it edits it.
  EXPECT_EQ(helper.Ask("edit 2"), "error " + std::to_string(KELVOR_KEYORRECDELETED));
  EXPECT_EQ(helper.Ask("refresh"), "ok");
  EXPECT_EQ(helper.Ask("name 2"), "Von hier");
  EXPECT_EQ(helper.Ask("edit 2"), "ok");
  ASSERT_TRUE(GoToNr(kunden, 2));
  EXPECT_EQ(EngineErrorOf([&] { kunden.Edit(); }), KELVOR_RECLOCKFAILED);
  EXPECT_EQ(helper.Ask("set Von dort"), "ok");
  EXPECT_EQ(helper.Ask("post"), "ok");
  kunden.Refresh();
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("Von dort"));
  kunden.Edit();
  kunden.Post();
  helper.Send("quit");
  EXPECT_EQ(helper.Wait(), 0);
}

}  // namespace
}  // namespace datasetsharing_test
}  // namespace kelvor::components::testing
