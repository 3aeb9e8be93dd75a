// The data module on a real data folder: the clash check (strict overlap),
// the owner check, bookings only for owners who exist, no administrator
// right for one deleted meanwhile, cascades all or nothing, the
// administrator row kept by the trigger, and the clean-up by day.
#include "app/data/datamodule.h"

#include <functional>

#include <QDateTime>
#include <QScopeGuard>

#include "app/common/appglobals.h"
#include "app/data/tests/datatest.h"
#include "foundation/os/os.h"

namespace quib::testing {
namespace datamodule_test {
namespace {

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    // The data module is the program's first object: the engine starts with it.
    MakeDataFolder(FFolder.path(),
                   {UserInsert("Admin", "Admin", true), UserInsert("Berta", "berta", false),
                    QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Beamer', 'Technik')")});
    FSaved = AppGlobals;
    AppGlobals.Folders.DatenDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.Folders.TempGlobalDir = FFolder.path() + QStringLiteral("/");
    AppGlobals.Benutzer.ID = 1;
    AppGlobals.Benutzer.IsAdmin = true;
    AppGlobals.Benutzer.LoggedIn = true;
    FDm = std::make_unique<Tdm>(nullptr);
    FDm->DataBaseOpen();
    ASSERT_TRUE(FDm->tblBuchungenMR.Active());
    ASSERT_TRUE(FDialogs.Texts.empty()) << FDialogs.Texts.front().toStdString();
  }
  void TearDown() override {
    FDm.reset();
    AppGlobals = FSaved;
    kc::GetEngineInstance()->SetActive(false);
  }

  static std::unique_ptr<kc::TKELVORQuery> MainQuery(const QString& Text) {
    auto query = std::make_unique<kc::TKELVORQuery>(nullptr);
    query->SetSessionName(QStringLiteral("MainSession"));
    query->SetDatabaseName(QStringLiteral("MainBase"));
    query->SetSQLText(Text);
    return query;
  }
  int Count(const QString& Text) {
    auto query = MainQuery(Text);
    query->Open();
    return query->Fields()[0]->AsInteger();
  }
  // Appends a booking through the all-bookings table; false when refused.
  bool Book(int Owner, double Start, double Ende) { return AppendBooking(FDm->tblBuchungenMR, Owner, Start, Ende); }

  QTemporaryDir FFolder;
  TAppGlobals FSaved;
  std::unique_ptr<Tdm> FDm;
  TRecordingDialogs FDialogs;
  kp::TMessageDialogsScope FScope{FDialogs};
};

TEST_F(DataModuleTest, OverlappingBookingIsRefusedTouchingOneIsNot) {
  ASSERT_TRUE(Book(1, DayAt(0, 10), DayAt(0, 11)));
  // Standing: the start of the booking the table stands on afterwards, the
  // new one when written, else the last one (by resource and start).
  struct {
    double Start, Ende;
    bool Accepted;
    double Standing;
  } const cases[] = {
      {DayAt(0, 11), DayAt(0, 12), true, DayAt(0, 11)},         // starts when the first ends
      {DayAt(0, 9), DayAt(0, 10), true, DayAt(0, 9)},           // ends when the first starts
      {DayAt(0, 10.98), DayAt(0, 12.5), false, DayAt(0, 11)},   // overlaps the end of the first
      {DayAt(0, 9.5), DayAt(0, 13), false, DayAt(0, 11)},       // covers both
  };
  for (const auto& c : cases) {
    FDialogs.Texts.clear();
    EXPECT_EQ(Book(1, c.Start, c.Ende), c.Accepted) << c.Start;
    EXPECT_EQ(FDialogs.Texts.empty(), c.Accepted);
    if (!c.Accepted) {
      EXPECT_EQ(FDialogs.Texts[0], kClash);
    }
    EXPECT_EQ(FDm->tblBuchungenMR.State(), kp::TDataSetState::dsBrowse);
    EXPECT_EQ(FDm->tblBuchungenMR.FieldByName(QStringLiteral("Start"))->AsDateTime(), c.Standing) << c.Start;
  }
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 3);
  EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
  // A booking never clashes with itself; with id 0 every overlap counts.
  EXPECT_FALSE(FDm->CheckForDouble(1, 1, DayAt(0, 10), DayAt(0, 11)));
  EXPECT_TRUE(FDm->CheckForDouble(0, 1, DayAt(0, 10), DayAt(0, 11)));
}

TEST_F(DataModuleTest, OnlyTheOwnerChangesABooking) {
  ASSERT_TRUE(Book(2, DayAt(0, 8), DayAt(0, 9)));
  AppGlobals.Benutzer.ID = 2;
  AppGlobals.Benutzer.IsAdmin = false;
  TMPVTable& table = FDm->tblBuchungenMR;
  table.First();
  table.Edit();
  table.FieldByName(QStringLiteral("Titel"))->SetAsString(QStringLiteral("Meins"));
  table.Post();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE Titel = 'Meins'")), 1);

  // Carl, another standard user, is user 3.
  MainQuery(UserInsert("Carl", "carl", false))->ExecSQL();
  AppGlobals.Benutzer.ID = 3;
  table.Edit();
  table.FieldByName(QStringLiteral("Titel"))->SetAsString(QStringLiteral("Fremd"));
  EXPECT_THROW(table.Post(), kp::EAbort);
  ASSERT_EQ(FDialogs.Texts.size(), 1u);
  EXPECT_EQ(FDialogs.Texts[0],
            QStringLiteral("Sie sind nicht der Besitzer dieses Eintrages, daher können Sie ihn nicht bearbeiten!"));
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE Titel = 'Meins'")), 1);
  EXPECT_EQ(table.State(), kp::TDataSetState::dsBrowse);
}

// A booking is written only while someone is logged in and only for owners
// who exist, checked beside the clash check: a user deleted on another
// workstation (here: the row gone behind the module's back) books nothing
// and is signed out; an administrator cannot write a booking for an owner
// who is gone.
TEST_F(DataModuleTest, BookingsAreWrittenOnlyForOwnersWhoExist) {
  int endedLogins = 0;
  SetEndLoginHandler([&endedLogins] { ++endedLogins; });
  const auto forget = qScopeGuard([] { SetEndLoginHandler(nullptr); });
  MainQuery(QStringLiteral("DELETE FROM Benutzer WHERE LoginName = 'berta'"))->ExecSQL();
  const QString notOwner =
      QStringLiteral("Sie sind nicht der Besitzer dieses Eintrages, daher können Sie ihn nicht bearbeiten!");
  struct {
    const char* Name;
    int User;
    bool Admin;
    bool LoggedIn;
    int Owner;
    QString Message;  // empty: written
    bool StillLoggedIn;
  } const cases[] = {
      {"nobody logged in", 1, true, false, 1, notOwner, false},
      {"administrator for a deleted owner", 1, true, true, 2, kBookingOwnerGone, true},
      {"deleted user for herself", 2, false, true, 2, kOwnUserGone, false},
      {"administrator for himself", 1, true, true, 1, QString(), true},
  };
  int hour = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FDialogs.Texts.clear();
    endedLogins = 0;
    AppGlobals.Benutzer.ID = c.User;
    AppGlobals.Benutzer.IsAdmin = c.Admin;
    AppGlobals.Benutzer.LoggedIn = c.LoggedIn;
    const int before = Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen"));
    EXPECT_EQ(Book(c.Owner, DayAt(0, hour), DayAt(0, hour + 1)), c.Message.isEmpty());
    ++hour;
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), before + (c.Message.isEmpty() ? 1 : 0));
    if (c.Message.isEmpty()) {
      EXPECT_TRUE(FDialogs.Texts.empty());
    } else {
      ASSERT_EQ(FDialogs.Texts.size(), 1u);
      EXPECT_EQ(FDialogs.Texts[0], c.Message);
    }
    EXPECT_EQ(LoggedIn(), c.StillLoggedIn);
    // Only a login the data found lapsed is ended from here.
    EXPECT_EQ(endedLogins, c.Message == kOwnUserGone ? 1 : 0);
    EXPECT_EQ(FDm->tblBuchungenMR.State(), kp::TDataSetState::dsBrowse);
    EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
  }
}

