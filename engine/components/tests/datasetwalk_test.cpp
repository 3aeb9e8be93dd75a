// Reading an engine table through the dataset: the walk in both directions
// over a ring of record buffers as a grid keeps it, field values of each
// kind, bookmarks and their order, record numbers and counts, another index's
// order, field definitions from the engine's descriptors, calculated and
// lookup fields, and what a closed dataset refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "components/dataset/datasettexts.h"
#include "datasettest.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/texts.h"
#include "platform/data/tests/memdataset.h"

namespace kelvor::components::testing {
namespace datasetwalk_test {
namespace {

using platform::TBookmark;
using platform::TDataSetState;
using platform::TField;
using platform::TFieldType;

// Both ends are included, so Range(1, 40) is the forty numbers NumbersForward should give for
// CreateKunden(40). A From above To yields an empty vector.
std::vector<int> Range(int From, int To) {
  std::vector<int> numbers;
  for (int n = From; n <= To; ++n) numbers.push_back(n);
  return numbers;
}

// Takes the tables, the ownership of datasets and their teardown from TDataSetTest, so a test may
// leave its datasets open when it ends.
class TDataSetWalkTest : public TDataSetTest {};

// Forty records go through seven buffers, so neither walk can be served from the buffers alone:
// they have to be refilled again and again, and a record lost or doubled at a refill shows up in
// the list of numbers.
TEST_F(TDataSetWalkTest, WalksBothWaysThroughARingOfBuffers) {
  CreateKunden(40);
  TTableDataSet& kunden = NewDataSet();
  // Declared before the grid link because locals are destroyed in reverse order: the link goes
  // first, then the source it is attached to. The dataset belongs to the fixture and outlives
  // both.
  platform::TDataSource source(nullptr);
  source.SetDataSet(&kunden);
  // The link is attached while the dataset is still closed, so its seven rows already count when
  // opening sets up the buffers.
  TGridLink grid(source, 7);
  kunden.Open();
  EXPECT_EQ(kunden.BufferCount(), 7);
  EXPECT_EQ(kunden.RecordCount(), 40);
  EXPECT_TRUE(kunden.IsSequenced());

  EXPECT_EQ(NumbersForward(kunden), Range(1, 40));
  EXPECT_TRUE(kunden.Eof());
  std::vector<int> backward = Range(1, 40);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(NumbersBackward(kunden), backward);
  EXPECT_TRUE(kunden.Bof());

  // Record numbers follow the walk, and setting one moves there.
  kunden.First();
  EXPECT_EQ(kunden.RecNo(), 1);
  // MoveBy returns the distance really covered, with its sign. From record 1 all twelve steps fit,
  // which gives record 13.
  EXPECT_EQ(kunden.MoveBy(12), 12);
  EXPECT_EQ(kunden.RecNo(), 13);
  kunden.SetRecNo(31);
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 31);
  EXPECT_EQ(kunden.RecNo(), 31);
  // Past either end: the result, no error.
  EXPECT_EQ(kunden.MoveBy(100), 9);
  // The move before began at record 31 of 40, so only 9 of the 100 steps were possible and the
  // walk stopped on the last record with Eof set.
  EXPECT_TRUE(kunden.Eof());
  // From record 40 there are 39 steps back to record 1, so the result is -39 and not the -100
  // asked for.
  EXPECT_EQ(kunden.MoveBy(-100), -39);
  EXPECT_TRUE(kunden.Bof());
  // Every record was read from the cursor a bounded number of times.
  EXPECT_LT(kunden.Fetches, 40 * 6);
}

// The expected values follow from the formulas in CreateKunden: record 2 is even, hence Köln and
// TRUE, and has no note, as only numbers divisible by three get one.
TEST_F(TDataSetWalkTest, FieldsShowEveryKindOfColumn) {
  CreateKunden(3);
  TTableDataSet& kunden = OpenKunden();
  kunden.Next();  // Nr 2
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("Kunde 002"));
  // The fixture writes the ö as the single ANSI byte F6; the field must hand it back as Unicode
  // text.
  EXPECT_EQ(kunden.FieldByName("Ort")->AsString(), QStringLiteral("Köln"));
  EXPECT_EQ(kunden.FieldByName("Code")->AsInteger(), 1002);
  EXPECT_TRUE(kunden.FieldByName("Aktiv")->AsBoolean());
  double day = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2020, 1, 2, day));
  ASSERT_TRUE(TryEncodeTime(8, 30, 0, 0, time));
  // A timestamp comes back as one double, the day plus the time, so the expected value is their
  // sum. Tag holds the day alone.
  EXPECT_DOUBLE_EQ(kunden.FieldByName("Seit")->AsDateTime(), day + time);
  EXPECT_DOUBLE_EQ(kunden.FieldByName("Tag")->AsDateTime(), day);
  // The currency value is an integer scaled by 10000: the stored 2.25 becomes 22500. Comparing the
  // integer avoids any rounding.
  EXPECT_EQ(kunden.FieldByName("Betrag")->AsCurrency().Value, 22500);
  EXPECT_DOUBLE_EQ(kunden.FieldByName("Wert")->AsFloat(), 2.5);
  EXPECT_TRUE(kunden.FieldByName("Notiz")->IsNull());
  // CreateKunden leaves Bild out of its INSERT, so it is null in each record.
  EXPECT_TRUE(kunden.FieldByName("Bild")->IsNull());
  kunden.Next();  // Nr 3 has a note
  EXPECT_EQ(kunden.FieldByName("Notiz")->AsString(), QStringLiteral("Notiz 3"));
  EXPECT_FALSE(kunden.FieldByName("Aktiv")->AsBoolean());
  // The record header's ID and hash.
  EXPECT_EQ(kunden.RecordID(), 3);
  EXPECT_EQ(kunden.RecordHash().size(), 32);
  // A string of 32 zeros would pass the length check as well; this one shows that the hash was
  // really filled in.
  EXPECT_NE(kunden.RecordHash(), QString(32, QLatin1Char('0')));
}

