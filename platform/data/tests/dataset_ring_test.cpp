// The record buffer ring as data-aware controls see it through their links:
// which records a grid of n rows shows while the dataset scrolls, grows and
// shrinks; bookmarks, record numbers, calculated, lookup and old values, and
// block reads.
#include <gtest/gtest.h>

#include "platform/data/tests/eventlog.h"

namespace kelvor::platform::testing {
namespace dataset_ring_test {
namespace {

// The Nr of each row a link shows, and which row is current.
std::vector<int> Rows(TDataLink& Link, TDataSet& Ds) {
  std::vector<int> rows;
  const int active = Link.ActiveRecord();
  for (int i = 0; i < Link.RecordCount(); ++i) {
    Link.SetActiveRecord(i);
    rows.push_back(Ds.FieldByName("Nr")->AsInteger());
  }
  Link.SetActiveRecord(active);
  return rows;
}

class Ring : public ::testing::Test {
 protected:
  void SetUp() override {
    FillPeople(ds, 10);
    src.SetDataSet(&ds);
    grid.SetBufferCount(4);
    grid.SetDataSource(&src);
    grid.Quiet = true;
    ds.Open();
    grid.Quiet = false;
  }
  TLog log;
  TMemDataSet ds;
  TDataSource src{nullptr};
  TLogLink grid{log, "grid"};
};

TEST_F(Ring, AGridSeesAWindowThatFollowsTheActiveRecord) {
  EXPECT_EQ(ds.BufferCount(), 4);
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(grid.ActiveRecord(), 0);
  ds.MoveBy(3);
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(log, (TLog{"grid:CheckBrowseMode", "grid:Scrolled(0)"}));
  log.clear();
  ds.Next();  // the window moves by one record
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(log, (TLog{"grid:CheckBrowseMode", "grid:Scrolled(1)"}));
  ds.Last();
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(ds.MoveBy(-3), -3);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  log.clear();
  ds.Prior();
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{6, 7, 8, 9}));
  EXPECT_EQ(log, (TLog{"grid:CheckBrowseMode", "grid:Scrolled(-1)"}));
  EXPECT_EQ(ds.MoveBy(-100), -5);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 1);
  EXPECT_EQ(ds.MoveBy(100), 9);
  EXPECT_TRUE(ds.Eof());
}

TEST_F(Ring, LinksOfDifferentSizesShareOneRing) {
  TLogLink one(log, "one");
  one.SetDataSource(&src);
  ds.MoveBy(2);
  EXPECT_EQ(one.RecordCount(), 1);
  one.SetActiveRecord(0);
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 3);
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{1, 2, 3, 4}));
  // The larger window decides the ring; the dataset grows it when a grid grows.
  grid.SetBufferCount(6);
  EXPECT_EQ(ds.BufferCount(), 6);
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 3);
  ds.Last();
  grid.SetBufferCount(2);
  EXPECT_EQ(ds.BufferCount(), 2);
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{9, 10}));
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 10);
  ds.Prior();
  ds.Prior();
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{8, 9}));
  // A grid that grows at the end fills its rows from before.
  grid.SetBufferCount(5);
  ds.Last();
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{6, 7, 8, 9, 10}));
}

TEST_F(Ring, InsertingIntoAFullWindowAndCancellingRestoresIt) {
  ds.MoveBy(1);
  ds.Insert();
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 1);
  EXPECT_TRUE(ds.FieldByName("Nr")->IsNull());
  ds.Cancel();
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 2);
  ds.Insert();
  ds.FieldByName("Nr")->SetAsInteger(99);
  ds.FieldByName("Name")->SetAsString(QStringLiteral("X"));
  ds.Post();
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{1, 99, 2, 3}));
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 99);
}

TEST_F(Ring, DeletingTheLastRecordsLeavesAnEmptyDataSet) {
  ds.Last();
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 9);
  EXPECT_EQ(Rows(grid, ds), (std::vector<int>{6, 7, 8, 9}));
  while (!ds.IsEmpty()) ds.Delete();
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(grid.RecordCount(), 0);
  EXPECT_TRUE(ds.FieldByName("Nr")->IsNull());
  EXPECT_EQ(ErrorText([&] { ds.Delete(); }), QStringLiteral("Operation bei leerer Datenmenge nicht ausführbar"));
  // Edit on an empty dataset inserts.
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
}

