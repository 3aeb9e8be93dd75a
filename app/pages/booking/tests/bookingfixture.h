// The booking page's tests' fixture: a fresh data folder with the program's
// tables (two users, two resources, bookings on one Monday), the data module
// opened on it with "Berta" (no administrator) logged in, and the
// multi-resource planner bound to the data module's tables as the booking
// page binds it, its items edited by the booking page's item editor. Message
// dialogs are recorded and answered from a queue.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/data/tests/datatest.h"
#include "app/pages/booking/itemeditor.h"
#include "platform/dbcontrols/links/qtvalues.h"
#include "platform/planner/source/daysource.h"
#include "platform/planner/tests/bookingtables.h"
#include "platform/planner/view/planner.h"

namespace quib::testing {

inline const QDate kMonday(2024, 3, 4);

// A time of kMonday (or of a day after it) as the tables hold it.
inline double At(int Hour, int Minute = 0, int Day = 0) {
  return kp::DateTimeToDayCount(QDateTime(kMonday.addDays(Day), QTime(Hour, Minute)));
}

inline QString TestImagePath(const QString& Name) { return QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(Name); }

class TBookingFixture : public ::testing::Test {
 protected:
  static constexpr int kAdmin = 1;
  static constexpr int kBerta = 2;

  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    MakeProgramTables(FFolder.path(), [] {
      ExecOn(QStringLiteral("Einrichtung"),
             QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Raum 1', 'R\u00E4ume')"));
      Book(1, kBerta, At(9), At(10), QStringLiteral("Vortrag"), QStringLiteral("{K1}"), QStringLiteral("Laptop"));
      Book(1, kBerta, At(11), At(12), QStringLiteral("Teamrunde"), QStringLiteral("{K2}"));
      Book(2, kAdmin, At(8), At(11), QStringLiteral("Workshop"), QStringLiteral("{K3}"));
      Book(2, kBerta, At(13), At(14, 30), QStringLiteral("Schulung"), QStringLiteral("{K4}"));
    });
    kc::GetEngineInstance()->SetActive(false);
    FSaved = AppGlobals;
    AppGlobals.Folders.DatenDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.Folders.TempGlobalDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.Benutzer.ID = kBerta;
    AppGlobals.Benutzer.Name = QStringLiteral("Berta");
    AppGlobals.Benutzer.IsAdmin = false;
    AppGlobals.Benutzer.LoggedIn = true;
    FDm = std::make_unique<Tdm>(nullptr);
    FDm->DataBaseOpen();

    SetBookingEditorTexts(Editor);
    Editor.Now = [this] { return FNow; };
    Source.SetMode(kp::TDaySourceMode::dmMultiResource);
    kp::testing::MapBookingFields(Source);
    Source.SetDayIncrement(0);
    Source.OnFieldsToItem = [this](kp::TDBDaySource&, kp::TFields& Fields, kp::TPlannerItem& Item) {
      Item.SetEditor(&Editor);
      const auto color = static_cast<kp::TColor>(Fields.FieldByName(QStringLiteral("Color"))->AsInteger());
      Item.SetColor(color);
      Item.SetColorTo(color);
    };
    Source.OnItemToFields = [](kp::TDBDaySource&, kp::TFields& Fields, kp::TPlannerItem& Item) {
      Fields.FieldByName(QStringLiteral("Color"))->SetAsInteger(static_cast<int>(Item.Color()));
    };
    Source.SetDataSource(&FDm->dsBuchungenMR);
    Source.SetResourceDataSource(&FDm->dsRessoMR);
    Source.SetNumberOfResources(2);
    Source.SetDay(At(0));
    Source.SetPlanner(&Planner);
    Planner.SetOverlap(false);
    Planner.resize(700, 560);
    Planner.SetTopRow(14);
    Planner.show();
    ASSERT_EQ(Planner.ItemCount(), 4);
    ASSERT_TRUE(FDialogs.Texts.empty()) << FDialogs.Texts.front().toStdString();
  }

  void TearDown() override {
    Source.SetPlanner(nullptr);
    Source.SetDataSource(nullptr);
    Source.SetResourceDataSource(nullptr);
    FDm.reset();
    AppGlobals = FSaved;
    kc::GetEngineInstance()->SetActive(false);
  }

  // A booking written by SQL on a database of a session (by default the
  // set-up's, else another workstation's).
  static void Book(int Resource, int Owner, double Start, double Ende, const QString& Title, const QString& Key,
                   const QString& Notes = QString(), TOtherWorkstation* Other = nullptr) {
    kc::TKELVORQuery query(nullptr);
    if (Other != nullptr) query.SetSessionName(Other->Database.SessionName());
    query.SetDatabaseName(Other != nullptr ? Other->Database.DatabaseName() : QStringLiteral("Einrichtung"));
    query.SetSQLText(QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel, Notiz, "
                                    "Color, Plannerkey) VALUES (:R, :B, :S, :E, :T, :N, 16777215, :K)"));
    query.ParamByName(QStringLiteral("R"))->SetAsInteger(Resource);
    query.ParamByName(QStringLiteral("B"))->SetAsInteger(Owner);
    query.ParamByName(QStringLiteral("S"))->SetAsDateTime(Start);
    query.ParamByName(QStringLiteral("E"))->SetAsDateTime(Ende);
    query.ParamByName(QStringLiteral("T"))->SetAsString(Title);
    query.ParamByName(QStringLiteral("N"))->SetAsString(Notes);
    query.ParamByName(QStringLiteral("K"))->SetAsString(Key);
    query.ExecSQL();
  }

  // Every booking as the table holds it, one line each in key order.
  QStringList Stored() {
    kc::TKELVORQuery query(nullptr);
    query.SetSessionName(QStringLiteral("MainSession"));
    query.SetDatabaseName(QStringLiteral("MainBase"));
    query.SetSQLText(QStringLiteral("SELECT Plannerkey, RessourceID, Start, Ende, Titel, Notiz, Color "
                                    "FROM Buchungen ORDER BY Plannerkey"));
    query.Open();
    QStringList rows;
    for (query.First(); !query.Eof(); query.Next()) {
      QStringList row;
      for (int i = 0; i < query.Fields().Count(); ++i) {
        kp::TField* field = query.Fields()[i];
        row << (i == 2 || i == 3 ? kp::DayCountToDateTime(field->AsDateTime()).toString(QStringLiteral("dd.MM. HH:mm"))
                                 : field->AsString());
      }
      rows << row.join(QStringLiteral(" | "));
    }
    return rows;
  }

  kp::TPlannerItem& Item(const QString& Key) {
    kp::TPlannerItem* item = Planner.FindItemByKey(Key);
    EXPECT_NE(item, nullptr) << Key.toStdString();
    return *item;
  }

  QTemporaryDir FFolder;
  TAppGlobals FSaved;
  TRecordingDialogs FDialogs;
  kp::TMessageDialogsScope FScope{FDialogs};
  std::unique_ptr<Tdm> FDm;
  QDateTime FNow{kMonday, QTime(8, 30)};
  TSimpleItemEditor Editor{nullptr};
  kp::TPlanner Planner;
  kp::TDBDaySource Source{nullptr};
};


}  // namespace quib::testing
