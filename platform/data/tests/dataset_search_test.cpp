// Finding and restricting records through the base: record filters, the
// record search (FindFirst ... FindPrior), Locate and Lookup as the engine's
// datasets build them on the base (key values written through the fields in
// the filter state), and master-detail links.
#include <gtest/gtest.h>

#include "platform/data/tests/eventlog.h"

namespace kelvor::platform::testing {
namespace dataset_search_test {
namespace {

// Each test starts on the first of six open, unfiltered records. Nr runs from 1 to 6 and Name from
// Name1 to Name6, so expected positions can be read straight from the numbers.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    FillPeople(ds, 6);  // Köln for odd numbers, Bonn for even
    ds.Open();
  }
  // Reads through the field, so it gives the record the dataset stands on at that moment and shows
  // where the previous call left the cursor.
  int Nr() { return ds.FieldByName("Nr")->AsInteger(); }
  TMemDataSet ds;
};

TEST_F(Search, RecordFiltersShowOnlyAcceptedRecords) {
  ds.SetOnFilterRecord([](TDataSet& D, bool& Accept) { Accept = D.FieldByName("Ort")->AsString() == QStringLiteral("Bonn"); });
  EXPECT_EQ(ds.RecordCount(), 6);  // not filtered yet
  ds.Next();
  // Setting the handler restricts nothing by itself; this switch applies it. Bonn belongs to 2, 4
  // and 6, so three records remain.
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(Nr(), 2);  // moved to the first
  ds.Last();
  EXPECT_EQ(Nr(), 6);
  // Replacing the handler while filtering is on takes effect at once. The cursor goes to 5, the
  // first accepted record, although 6, where it stood, passes the new filter as well.
  ds.SetOnFilterRecord([](TDataSet& D, bool& Accept) { Accept = D.FieldByName("Nr")->AsInteger() > 4; });
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(Nr(), 5);
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_F(Search, AFilterHandlerThatFailsIsReportedAndKeepsItsAnswer) {
  std::vector<QString> shown;
  // Errors thrown in the filter handler go to this application-wide handler, not to the caller of
  // SetFiltered. The lambda refers to the local list, so the previous handler has to be put back
  // before the test ends.
  const TExceptionHandler previous =
      SetApplicationExceptionHandler([&](const std::exception& E) { shown.push_back(ExceptionMessage(E)); });
  // The answer is whatever Accept held when the exception left. Record 2 throws with Accept
  // untouched and stays visible, record 3 sets it to false first and is dropped, so 6 - 1 = 5
  // records remain.
  ds.SetOnFilterRecord([](TDataSet& D, bool& Accept) {
    const int nr = D.FieldByName("Nr")->AsInteger();
    if (nr == 2) DatabaseError(QStringLiteral("kaputt"));  // accepted
    if (nr == 3) {
      Accept = false;  // refused, then fails
      DatabaseError(QStringLiteral("auch kaputt"));
    }
  });
  ds.SetFiltered(true);
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("kaputt"), QStringLiteral("auch kaputt")}));
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_F(Search, FindMovesToTheNextMatchingRecord) {
  ds.SetOnFilterRecord([](TDataSet& D, bool& Accept) { Accept = D.FieldByName("Nr")->AsInteger() % 3 == 0; });
  ds.SetFiltered(true);
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(Nr(), 3);
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(Nr(), 6);
  // Of the accepted records 3 and 6, the cursor is on the last. A failed search clears Found but
  // keeps the position, which is why FindPrior then arrives at 3.
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_EQ(Nr(), 6);
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(Nr(), 3);
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(Nr(), 6);
  EXPECT_TRUE(ds.Found());
}

TEST_F(Search, LocateFindsByFieldValues) {
  EXPECT_TRUE(ds.Locate(QStringLiteral("Name"), TVariant(QStringLiteral("Name4")), {}));
  EXPECT_EQ(Nr(), 4);
  EXPECT_FALSE(ds.Locate(QStringLiteral("Name"), TVariant(QStringLiteral("name5")), {}));
  EXPECT_TRUE(ds.Locate(QStringLiteral("Name"), TVariant(QStringLiteral("name5")), {TLocateOption::loCaseInsensitive}));
  EXPECT_EQ(Nr(), 5);
  // All six names begin with "Nam". The result is 1 although the cursor was on 5, so the search
  // runs from the first record and not from the current one.
  EXPECT_TRUE(ds.Locate(QStringLiteral("Name"), TVariant(QStringLiteral("Nam")), {TLocateOption::loPartialKey}));
  EXPECT_EQ(Nr(), 1);
  // Values pair with the field names by position, and all of them must match: 2 and 4 are also in
  // Bonn but fail on Nr.
  EXPECT_TRUE(ds.Locate(QStringLiteral("Ort;Nr"), TVariant::ArrayOf({TVariant(QStringLiteral("Bonn")), TVariant(6)}), {}));
  EXPECT_EQ(Nr(), 6);
  // A key value converts through its field: the text "2" finds the integer 2.
  EXPECT_TRUE(ds.Locate(QStringLiteral("Nr"), TVariant(QStringLiteral("2")), {}));
  EXPECT_EQ(Nr(), 2);
}