TEST_F(Ring, ARecordGoneUnderneathIsSkippedOnRefresh) {
  ds.MoveBy(2);  // Nr 3
  ds.RemoveRowBehindTheBack(2);
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 4);
  EXPECT_EQ(ds.RecordCount(), 9);
}

TEST_F(Ring, BookmarksReturnToTheirRecord) {
  EXPECT_EQ(ds.BookmarkSize(), 4);
  ds.MoveBy(2);
  const TBookmark third = ds.GetBookmark();
  ds.Last();
  const TBookmark last = ds.Bookmark();
  EXPECT_TRUE(ds.BookmarkValid(third));
  EXPECT_EQ(ds.CompareBookmarks(third, last), -1);
  EXPECT_EQ(ds.CompareBookmarks(last, third), 1);
  EXPECT_EQ(ds.CompareBookmarks(TBookmark(), last), 1);  // a null bookmark orders after
  EXPECT_EQ(ds.CompareBookmarks(TBookmark(), TBookmark()), 0);
  TLog events;
  ds.BeforeScroll = [&](TDataSet&) { events.emplace_back("BeforeScroll"); };
  ds.AfterScroll = [&](TDataSet&) { events.emplace_back("AfterScroll"); };
  ds.GotoBookmark(third);
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 3);
  EXPECT_EQ(events, (TLog{"BeforeScroll", "AfterScroll"}));
  // The centre of the window.
  EXPECT_EQ(grid.ActiveRecord(), 1);
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(third));
  EXPECT_EQ(ErrorText([&] { ds.GotoBookmark(third); }), QStringLiteral("Datensatz nicht gefunden"));
  events.clear();
  ds.GotoBookmark(TBookmark());
  EXPECT_TRUE(events.empty());
  // An insert buffer has no bookmark.
  ds.Insert();
  EXPECT_TRUE(ds.GetBookmark().isEmpty());
}

TEST_F(Ring, RecordNumbersAndCounts) {
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.RecordCount(), 10);
  ds.SetRecNo(7);
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 7);
  EXPECT_EQ(ds.RecNo(), 7);
  ds.Close();
  EXPECT_EQ(ErrorText([&] { (void)ds.RecordCount(); }), QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar"));
  EXPECT_EQ(ErrorText([&] { (void)ds.RecNo(); }), QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar"));
}

TEST_F(Ring, OldValuesAreTheRecordBeforeTheEdit) {
  TField* ort = ds.FieldByName("Ort");
  ds.Edit();
  ort->SetAsString(QStringLiteral("Ulm"));
  EXPECT_EQ(ort->OldValue(), TVariant(QString::fromUtf8("Köln")));
  EXPECT_EQ(ort->Value(), TVariant(QStringLiteral("Ulm")));
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  ort->SetNewValue(TVariant(QStringLiteral("Essen")));
  EXPECT_EQ(ort->AsString(), QStringLiteral("Essen"));
  ds.Post();
  EXPECT_EQ(ort->AsString(), QStringLiteral("Essen"));
}

TEST_F(Ring, BlockReadsTellTheControlsNothingUntilTheyEnd) {
  log.clear();
  ds.SetBlockReadSize(5);
  EXPECT_EQ(ds.State(), TDataSetState::dsBlockRead);
  int sum = 0;
  while (!ds.Eof()) {
    sum += ds.FieldByName("Nr")->AsInteger();
    ds.Next();
  }
  EXPECT_EQ(sum, 55);
  EXPECT_EQ(log, (TLog{"grid:CheckBrowseMode"}));
  ds.SetBlockReadSize(0);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(log, (TLog{"grid:CheckBrowseMode", "grid:Changed"}));
}

class Calculated : public ::testing::Test {
 protected:
  void SetUp() override {
    FillPeople(ds, 3);
    // Persistent fields: the data fields and a calculated one.
    for (const char* name : {"Nr", "Name", "Ort"}) {
      TField* f = name == std::string("Nr") ? static_cast<TField*>(new TIntegerField(&ds)) : new TStringField(&ds);
      f->SetFieldName(QString::fromLatin1(name));
      f->SetDataSet(&ds);
    }
    auto* doppelt = new TIntegerField(&ds);
    doppelt->SetFieldName(QStringLiteral("Doppelt"));
    doppelt->SetFieldKind(TFieldKind::fkCalculated);
    doppelt->SetDataSet(&ds);
    ds.OnCalcFields = [this](TDataSet& D) {
      ++calculations;
      if (!D.FieldByName("Nr")->IsNull()) D.FieldByName("Doppelt")->SetAsInteger(D.FieldByName("Nr")->AsInteger() * 2);
    };
  }
  // Orte gets the columns Ort and Land and one row; ds the lookup field Land
  // (Orte's Land where Orte's Ort is ds's KeyField).
  TStringField* AddLand(TMemDataSet& Orte, const QString& Ort, const QString& Land, const QString& KeyField) {
    Orte.AddColumn("Ort", TFieldType::ftString, 20);
    Orte.AddColumn("Land", TFieldType::ftString, 20);
    Orte.AddRecord({TVariant(Ort), TVariant(Land)});
    auto* land = new TStringField(&ds);
    land->SetFieldName(QStringLiteral("Land"));
    land->SetFieldKind(TFieldKind::fkLookup);
    land->SetLookupDataSet(&Orte);
    land->SetKeyFields(KeyField);
    land->SetLookupKeyFields(QStringLiteral("Ort"));
    land->SetLookupResultField(QStringLiteral("Land"));
    land->SetDataSet(&ds);
    return land;
  }
  TMemDataSet ds;
  int calculations = 0;
};

TEST_F(Calculated, FieldsAreComputedForEveryFetchedRecordAndOnChange) {
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(ds.CalcFieldsSize(), 5);  // presence byte and four bytes
  EXPECT_EQ(ds.FieldByName("Doppelt")->AsInteger(), 2);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("Doppelt")->AsInteger(), 4);
  ds.Edit();
  calculations = 0;
  ds.FieldByName("Nr")->SetAsInteger(21);
  EXPECT_EQ(calculations, 1);
  EXPECT_EQ(ds.FieldByName("Doppelt")->AsInteger(), 42);
  ds.Cancel();
  ds.SetAutoCalcFields(false);
  ds.Edit();
  ds.FieldByName("Nr")->SetAsInteger(21);
  EXPECT_EQ(ds.FieldByName("Doppelt")->AsInteger(), 4);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Doppelt")->AsInteger(), 42);
}

