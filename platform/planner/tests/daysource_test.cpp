// Day sources over datasets: which rows become items and how, the keys of new
// items, the write-back by key that leaves the row current, failures that
// leave the item as its row is, deletes, reloads after changes behind the
// planner's back, and a planner out of sight that reads only when shown.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include "platform/data/core/exceptions.h"
#include "platform/planner/model/plannermodel.h"
#include "platform/planner/tests/bookingtables.h"

namespace kelvor::platform::testing {
namespace daysource_test {
namespace {

class DaySource : public ::testing::Test {
 protected:
  void SetUp() override {
    tables = MakeBookingTables();
    AddResource(*tables->Resources, 1, QStringLiteral("Beamer"));
    AddResource(*tables->Resources, 2, QStringLiteral("Raum Nord"));
    AddResource(*tables->Resources, 3, QStringLiteral("Raum S\u00FCd"));
    TDataSet& b = *tables->Bookings;
    AddBooking(b, 1, 1, At(2024, 3, 4, 9), At(2024, 3, 4, 10), QStringLiteral("Vortrag"), QStringLiteral("K1"));
    AddBooking(b, 2, 2, At(2024, 3, 4, 11), At(2024, 3, 4, 12, 30), QStringLiteral("Teamrunde"), QStringLiteral("K2"));
    AddBooking(b, 3, 3, At(2024, 3, 5, 8), At(2024, 3, 5, 9), QStringLiteral("Morgen"), QStringLiteral("K3"));
    AddBooking(b, 4, 2, At(2024, 3, 3, 23), At(2024, 3, 4, 1), QStringLiteral("Nacht"), QStringLiteral("K4"));
    AddBooking(b, 5, 1, At(2024, 3, 9, 9), At(2024, 3, 9, 10), QStringLiteral("Sp\u00E4ter"), QStringLiteral("K5"));
    source.SetName(QStringLiteral("DBDaySource"));
    MapBookingFields(source);
    source.SetDataSource(&tables->BookingSource);
    source.SetResourceDataSource(&tables->ResourceSource);
  }
  void MultiResource() {
    source.SetMode(TDaySourceMode::dmMultiResource);
    source.SetNumberOfResources(3);
    source.SetDayIncrement(0);
  }
  void Attach() {
    source.SetDay(At(2024, 3, 4));
    source.SetPlanner(&planner);
  }
  QString CurrentKey() { return tables->Bookings->FieldByName(QStringLiteral("Plannerkey"))->AsString(); }

