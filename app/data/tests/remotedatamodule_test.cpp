// The data module on a remote database: opened through the database server
// on loopback, its three queries, its lists with their owner names,
// descriptions and quick finders, and its clash check give what the same
// module gives on the data folder itself. A workstation working through
// the server and one working on the folder keep each other's slots.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/data/tests/datatest.h"
#include "app/data/tests/loopbackserver.h"
#include "app/data/tests/remotedata.h"
#include "foundation/database/datadirectory.h"
#include "foundation/tests/process_helper.h"

namespace quib::testing {
namespace remotedatamodule_test {
namespace {

class RemoteDataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    ASSERT_TRUE(FServerFolder.isValid());
    FData = FFolder.filePath(QStringLiteral("Daten"));
    ASSERT_TRUE(QDir().mkdir(FData));
    FSaved = AppGlobals;
    AppGlobals.Folders.DatenDir = FData + u'/';
    AppGlobals.Folders.TempGlobalDir = FFolder.path() + u'/';
    AppGlobals.Benutzer.ID = 1;
    AppGlobals.Benutzer.IsAdmin = true;
    AppGlobals.Benutzer.LoggedIn = true;
  }
  void TearDown() override {
    FDm.reset();
    FServer.reset();
    AppGlobals = FSaved;
    kc::GetEngineInstance()->SetActive(false);
  }

  // The data module on the data folder, or through the server.
  Tdm& OpenLocally() {
    FDm = std::make_unique<Tdm>(nullptr);
    FDm->DataBaseOpen();
    return *FDm;
  }
  Tdm& OpenRemotely() {
    if (!FServer) FServer = std::make_unique<TLoopbackServer>(FServerFolder.path(), FData);
    EXPECT_NE(FServer->Port(), 0);
    FDm = std::make_unique<Tdm>(nullptr);
    OpenThroughServer(*FDm, FServer->Port());
    EXPECT_TRUE(FDm->KELVORDatabase1.Handle()->IsRemote());
    return *FDm;
  }

  // Appends a booking of the administrator through the all-bookings table;
  // false when refused.
  bool Book(double Start, double Ende) { return AppendBooking(FDm->tblBuchungenMR, 1, Start, Ende); }

  QTemporaryDir FFolder;
  QTemporaryDir FServerFolder;
  QString FData;
  TAppGlobals FSaved;
  std::unique_ptr<TLoopbackServer> FServer;
  std::unique_ptr<Tdm> FDm;
  TRecordingDialogs FDialogs;
  kp::TMessageDialogsScope FScope{FDialogs};
};

// Every row of DataSet from the first, each field's display text after its
// name; Title first.
void AddRows(std::vector<std::string>& Lines, const QString& Title, kp::TDataSet& DataSet) {
  Lines.push_back(Title.toStdString());
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    QString row;
    for (int i = 0; i < DataSet.Fields().Count(); ++i)
      row += QStringLiteral(" %1=%2").arg(DataSet.Fields()[i]->FieldName(), DataSet.Fields()[i]->DisplayText());
    Lines.push_back(row.toStdString());
  }
}