TEST_F(Search, ALocateThatFindsNothingStaysAndSendsNoAfterScroll) {
  ds.MoveBy(2);
  TLog events;
  ds.BeforeScroll = [&](TDataSet&) { events.emplace_back("BeforeScroll"); };
  ds.AfterScroll = [&](TDataSet&) { events.emplace_back("AfterScroll"); };
  // BeforeScroll fires before the outcome is known, so a failed search still raises it;
  // AfterScroll follows only a successful one.
  EXPECT_FALSE(ds.Locate(QStringLiteral("Nr"), TVariant(99), {}));
  EXPECT_EQ(events, (TLog{"BeforeScroll"}));
  EXPECT_EQ(Nr(), 3);
  EXPECT_TRUE(ds.Locate(QStringLiteral("Nr"), TVariant(5), {}));
  EXPECT_EQ(events, (TLog{"BeforeScroll", "BeforeScroll", "AfterScroll"}));
  // An unknown key field raises an error, whereas a value that is not there just returns false.
  EXPECT_EQ(ErrorText([&] { ds.Locate(QStringLiteral("Gibts"), TVariant(1), {}); }),
            QStringLiteral("Das Feld 'Gibts' wurde nicht gefunden"));
  // A pending change is posted before the search.
  ds.Edit();
  // The cursor is on record 5 and the test data has only Köln and Bonn, so Ulm can be found only
  // once this edit has been written.
  ds.FieldByName("Ort")->SetAsString(QStringLiteral("Ulm"));
  EXPECT_TRUE(ds.Locate(QStringLiteral("Ort"), TVariant(QStringLiteral("Ulm")), {}));
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Nr(), 5);
}

TEST_F(Search, LookupReadsAnotherRecordWithoutMoving) {
  ds.MoveBy(1);
  EXPECT_EQ(ds.Lookup(QStringLiteral("Nr"), TVariant(5), QStringLiteral("Name")), TVariant(QStringLiteral("Name5")));
  // One result field gives a plain value, several give an array in the order they are named.
  EXPECT_EQ(ds.Lookup(QStringLiteral("Nr"), TVariant(5), QStringLiteral("Name;Ort")),
            TVariant::ArrayOf({TVariant(QStringLiteral("Name5")), TVariant(QString::fromUtf8("Köln"))}));
  EXPECT_TRUE(ds.Lookup(QStringLiteral("Nr"), TVariant(50), QStringLiteral("Name")).IsNull());
  EXPECT_EQ(Nr(), 2);
  // Stepping on from 2 must reach 3. This shows that the lookups also left the read position
  // alone, not just the values on display.
  ds.Next();
  EXPECT_EQ(Nr(), 3);
}

