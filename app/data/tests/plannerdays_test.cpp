// The planners' day sources on the data module's booking tables, which read
// only the days they show: for days at the edges of what is stored (the first
// and the last stored day, bookings that touch, bookings reaching into the
// day from the day before and from weeks before, a booking ending at
// midnight, one without an end) each planner shows exactly the bookings a
// walk over every row shows, with own bookings on and off, in a folder with
// all the booking indexes, in one without the end's index (read whole) and in
// one without any index only the program's queries use, and through the
// database server; the tables show all their rows afterwards.
#include <QDate>
#include <QDateTime>
#include <string>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/data/tests/datatest.h"
#include "app/data/tests/loopbackserver.h"
#include "app/data/tests/remotedata.h"
#include "cursor/facade/datacursor.h"
#include "foundation/database/datatable.h"
#include "platform/data/db/spannarrowing.h"
#include "platform/dbcontrols/links/qtvalues.h"
#include "platform/planner/model/plannermodel.h"
#include "platform/planner/source/daysource.h"
#include "platform/planner/tests/bookingtables.h"

namespace quib::testing {
namespace plannerdays_test {
namespace {

const QDate kFirst(2024, 3, 4);  // the first stored day

double When(int Day, int Hour, int Minute = 0) {
  return kp::DateTimeToDayCount(QDateTime(kFirst.addDays(Day), QTime(Hour, Minute)));
}

// Minutes from the first stored day's midnight.
constexpr int M(int Day, int Hour, int Minute = 0) { return (Day * 24 + Hour) * 60 + Minute; }

struct TStored {
  int Resource;
  int Owner;
  int StartMinute;
  int EndeMinute;  // -1: no end
  const char* Key;
  double Start() const { return When(0, 0) + StartMinute / 1440.0; }
  double Ende() const { return When(0, 0) + EndeMinute / 1440.0; }
  // How a walk over every row decides: a row without an end lasts a moment.
  bool Touches(int Day, int Days) const {
    const int ende = EndeMinute < 0 ? StartMinute : EndeMinute;
    return StartMinute < M(Day + Days, 0) && (ende > M(Day, 0) || StartMinute >= M(Day, 0));
  }
};

// Resource 1 and 2, owners 1 (Admin) and 2 (Berta); day 0 is the first
// stored day, day 30 the last.
const TStored kBookings[] = {
    {1, 2, M(0, 0), M(0, 1), "{erster-tag}"},
    {2, 1, M(0, 8), M(0, 9), "{erster-tag-2}"},
    {1, 2, M(2, 8, 15), M(2, 9, 45), "{beruehrt-1}"},
    {1, 1, M(2, 9, 45), M(2, 10, 15), "{beruehrt-2}"},
    {2, 2, M(3, 22), M(4, 2), "{vom-vortag}"},
    {1, 1, M(3, 14), M(4, 0), "{bis-mitternacht}"},
    {2, 1, M(1, 12), M(5, 12), "{mehrtaegig}"},
    {1, 2, M(4, 23, 30), M(5, 0, 30), "{in-den-folgetag}"},
    // Weeks long, each: the one of Berta began on the first stored day.
    {1, 2, M(0, 6), M(24, 18), "{seit-wochen}"},
    {2, 1, M(6, 9), M(29, 12), "{seit-wochen-2}"},
    {2, 2, M(8, 10), -1, "{ohne-ende}"},
    {1, 1, M(9, 0), M(9, 0), "{ohne-dauer}"},
    {2, 2, M(30, 23), M(30, 23, 59), "{letzter-tag}"},
    {1, 1, M(30, 10), M(30, 11), "{letzter-tag-2}"},
};

// The folders: made with every booking index, without the end's (as before
// it existed), without any the program's queries alone use; the first also
// read through the database server.
enum class TIndexes { All, NoEnd, None, AllThroughServer };

class PlannerDays : public ::testing::TestWithParam<TIndexes> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    FillDataFolder(FFolder.path(),
                   {UserInsert("Admin", "Admin", true), UserInsert("Berta", "berta", false),
                    QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Beamer', 'Technik')"),
                    QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Raum 1', 'R\u00E4ume')")},
                   [] {
                     const QString setup = QStringLiteral("Einrichtung");
                     // A folder made before the owner's and the start's
                     // indexes existed.
                     if (GetParam() == TIndexes::NoEnd || GetParam() == TIndexes::None) ExecOn(setup, QStringLiteral("DROP INDEX Buchungen.Ende_sx"));
                     if (GetParam() == TIndexes::None) {
                       ExecOn(setup, QStringLiteral("DROP INDEX Buchungen.BenutzerID_sx"));
                       ExecOn(setup, QStringLiteral("DROP INDEX Buchungen.Start_sx"));
                     }
                     for (const TStored& b : kBookings) Insert(b);
                   });
    kc::GetEngineInstance()->SetActive(false);
    FSaved = AppGlobals;
    AppGlobals.Folders.DatenDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.Folders.TempGlobalDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.Benutzer.ID = 2;
    AppGlobals.Benutzer.Name = QStringLiteral("Berta");
    AppGlobals.Benutzer.LoggedIn = true;
    FDm = std::make_unique<Tdm>(nullptr);
    if (GetParam() == TIndexes::AllThroughServer) {
      ASSERT_TRUE(FServerFolder.isValid());
      FServer = std::make_unique<TLoopbackServer>(FServerFolder.path(), FFolder.path());
      ASSERT_NE(FServer->Port(), 0);
      OpenThroughServer(*FDm, FServer->Port());
    } else {
      FDm->DataBaseOpen();
    }
    for (kp::TDBDaySource* source : {&FDays, &FResources}) {
      kp::testing::MapBookingFields(*source);
      // The owner's name (a lookup field) as the page puts it on an item.
      source->OnFieldsToItem = [](kp::TDBDaySource&, kp::TFields& Fields, kp::TPlannerItem& Item) {
        Item.SetCaptionText(Fields.FieldByName(QStringLiteral("Besitzer"))->AsString());
      };
    }
    FDays.SetNumberOfDays(3);
    FDays.SetDataSource(&FDm->dsBuchungenMD);
    FDays.SetPlanner(&FDaysPlanner);
    FResources.SetMode(kp::TDaySourceMode::dmMultiResource);
    FResources.SetDayIncrement(0);
    FResources.SetDataSource(&FDm->dsBuchungenMR);
    FResources.SetResourceDataSource(&FDm->dsRessoMR);
    FResources.SetNumberOfResources(2);
    FResources.SetPlanner(&FResourcesPlanner);
  }
  void TearDown() override {
    for (kp::TDBDaySource* source : {&FDays, &FResources}) {
      source->SetPlanner(nullptr);
      source->SetDataSource(nullptr);
      source->SetResourceDataSource(nullptr);
    }
    FDm.reset();
    FServer.reset();
    AppGlobals = FSaved;
    kc::GetEngineInstance()->SetActive(false);
  }