TEST_F(TDataSetWalkTest, FieldDefinitionsComeFromTheEngineDescriptors) {
  Run("CREATE TABLE Typen (Nr AUTOINC NOT NULL, Bez VARCHAR(12) DESCRIPTION 'Bezeichnung' NOT NULL, "
      "Fest CHAR(4), Betrag NUMERIC(12,3), Geld MONEY, Gross LARGEINT, Klein SMALLINT, Zeit TIME, "
      "Roh BYTES(6), Bild GRAPHIC)");
  TTableDataSet& typen = NewDataSet("Typen");
  // Set before opening, so that the labels come from the column's DESCRIPTION where it has one.
  typen.SetAutoDisplayLabels(true);
  typen.Open();
  struct TExpected {
    const char* Name;
    TFieldType Type;
    int Size;
    bool Required;
  };
  // Size depends on the type: the length for strings and BYTES, the digits after the point for
  // NUMERIC (12,3 gives 3), and 0 for the other types listed here.
  const TExpected expected[] = {
      {"Nr", TFieldType::ftAutoInc, 0, false},  // an auto-increment field is never required
      {"Bez", TFieldType::ftString, 12, true},
      {"Fest", TFieldType::ftFixedChar, 4, false},
      {"Betrag", TFieldType::ftBCD, 3, false},
      {"Geld", TFieldType::ftCurrency, 0, false},
      {"Gross", TFieldType::ftLargeint, 0, false},
      {"Klein", TFieldType::ftSmallint, 0, false},
      {"Zeit", TFieldType::ftTime, 0, false},
      {"Roh", TFieldType::ftBytes, 6, false},
      {"Bild", TFieldType::ftGraphic, 0, false},
  };
  // Must be an ASSERT: the loop indexes expected by the definition's number and would read past
  // the array if the table gave more definitions than it lists.
  ASSERT_EQ(typen.FieldDefs().Count(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < typen.FieldDefs().Count(); ++i) {
    const platform::TFieldDef* def = typen.FieldDefs().Items(i);
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(def->Name(), QString::fromUtf8(expected[i].Name));
    EXPECT_EQ(def->DataType(), expected[i].Type);
    EXPECT_EQ(def->Size(), expected[i].Size);
    EXPECT_EQ(def->Required(), expected[i].Required);
    EXPECT_EQ(def->FieldNo(), i + 1);
  }
  EXPECT_EQ(typen.FieldByName("Bez")->DisplayLabel(), QStringLiteral("Bezeichnung"));
  EXPECT_EQ(typen.FieldByName("Bez")->Origin(), QStringLiteral("Typen.Bez"));
  typen.SetAutoDisplayLabels(false);
  // The label is looked at again only after closing and reopening; Bez then shows its column name,
  // though the description is still in the table.
  typen.Close();
  typen.Open();
  EXPECT_EQ(typen.FieldByName("Bez")->DisplayLabel(), QStringLiteral("Bez"));
}

TEST_F(TDataSetWalkTest, BookmarksFindTheirRecordsAndCompareInIndexOrder) {
  CreateKunden(30);
  TTableDataSet& kunden = OpenKunden();
  ASSERT_TRUE(GoToNr(kunden, 12));
  const TBookmark twelve = kunden.GetBookmark();
  ASSERT_TRUE(GoToNr(kunden, 25));
  const TBookmark later = kunden.GetBookmark();
  EXPECT_EQ(twelve.size(), kunden.BookmarkSize());

  // Moves away first, so that arriving at record 12 is the bookmark's doing.
  kunden.First();
  kunden.GotoBookmark(twelve);
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 12);
  EXPECT_EQ(kunden.RecNo(), 12);
  // Walking on from a bookmark continues in order both ways.
  kunden.Next();
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 13);
  // The walk stands on 13, so two steps back pass 12 and end on 11.
  kunden.Prior();
  kunden.Prior();
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 11);

  EXPECT_EQ(kunden.CompareBookmarks(twelve, later), -1);
  EXPECT_EQ(kunden.CompareBookmarks(later, twelve), 1);
  EXPECT_EQ(kunden.CompareBookmarks(twelve, twelve), 0);
  // An empty bookmark orders after any other; two empty ones are equal.
  EXPECT_EQ(kunden.CompareBookmarks(twelve, TBookmark()), -1);
  EXPECT_EQ(kunden.CompareBookmarks(TBookmark(), twelve), 1);
  EXPECT_EQ(kunden.CompareBookmarks(TBookmark(), TBookmark()), 0);
  // A bookmark of another size is no bookmark of this order.
  EXPECT_EQ(kunden.CompareBookmarks(twelve, TBookmark(3, 'x')), 0);
  EXPECT_FALSE(kunden.BookmarkValid(TBookmark(3, 'x')));

  EXPECT_TRUE(kunden.BookmarkValid(twelve));
  // The row is deleted by SQL and not through this dataset, so the bookmark can only be found
  // invalid by looking into the table.
  Run("DELETE FROM Kunden WHERE Nr = 12");
  EXPECT_FALSE(kunden.BookmarkValid(twelve));
  // Going to a bookmark whose record is gone goes nowhere else.
  kunden.First();
  const QString error = ErrorOf([&] { kunden.GotoBookmark(twelve); });
  EXPECT_TRUE(error.contains(QString::fromUtf8(platform::SRecordNotFound))) << error.toStdString();
  // The failed jump leaves the dataset on the record it had before, the first.
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 1);
}