// An administrator deleted on another workstation is no administrator: the
// deletion of a resource, the clean-up by day and the deletion of a booking
// (by the planner's table or by number, as the list does) are refused with
// the reason and the login ends.
TEST_F(DataModuleTest, AnAdministratorDeletedMeanwhileChangesNothing) {
  ASSERT_TRUE(Book(1, DayAt(0, 8), DayAt(0, 9)));
  AppGlobals.Benutzer.ID = 2;
  AppGlobals.Benutzer.IsAdmin = true;
  MainQuery(QStringLiteral("DELETE FROM Benutzer WHERE LoginName = 'berta'"))->ExecSQL();
  struct {
    const char* Name;
    std::function<void()> Act;
  } const roads[] = {
      {"resource deleted",
       [this] {
         ASSERT_TRUE(FDm->tblResso.Locate(QStringLiteral("Bezeichnung"), kp::TVariant(QStringLiteral("Beamer")), {}));
         EXPECT_THROW(FDm->tblResso.Delete(), kp::EAbort);
       }},
      {"bookings cleaned up", [this] { FDm->BuchungenCleanDate(DayAt(2, 0), true); }},
      {"booking deleted in the planner's table",
       [this] {
         FDm->tblBuchungenMR.First();
         EXPECT_THROW(FDm->tblBuchungenMR.Delete(), kp::EAbort);
       }},
      {"booking deleted from the list", [this] { EXPECT_THROW(FDm->BuchungDelete(QStringLiteral("1")), kp::EAbort); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    AppGlobals.Benutzer.LoggedIn = true;
    FDialogs.Texts.clear();
    road.Act();
    ASSERT_EQ(FDialogs.Texts.size(), 1u);
    EXPECT_EQ(FDialogs.Texts[0], kOwnUserGone);
    EXPECT_FALSE(LoggedIn());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 1);
    EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
  }
}

// An administrator whose group another workstation changed meanwhile (here:
// the row changed behind the module's back) holds no administrator's right
// from then on, by whichever table or call it is asked: each write is
// refused with the reason before any question and nothing is written; the
// rights end once (the administrators' pages close) and the user stays
// logged in with the own bookings.
TEST_F(DataModuleTest, AnAdministratorDemotedMeanwhileWritesNothingOfAnAdministrators) {
  int endedRights = 0;
  SetEndAdminRightsHandler([&endedRights] { ++endedRights; });
  const auto forget = qScopeGuard([] { SetEndAdminRightsHandler(nullptr); });
  MainQuery(UserInsert("Carl", "carl", false))->ExecSQL();
  ASSERT_TRUE(Book(1, DayAt(0, 8), DayAt(0, 9)));  // the administrator's, number 1
  for (TMPVTable* table : {&FDm->tblBenutzer, &FDm->tblResso, &FDm->tblRessoBuch}) table->Refresh();
  AppGlobals.Benutzer.ID = 2;  // Berta, an administrator at her login
  MainQuery(QStringLiteral("UPDATE Benutzer SET Nutzergruppe = 'Standardnutzer' WHERE LoginName = 'berta'"))->ExecSQL();
  const auto locate = [](TMPVTable& Table, const char* Field, const kp::TVariant& Value) {
    ASSERT_TRUE(Table.Locate(QString::fromLatin1(Field), Value, {}));
  };
  struct {
    const char* Name;
    std::function<void()> Act;
  } const roads[] = {
      {"resource added",
       [this] {
         TMPVTable& resources = FDm->tblResso;
         resources.Append();
         resources.FieldByName(QStringLiteral("Bezeichnung"))->SetAsString(QStringLiteral("Saal 3"));
         resources.FieldByName(QStringLiteral("Kategorie"))->SetAsString(QStringLiteral("Raum"));
         EXPECT_THROW(resources.Post(), kp::EAbort);
       }},
      {"resource deleted",
       [&] {
         locate(FDm->tblResso, "RessourceID", kp::TVariant(1));
         EXPECT_THROW(FDm->tblResso.Delete(), kp::EAbort);
       }},
      {"resource deleted from the booking page's list",
       [&] {
         locate(FDm->tblRessoBuch, "RessourceID", kp::TVariant(1));
         EXPECT_THROW(FDm->tblRessoBuch.Delete(), kp::EAbort);
       }},
      {"own group set back",
       [&] {
         locate(FDm->tblBenutzer, "BenutzerID", kp::TVariant(2));
         FDm->tblBenutzer.Edit();
         FDm->tblBenutzer.FieldByName(QStringLiteral("Nutzergruppe"))->SetAsString(QStringLiteral("Administrator"));
         EXPECT_THROW(FDm->tblBenutzer.Post(), kp::EAbort);
       }},
      {"user deleted",
       [&] {
         locate(FDm->tblBenutzer, "BenutzerID", kp::TVariant(3));
         EXPECT_THROW(FDm->tblBenutzer.Delete(), kp::EAbort);
       }},
      {"another's booking moved",
       [&] {
         locate(FDm->tblBuchungenMR, "BuchungsID", kp::TVariant(1));
         FDm->tblBuchungenMR.Edit();
         FDm->tblBuchungenMR.FieldByName(QStringLiteral("Start"))->SetAsDateTime(DayAt(0, 7));
         EXPECT_THROW(FDm->tblBuchungenMR.Post(), kp::EAbort);
       }},
      {"another's booking deleted in the planner's table",
       [&] {
         locate(FDm->tblBuchungenMR, "BuchungsID", kp::TVariant(1));
         EXPECT_THROW(FDm->tblBuchungenMR.Delete(), kp::EAbort);
       }},
      {"another's booking deleted from the list",
       [this] { EXPECT_THROW(FDm->BuchungDelete(QStringLiteral("1")), kp::EAbort); }},
      {"bookings cleaned up", [this] { FDm->BuchungenCleanDate(DayAt(2, 0), true); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    AppGlobals.Benutzer.IsAdmin = true;
    FDialogs.Texts.clear();
    FDialogs.Answers = {kp::mrYes, kp::mrYes};
    endedRights = 0;
    road.Act();
    EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kAdminRightsGone});
    EXPECT_EQ(endedRights, 1);
    EXPECT_TRUE(LoggedIn());
    EXPECT_FALSE(AdminLoggedIn());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer")), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer WHERE Nutzergruppe = 'Administrator'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 1);
    auto start = MainQuery(QStringLiteral("SELECT Start FROM Buchungen WHERE BuchungsID = 1"));
    start->Open();
    EXPECT_DOUBLE_EQ(start->Fields()[0]->AsDateTime(), DayAt(0, 8));
    EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
    for (TMPVTable* table : {&FDm->tblResso, &FDm->tblBenutzer, &FDm->tblBuchungenMR})
      EXPECT_EQ(table->State(), kp::TDataSetState::dsBrowse);
  }
  // Her own bookings stay hers to write.
  FDialogs.Texts.clear();
  EXPECT_TRUE(Book(2, DayAt(0, 10), DayAt(0, 11)));
  EXPECT_TRUE(FDialogs.Texts.empty());
  // A login by the master password keeps its rights whatever the group says.
  AppGlobals.Benutzer.IsAdmin = true;
  AppGlobals.Benutzer.MasterLogin = true;
  FDm->BuchungenCleanDate(DayAt(-1, 0), true);
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{QStringLiteral("Die Aktion wurde erfolgreich ausgeführt.")});
}

