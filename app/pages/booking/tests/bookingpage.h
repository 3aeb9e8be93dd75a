// The booking page's tests' fixture: a fresh data folder with three users
// and four resources, five bookings around one Monday, the data module
// opened on it with "Berta" (no administrator) logged in, and the booking
// page shown on that Monday. Message dialogs are recorded and answered from
// a queue.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/data/tests/datatest.h"
#include "app/pages/booking/buchungen.h"
#include "app/pages/booking/itemeditor.h"
#include "components/engine/engineinstance.h"
#include "platform/planner/tests/plannerdrag.h"

namespace quib::testing::page {

using kp::TPlanner;
using kp::TPlannerItem;
using kelvor::platform::testing::Drag;

// Monday, 4 March 2024, at an hour and minute, as the engine's date-time number.
inline double At(int Hour, int Minute = 0, int Day = 0) {
  // The engine counts days from 30 December 1899, with the time of day as the fraction. The Monday
  // is day 45355, so At(9) gives 45355.375. Day shifts by whole days from that Monday: At(10, 0,
  // 2) is Wednesday at 10:00.
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 4))) + Day + (Hour * 60 + Minute) / 1440.0;
}

inline const QString kConflict =
    QStringLiteral("Konflikt! Doppelte Belegung gefunden. Eintrag abgelehnt. Planer wird aktualisiert.");

// A booking's row as stored.
struct TRow {
  // Stays false when no row has the key, which tells a missing booking from one whose fields are
  // zero or empty.
  bool Found = false;
  double Start = 0;
  double Ende = 0;
  int RessourceID = 0;
  int BenutzerID = 0;
  QString Titel;
  QString Notiz;
};

