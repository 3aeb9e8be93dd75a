// One workstation of the booking program in a process of its own: the data
// module opened on a data folder, or through a database server on loopback,
// books resource 1 as the planner does (through the booking table, whose
// post runs the owner and clash checks) when the test asks.
//   workstation_helper WORK --folder DATA   the data module on the folder DATA
//   workstation_helper WORK --server PORT   the same through the server on PORT
//   workstation_helper WORK --base BASE     the control table of the base
//                                           folder BASE and the data module on
//                                           its data folder, as the program
// WORK is a folder the workstations of one test share for their lockstep.
// Prints "ready" once the database is open, then answers each line read:
//   book S E         one booking from quarter-hour S to E of the race day:
//                    "booked", or "refused" when the clash check refused it
//   race S1 E1 ...   a booking per pair, each at the same moment as the
//                    other workstation's booking of the same round:
//                    "won" and a 1 or 0 per round
//   bookday D S E    the same on day D (a day count) in place of the race day
//   deleteuser N     deletes the user numbered N with the user's bookings,
//                    as the users page does: "deleted", or "kept"
//   setgroup N G     gives the user numbered N the group G, as the users
//                    page does: "set"
//   deletebooking K  deletes the booking whose planner key is K: "deleted"
// and, on a base folder, as the users page does:
//   adduser L P      a standard user with login name and name L and the
//                    one-time password P: "added" and the user's number
//   onetime L P      the one-time password P for the user whose login is L
//                    (the old password goes): "set"
//   group L G        the user group G for the user whose login is L: "changed"
//   resource N       a resource named N in the category "Raum", as the
//                    resources page adds one: "added"
// Anything unexpected (another message, an engine error) answers "failed: "
// and the reason; the end of the input ends the program.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/data/tests/remotedata.h"
#include "app/pages/users/user.h"
#include "app/shell/mainform.h"
#include "components/base/engineerror.h"
#include "components/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "platform/base/messagedialog.h"
#include "platform/data/core/exceptions.h"

namespace {

namespace kp = kelvor::platform;

const QString kClash =
    QStringLiteral("Konflikt! Doppelte Belegung gefunden. Eintrag abgelehnt. Planer wird aktualisiert.");

// Nobody sits here: a lock question is answered "try again"; the clash
// message is expected, any other message is a failure.
class TUnattendedDialogs : public kp::TMessageDialogs {
 public:
  int Show(const kp::TMessageDialogRequest& Request) override {
    if (Request.Buttons.Contains(kp::TMsgDlgBtn::mbYes)) return kp::mrYes;
    if (Request.Text != kClash) Unexpected = Request.Text;
    return kp::mrOk;
  }
  QString Unexpected;
};

// The workstations take each round at the same moment: each writes the
// number of the round it is at into a file of its own in the work folder
// and starts a round only when the other has reached it too.
class TLockstep {
 public:
  explicit TLockstep(const QString& Work)
      : FWork(Work), FMine(QStringLiteral("schritt.") + QString::number(QCoreApplication::applicationPid())) {}

  // Announces Round and waits (at most a minute) until the other is there.
  bool Reach(int Round) {
    QSaveFile file(FWork + u'/' + FMine);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(Round)) < 0 || !file.commit()) return false;
    for (int i = 0; i < 600000; ++i) {
      if (OtherRound() >= Round) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }

 private:
  int OtherRound() const {
    for (const QString& name : QDir(FWork).entryList({QStringLiteral("schritt.*")}, QDir::Files)) {
      if (name == FMine) continue;
      QFile file(FWork + u'/' + name);
      bool number = false;
      const int round = file.open(QIODevice::ReadOnly) ? file.readAll().toInt(&number) : -1;
      if (number) return round;
    }
    return -1;
  }

  QString FWork;
  QString FMine;
};

// True when the booking of quarter-hours [Start, End) of resource 1 on Day
// was stored, false when the clash check refused it. The other
// workstation's transaction holding the table past the engine's own retries
// is waited out.
bool Book(quib::Tdm& Module, double Day, int Start, int End, const TUnattendedDialogs& Dialogs) {
  quib::TMPVTable& table = Module.tblBuchungenMR;
  table.Append();
  table.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(1);
  table.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(1);
  table.FieldByName(QStringLiteral("Start"))->SetAsDateTime(Day + Start / 96.0);
  table.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(Day + End / 96.0);
  bool booked = false;
  for (int attempt = 0;; ++attempt) {
    try {
      table.Post();
      booked = true;
      break;
    } catch (const kp::EAbort&) {
      if (table.State() != kp::TDataSetState::dsBrowse) table.Cancel();
      break;
    } catch (const kelvor::components::EKELVOREngineError& E) {
      if (E.ErrorCode() != kelvor::KELVOR_LOCKED || attempt == 1000) throw;
    }
  }
  if (!Dialogs.Unexpected.isEmpty()) kp::DatabaseError(Dialogs.Unexpected);
  return booked;
}