TEST_F(DataModuleTest, UserCascadeIsAllOrNothing) {
  ASSERT_TRUE(Book(2, DayAt(0, 8), DayAt(0, 9)));
  ASSERT_TRUE(Book(2, DayAt(1, 8), DayAt(1, 9)));
  TMPVTable& users = FDm->tblBenutzer;
  ASSERT_TRUE(users.Locate(QStringLiteral("LoginName"), QStringLiteral("berta"), {}));

  // The master delete fails: another user holds the row; the bookings stay.
  TOtherWorkstation other(FFolder.path());
  TMPVTable holder(nullptr);
  holder.SetSessionName(QStringLiteral("Andere"));
  holder.SetDatabaseName(QStringLiteral("AndereDaten"));
  holder.SetTableName(QStringLiteral("Benutzer"));
  holder.OpenTable();
  ASSERT_TRUE(holder.Locate(QStringLiteral("LoginName"), QStringLiteral("berta"), {}));
  holder.Edit();
  FDialogs.Answers = {kp::mrYes, kp::mrNo};  // confirm the delete; do not retry
  EXPECT_ANY_THROW(users.Delete());
  EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE BenutzerID = 2")), 2);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer")), 2);
  holder.Cancel();
  holder.Close();

  FDialogs.Answers = {kp::mrYes};
  users.Delete();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE BenutzerID = 2")), 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer")), 1);

  // The administrator row cannot be deleted at all.
  FDialogs.Texts.clear();
  users.First();
  EXPECT_THROW(users.Delete(), kp::EAbort);
  EXPECT_EQ(FDialogs.Texts[0],
            QStringLiteral("Dieser Benutzer kann nicht gelöscht werden, da er als Administrator gebraucht wird."));
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer")), 1);
}