  static void Insert(const TStored& B) {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Einrichtung"));
    query.SetSQLText(QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel, Plannerkey) "
                                    "VALUES (:R, :B, :S, %1, 'Belegung', :K)")
                         .arg(B.EndeMinute >= 0 ? QStringLiteral(":E") : QStringLiteral("NULL")));
    query.ParamByName(QStringLiteral("R"))->SetAsInteger(B.Resource);
    query.ParamByName(QStringLiteral("B"))->SetAsInteger(B.Owner);
    query.ParamByName(QStringLiteral("S"))->SetAsDateTime(B.Start());
    if (B.EndeMinute >= 0) query.ParamByName(QStringLiteral("E"))->SetAsDateTime(B.Ende());
    query.ParamByName(QStringLiteral("K"))->SetAsString(QString::fromLatin1(B.Key));
    query.ExecSQL();
  }

  // The bookings whose time touches Days days from Day on, as every row was
  // checked before: of Resource (0: any), of owner Berta only when Own.
  static QStringList Expected(int Day, int Days, int Resource, bool Own) {
    QStringList keys;
    for (const TStored& b : kBookings)
      if (b.Touches(Day, Days) && (Resource == 0 || b.Resource == Resource) && (!Own || b.Owner == 2))
        keys << QString::fromLatin1(b.Key) + (b.Owner == 2 ? QStringLiteral(" Berta") : QStringLiteral(" Admin"));
    keys.sort();
    return keys;
  }
  static QStringList Shown(const kp::TPlannerModel& Planner) {
    QStringList keys;
    for (int i = 0; i < Planner.ItemCount(); ++i)
      keys << Planner.Items(i).DBKey() + u' ' + Planner.Items(i).CaptionText();
    keys.sort();
    return keys;
  }
  static void Own(TMPVTable& Table, bool On) {
    Table.SetFilterText(On ? QStringLiteral("BenutzerID=2") : QString());
    Table.SetFiltered(On);
  }