  std::unique_ptr<TBookingTables> tables;
  TPlannerModel planner;
  TDBDaySource source{nullptr};
};

TEST_F(DaySource, MultiDayShowsTheRowsTouchingItsDaysWithTheMapping) {
  source.SetNumberOfDays(2);
  source.OnFieldsToItem = [](TDBDaySource&, TFields& Fields, TPlannerItem& Item) {
    Item.SetColor(static_cast<TColor>(Fields.FieldByName(QStringLiteral("BuchungsID"))->AsInteger()));
  };
  Attach();
  ASSERT_EQ(planner.ItemCount(), 4);  // not K5, five days later
  TPlannerItem* night = planner.FindItemByKey(QStringLiteral("K4"));
  ASSERT_NE(night, nullptr);  // began the day before, runs into the first day
  EXPECT_EQ(night->ItemPos(), -1);
  EXPECT_EQ(planner.Layout().FirstSegmentOf(night)->Position, 0);
  TPlannerItem& k2 = *planner.FindItemByKey(QStringLiteral("K2"));
  EXPECT_EQ(k2.CaptionText(), QStringLiteral("Teamrunde"));
  EXPECT_DOUBLE_EQ(k2.ItemEndTime(), At(2024, 3, 4, 12, 30));
  EXPECT_EQ(k2.Color(), 2u);
  EXPECT_EQ(planner.FindItemByKey(QStringLiteral("K3"))->ItemPos(), 1);
  EXPECT_EQ(planner.HeaderCaptions(), (QStringList{"", "Mo 04.03.2024", "Di 05.03.2024"}));
  // The navigator moves by the day increment.
  planner.Next();
  EXPECT_DOUBLE_EQ(planner.Day(), At(2024, 3, 5));
  EXPECT_EQ(planner.ItemCount(), 1);
}

TEST_F(DaySource, ADayPastTheCalendarsEndGetsNoDayName) {
  source.SetNumberOfDays(2);
  source.SetDay(At(9999, 12, 31));
  source.SetPlanner(&planner);
  EXPECT_EQ(planner.HeaderCaptions(), (QStringList{"", "Fr 31.12.9999", ""}));
}

TEST_F(DaySource, MultiResourceShowsOneDayWithAColumnPerResource) {
  MultiResource();
  source.SetNumberOfResources(2);
  Attach();
  EXPECT_EQ(planner.Positions(), 2);
  EXPECT_EQ(planner.HeaderCaptions(), (QStringList{"", "Beamer", "Raum Nord"}));
  // K3 is another day, K5 too; resource 3 has no column.
  ASSERT_EQ(planner.ItemCount(), 3);
  EXPECT_EQ(planner.FindItemByKey(QStringLiteral("K1"))->ItemPos(), 0);
  EXPECT_EQ(planner.FindItemByKey(QStringLiteral("K2"))->ItemPos(), 1);
  source.SetNumberOfResources(3);
  EXPECT_EQ(planner.Positions(), 3);
  EXPECT_EQ(planner.HeaderCaptions().back(), QStringLiteral("Raum S\u00FCd"));
}

TEST_F(DaySource, NewItemsGetABracedUpperCaseGuidAndTheirRow) {
  MultiResource();
  Attach();
  planner.SetSelection(2, 28, 29);  // 14:00-15:00 at resource 3
  TPlannerItem* item = planner.CreateItemAtSelection();
  ASSERT_NE(item, nullptr);
  static const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"));
  EXPECT_EQ(item->DBKey().size(), 38);
  EXPECT_TRUE(guid.match(item->DBKey()).hasMatch()) << item->DBKey().toStdString();
  EXPECT_NE(source.CreateKey(), source.CreateKey());
  // Without an insert handler the source appends the row itself.
  ASSERT_TRUE(FindBooking(*tables->Bookings, item->DBKey()));
  TDataSet& b = *tables->Bookings;
  EXPECT_DOUBLE_EQ(b.FieldByName(QStringLiteral("Start"))->AsDateTime(), At(2024, 3, 4, 14));
  EXPECT_DOUBLE_EQ(b.FieldByName(QStringLiteral("Ende"))->AsDateTime(), At(2024, 3, 4, 15));
  EXPECT_EQ(b.FieldByName(QStringLiteral("RessourceID"))->AsInteger(), 3);
}

TEST_F(DaySource, AnInsertHandlerWritesTheRowInsteadAndAFailingOneLeavesNoItem) {
  Attach();
  int calls = 0;
  bool fail = true;
  source.OnInsertItem = [&](TDBDaySource&, TPlannerItem& Item) {
    ++calls;
    if (fail) DatabaseError(QStringLiteral("INSERT abgelehnt"));
    AddBooking(*tables->Bookings, 9, 1, Item.ItemStartTime(), Item.ItemEndTime(), Item.CaptionText(), Item.DBKey());
  };
  const int rows = tables->Bookings->RecordCount();
  planner.SetSelection(0, 30, 31);
  EXPECT_THROW(planner.CreateItemAtSelection(), EDatabaseError);
  EXPECT_EQ(planner.ItemCount(), 3);
  EXPECT_EQ(tables->Bookings->RecordCount(), rows);
  fail = false;
  TPlannerItem* item = planner.CreateItemAtSelection();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(tables->Bookings->RecordCount(), rows + 1);
  EXPECT_TRUE(FindBooking(*tables->Bookings, item->DBKey()));
}

TEST_F(DaySource, WriteBackFindsTheRowByKeyWritesItAndLeavesItCurrent) {
  MultiResource();
  source.OnItemToFields = [](TDBDaySource&, TFields& Fields, TPlannerItem& Item) {
    Fields.FieldByName(QStringLiteral("Color"))->SetAsFloat(Item.Color());
  };
  Attach();
  TPlannerItem& k1 = *planner.FindItemByKey(QStringLiteral("K1"));
  tables->Bookings->Last();  // somewhere else
  k1.SetPlace(planner.PlaceAt(k1, 1, 26));  // 13:00-14:00 at resource 2
  k1.SetText(QStringLiteral("Zeile 1\r\nZeile 2"));
  k1.SetColor(0x00336699);
  k1.Update();
  EXPECT_EQ(CurrentKey(), QStringLiteral("K1"));
  TDataSet& b = *tables->Bookings;
  EXPECT_DOUBLE_EQ(b.FieldByName(QStringLiteral("Start"))->AsDateTime(), At(2024, 3, 4, 13));
  EXPECT_EQ(b.FieldByName(QStringLiteral("RessourceID"))->AsInteger(), 2);
  EXPECT_EQ(b.FieldByName(QStringLiteral("Notiz"))->AsString(), QStringLiteral("Zeile 1\r\nZeile 2"));
  EXPECT_EQ(b.FieldByName(QStringLiteral("Color"))->AsInteger(), 0x00336699);
  EXPECT_FALSE(k1.Modified());
  // Selecting an item makes its row current too.
  planner.SelectItem(planner.FindItemByKey(QStringLiteral("K2")));
  EXPECT_EQ(CurrentKey(), QStringLiteral("K2"));
}

TEST_F(DaySource, AWriteTheTableRefusesLeavesTheItemAsItsRowIs) {
  Attach();
  // An owner check that aborts the post.
  tables->Bookings->BeforePost = [](TDataSet&) { Abort(); };
  TPlannerItem& k2 = *planner.FindItemByKey(QStringLiteral("K2"));
  const TItemPlace before = k2.Place();
  EXPECT_THROW(planner.MoveItem(k2, planner.PlaceAt(k2, 0, 30)), EAbort);
  EXPECT_TRUE(k2.Place() == before);
  EXPECT_EQ(tables->Bookings->State(), TDataSetState::dsBrowse);
  ASSERT_TRUE(FindBooking(*tables->Bookings, QStringLiteral("K2")));
  EXPECT_DOUBLE_EQ(tables->Bookings->FieldByName(QStringLiteral("Start"))->AsDateTime(), At(2024, 3, 4, 11));
}

TEST_F(DaySource, FreeItemDeletesTheRowAndAVanishedRowFailsTheWrite) {
  Attach();
  const int rows = tables->Bookings->RecordCount();
  planner.FreeItem(*planner.FindItemByKey(QStringLiteral("K1")));
  EXPECT_EQ(tables->Bookings->RecordCount(), rows - 1);
  EXPECT_FALSE(FindBooking(*tables->Bookings, QStringLiteral("K1")));
  // K2's row goes behind the planner's back: its write fails, the reload drops it.
  ASSERT_TRUE(FindBooking(*tables->Bookings, QStringLiteral("K2")));
  tables->Bookings->Delete();
  TPlannerItem& k2 = *planner.FindItemByKey(QStringLiteral("K2"));
  k2.SetItemEnd(26);
  EXPECT_THROW(k2.Update(), EDatabaseError);
  QCoreApplication::processEvents();
  EXPECT_EQ(planner.FindItemByKey(QStringLiteral("K2")), nullptr);
}

TEST_F(DaySource, ChangesBehindThePlannersBackReloadOnceTheProgramIsIdle) {
  Attach();
  TPlannerItem* k1 = planner.FindItemByKey(QStringLiteral("K1"));
  AddBooking(*tables->Bookings, 10, 1, At(2024, 3, 4, 15), At(2024, 3, 4, 16), QStringLiteral("Neu"), QStringLiteral("K10"));
  ASSERT_TRUE(FindBooking(*tables->Bookings, QStringLiteral("K1")));
  tables->Bookings->Edit();
  tables->Bookings->FieldByName(QStringLiteral("Titel"))->SetAsString(QStringLiteral("Vortrag (verlegt)"));
  tables->Bookings->Post();
  EXPECT_EQ(planner.FindItemByKey(QStringLiteral("K10")), nullptr);  // not yet
  QCoreApplication::processEvents();
  ASSERT_NE(planner.FindItemByKey(QStringLiteral("K10")), nullptr);
  EXPECT_EQ(planner.FindItemByKey(QStringLiteral("K1")), k1);  // the same item, read again
  EXPECT_EQ(k1->CaptionText(), QStringLiteral("Vortrag (verlegt)"));
  // The reload puts the cursor back on the row it stood on.
  EXPECT_EQ(CurrentKey(), QStringLiteral("K1"));
  // Closing the table empties the planner.
  tables->Bookings->Close();
  QCoreApplication::processEvents();
  EXPECT_EQ(planner.ItemCount(), 0);
}

TEST_F(DaySource, OutOfSightItReadsNothingAndIsReadOnceWhenShownAgain) {
  Attach();
  int rowsRead = 0;
  source.OnFieldsToItem = [&](TDBDaySource&, TFields&, TPlannerItem&) { ++rowsRead; };
  source.SetShown(false);
  // Changes behind its back, another day and a reload asked for: nothing read.
  AddBooking(*tables->Bookings, 10, 1, At(2024, 3, 5, 15), At(2024, 3, 5, 16), QStringLiteral("Neu"), QStringLiteral("K10"));
  QCoreApplication::processEvents();
  source.SetDay(At(2024, 3, 5));
  source.Reload();
  QCoreApplication::processEvents();
  EXPECT_EQ(rowsRead, 0);
  EXPECT_TRUE(source.Stale());
  EXPECT_NE(planner.FindItemByKey(QStringLiteral("K1")), nullptr);  // still the day it showed
  // Shown again, it reloads once the program is idle: the new day with the
  // row added meanwhile.
  source.SetShown(true);
  EXPECT_EQ(rowsRead, 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(source.Stale());
  EXPECT_EQ(planner.FindItemByKey(QStringLiteral("K1")), nullptr);
  EXPECT_NE(planner.FindItemByKey(QStringLiteral("K3")), nullptr);
  EXPECT_NE(planner.FindItemByKey(QStringLiteral("K10")), nullptr);
  EXPECT_EQ(rowsRead, 2);
  // Reloaded at once as it is shown (a row changed while it was hidden), it
  // reads once; hidden and shown with nothing asked for, it reads nothing.
  source.SetShown(false);
  ASSERT_TRUE(FindBooking(*tables->Bookings, QStringLiteral("K3")));
  tables->Bookings->Edit();
  tables->Bookings->FieldByName(QStringLiteral("Titel"))->SetAsString(QStringLiteral("Morgenrunde"));
  tables->Bookings->Post();
  EXPECT_TRUE(source.Stale());
  source.SetShown(true);
  source.Reload();
  QCoreApplication::processEvents();
  EXPECT_EQ(rowsRead, 4);
  source.SetShown(false);
  source.SetShown(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(rowsRead, 4);
}

TEST_F(DaySource, TheResourceChangeEventComesBeforeTheColumnsReload) {
  MultiResource();
  Attach();
  int events = 0;
  source.OnResourceChange = [&](TDBDaySource& Sender) {
    ++events;
    Sender.SetNumberOfResources(tables->Resources->RecordCount());
  };
  AddResource(*tables->Resources, 4, QStringLiteral("Bus"));
  QCoreApplication::processEvents();
  EXPECT_GE(events, 1);
  EXPECT_EQ(planner.Positions(), 4);
  EXPECT_EQ(planner.HeaderCaptions().back(), QStringLiteral("Bus"));
}

TEST_F(DaySource, GoingItTellsTheResourceHandlerNothing) {
  // The handler belongs to whoever owned the source, often gone by then: the
  // source letting go of the resources as it is destroyed is no change to
  // report.
  auto going = std::make_unique<TDBDaySource>(nullptr);
  going->SetMode(TDaySourceMode::dmMultiResource);
  going->SetResourceDataSource(&tables->ResourceSource);
  int events = 0;
  going->OnResourceChange = [&](TDBDaySource&) { ++events; };
  going.reset();
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace daysource_test
}  // namespace kelvor::platform::testing