TEST_F(TDataSetWalkTest, AnotherIndexGivesItsOrderAndItsBookmarks) {
  CreateKunden(0);
  // Names in an order of their own, against the numbers.
  const char* names[] = {"Mayer", "Albers", "Zander", "Koch", "Becker"};
  for (int n = 1; n <= 5; ++n)
    Run("INSERT INTO Kunden (Nr, Name, Code) VALUES (" + std::to_string(n) + ", '" + names[n - 1] + "', " +
        std::to_string(n) + ")");
  TTableDataSet& kunden = OpenKunden();
  const int primaryBookmark = kunden.BookmarkSize();
  ASSERT_TRUE(GoToNr(kunden, 4));
  kunden.SwitchToIndex(QStringLiteral("ByName"));
  // A bookmark's size changes with the active index, so one taken under the primary key can't be
  // used under ByName.
  EXPECT_NE(kunden.BookmarkSize(), primaryBookmark);
  EXPECT_EQ(kunden.IndexFieldCount(), 1);
  EXPECT_TRUE(kunden.FieldByName("Name")->IsIndexField());
  EXPECT_FALSE(kunden.FieldByName("Nr")->IsIndexField());
  EXPECT_EQ(kunden.GetIndexField(0), kunden.FieldByName("Name"));
  // ByName has a single field, so 0 is the only valid position and 1 already raises the range
  // error.
  EXPECT_EQ(ErrorOf([&] { kunden.GetIndexField(1); }), QString::fromUtf8(SFieldIndexOutOfRange));
  // By name the order is Albers 2, Becker 5, Koch 4, Mayer 1, Zander 3.
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{2, 5, 4, 1, 3}));
  EXPECT_EQ(NumbersBackward(kunden), (std::vector<int>{3, 1, 4, 5, 2}));
  ASSERT_TRUE(GoToNr(kunden, 4));
  const TBookmark koch = kunden.GetBookmark();
  kunden.Last();
  kunden.GotoBookmark(koch);
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("Koch"));
  // Record numbers count in the order of the active index: Koch has Nr 4 but comes third by name.
  EXPECT_EQ(kunden.RecNo(), 3);

  kunden.SwitchToIndex(QString());
  EXPECT_EQ(NumbersForward(kunden), Range(1, 5));
  // An unknown index name raises the engine's error instead of falling back to some other order.
  EXPECT_EQ(EngineErrorOf([&] { kunden.SwitchToIndex(QStringLiteral("Fehlt")); }), KELVOR_INVALIDINDEXNAME);
}