  QTemporaryDir FFolder;
  QTemporaryDir FServerFolder;
  std::unique_ptr<TLoopbackServer> FServer;
  TAppGlobals FSaved;
  TRecordingDialogs FDialogs;
  kp::TMessageDialogsScope FScope{FDialogs};
  std::unique_ptr<Tdm> FDm;
  kp::TPlannerModel FDaysPlanner;
  kp::TPlannerModel FResourcesPlanner;
  kp::TDBDaySource FDays{nullptr};
  kp::TDBDaySource FResources{nullptr};
};

TEST_P(PlannerDays, EachPlannerShowsTheBookingsTouchingItsDaysAtTheEdges) {
  const int days[] = {-1, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 24, 25, 28, 29, 30, 31};
  for (const bool own : {false, true}) {
    Own(FDm->tblBuchungenMD, own);
    Own(FDm->tblBuchungenMR, own);
    for (const int resource : {1, 2}) {
      ASSERT_TRUE(FDm->tblRessoBuch.Locate(QStringLiteral("RessourceID"), kp::TVariant(resource), {}));
      for (const int day : days) {
        FDays.SetDay(When(day, 0));
        FDays.Reload();
        EXPECT_EQ(Shown(FDaysPlanner), Expected(day, 3, resource, own))
            << "days from " << day << ", resource " << resource << (own ? ", own" : "");
      }
    }
    for (const int day : days) {
      FResources.SetDay(When(day, 0));
      FResources.Reload();
      EXPECT_EQ(Shown(FResourcesPlanner), Expected(day, 1, 0, own)) << "day " << day << (own ? ", own" : "");
    }
  }
  // The tables show all their rows again, their own filter kept.
  EXPECT_TRUE(FDm->tblBuchungenMR.Filtered());
  EXPECT_EQ(FDm->tblBuchungenMR.RecordCount(), 7);
  Own(FDm->tblBuchungenMR, false);
  EXPECT_EQ(FDm->tblBuchungenMR.RecordCount(), static_cast<int>(std::size(kBookings)));
}

TEST_P(PlannerDays, TheRowAReloadStartedOnStaysCurrent) {
  kp::TDataSet& table = FDm->tblBuchungenMR;
  ASSERT_TRUE(table.Locate(QStringLiteral("Plannerkey"), kp::TVariant(QStringLiteral("{letzter-tag-2}")), {}));
  FResources.SetDay(When(2, 0));
  FResources.Reload();
  EXPECT_EQ(table.FieldByName(QStringLiteral("Plannerkey"))->AsString(), QStringLiteral("{letzter-tag-2}"));
  EXPECT_EQ(Shown(FResourcesPlanner), Expected(2, 1, 0, false));
}