// What the pages show of the data module, and the clash check's answers.
std::vector<std::string> WhatThePagesShow(Tdm& Module) {
  std::vector<std::string> lines;
  AddRows(lines, QStringLiteral("Benutzer"), Module.tblBenutzer);
  AddRows(lines, QStringLiteral("Ressourcen"), Module.tblResso);
  AddRows(lines, QStringLiteral("alle Buchungen"), Module.tblBuchungenMR);
  Module.qryBuchRessoUser.Open();
  AddRows(lines, QStringLiteral("Buchungsliste"), Module.qryBuchRessoUser);

  // Each master row with its detail rows: the user page's history, the
  // resource page's history, the booking page's resource and its bookings.
  Module.qryUserBuchungen.Open();
  Module.qryRessoBuchungen.Open();
  const struct {
    kp::TDataSet& Master;
    kp::TDataSet& Detail;
  } links[] = {{Module.tblBenutzer, Module.qryUserBuchungen},
               {Module.tblResso, Module.qryRessoBuchungen},
               {Module.tblRessoBuch, Module.tblBuchungenMD}};
  for (const auto& link : links) {
    for (link.Master.First(); !link.Master.Eof(); link.Master.Next()) {
      const QString master = link.Master.Fields()[1]->AsString();
      AddRows(lines, QStringLiteral("zu ") + master, link.Detail);
      if (&link.Master == &Module.tblRessoBuch)
        lines.push_back(Module.DynamicData.GetDataValue(QStringLiteral("RessoKat")).toStdString());
    }
  }

  // The quick finders, each on its list.
  TQFinder& finders = AppGlobals.QFinder;
  finders = {};
  finders.BuchBuch = {QStringLiteral("ÄR"), QStringLiteral("Titel")};
  finders.BuchResso = {QStringLiteral("leinw"), QStringLiteral("mBeschreibung")};
  finders.RessoResso = {QStringLiteral("RÄU"), QStringLiteral("Kategorie")};
  finders.UserUser = {QStringLiteral("e"), QStringLiteral("Name")};
  finders.UserHisto = {QStringLiteral("beamer"), QStringLiteral("Bezeichnung")};
  finders.RessoHisto = {QStringLiteral("ÖLF"), QStringLiteral("Name")};
  const struct {
    const char* Title;
    kp::TDataSet& DataSet;
  } filtered[] = {{"Buchungsliste gefunden", Module.qryBuchRessoUser},
                  {"Buchungsressourcen gefunden", Module.tblRessoBuch},
                  {"Ressourcen gefunden", Module.tblResso},
                  {"Benutzer gefunden", Module.tblBenutzer},
                  {"Buchungen des Benutzers gefunden", Module.qryUserBuchungen},
                  {"Buchungen der Ressource gefunden", Module.qryRessoBuchungen}};
  for (const auto& list : filtered) {
    list.DataSet.SetFiltered(true);
    AddRows(lines, QString::fromUtf8(list.Title), list.DataSet);
    list.DataSet.SetFiltered(false);
  }
  finders = {};

  // The clash check: strict overlap, a booking never clashes with itself.
  const struct {
    int BuchungsID, Resource;
    double Start, Ende;
  } checks[] = {
      {0, 1, DayAt(0, 9), DayAt(0, 10)},      {0, 1, DayAt(0, 9), DayAt(0, 10.25)}, {0, 1, DayAt(0, 11), DayAt(0, 12)},
      {1, 1, DayAt(0, 10), DayAt(0, 11)},     {0, 2, DayAt(0, 10), DayAt(0, 11)},   {0, 2, DayAt(1, 0), DayAt(1, 23)},
      {0, 3, DayAt(0, 12.5), DayAt(0, 12.75)}, {5, 3, DayAt(0, 12), DayAt(0, 13)},
  };
  for (const auto& check : checks)
    lines.push_back(Module.CheckForDouble(check.BuchungsID, check.Resource, check.Start, check.Ende) ? "Konflikt"
                                                                                                     : "frei");
  return lines;
}