TEST_F(DataModuleTest, TriggerRestoresTheAdministratorRow) {
  TMPVTable& users = FDm->tblBenutzer;
  ASSERT_TRUE(users.Locate(QStringLiteral("LoginName"), QStringLiteral("Admin"), {}));
  users.Edit();
  users.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Chef"));
  users.FieldByName(QStringLiteral("LoginName"))->SetAsString(QStringLiteral("chef"));
  users.FieldByName(QStringLiteral("Hash"))->SetAsString(QStringLiteral("abc"));
  users.Post();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer WHERE Name = 'Admin' AND LoginName = 'Admin' AND "
                                 "Nutzergruppe = 'Administrator' AND Hash = 'abc'")),
            1);
}

TEST_F(DataModuleTest, CleanDateDeletesFromMidnightOfTheDay) {
  ASSERT_TRUE(Book(1, DayAt(0, 8), DayAt(0, 9)));
  ASSERT_TRUE(Book(1, DayAt(1, 8), DayAt(1, 9)));
  ASSERT_TRUE(Book(1, DayAt(2, 8), DayAt(2, 9)));
  FDm->BuchungenCleanDate(DayAt(1, 15), true);  // before day 1: day 0 goes
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 2);
  FDm->BuchungenCleanDate(DayAt(1, 15), false);  // after midnight of day 1: days 1 and 2 go
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 0);
  EXPECT_EQ(FDialogs.Texts.back(), QStringLiteral("Die Aktion wurde erfolgreich ausgeführt."));
}