TEST_F(Calculated, LookupFieldsTakeTheirValueFromAnotherDataSet) {
  auto* owner = new TComponent(nullptr);
  TMemDataSet& orte = *new TMemDataSet(owner);
  TStringField* land = AddLand(orte, QStringLiteral("Bonn"), QStringLiteral("NRW"), QStringLiteral("Ort"));
  // Closed lookup dataset: no value, no error.
  ds.Open();
  EXPECT_TRUE(land->IsNull());
  ds.Close();
  orte.Open();
  ds.Open();
  EXPECT_TRUE(land->IsNull());  // Köln is not in the list
  ds.Next();
  EXPECT_EQ(land->AsString(), QStringLiteral("NRW"));
  EXPECT_EQ(orte.RecNo(), 1);
  ds.Edit();
  EXPECT_EQ(ErrorText([&] { land->SetAsString(QStringLiteral("X")); }), QStringLiteral("Feld 'Land' kann nicht geändert werden"));
  ds.Cancel();
  ds.Close();
  // Incomplete lookup information is refused when the dataset opens.
  land->SetLookupResultField(QString());
  EXPECT_EQ(ErrorText([&] { ds.Open(); }), QStringLiteral("Lookup-Information für Feld 'Land' ist unvollständig"));
  EXPECT_FALSE(ds.Active());
  // The lookup dataset going clears the reference.
  delete owner;
  EXPECT_EQ(land->LookupDataSet(), nullptr);
}

// A lookup dataset that counts its searches.
class TCountedLookups : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  TVariant Lookup(const QString& KeyFields, const TVariant& KeyValues, const QString& ResultFields) override {
    ++Lookups;
    return TMemDataSet::Lookup(KeyFields, KeyValues, ResultFields);
  }
  int Lookups = 0;
};