TEST_F(TDataSetWalkTest, AnEmptyTableIsBothEnds) {
  CreateKunden(0);
  TTableDataSet& kunden = OpenKunden();
  EXPECT_TRUE(kunden.IsEmpty());
  EXPECT_TRUE(kunden.Bof());
  EXPECT_TRUE(kunden.Eof());
  EXPECT_EQ(kunden.RecordCount(), 0);
  EXPECT_EQ(kunden.RecNo(), 0);
  // With no record to move to, both steps must pass without an error and leave the field null and
  // the bookmark empty.
  kunden.Next();
  kunden.Prior();
  EXPECT_TRUE(kunden.FieldByName("Nr")->IsNull());
  EXPECT_TRUE(kunden.GetBookmark().isEmpty());
  EXPECT_EQ(kunden.RecordID(), 0);
}

TEST_F(TDataSetWalkTest, AClosedDatasetRefusesWhatNeedsItOpen) {
  CreateKunden(2);
  TTableDataSet& kunden = NewDataSet();
  const QString closed = QString::fromUtf8(platform::SDataSetClosed);
  // Each entry pairs a call with the name shown when its check fails. The dataset is never opened
  // here, so each call has to raise.
  const std::pair<const char*, std::function<void()>> reads[] = {
      {"RecordCount", [&] { (void)kunden.RecordCount(); }},
      {"FilterRecordCount", [&] { (void)kunden.FilterRecordCount(); }},
      {"RecNo", [&] { (void)kunden.RecNo(); }},
      {"RecordID", [&] { (void)kunden.RecordID(); }},
      {"RecordHash", [&] { (void)kunden.RecordHash(); }},
      {"FlushBuffers", [&] { kunden.FlushBuffers(); }},
  };
  // Only the end of the message is compared, so it may begin with other text.
  for (const auto& [name, read] : reads) EXPECT_TRUE(ErrorOf(read).endsWith(closed)) << name;
}

TEST_F(TDataSetWalkTest, RemoteReadSizeTakesOnlyPositiveValues) {
  CreateKunden(10);
  TTableDataSet& kunden = NewDataSet();
  EXPECT_EQ(kunden.RemoteReadSize(), 1);
  // Zero and negative sizes are ignored without an error, and the value stays at 1.
  kunden.SetRemoteReadSize(0);
  kunden.SetRemoteReadSize(-3);
  EXPECT_EQ(kunden.RemoteReadSize(), 1);
  kunden.SetRemoteReadSize(20);
  kunden.Open();
  // The 20 was set while no cursor existed; opening has to pass it on. The 50 set next must reach
  // the open cursor at once.
  EXPECT_EQ(kunden.Handle()->RecordsToRead(), 20);
  kunden.SetRemoteReadSize(50);
  EXPECT_EQ(kunden.Handle()->RecordsToRead(), 50);
  // Block reads ask the same of the cursor.
  kunden.SetBlockReadSize(8);
  // The block size replaces the 50 set before, in the dataset as well as in the cursor.
  EXPECT_EQ(kunden.RemoteReadSize(), 8);
  EXPECT_EQ(kunden.Handle()->RecordsToRead(), 8);
  kunden.SetBlockReadSize(0);
  EXPECT_EQ(kunden.State(), TDataSetState::dsBrowse);
}