// What a write has to say is said once its transaction has ended: while the
// user reads a refusal or a clash, no other workstation's write waits on
// the locks of a write that is not going to happen.
TEST_F(DataModuleTest, NoMessageWaitsInsideTheTransactionOfItsWrite) {
  struct TWatchingDialogs : TRecordingDialogs {
    int Show(const kp::TMessageDialogRequest& Request) override {
      if (dm->KELVORDatabase1.InTransaction()) Held.push_back(Request.Text);
      return TRecordingDialogs::Show(Request);
    }
    std::vector<QString> Held;
  } dialogs;
  kp::TMessageDialogsScope scope{dialogs};
  ASSERT_TRUE(Book(1, DayAt(0, 8), DayAt(0, 9)));  // the administrator's, number 1
  MainQuery(QStringLiteral("UPDATE Benutzer SET Nutzergruppe = 'Administrator' WHERE BenutzerID = 2"))->ExecSQL();
  const auto moveFirst = [this] {
    ASSERT_TRUE(FDm->tblBuchungenMR.Locate(QStringLiteral("BuchungsID"), kp::TVariant(1), {}));
    FDm->tblBuchungenMR.Edit();
    FDm->tblBuchungenMR.FieldByName(QStringLiteral("Start"))->SetAsDateTime(DayAt(0, 7));
    EXPECT_THROW(FDm->tblBuchungenMR.Post(), kp::EAbort);
    if (FDm->tblBuchungenMR.State() != kp::TDataSetState::dsBrowse) FDm->tblBuchungenMR.Cancel();
  };
  struct {
    const char* Name;
    int User;  // logged in: 1 the administrator, 2 Berta, 5 nobody stored
    bool Admin;
    const char* Demote;  // a statement run after the login
    std::function<void()> Write;
    QString Text;
  } const writes[] = {
      {"a clash", 1, true, nullptr, [this] { EXPECT_FALSE(Book(1, DayAt(0, 8.5), DayAt(0, 10))); }, kClash},
      {"an end before the start", 1, true, nullptr, [this] { EXPECT_FALSE(Book(1, DayAt(0, 12), DayAt(0, 11))); },
       kEndBeforeStart},
      {"another's booking moved", 2, false, nullptr, moveFirst, kNotOwnerEdit},
      {"another's booking deleted from the list", 2, false, nullptr,
       [this] { EXPECT_THROW(FDm->BuchungDelete(QStringLiteral("1")), kp::EAbort); }, kNotOwnerDelete},
      {"a user deleted meanwhile books", 5, false, nullptr, [this] { EXPECT_FALSE(Book(5, DayAt(1, 8), DayAt(1, 9))); },
       kOwnUserGone},
      {"a demoted administrator moves another's booking", 2, true,
       "UPDATE Benutzer SET Nutzergruppe = 'Standardnutzer' WHERE BenutzerID = 2", moveFirst, kAdminRightsGone},
      {"a demoted administrator cleans up", 2, true,
       "UPDATE Benutzer SET Nutzergruppe = 'Standardnutzer' WHERE BenutzerID = 2",
       [this] { FDm->BuchungenCleanDate(DayAt(5, 0), true); }, kAdminRightsGone},
  };
  for (const auto& write : writes) {
    SCOPED_TRACE(write.Name);
    MainQuery(QStringLiteral("UPDATE Benutzer SET Nutzergruppe = 'Administrator' WHERE BenutzerID = 2"))->ExecSQL();
    AppGlobals.Benutzer.ID = write.User;
    AppGlobals.Benutzer.IsAdmin = write.Admin;
    AppGlobals.Benutzer.LoggedIn = true;
    if (write.Demote != nullptr) MainQuery(QString::fromLatin1(write.Demote))->ExecSQL();
    dialogs.Texts.clear();
    dialogs.Held.clear();
    write.Write();
    EXPECT_EQ(dialogs.Texts, std::vector<QString>{write.Text});
    EXPECT_TRUE(dialogs.Held.empty()) << dialogs.Held.front().toStdString();
    EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 1);
  }
}