// Users 1 Admin (administrator), 2 Berta, 3 Carl; resources 1 "Besprechung 1",
// 2 "Besprechung 2" (rooms), 3 "Beamer" (equipment), 4 "Dienstwagen"
// (vehicle). Berta is logged in.
class BookingPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    QStringList rows{UserInsert("Admin", "Admin", true), UserInsert("Berta", "berta", false),
                     UserInsert("Carl", "carl", false)};
    // The inserts name no ID, so the order of this list fixes the numbers that the bookings and
    // tests refer to. Append new resources at the end.
    for (const char* resource : {"('Besprechung 1', 'Raum')", "('Besprechung 2', 'Raum')", "('Beamer', 'Technik')",
                                 "('Dienstwagen', 'Fahrzeug')"})
      rows << QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ") + QString::fromLatin1(resource);
    MakeDataFolder(FFolder.path(), rows);
    // Must come before InitAppGlobals changes the globals, because TearDown puts this copy back.
    FSaved = AppGlobals;
    // The program's colours; the folders and files are the test's.
    InitAppGlobals(AppGlobals);
    // The two folders carry their own trailing slash, while filePath puts in the separator for the
    // files below. These assignments follow InitAppGlobals so that the test's paths are the ones
    // that stay.
    AppGlobals.Folders.DatenDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.Folders.TempGlobalDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.IFiles.QuibIni = FFolder.filePath(QStringLiteral("Quib.prm"));
    AppGlobals.IFiles.GridsIni = FFolder.filePath(QStringLiteral("Grids.prm"));
    LogIn(2, false);
    FDm = std::make_unique<Tdm>(nullptr);
    FDm->DataBaseOpen();
    // Berta owns K1, K3 and K4, Carl owns K2 and K5. K1 and K3 overlap from 9:00 to 10:30 but lie
    // on different resources, so the starting data holds no double booking.
    AddBooking("K1", 1, 2, At(9), At(10, 30), "Vortrag", "Beamer und Laptop bereitstellen", 0x00F0D0A0);
    AddBooking("K2", 1, 3, At(12), At(13), "Teamrunde", "", 0x00A0E0B0);
    AddBooking("K3", 2, 2, At(8), At(11), "Workshop", "Planung 2. Quartal", 0x00A0C0F0);
    // The one booking that crosses midnight: Tuesday 14:00 to Wednesday 10:00, 20 hours.
    AddBooking("K4", 1, 2, At(14, 0, 1), At(10, 0, 2), "Kundenbesuch", "Firma Berger & Söhne", 0x00E0B0E0);
    AddBooking("K5", 3, 3, At(10), At(12), "Schulung", "", 0x0090D0F0);
    // The rows went in through separate queries, not through these two tables, so both are read
    // again before the page is built on them.
    for (TMPVTable* table : {&FDm->tblBuchungenMD, &FDm->tblBuchungenMR}) table->Refresh();
    // The resource list stands on "Besprechung 1".
    ASSERT_TRUE(FDm->tblRessoBuch.Locate(QStringLiteral("RessourceID"), kp::TVariant(1), kp::TLocateOptions{}));
    FPage = std::make_unique<TfrmBuchungen>();
    FPage->resize(1000, 640);
    FPage->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FPage.get()));
    FPage->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FPage.get()));
    // The bookings lie on a fixed date, so the page is moved there whatever day the tests run on.
    FPage->DBDaySourceMD.SetDay(At(0));
    FPage->UpdateHeadersMD();
    FPage->MonthCalendar1Click(At(0));
    Settle();
    // A dialog raised while the page opens fails the setup and shows its text. front() is
    // evaluated only when the assertion fails, so never on an empty list.
    ASSERT_TRUE(FDialogs.Texts.empty()) << FDialogs.Texts.front().toStdString();
  }
  void TearDown() override {
    // The page goes first because it works on the data module's tables. The engine is switched off
    // only after both are gone.
    FPage.reset();
    FDm.reset();
    AppGlobals = FSaved;
    kc::GetEngineInstance()->SetActive(false);
  }

  // Changes only the globals. A test may call it again to switch user, but nothing already loaded
  // or filtered is renewed by it.
  static void LogIn(int Id, bool Admin) {
    AppGlobals.Benutzer.ID = Id;
    AppGlobals.Benutzer.IsAdmin = Admin;
    AppGlobals.Benutzer.LoggedIn = true;
  }
  // Lets deferred reloads run.
  static void Settle() {
    // Several rounds, so that work queued by one round can run in the next. It does not wait for
    // timers that are not yet due.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  kc::TKELVORQuery& Query(const QString& Text) {
    // Each call replaces the previous query, so a reference from an earlier call is dead
    // afterwards. Finish with one query before asking for the next, also through AddBooking, Row
    // or Bookings.
    FQuery = std::make_unique<kc::TKELVORQuery>(nullptr);
    FQuery->SetSessionName(QStringLiteral("MainSession"));
    FQuery->SetDatabaseName(QStringLiteral("MainBase"));
    FQuery->SetSQLText(Text);
    return *FQuery;
  }
  void AddBooking(const char* Key, int Resource, int Owner, double Start, double Ende, const char* Title,
                  const char* Notes, kp::TColor Colour) {
    // Writes straight to the table, past the page. After a call from a test the planners need a
    // refresh to show the row.
    kc::TKELVORQuery& query = Query(QStringLiteral(
        "INSERT INTO Buchungen (Plannerkey, RessourceID, BenutzerID, Start, Ende, Titel, Notiz, Color) "
        "VALUES (:K, :R, :B, :S, :E, :T, :N, :C)"));
    query.ParamByName(QStringLiteral("K"))->SetAsString(QString::fromLatin1(Key));
    query.ParamByName(QStringLiteral("R"))->SetAsInteger(Resource);
    query.ParamByName(QStringLiteral("B"))->SetAsInteger(Owner);
    query.ParamByName(QStringLiteral("S"))->SetAsDateTime(Start);
    query.ParamByName(QStringLiteral("E"))->SetAsDateTime(Ende);
    // Title and notes are read as UTF-8 because they may hold umlauts, as in K4's notes; keys are
    // plain Latin-1.
    query.ParamByName(QStringLiteral("T"))->SetAsString(QString::fromUtf8(Title));
    query.ParamByName(QStringLiteral("N"))->SetAsString(QString::fromUtf8(Notes));
    query.ParamByName(QStringLiteral("C"))->SetAsFloat(Colour);
    query.ExecSQL();
  }
  TRow Row(const QString& Key) {
    kc::TKELVORQuery& query = Query(QStringLiteral(
        "SELECT Start, Ende, RessourceID, BenutzerID, Titel, Notiz FROM Buchungen WHERE Plannerkey = :K"));
    query.ParamByName(QStringLiteral("K"))->SetAsString(Key);
    query.Open();
    TRow row;
    if (query.IsEmpty()) return row;
    // The values are matched by position and must follow the order of TRow's fields.
    row = TRow{true,
               query.FieldByName(QStringLiteral("Start"))->AsDateTime(),
               query.FieldByName(QStringLiteral("Ende"))->AsDateTime(),
               query.FieldByName(QStringLiteral("RessourceID"))->AsInteger(),
               query.FieldByName(QStringLiteral("BenutzerID"))->AsInteger(),
               query.FieldByName(QStringLiteral("Titel"))->AsString(),
               query.FieldByName(QStringLiteral("Notiz"))->AsString()};
    return row;
  }
  int Bookings() {
    kc::TKELVORQuery& query = Query(QStringLiteral("SELECT COUNT(*) FROM Buchungen"));
    query.Open();
    return query.Fields()[0]->AsInteger();
  }

  TPlanner& MD() {
    // Brings the planner's tab to the front, so that mouse events reach a visible widget. Calling
    // MR() afterwards hides this planner again, though the reference stays valid while the page
    // lives.
    FPage->PageControl1->setCurrentIndex(0);
    Settle();
    return *FPage->DBPlannerMD;
  }
  TPlanner& MR() {
    FPage->PageControl1->setCurrentIndex(1);
    Settle();
    return *FPage->DBPlannerMR;
  }
  // A mouse click on a tab of the page.
  void ClickTab(int Tab) {
    // Goes through the tab bar like a user, where MD() and MR() set the index directly.
    QTabBar* tabs = FPage->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(Tab).center());
    Settle();
    ASSERT_EQ(FPage->PageControl1->currentIndex(), Tab);
  }
  static TPlannerItem* Item(TPlanner& Planner, const char* Key) {
    return Planner.FindItemByKey(QString::fromLatin1(Key));
  }
  // The middle of an item's first cell, where a drag grabs it.
  static QPoint Grab(TPlanner& Planner, const char* Key) {
    TPlannerItem* item = Item(Planner, Key);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The test is marked
    // failed and goes on with a null point.
    EXPECT_NE(item, nullptr) << Key;
    if (item == nullptr) return QPoint();
    const QRect r = Planner.ItemRect(*item);
    // Half a cell below the top edge: with a scale of 20 and a top of 100, y is 110. The item's
    // own centre would lie cells further down on a long booking.
    return QPoint(r.center().x(), r.top() + Planner.DisplayScale() / 2);
  }
  // The centre of a cell of the resource's column (multi-resource planner).
  static QPoint ResourceCell(TPlanner& Planner, int Resource, int Cell) {
    // The column is looked up by resource ID, as its position need not equal the ID.
    return Planner.CellRect(Planner.PositionOfResource(kp::TVariant(Resource)), Cell).center();
  }
  // The own-bookings filter of the multi-resource planner's table.
  void OwnBookingsOnly() {
    // The user is read at the time of the call. For Berta the text is "BenutzerID=2", which leaves
    // K1, K3 and K4 of the starting bookings; a later LogIn does not alter it.
    FDm->tblBuchungenMR.SetFilterText(QStringLiteral("BenutzerID=") + QString::number(AppGlobals.Benutzer.ID));
    FDm->tblBuchungenMR.SetFiltered(true);
    FPage->DBDaySourceMR.Reload();
  }
  // The item new in a planner since the keys were taken.
  static TPlannerItem* NewItem(TPlanner& Planner, const QStringList& Before) {
    // Before comes from Keys(), called ahead of the action under test. The first unknown key wins,
    // and null means that nothing was added.
    for (int i = 0; i < Planner.ItemCount(); ++i)
      if (!Before.contains(Planner.Items(i).DBKey())) return &Planner.Items(i);
    return nullptr;
  }
  static QStringList Keys(TPlanner& Planner) {
    QStringList keys;
    for (int i = 0; i < Planner.ItemCount(); ++i) keys << Planner.Items(i).DBKey();
    return keys;
  }

  // Declared first and so destroyed last: the folder is deleted only after the members that work
  // in it are gone.
  QTemporaryDir FFolder;
  TRecordingDialogs FDialogs;
  // Must stay below FDialogs, which it refers to, so that it is built after it and destroyed
  // before it.
  kp::TMessageDialogsScope FScope{FDialogs};
  TAppGlobals FSaved;
  std::unique_ptr<Tdm> FDm;
  std::unique_ptr<kc::TKELVORQuery> FQuery;
  std::unique_ptr<TfrmBuchungen> FPage;
};

}  // namespace quib::testing::page