// Deletes user BenutzerID through the users' table (its cascade takes the
// bookings): true when the user is gone.
bool DeleteUser(quib::Tdm& Module, int BenutzerID, const TUnattendedDialogs& Dialogs) {
  quib::TMPVTable& users = Module.tblBenutzer;
  const QString key = QStringLiteral("BenutzerID");
  users.Refresh();  // the user may be newer than this workstation's reading
  if (users.Locate(key, kp::TVariant(BenutzerID), {})) users.Delete();
  if (!Dialogs.Unexpected.isEmpty()) kp::DatabaseError(Dialogs.Unexpected);
  users.Refresh();
  return !users.Locate(key, kp::TVariant(BenutzerID), {});
}

// Gives the user the users' table stands on the group Group, as the users
// page does.
void SetGroup(quib::TMPVTable& Users, const QString& Group) {
  Users.Edit();
  Users.FieldByName(QStringLiteral("Nutzergruppe"))->SetAsString(Group);
  Users.Post();
}

// Gives user BenutzerID the group Group through the users' table.
void SetGroup(quib::Tdm& Module, int BenutzerID, const QString& Group, const TUnattendedDialogs& Dialogs) {
  quib::TMPVTable& users = Module.tblBenutzer;
  users.Refresh();
  if (!users.Locate(QStringLiteral("BenutzerID"), kp::TVariant(BenutzerID), {}))
    kp::DatabaseError(QStringLiteral("no user %1").arg(BenutzerID));
  SetGroup(users, Group);
  if (!Dialogs.Unexpected.isEmpty()) kp::DatabaseError(Dialogs.Unexpected);
}

// The user whose login name is Login made the current row of the users'
// table (a failure when there is none).
quib::TMPVTable& UserByLogin(quib::Tdm& Module, const QString& Login) {
  quib::TMPVTable& users = Module.tblBenutzer;
  if (!users.Locate(QStringLiteral("LoginName"), kp::TVariant(Login), {}))
    kp::DatabaseError(QStringLiteral("no user ") + Login);
  return users;
}

// The users page's changes of a user (see the head comment).
QString ChangeUser(quib::Tdm& Module, const QStringList& Words, const TUnattendedDialogs& Dialogs) {
  const QString& command = Words[0];
  QString answer;
  if (command == QStringLiteral("adduser")) {
    quib::TMPVTable& users = Module.tblBenutzer;
    users.Append();
    users.FieldByName(QStringLiteral("Name"))->SetAsString(Words[1]);
    users.FieldByName(QStringLiteral("LoginName"))->SetAsString(Words[1]);
    users.Post();
    quib::SetOneTimePassword(UserByLogin(Module, Words[1]), Module.tblSys, Words[2]);
    answer = QStringLiteral("added ") + users.FieldByName(QStringLiteral("BenutzerID"))->AsString();
  } else if (command == QStringLiteral("onetime")) {
    quib::SetOneTimePassword(UserByLogin(Module, Words[1]), Module.tblSys, Words[2]);
    answer = QStringLiteral("set");
  } else {
    SetGroup(UserByLogin(Module, Words[1]), Words[2]);
    answer = QStringLiteral("changed");
  }
  if (!Dialogs.Unexpected.isEmpty()) kp::DatabaseError(Dialogs.Unexpected);
  return answer;
}