// A commit that fails (here: the disk is full) leaves no transaction open,
// whichever checked write it ends: the write is rolled back, and the next
// write commits on its own.
TEST_F(DataModuleTest, AFailedCommitLeavesNoTransactionOpen) {
  struct {
    const char* Name;
    std::function<void()> Write;
  } const writes[] = {
      {"clean-up", [this] { FDm->BuchungenCleanDate(DayAt(5, 0), true); }},
      {"the list's delete", [this] { EXPECT_ANY_THROW(FDm->BuchungDelete(QStringLiteral("1"))); }},
      {"a booking's post", [this] { EXPECT_ANY_THROW(Book(1, DayAt(1, 8), DayAt(1, 9))); }},
  };
  ASSERT_TRUE(Book(1, DayAt(0, 8), DayAt(0, 9)));
  bool full = false;
  kelvor::TOSHooksScope disk(kelvor::TOSHooks{.FileFault = [&full](kelvor::TFileTransfer Transfer, int32_t, int64_t,
                                                                    int32_t) {
    return kelvor::TFileFault{.Error = full && Transfer == kelvor::TFileTransfer::Write ? kelvor::oserr::DiskFull : 0};
  }});
  for (const auto& write : writes) {
    SCOPED_TRACE(write.Name);
    full = true;
    write.Write();
    full = false;
    if (FDm->tblBuchungenMR.State() != kp::TDataSetState::dsBrowse) FDm->tblBuchungenMR.Cancel();
    EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 1);
  }
  ASSERT_TRUE(Book(1, DayAt(2, 8), DayAt(2, 9)));
  EXPECT_FALSE(FDm->KELVORDatabase1.InTransaction());
}