TEST(MasterDetail, TheDetailFollowsTheMastersRecord) {
  TMemDataSet master, detail;
  master.AddColumn("RessourceID", TFieldType::ftInteger);
  master.AddColumn("Bezeichnung", TFieldType::ftString, 20);
  for (int i = 1; i <= 3; ++i) master.AddRecord({TVariant(i), TVariant(QStringLiteral("Raum %1").arg(i))});
  detail.AddColumn("BuchungsID", TFieldType::ftAutoInc);
  detail.AddColumn("RessourceID", TFieldType::ftInteger);
  detail.AddColumn("Titel", TFieldType::ftString, 20);
  int id = 1;
  // Braced lists evaluate from left to right, so id - 1 is the number just used and B1 to B5 match
  // BuchungsID. Resource 1 gets B1, B3 and B5, resource 2 gets B2 and resource 3 gets B4.
  for (int r : {1, 2, 1, 3, 1}) detail.AddRecord({TVariant(id++), TVariant(r), TVariant(QStringLiteral("B%1").arg(id - 1))});
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(&master);
  // DetailFields names the detail's own columns and MasterFields the master's columns they are
  // compared with; here both have the same name.
  detail.DetailFields = QStringLiteral("RessourceID");
  detail.SetMasterSource(&masterSource);
  detail.SetMasterFields(QStringLiteral("RessourceID"));
  auto titles = [&] {
    std::vector<QString> t;
    detail.First();
    for (; !detail.Eof(); detail.Next()) t.push_back(detail.FieldByName("Titel")->AsString());
    return t;
  };

  detail.Open();
  EXPECT_EQ(detail.RecordCount(), 5);  // master closed: no restriction
  master.Open();
  EXPECT_EQ(titles(), (std::vector<QString>{"B1", "B3", "B5"}));
  detail.Last();
  TLog events;
  detail.AfterScroll = [&](TDataSet&) { events.emplace_back("detail:AfterScroll"); };
  master.Next();
  EXPECT_EQ(events, (TLog{"detail:AfterScroll"}));  // moved to its first record
  EXPECT_EQ(detail.FieldByName("Titel")->AsString(), QStringLiteral("B2"));
  EXPECT_EQ(detail.RecordCount(), 1);
  detail.AfterScroll = nullptr;
  // A new detail record takes the master's key.
  detail.Append();
  EXPECT_EQ(detail.FieldByName("RessourceID")->AsInteger(), 2);
  detail.FieldByName("Titel")->SetAsString(QStringLiteral("B6"));
  // The master's move posts the pending detail record first.
  master.Next();
  EXPECT_EQ(detail.State(), TDataSetState::dsBrowse);
  // Rows counts the stored records regardless of the link: five plus the posted B6, although the
  // master now stands on resource 3, which has only B4.
  EXPECT_EQ(detail.Rows().size(), 6u);
  master.Prior();
  EXPECT_EQ(titles(), (std::vector<QString>{"B2", "B6"}));
  // Closing the master lifts the restriction.
  master.Close();
  EXPECT_EQ(detail.RecordCount(), 6);
  // Links may not run in a circle.
  TDataSource detailSource(nullptr);
  // The chain now runs from detailSource over detail and masterSource to master, so giving master
  // this source would close the circle.
  detailSource.SetDataSet(&detail);
  EXPECT_EQ(ErrorText([&] { master.SetMasterSource(&detailSource); }),
            QStringLiteral("Zirkuläre Datenverknüpfungen sind nicht erlaubt"));
  EXPECT_TRUE(master.IsLinkedTo(&detailSource));
  // This also shows that the refused call left master without a master source; otherwise
  // masterSource would lead back to detail.
  EXPECT_FALSE(detail.IsLinkedTo(&masterSource));
  // The circle is caught from the other side too: with this dataset, detail would become its own
  // master.
  EXPECT_EQ(ErrorText([&] { masterSource.SetDataSet(&detail); }),
            QStringLiteral("Zirkuläre Datenverknüpfungen sind nicht erlaubt"));
}

TEST(DataSources, DisabledSourcesAndAutoEdit) {
  TLog log;
  TMemDataSet ds;
  FillPeople(ds, 2);
  TDataSource src(nullptr);
  TLogLink link(log);
  link.SetDataSource(&src);
  src.SetDataSet(&ds);
  ds.Open();
  EXPECT_TRUE(link.Active());
  log.clear();
  src.SetEnabled(false);
  // To its links a disabled source looks like a closed dataset, while the dataset itself stays
  // open and can still scroll, as the next step does without reaching the link.
  EXPECT_EQ(log, (TLog{"link:Active(0)"}));
  EXPECT_EQ(src.State(), TDataSetState::dsInactive);
  ds.Next();
  EXPECT_EQ(log, (TLog{"link:Active(0)"}));
  src.SetEnabled(true);
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  // Back to browse state first, so that the refusals below are about starting an edit and not
  // about one already running.
  ds.Cancel();
  src.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  link.SetReadOnly(true);
  // With AutoEdit on again, the link's own ReadOnly is what still refuses the edit.
  src.SetAutoEdit(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  // The dataset going leaves the source empty and its links inactive.
  {
    TMemDataSet other;
    FillPeople(other, 1);
    src.SetDataSet(&other);
    other.Open();
    EXPECT_TRUE(link.Active());
  }
  EXPECT_EQ(src.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}

}  // namespace
}  // namespace dataset_search_test
}  // namespace kelvor::platform::testing