TEST_P(PlannerDays, TheTableNarrowsToTheRowsTouchingASpanAndShowsAllAgainAfterwards) {
  TMPVTable& table = FDm->tblBuchungenMR;
  kp::TSpanNarrowing& narrowing = table;
  const auto narrowed = [&](int Day) {
    QStringList keys;
    if (!narrowing.NarrowToSpan(QStringLiteral("Start"), QStringLiteral("Ende"), When(Day, 0), When(Day + 1, 0)))
      return QStringList{QStringLiteral("(not narrowed)")};
    for (table.First(); !table.Eof(); table.Next()) keys << table.FieldByName(QStringLiteral("Plannerkey"))->AsString();
    narrowing.EndSpanNarrowing();
    keys.sort();
    return keys;
  };
  if (GetParam() == TIndexes::NoEnd || GetParam() == TIndexes::None) {
    // Without the end's index the rows that began earlier cannot be found:
    // the dataset stays as it is and is walked whole.
    EXPECT_EQ(narrowed(4), QStringList{QStringLiteral("(not narrowed)")});
    EXPECT_EQ(table.RecordCount(), static_cast<int>(std::size(kBookings)));
    return;
  }
  Own(table, true);
  // Berta's: from the day before, into the next day, since the first day.
  EXPECT_EQ(narrowed(4), (QStringList{QStringLiteral("{in-den-folgetag}"), QStringLiteral("{seit-wochen}"),
                                      QStringLiteral("{vom-vortag}")}));
  EXPECT_EQ(table.RecordCount(), 7);
  narrowing.EndSpanNarrowing();  // none: nothing happens
  Own(table, false);
  // All owners: the row without an end starts on day 8, the one without a
  // length at day 9's midnight; both weeks-long bookings reach in.
  EXPECT_EQ(narrowed(8), (QStringList{QStringLiteral("{ohne-ende}"), QStringLiteral("{seit-wochen-2}"),
                                      QStringLiteral("{seit-wochen}")}));
  EXPECT_EQ(narrowed(9), (QStringList{QStringLiteral("{ohne-dauer}"), QStringLiteral("{seit-wochen-2}"),
                                      QStringLiteral("{seit-wochen}")}));
  EXPECT_EQ(narrowed(26), QStringList{QStringLiteral("{seit-wochen-2}")});
  EXPECT_EQ(narrowed(31), QStringList{});
  EXPECT_EQ(table.RecordCount(), static_cast<int>(std::size(kBookings)));
  // A booking in the last millisecond of day 33, ending at its midnight:
  // that day's, not the next.
  kc::TKELVORQuery& query = FDm->Qry;
  query.SetSQLText(QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Plannerkey) "
                                  "VALUES (1, 1, :S, :E, '{letzte-millisekunde}')"));
  query.ParamByName(QStringLiteral("S"))->SetAsDateTime(When(34, 0) - 1.0 / 86400000.0);
  query.ParamByName(QStringLiteral("E"))->SetAsDateTime(When(34, 0));
  query.ExecSQL();
  table.Refresh();
  EXPECT_EQ(narrowed(33), QStringList{QStringLiteral("{letzte-millisekunde}")});
  EXPECT_EQ(narrowed(34), QStringList{});
}