TEST_F(DataModuleTest, DescriptionLineCutsLongTextsOnly) {
  const QString cut = QString(255, u'a') + QStringLiteral("... (Memo)");
  struct {
    QString Description, Line;
  } const cases[] = {
      {QString(300, u'a'), cut},
      {QString(256, u'a'), cut},
      {QString(255, u'a'), QString(255, u'a')},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(DescriptionLine(c.Description), c.Line) << c.Description.size();

  // As the resource lists show it: the whole cut text fits the field.
  TMPVTable& resources = FDm->tblResso;
  resources.Append();
  resources.FieldByName(QStringLiteral("Bezeichnung"))->SetAsString(QStringLiteral("Saal"));
  resources.FieldByName(QStringLiteral("Kategorie"))->SetAsString(QStringLiteral("Raum"));
  resources.FieldByName(QStringLiteral("Beschreibung"))->SetAsString(QString(300, u'a'));
  resources.Post();
  ASSERT_TRUE(FDm->tblRessoBuch.Locate(QStringLiteral("Bezeichnung"), QStringLiteral("Saal"), {}));
  EXPECT_EQ(FDm->tblRessoBuch.FieldByName(QStringLiteral("mBeschreibung"))->AsString(), cut);
}

TEST_F(DataModuleTest, BookingsShowTheirOwnerAndListsTheMinute) {
  ASSERT_TRUE(Book(2, DayAt(0, 10), DayAt(0, 11)));
  ASSERT_TRUE(Book(1, DayAt(0, 11), DayAt(0, 12)));
  TMPVTable& bookings = FDm->tblBuchungenMR;
  QStringList owners;
  for (bookings.First(); !bookings.Eof(); bookings.Next())
    owners << bookings.FieldByName(QStringLiteral("Besitzer"))->AsString();
  EXPECT_EQ(owners, (QStringList{QStringLiteral("Berta"), QStringLiteral("Admin")}));

  FDm->qryBuchRessoUser.Open();
  FDm->qryBuchRessoUser.Last();
  EXPECT_EQ(FDm->qryBuchRessoUser.FieldByName(QStringLiteral("Start"))->DisplayText(),
            QStringLiteral("09.12.2025 10:00"));
}

// Each list's quick finder: the finder text anywhere in the chosen field,
// whatever the letter case.
TEST_F(DataModuleTest, QuickFindersMatchAnyLetterCase) {
  for (const char* values : {"('xABCy', 'Raum', 'mit Tafel')", "('Leinwand', 'Technik', 'Rolle')"}) {
    kc::TKELVORQuery query(nullptr);
    query.SetSessionName(QStringLiteral("MainSession"));
    query.SetDatabaseName(QStringLiteral("MainBase"));
    query.SetSQLText(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie, Beschreibung) VALUES ") +
                     QString::fromLatin1(values));
    query.ExecSQL();
  }
  ASSERT_TRUE(Book(2, DayAt(0, 10), DayAt(0, 11)));
  const auto passing = [](kp::TDataSet& DataSet) {
    DataSet.SetFiltered(true);
    QStringList rows;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) rows << DataSet.Fields()[1]->AsString();
    DataSet.SetFiltered(false);
    return rows;
  };
  TQFinder& finders = AppGlobals.QFinder;
  FDm->tblResso.Refresh();
  for (const char* text : {"abc", "ABC", "bC"}) {
    finders.RessoResso = {QString::fromLatin1(text), QStringLiteral("Bezeichnung")};
    EXPECT_EQ(passing(FDm->tblResso), QStringList{QStringLiteral("xABCy")}) << text;
  }
  finders.RessoResso = {QStringLiteral("abc"), QStringLiteral("Unbekannt")};
  EXPECT_TRUE(passing(FDm->tblResso).isEmpty());

  // The booking page's resource list searches the description itself.
  FDm->tblRessoBuch.Refresh();
  finders.BuchResso = {QStringLiteral("TAFEL"), QStringLiteral("mBeschreibung")};
  EXPECT_EQ(passing(FDm->tblRessoBuch), QStringList{QStringLiteral("xABCy")});

  finders.UserUser = {QStringLiteral("ert"), QStringLiteral("Name")};
  EXPECT_EQ(passing(FDm->tblBenutzer), QStringList{QStringLiteral("Berta")});

  // The booking list passes everything while its finder is empty.
  FDm->qryBuchRessoUser.Open();
  finders.BuchBuch = {QString(), QStringLiteral("Titel")};
  EXPECT_EQ(passing(FDm->qryBuchRessoUser).size(), 1);
  finders.BuchBuch = {QStringLiteral("zzz"), QStringLiteral("Name")};
  EXPECT_TRUE(passing(FDm->qryBuchRessoUser).isEmpty());
}

}  // namespace
}  // namespace datamodule_test
}  // namespace quib::testing