// Users, resources (one with a description longer than a list cell) and
// bookings of each, with umlauts and memo notes.
void FillRows(const QString& Data) {
  FillDataFolder(Data,
                 {UserInsert("Admin", "Admin", true), UserInsert("Berta Wölfle", "berta", false),
                  UserInsert("Ulf Öhler", "ulf", false),
                  QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie, Beschreibung) VALUES "
                                 "('Beamer', 'Technik', 'mit Leinwand')"),
                  QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie, Beschreibung, Ort) VALUES "
                                 "('Saal', 'Räume', '%1', 'Erdgeschoss')")
                      .arg(QString(300, u'x')),
                  QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Bus', 'Fahrzeuge')")},
                 [] {
                   const struct {
                     int Resource, Owner;
                     double Start, Ende;
                     const char* Title;
                     const char* Notes;
                   } bookings[] = {
                       {1, 1, DayAt(0, 10), DayAt(0, 11), "Jahresplanung", "Bitte Kabel mitbringen"},
                       {1, 2, DayAt(0, 11), DayAt(0, 12), "Schulung Ärzte", ""},
                       {2, 3, DayAt(0, 8), DayAt(0, 17), "Ganztägig", "Lange Notiz"},
                       {2, 2, DayAt(1, 9), DayAt(1, 9.5), "Kurz", ""},
                       {3, 3, DayAt(0, 12), DayAt(0, 13), "Fahrt zum Lager", "über die Autobahn"},
                   };
                   for (const auto& booking : bookings) {
                     kc::TKELVORQuery query(nullptr);
                     query.SetDatabaseName(QStringLiteral("Einrichtung"));
                     query.SetSQLText(QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, "
                                                     "Titel, Notiz) VALUES (:R, :B, :S, :E, :T, :N)"));
                     query.ParamByName(QStringLiteral("R"))->SetAsInteger(booking.Resource);
                     query.ParamByName(QStringLiteral("B"))->SetAsInteger(booking.Owner);
                     query.ParamByName(QStringLiteral("S"))->SetAsDateTime(booking.Start);
                     query.ParamByName(QStringLiteral("E"))->SetAsDateTime(booking.Ende);
                     query.ParamByName(QStringLiteral("T"))->SetAsString(QString::fromUtf8(booking.Title));
                     query.ParamByName(QStringLiteral("N"))->SetAsString(QString::fromUtf8(booking.Notes));
                     query.ExecSQL();
                   }
                 });
  kc::GetEngineInstance()->SetActive(false);
}

TEST_F(RemoteDataModuleTest, QueriesListsFindersAndTheClashCheckGiveTheLocalResults) {
  FillRows(FData);
  const std::vector<std::string> local = WhatThePagesShow(OpenLocally());
  FDm.reset();
  // Shown with the rows: the lists are not empty, the finders pass some.
  ASSERT_GT(local.size(), 40u);
  const std::vector<std::string> remote = WhatThePagesShow(OpenRemotely());
  EXPECT_EQ(remote, local);
  // The clash messages of both runs, and no other.
  EXPECT_EQ(static_cast<size_t>(std::count(FDialogs.Texts.begin(), FDialogs.Texts.end(), kClash)),
            FDialogs.Texts.size());
}

// A remote workstation (this process, through the server) and a local one
// (a second process on the folder) book one resource: each is refused the
// other's slot, intervals that only touch are allowed.
TEST_F(RemoteDataModuleTest, ARemoteAndALocalWorkstationKeepEachOthersSlots) {
  MakeProgramTables(FData);
  kc::GetEngineInstance()->SetActive(false);
  Tdm& remote = OpenRemotely();
  kelvor::testing::THelper local("workstation_helper",
                                 {FFolder.path().toStdString(), "--folder", FData.toStdString()});
  ASSERT_EQ(local.ReadLine(std::chrono::seconds(60)).value_or(""), "ready");

  // Quarter-hours: 40 is 10:00.
  EXPECT_TRUE(Book(RaceTime(40), RaceTime(44)));
  EXPECT_EQ(local.Ask("book 42 46"), "refused");
  EXPECT_EQ(local.Ask("book 44 48"), "booked");
  EXPECT_EQ(local.Ask("book 36 41"), "refused");
  FDialogs.Texts.clear();
  EXPECT_FALSE(Book(RaceTime(47), RaceTime(52)));
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kClash});
  EXPECT_TRUE(Book(RaceTime(36), RaceTime(40)));
  EXPECT_TRUE(Book(RaceTime(48), RaceTime(52)));
  EXPECT_EQ(local.Ask("book 39 40"), "refused");

  // The remote workstation's list holds the four bookings in order.
  TMPVTable& list = remote.tblBuchungenMR;
  list.Refresh();
  std::vector<int> starts;
  for (list.First(); !list.Eof(); list.Next())
    starts.push_back(qRound((list.FieldByName(QStringLiteral("Start"))->AsDateTime() - RaceTime(0)) * 96));
  EXPECT_EQ(starts, (std::vector<int>{36, 40, 44, 48}));
  local.CloseInput();
  EXPECT_EQ(local.Wait(), 0);
}

}  // namespace
}  // namespace remotedatamodule_test
}  // namespace quib::testing