// The answer to one line of the test.
QString Answer(quib::Tdm& Module, const QString& Line, TLockstep& Lockstep, int& Round,
               const TUnattendedDialogs& Dialogs) {
  const QStringList words = Line.split(u' ', Qt::SkipEmptyParts);
  if (words.size() == 2 && words[0] == QStringLiteral("deleteuser"))
    return DeleteUser(Module, words[1].toInt(), Dialogs) ? QStringLiteral("deleted") : QStringLiteral("kept");
  if (words.size() == 2 && words[0] == QStringLiteral("deletebooking")) {
    kelvor::components::TKELVORQuery& remove = Module.Qry;
    remove.SetSQLText(QStringLiteral("DELETE FROM Buchungen WHERE Plannerkey = :K"));
    remove.ParamByName(QStringLiteral("K"))->SetAsString(words[1]);
    remove.ExecSQL();
    return QStringLiteral("deleted");
  }
  if (words.size() == 3 && words[0] == QStringLiteral("setgroup")) {
    SetGroup(Module, words[1].toInt(), words[2], Dialogs);
    return QStringLiteral("set");
  }
  const QStringList userChanges{QStringLiteral("adduser"), QStringLiteral("onetime"),
                                QStringLiteral("group")};
  if (words.size() == 3 && userChanges.contains(words[0])) return ChangeUser(Module, words, Dialogs);
  if (words.size() == 2 && words[0] == QStringLiteral("resource")) {
    quib::TMPVTable& resources = Module.tblResso;
    resources.Append();
    resources.FieldByName(QStringLiteral("Bezeichnung"))->SetAsString(words[1]);
    resources.FieldByName(QStringLiteral("Kategorie"))->SetAsString(QStringLiteral("Raum"));
    resources.Post();
    if (!Dialogs.Unexpected.isEmpty()) kp::DatabaseError(Dialogs.Unexpected);
    return QStringLiteral("added");
  }
  if (words.size() == 4 && words[0] == QStringLiteral("bookday")) {
    const bool booked = Book(Module, words[1].toDouble(), words[2].toInt(), words[3].toInt(), Dialogs);
    return booked ? QStringLiteral("booked") : QStringLiteral("refused");
  }
  if (words.isEmpty() || words.size() % 2 == 0) return QStringLiteral("failed: ") + Line;
  const double raceDay = quib::testing::RaceTime(0);
  std::vector<int> quarters;
  for (int i = 1; i < words.size(); ++i) {
    bool number = false;
    quarters.push_back(words[i].toInt(&number));
    if (!number) return QStringLiteral("failed: ") + Line;
  }
  if (words[0] == QStringLiteral("book") && quarters.size() == 2)
    return Book(Module, raceDay, quarters[0], quarters[1], Dialogs) ? QStringLiteral("booked")
                                                                   : QStringLiteral("refused");
  if (words[0] != QStringLiteral("race")) return QStringLiteral("failed: ") + Line;
  QString won = QStringLiteral("won");
  for (size_t i = 0; i < quarters.size(); i += 2) {
    if (!Lockstep.Reach(++Round)) return QStringLiteral("failed: the other workstation did not reach the round");
    const bool booked = Book(Module, raceDay, quarters[i], quarters[i + 1], Dialogs);
    won += booked ? QStringLiteral(" 1") : QStringLiteral(" 0");
  }
  return won;
}

int Run(const QString& Work, const QString& Mode, const QString& Where, TUnattendedDialogs& Dialogs) {
  quib::AppGlobals.Folders.TempGlobalDir = Work + u'/';
  quib::AppGlobals.Benutzer.ID = 1;
  quib::AppGlobals.Benutzer.IsAdmin = true;
  quib::AppGlobals.Benutzer.LoggedIn = true;
  quib::Tdm module(nullptr);
  if (Mode == QStringLiteral("--server")) {
    quib::testing::OpenThroughServer(module, Where.toInt());
  } else if (Mode == QStringLiteral("--base")) {
    quib::AppGlobals.Folders.SysFileDir = Where + u'/';
    quib::SetDataFolders(quib::AppGlobals.Folders);
    module.tblSys.SetDatabaseName(quib::AppGlobals.Folders.SysFileDir);
    module.tblSys.SetTableName(quib::kControlFileName);
    module.tblSys.Open();
    module.DataBaseOpen();
  } else {
    quib::AppGlobals.Folders.DatenDir = Where + u'/';
    module.DataBaseOpen();
  }
  std::cout << "ready" << std::endl;
  TLockstep lockstep(Work);
  int round = 0;
  for (std::string line; std::getline(std::cin, line);) {
    QString answer;
    try {
      answer = Answer(module, QString::fromStdString(line), lockstep, round, Dialogs);
    } catch (const std::exception& E) {
      answer = QStringLiteral("failed: ") + QString::fromUtf8(E.what());
    }
    std::cout << answer.toStdString() << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 4) return 1;
  TUnattendedDialogs dialogs;
  kp::TMessageDialogsScope scope(dialogs);
  int result = 1;
  try {
    result = Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                 dialogs);
  } catch (const std::exception& E) {
    std::cout << "failed: " << E.what() << std::endl;
  }
  kelvor::components::GetEngineInstance()->SetActive(false);
  return result;
}
