// One workstation of the planner race: the booking page on the data folder
// BASE, user USER logged in, books 10:00 to 11:00 of resource 1 on one day
// after another in the multi-resource planner, as a person does: the span
// dragged with the mouse, then Insert. The test that starts two of these
// lets both press Insert at the same moment; it talks to each over its
// standard streams, one round at a time:
//   plannerrace_helper BASE USER ROUNDS
//   out "bereit R"         the span of round R is selected
//   in  "los"              press Insert
//   out "gewonnen R KEY"   the booking is stored and the planner shows it
//   out "verloren R"       the clash message came, no item of it is left
// Anything else on the screen or in the planner ends the process with
// code 1 and the reason on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QDate>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/pages/booking/buchungen.h"
#include "components/engine/engineinstance.h"
#include "components/query/query.h"
#include "platform/base/messagedialog.h"
#include "platform/planner/tests/plannerdrag.h"

namespace {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;
using namespace quib;

const QString kClash =
    QStringLiteral("Konflikt! Doppelte Belegung gefunden. Eintrag abgelehnt. Planer wird aktualisiert.");
constexpr int kResource = 1;
constexpr int kFromCell = 20;  // 10:00, in half-hour cells
constexpr int kToCell = 21;    // up to 11:00

// Monday, 4 March 2024, plus Day days, at Hour, as the engine's date-time number.
double At(int Day, int Hour) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 4))) + Day + Hour / 24.0;
}

// Nobody sits here: a lock question is answered "try again"; every other
// message is kept for the round to judge.
class TUnattendedDialogs : public kp::TMessageDialogs {
 public:
  int Show(const kp::TMessageDialogRequest& Request) override {
    if (Request.Buttons.Contains(kp::TMsgDlgBtn::mbYes)) return kp::mrYes;
    Texts << Request.Text;
    return kp::mrOk;
  }
  QStringList Texts;
};

class TFailure {
 public:
  explicit TFailure(QString Reason) : Why(std::move(Reason)) {}
  QString Why;
};

void Check(bool Condition, const QString& Why) {
  if (!Condition) throw TFailure(Why);
}

void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void Say(const QString& Line) {
  std::printf("%s\n", Line.toUtf8().constData());
  std::fflush(stdout);
}

// Waits for the test's "los".
void AwaitGo() {
  char line[16];
  Check(std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "los", 3) == 0,
        QStringLiteral("no go from the test"));
}

// The owner of the stored booking Key, or 0 when there is no such row.
int OwnerOf(const QString& Key, double& Start, double& Ende) {
  kc::TKELVORQuery query(nullptr);
  query.SetSessionName(QStringLiteral("MainSession"));
  query.SetDatabaseName(QStringLiteral("MainBase"));
  query.SetSQLText(QStringLiteral("SELECT BenutzerID, Start, Ende FROM Buchungen WHERE Plannerkey = :K"));
  query.ParamByName(QStringLiteral("K"))->SetAsString(Key);
  query.Open();
  if (query.IsEmpty()) return 0;
  Start = query.Fields()[1]->AsDateTime();
  Ende = query.Fields()[2]->AsDateTime();
  return query.Fields()[0]->AsInteger();
}

QStringList Keys(kp::TPlanner& Planner) {
  QStringList keys;
  for (int i = 0; i < Planner.ItemCount(); ++i) keys << Planner.Items(i).DBKey();
  return keys;
}

void Race(const QString& Base, int User, int Rounds, TUnattendedDialogs& Dialogs) {
  AppGlobals.Folders.DatenDir = Base + u'/';
  AppGlobals.Folders.TempGlobalDir = Base + u'/';
  // Each workstation keeps its view settings in a parameter file of its own.
  AppGlobals.IFiles.QuibIni = Base + QStringLiteral("/Quib-") + QString::number(User) + QStringLiteral(".prm");
  AppGlobals.Benutzer.ID = User;
  AppGlobals.Benutzer.IsAdmin = false;
  AppGlobals.Benutzer.LoggedIn = true;
  Tdm module(nullptr);
  module.DataBaseOpen();
  TfrmBuchungen page;
  page.resize(1000, 640);
  page.show();
  Check(QTest::qWaitForWindowExposed(&page), QStringLiteral("the page did not show"));
  page.PageControl1->setCurrentIndex(1);
  Settle();
  kp::TPlanner& planner = *page.DBPlannerMR;
  for (int round = 0; round < Rounds; ++round) {
    page.MonthCalendar1Click(At(round, 0));
    Settle();
    const QStringList before = Keys(planner);
    const int column = planner.PositionOfResource(kp::TVariant(kResource));
    kelvor::platform::testing::Drag(planner, planner.CellRect(column, kFromCell).center(),
                                    planner.CellRect(column, kToCell).center());
    Say(QStringLiteral("bereit %1").arg(round));
    AwaitGo();
    QTest::keyClick(&planner, Qt::Key_Insert);
    Settle();
    // What the planner holds new since the drag: this workstation's booking
    // if it won, the other's (reloaded after the refusal) if it lost.
    QString mine;
    for (const QString& key : Keys(planner)) {
      if (before.contains(key)) continue;
      double start = 0, ende = 0;
      const int owner = OwnerOf(key, start, ende);
      Check(owner != 0, QStringLiteral("round %1: the planner holds %2, which is not stored").arg(round).arg(key));
      if (owner != User) continue;
      Check(mine.isEmpty(), QStringLiteral("round %1: two new items of mine").arg(round));
      Check(start == At(round, 10) && ende == At(round, 11),
            QStringLiteral("round %1: %2 is stored at the wrong time").arg(round).arg(key));
      mine = key;
    }
    if (!mine.isEmpty()) {
      Check(Dialogs.Texts.isEmpty(), QStringLiteral("round %1 won, yet: %2").arg(round).arg(Dialogs.Texts.join(u'|')));
      Say(QStringLiteral("gewonnen %1 %2").arg(round).arg(mine));
    } else {
      Check(Dialogs.Texts == QStringList{kClash},
            QStringLiteral("round %1 lost with: %2").arg(round).arg(Dialogs.Texts.join(u'|')));
      Say(QStringLiteral("verloren %1").arg(round));
    }
    Dialogs.Texts.clear();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc != 4) return 1;
  TUnattendedDialogs dialogs;
  kp::TMessageDialogsScope scope(dialogs);
  int code = 0;
  try {
    Race(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), dialogs);
  } catch (const TFailure& F) {
    std::fprintf(stderr, "%s\n", F.Why.toUtf8().constData());
    code = 1;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    code = 1;
  }
  kc::GetEngineInstance()->SetActive(false);
  return code;
}