TEST_F(TDataSetWalkTest, CountsFollowTheFilterRecordCountsSetting) {
  CreateKunden(10);
  TTableDataSet& kunden = OpenKunden();
  // The filter is put on the cursor directly, behind the dataset's back, so the Refresh below is
  // needed before its buffers show the three records left.
  kunden.Handle()->ActivateFilter(
      kunden.Handle()->AddFilter(nullptr, "Nr > 7", nullptr, nullptr, {.FreeTokens = true}));
  kunden.Refresh();
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(kunden.FilterRecordCount(), 3);
  EXPECT_EQ(kunden.RecordCount(), 3);
  EXPECT_FALSE(kunden.IsSequenced());
  // Switched off, RecordCount gives all 10 rows again while the filter still holds, and only
  // FilterRecordCount tells the 3. IsSequenced turns with the setting.
  Engine().SetFilterRecordCounts(false);
  EXPECT_EQ(kunden.RecordCount(), 10);
  EXPECT_EQ(kunden.FilterRecordCount(), 3);
  EXPECT_TRUE(kunden.IsSequenced());
  // The checks above are EXPECTs, which carry on after a failure, so a wrong count doesn't keep
  // the setting from going back.
  Engine().SetFilterRecordCounts(true);
}

TEST_F(TDataSetWalkTest, CalculatedAndLookupFieldsTakeTheirSlots) {
  CreateKunden(4);
  // The lookup's own search comes from the lookup dataset; the engine
  // dataset keeps the value it found in the field's slot.
  platform::testing::TMemDataSet orte;
  orte.AddColumn(QStringLiteral("Ort"), TFieldType::ftString, 30);
  orte.AddColumn(QStringLiteral("Land"), TFieldType::ftString, 20);
  orte.AddRecord({platform::TVariant(QStringLiteral("Köln")), platform::TVariant(QStringLiteral("NRW"))});
  orte.AddRecord({platform::TVariant(QStringLiteral("Ulm")), platform::TVariant(QStringLiteral("Baden-Württemberg"))});
  orte.Open();
  TTableDataSet& kunden = NewDataSet();
  // The data columns get their fields first, then the two extra ones are added beside them, all
  // before opening.
  CreatePersistentFields(kunden);
  platform::TIntegerField* doppelt = AddCalculatedInteger(kunden, QStringLiteral("Doppelt"));
  // Takes Land from the record of orte whose Ort equals the customer's: even numbers are in Köln
  // and get NRW, odd ones in Ulm.
  platform::TStringField* land = AddLookupText(kunden, QStringLiteral("Land"), 20, orte, QStringLiteral("Ort"),
                                               QStringLiteral("Ort"), QStringLiteral("Land"));
  QString dataFieldError;
  // The handler may write Doppelt although the dataset is only browsing. ErrorOf catches the
  // refusal for Code, so the calculation goes on, and the text is kept for the check after the
  // walk.
  kunden.OnCalcFields = [&](platform::TDataSet& DataSet) {
    DataSet.FieldByName("Doppelt")->SetAsInteger(2 * DataSet.FieldByName("Nr")->AsInteger());
    // A data field is no calculated field.
    if (dataFieldError.isEmpty()) dataFieldError = ErrorOf([&] { DataSet.FieldByName("Code")->SetAsInteger(1); });
  };
  kunden.Open();
  for (kunden.First(); !kunden.Eof(); kunden.Next()) {
    const int nr = kunden.FieldByName("Nr")->AsInteger();
    EXPECT_EQ(doppelt->AsInteger(), 2 * nr);
    EXPECT_EQ(land->AsString(), nr % 2 == 0 ? QStringLiteral("NRW") : QStringLiteral("Baden-Württemberg"));
  }
  EXPECT_TRUE(dataFieldError.endsWith(QString::fromUtf8(SNotEditingTable))) << dataFieldError.toStdString();
  // The calculated area sits between the record and the record information.
  EXPECT_EQ(kunden.CalcFieldsSize(), doppelt->DataSize() + 1 + land->DataSize() + 1);
  // Editing computes them for the record being changed.
  kunden.First();
  kunden.Edit();
  // Changing Nr is enough to calculate again, with no post: 2 * 21 is 42. Cancel brings back Nr 1
  // and with it the 2.
  kunden.FieldByName("Nr")->SetAsInteger(21);
  EXPECT_EQ(doppelt->AsInteger(), 42);
  kunden.Cancel();
  EXPECT_EQ(doppelt->AsInteger(), 2);
}

}  // namespace
}  // namespace datasetwalk_test
}  // namespace kelvor::components::testing