TEST_F(Calculated, OnlyAKeyChangeLooksUpAgainWithoutCalculatedFields) {
  TCountedLookups orte(nullptr);
  // Key names match in any case.
  TStringField* land = AddLand(orte, QStringLiteral("Mainz"), QStringLiteral("RLP"), QStringLiteral("ort"));
  orte.Open();
  ds.Open();
  // With the handler every change counts: it may read any field.
  ds.Edit();
  orte.Lookups = 0;
  ds.FieldByName("Name")->SetAsString(QStringLiteral("Anna"));
  EXPECT_EQ(orte.Lookups, 1);
  ds.Cancel();
  // Without handler and calculated field, only the key's changes.
  ds.Close();
  ds.OnCalcFields = nullptr;
  delete ds.FieldByName("Doppelt");
  ds.Open();
  ds.Edit();
  orte.Lookups = 0;
  ds.FieldByName("Name")->SetAsString(QStringLiteral("Anna"));
  EXPECT_EQ(orte.Lookups, 0);
  ds.FieldByName("ort")->SetAsString(QStringLiteral("Mainz"));
  EXPECT_EQ(orte.Lookups, 1);
  EXPECT_EQ(land->AsString(), QStringLiteral("RLP"));
  ds.FieldByName("Name")->SetAsString(QStringLiteral("Berta"));
  EXPECT_EQ(orte.Lookups, 1);
  EXPECT_EQ(land->AsString(), QStringLiteral("RLP"));
  ds.Post();
  EXPECT_EQ(land->AsString(), QStringLiteral("RLP"));
  // A key name with blanks around it (and a list's empty entries) is the
  // trimmed name, for the change as for the value; set anew, it counts anew.
  ds.Close();
  land->SetKeyFields(QStringLiteral("Name"));
  land->SetKeyFields(QStringLiteral(" ORT ;"));
  ds.Open();
  ds.Edit();
  orte.Lookups = 0;
  ds.FieldByName("Name")->SetAsString(QStringLiteral("Carla"));  // no key: no look-up
  ds.FieldByName("Ort")->SetAsString(QStringLiteral("Mainz"));
  EXPECT_EQ(orte.Lookups, 1);
  EXPECT_EQ(land->AsString(), QStringLiteral("RLP"));
  ds.Cancel();
  ds.Close();  // before its lookup dataset goes
}

// One name (in any case, blanks around it) gives the field's value, a list
// an array of values; a name not there is refused.
TEST_F(Calculated, FieldValuesReadsOneNameOrAList) {
  ds.Open();
  ds.Next();
  for (const char* names : {"Nr", "nr", " Nr ", "Nr;"}) {
    SCOPED_TRACE(names);
    EXPECT_EQ(ds.FieldValues(QString::fromLatin1(names)).AsInteger(), 2);
  }
  const std::vector<TVariant> both = ds.FieldValues(QStringLiteral("Nr; Ort")).AsArray();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].AsInteger(), 2);
  EXPECT_EQ(both[1].AsString(), QStringLiteral("Bonn"));
  EXPECT_EQ(ErrorText([&] { ds.FieldValues(QStringLiteral("Gibts")); }),
            QStringLiteral("Das Feld 'Gibts' wurde nicht gefunden"));
}

TEST_F(Calculated, PersistentFieldsMustMatchTheirColumns) {
  auto* wrong = new TStringField(&ds);
  wrong->SetFieldName(QStringLiteral("Gibts"));
  wrong->SetDataSet(&ds);
  EXPECT_EQ(ErrorText([&] { ds.Open(); }), QStringLiteral("Das Feld 'Gibts' wurde nicht gefunden"));
  delete wrong;
  ds.FieldByName("Name")->SetSize(10);  // the column holds 20
  EXPECT_EQ(ErrorText([&] { ds.Open(); }),
            QStringLiteral("Größe von Feld 'Name' stimmt nicht überein: erwartet 10, vorhanden 20"));
  ds.FieldByName("Name")->SetSize(20);
  auto* nr = ds.FieldByName("Nr");
  delete nr;
  auto* asText = new TStringField(&ds);
  asText->SetFieldName(QStringLiteral("Nr"));
  asText->SetDataSet(&ds);
  EXPECT_EQ(ErrorText([&] { ds.Open(); }),
            QStringLiteral("Feld 'Nr' hat nicht den erwarteten Typ: erwartet String, vorhanden Integer"));
}

}  // namespace
}  // namespace dataset_ring_test
}  // namespace kelvor::platform::testing