// A booking begun long ago and still running, behind many bookings begun
// since: finding it reads the rows near the shown day (those that end
// before it ends), not every row begun since it began. Counted as the
// blocks of the bookings' data file the narrowing and the walk over its
// rows ask the cache for.
TEST_P(PlannerDays, ABookingBegunLongAgoCostsTheRowsNearTheDayNotThoseBegunSince) {
  if (GetParam() != TIndexes::All) GTEST_SKIP() << "counted on the local folder with every index";
  constexpr int kFirstDay = 40;
  constexpr int kLastDay = 240;
  const TStored longOnes[] = {{1, 1, M(kFirstDay, 7), M(kLastDay + 1, 12), "{seit-langem}"},
                              {1, 1, M(kFirstDay + 20, 7), -1, "{lang-ohne-ende}"}};
  {
    kc::TKELVORTable bookings(nullptr);
    bookings.SetSessionName(QStringLiteral("MainSession"));
    bookings.SetDatabaseName(QStringLiteral("MainBase"));
    bookings.SetTableName(QStringLiteral("Buchungen"));
    bookings.Open();
    FDm->KELVORDatabase1.StartTransaction();
    const auto add = [&](const TStored& B) {
      bookings.Append();
      bookings.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(B.Resource);
      bookings.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(B.Owner);
      bookings.FieldByName(QStringLiteral("Start"))->SetAsDateTime(B.Start());
      if (B.EndeMinute >= 0) bookings.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(B.Ende());
      bookings.FieldByName(QStringLiteral("Plannerkey"))->SetAsString(QString::fromLatin1(B.Key));
      bookings.Post();
    };
    for (const TStored& b : longOnes) add(b);
    for (int day = kFirstDay; day <= kLastDay; ++day)
      for (const int hour : {8, 11, 14}) {
        const std::string key = "{" + std::to_string(day) + "-" + std::to_string(hour) + "}";
        add(TStored{2, 1, M(day, hour), M(day, hour + 1), key.c_str()});
      }
    FDm->KELVORDatabase1.Commit(true);
  }
  TMPVTable& table = FDm->tblBuchungenMR;
  table.Refresh();
  const kelvor::TDataTable& stored = *table.Handle()->DataTable();
  const auto blocks = [&] { return stored.DataCacheHits() + stored.DataCacheMisses(); };
  const int before = blocks();
  FResources.SetDay(When(kLastDay, 0));
  FResources.Reload();
  const int read = blocks() - before;
  EXPECT_EQ(Shown(FResourcesPlanner),
            (QStringList{
                QStringLiteral("{%1-11} Admin").arg(kLastDay), QStringLiteral("{%1-14} Admin").arg(kLastDay),
                QStringLiteral("{%1-8} Admin").arg(kLastDay), QStringLiteral("{seit-langem} Admin")}));
  // 603 rows were begun since the long one; the day has four.
  EXPECT_LT(read, 120);
  // Both show on the days they cover in both planners (the one without an
  // end on the day it begins alone), around their edges and in between.
  ASSERT_TRUE(FDm->tblRessoBuch.Locate(QStringLiteral("RessourceID"), kp::TVariant(1), {}));
  for (const int day : {kFirstDay - 3, kFirstDay - 1, kFirstDay, kFirstDay + 18, kFirstDay + 20,
                        kFirstDay + 21, 150, kLastDay - 1, kLastDay + 1, kLastDay + 2}) {
    FDays.SetDay(When(day, 0));
    FDays.Reload();
    FResources.SetDay(When(day, 0));
    FResources.Reload();
    for (const TStored& b : longOnes) {
      const QString key = QString::fromLatin1(b.Key) + QStringLiteral(" Admin");
      EXPECT_EQ(Shown(FDaysPlanner).contains(key), b.Touches(day, 3)) << b.Key << ", days from " << day;
      EXPECT_EQ(Shown(FResourcesPlanner).contains(key), b.Touches(day, 1)) << b.Key << ", day " << day;
    }
  }
  // The list of all bookings holds both.
  FDm->qryBuchRessoUser.Open();
  for (const TStored& b : longOnes)
    EXPECT_TRUE(FDm->qryBuchRessoUser.Locate(QStringLiteral("Plannerkey"),
                                             kp::TVariant(QString::fromLatin1(b.Key)), {}))
        << b.Key;
}

INSTANTIATE_TEST_SUITE_P(Folders, PlannerDays, ::testing::Values(TIndexes::All, TIndexes::NoEnd, TIndexes::None,
                                                                     TIndexes::AllThroughServer),
                         [](const ::testing::TestParamInfo<TIndexes>& Info) {
                           switch (Info.param) {
                             case TIndexes::All: return std::string("WithBookingIndexes");
                             case TIndexes::NoEnd: return std::string("WithoutTheEndIndex");
                             case TIndexes::None: return std::string("WithoutThem");
                             case TIndexes::AllThroughServer: return std::string("ThroughTheServer");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace plannerdays_test
}  // namespace quib::testing
