// The booking page at sizes users reach: each step a person takes on the
// page, timed on generated data folders of 2,000 and of 1,000,000 bookings,
// both on 100 resources and 50 users with ten bookings per resource and
// working day (so a shown day holds as much at either size and only the
// history grows), a third with a note, and on the
// first resource bookings that run long into the last stored day ("today"):
// begun 8, 30 and 400 days before it (titled "Langzeit") and one over its
// midnight, and one without an end 60 days before it; on Qt's headless
// screen. Printed per step: the wall and processor time at each
// size, the ratio of the largest size to the smallest, and the bytes the
// process wrote during the step (temporary files of results included); at
// the end the resident memory. Steps:
//   open page        the booking page made and shown on the last stored day
//   day, resource    "Planer Tag": the next day, then the next resource
//   tab resource     the "Planer Ressource" tab
//   day, own off     "Planer Ressource": the next day, then own bookings off
//   tab list         the "Buchungen" tab (all bookings)
//   list own on/off  the list's own-bookings filter on and off again
//   search none      the list's finder (on "Bezeichnung") given "Zzq": no hit
//   search few       the finder on "Titel" given "LANG": the three long ones
//   search typed     the finder emptied, then "MITTERNACHT" typed key by key
//                    150 ms apart (within the finder's pause): one search
//   search slow      the finder emptied, then "LANG" typed 450 ms apart: each
//                    pause ends, a search starts and the next key ends it
//                    (the keys of both come from another thread, as the
//                    window system's do: also while the program is busy)
//   search clear     the finder cleared: the whole list again
//   users page       the users page made and shown over the booking page
//   users last       its history's last row (the first user's oldest booking)
//   back, tab day    the booking page shown again, its "Planer Tag" tab
//   new booking      20:00-21:00 selected in "Planer Tag", then Insert
//   resources last   the resources page made and shown, its history's last
//                    row (the first resource's oldest booking)
// Each step runs until the program is idle again (a search of the list's
// finder included: its pause is part of a step's wall time, not of its
// processor time); at the end of each size
// the page's image goes to bookingpage_<size>.png in the working folder. BOOKINGPAGE_BENCH_SIZES
// (comma-separated, default "2000,1000000") sets the sizes. The folders are
// filled through the bookings table's cursor in transactions of 50,000 rows,
// in a temporary folder; with BOOKINGPAGE_BENCH_KEEP set to a folder, each
// size's data folder is <that folder>/<size>, filled once; each run works on
// a copy of it in a temporary folder, written to the disk before the
// steps. BOOKINGPAGE_BENCH_TRACE prints each step's span on the monotonic
// clock to standard error.
// Run by hand from a release build: build-rel/bench/bookingpage_bench
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/common/appglobals.h"
#include "app/controls/quickfinder.h"
#include "app/data/datamodule.h"
#include "app/data/schema.h"
#include "app/pages/booking/buchungen.h"
#include "app/pages/resources/resso.h"
#include "app/pages/users/user.h"
#include "components/engine/engineinstance.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "components/table/table.h"
#include "foundation/os/os.h"
#include "platform/base/messagedialog.h"
#include "platform/planner/view/planner.h"

namespace {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

constexpr double kFirstDay = 45292;  // Monday, 1 January 2024
constexpr int kPerDay = 10;          // bookings per resource and working day

struct TSize {
  int Bookings;
  int Resources;
  int Users;
};

// The working day (Monday to Friday) of index Day from kFirstDay on.
double WorkingDay(int Day) { return kFirstDay + Day / 5 * 7 + Day % 5; }

int LastWorkingDay(const TSize& Size) { return (Size.Bookings - 1) / (Size.Resources * kPerDay); }

void Run(const QString& Database, const QString& Text) {
  kc::TKELVORQuery query(nullptr);
  query.SetDatabaseName(Database);
  query.SetSQLText(Text);
  query.ExecSQL();
}

// The program's tables, the users and resources, and the bookings: booking
// i of a day is resource i mod Resources at 07:00 + slot hours, 45 minutes.
void Fill(const QString& Folder, const TSize& Size) {
  kc::TKELVORDatabase daten(nullptr);
  const QString name = QStringLiteral("Vorrat");
  daten.SetDatabaseName(name);
  daten.SetDirectory(Folder);
  daten.Open();
  for (const QString& statement : quib::SchemaStatements()) Run(name, statement);
  for (int u = 1; u <= Size.Users; ++u)
    Run(name, QStringLiteral("INSERT INTO Benutzer (Name, Nutzergruppe, LoginName, NoDelete) VALUES "
                             "('Nutzer %1', '%2', 'nutzer%1', %3)")
                  .arg(u)
                  .arg(u == 1 ? QStringLiteral("Administrator") : QStringLiteral("Standardnutzer"))
                  .arg(u == 1 ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
  for (int r = 1; r <= Size.Resources; ++r)
    Run(name, QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Raum %1', 'Raum')")
                  .arg(r, 3, 10, QChar('0')));
  kc::TKELVORTable table(nullptr);
  table.SetDatabaseName(name);
  table.SetTableName(QStringLiteral("Buchungen"));
  table.Open();
  kp::TField* resource = table.FieldByName(QStringLiteral("RessourceID"));
  kp::TField* owner = table.FieldByName(QStringLiteral("BenutzerID"));
  kp::TField* start = table.FieldByName(QStringLiteral("Start"));
  kp::TField* ende = table.FieldByName(QStringLiteral("Ende"));
  kp::TField* title = table.FieldByName(QStringLiteral("Titel"));
  kp::TField* notes = table.FieldByName(QStringLiteral("Notiz"));
  kp::TField* colour = table.FieldByName(QStringLiteral("Color"));
  kp::TField* key = table.FieldByName(QStringLiteral("Plannerkey"));
  const QString note =
      QStringLiteral("Bitte Beamer, Laptop und Getr\u00E4nke bereitstellen; Teilnehmer laut Liste. ")
          .repeated(3);
  const int perDay = Size.Resources * kPerDay;
  for (int i = 0; i < Size.Bookings; ++i) {
    if (i % 50000 == 0) daten.StartTransaction();
    const int day = i / perDay;
    const int slot = i % perDay / Size.Resources;
    const double begin = WorkingDay(day) + (7 + slot) / 24.0;
    table.Append();
    resource->SetAsInteger(i % Size.Resources + 1);
    owner->SetAsInteger((i * 7) % Size.Users + 1);
    start->SetAsDateTime(begin);
    ende->SetAsDateTime(begin + 45 / 1440.0);
    title->SetAsString(QStringLiteral("Besprechung"));
    if (i % 3 == 0) notes->SetAsString(note);
    colour->SetAsFloat(0x00F0D0A0);
    key->SetAsString(QStringLiteral("{%1}").arg(i, 36, 10, QChar('0')));
    table.Post();
    if (i % 50000 == 49999 || i == Size.Bookings - 1) daten.Commit(false);
  }
  // The long ones, on the first resource, owned by the first user: begun
  // days before the last stored day and ending the day after it (one
  // from its eve to its morning), and one without an end.
  const double today = WorkingDay(LastWorkingDay(Size));
  struct TLong {
    double Start;
    double Ende;  // 0: none
    const char* Title;
  };
  const TLong longOnes[] = {{today - 8 + 9 / 24.0, today + 1 + 12 / 24.0, "Langzeit 8"},
                            {today - 30 + 10 / 24.0, today + 1 + 14 / 24.0, "Langzeit 30"},
                            {today - 400 + 8 / 24.0, today + 1 + 16 / 24.0, "Langzeit 400"},
                            {today - 1 + 22 / 24.0, today + 6 / 24.0, "Nachtlauf"},
                            {today - 60 + 11 / 24.0, 0, "Offen"}};
  daten.StartTransaction();
  for (const TLong& booking : longOnes) {
    table.Append();
    resource->SetAsInteger(1);
    owner->SetAsInteger(1);
    start->SetAsDateTime(booking.Start);
    if (booking.Ende != 0) ende->SetAsDateTime(booking.Ende);
    title->SetAsString(QString::fromLatin1(booking.Title));
    colour->SetAsFloat(0x00F0D0A0);
    key->SetAsString(QStringLiteral("{lang-%1}").arg(QString::fromLatin1(booking.Title)));
    table.Post();
  }
  daten.Commit(false);
  table.Close();
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The bytes the process has written so far ("wchar" of /proc/self/io).
long long WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value)
    if (name == "wchar:") return value;
  return 0;
}

long long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

// A step that meets a message measures nothing: the run ends, naming it,
// instead of waiting for a person.
class TNoDialogs : public kp::TMessageDialogs {
 public:
  int Show(const kp::TMessageDialogRequest& Request) override {
    std::fprintf(stderr, "a step showed a message: %s\n", qPrintable(Request.Text));
    std::exit(1);
  }
};

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Lets the program run for Milliseconds (waiting, not spinning), as between
// two keys of a person.
void RunFor(int Milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Until the list's finder has searched (its pause has passed).
void SearchDone(const quib::TfrmBuchungen& Page) {
  while (Page.ListSearchTimer.isActive()) RunFor(5);
}

QKeyEvent* Key(QEvent::Type Type, QChar Letter) {
  return new QKeyEvent(Type, Qt::Key_A + (Letter.toUpper().unicode() - 'A'), Qt::NoModifier, QString(Letter));
}

// Text typed into Field from another thread, Spacing milliseconds apart,
// as the window system's keys come: also while the program is busy.
void TypeKeys(QWidget* Field, const QString& Text, int Spacing) {
  std::unique_ptr<QThread> typist(QThread::create([Field, Text, Spacing] {
    for (const QChar letter : Text) {
      QCoreApplication::postEvent(Field, Key(QEvent::KeyPress, letter));
      QCoreApplication::postEvent(Field, Key(QEvent::KeyRelease, letter));
      QThread::msleep(static_cast<unsigned long>(Spacing));
    }
  }));
  typist->start();
  while (!typist->isFinished()) RunFor(5);
  typist->wait();
  Settle();
}

struct TStep {
  double Wall = 0;
  double Cpu = 0;
  long long Written = 0;
};

// Seconds of the monotonic clock (a profiler's clock, for BOOKINGPAGE_BENCH_TRACE).
double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class TAction>
TStep Time(TAction Action) {
  const long long written = WrittenBytes();
  const double cpu = CpuSeconds();
  const auto wall = std::chrono::steady_clock::now();
  const double from = MonotonicSeconds();
  Action();
  Settle();
  // With BOOKINGPAGE_BENCH_TRACE set, each step's span on the monotonic
  // clock goes to standard error, to cut a profile recorded on that clock.
  if (qEnvironmentVariableIsSet("BOOKINGPAGE_BENCH_TRACE"))
    std::fprintf(stderr, "step %.6f %.6f\n", from, MonotonicSeconds());
  return TStep{std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
               CpuSeconds() - cpu, WrittenBytes() - written};
}

// A page of the program made and shown at the benchmark's size.
template <class TPage>
std::unique_ptr<TPage> ShownPage() {
  auto page = std::make_unique<TPage>();
  page->resize(1280, 800);
  page->show();
  return page;
}

const char* const kSteps[] = {"open page",    "day, resource",   "tab resource", "day, own off",
                              "tab list",     "list own on/off", "search none",  "search few",
                              "search typed", "search slow",     "search clear", "users page",
                              "users last",   "back, tab day",   "new booking",  "resources last"};

std::vector<TStep> RunSteps(const QString& Folder, const TSize& Size, long long& Resident) {
  quib::InitAppGlobals(quib::AppGlobals);
  quib::AppGlobals.Folders.DatenDir = Folder + u'/';
  quib::AppGlobals.Folders.TempGlobalDir = Folder + u'/';
  quib::AppGlobals.IFiles.QuibIni = QDir(Folder).filePath(QStringLiteral("Quib.prm"));
  quib::AppGlobals.IFiles.GridsIni = QDir(Folder).filePath(QStringLiteral("Grids.prm"));
  quib::AppGlobals.Benutzer.ID = 2;
  quib::AppGlobals.Benutzer.IsAdmin = false;
  // Logged in: a new booking asks for a logged-in user who still exists.
  quib::AppGlobals.Benutzer.LoggedIn = true;
  std::vector<TStep> steps;
  {
    quib::Tdm dm(nullptr);
    dm.DataBaseOpen();
    const double lastDay = WorkingDay(LastWorkingDay(Size));
    std::unique_ptr<quib::TfrmBuchungen> page;
    steps.push_back(Time([&] {
      page = ShownPage<quib::TfrmBuchungen>();
      page->DBDaySourceMD.SetDay(lastDay - 2);
      page->UpdateHeadersMD();
      page->MonthCalendar1Click(lastDay - 1);
    }));
    steps.push_back(Time([&] {
      page->PageControl1->setCurrentIndex(0);
      page->DBDaySourceMD.SetDay(page->DBDaySourceMD.Day() + 1);
      page->UpdateHeadersMD();
      Settle();
      dm.tblRessoBuch.Next();
    }));
    steps.push_back(Time([&] { page->PageControl1->setCurrentIndex(1); }));
    steps.push_back(Time([&] {
      page->MonthCalendar1Click(lastDay);
      Settle();
      dm.tblBuchungenMR.SetFilterText(QString());
      dm.tblBuchungenMR.SetFiltered(false);
    }));
    steps.push_back(Time([&] { page->PageControl1->setCurrentIndex(2); }));
    steps.push_back(Time([&] {
      dm.qryBuchRessoUser.SetFilterText(QStringLiteral("BenutzerID=2"));
      dm.qryBuchRessoUser.SetFiltered(true);
      Settle();
      dm.qryBuchRessoUser.SetFilterText(QString());
      dm.qryBuchRessoUser.SetFiltered(false);
    }));
    steps.push_back(Time([&] {
      page->Quickfinder->setText(QStringLiteral("Zzq"));
      SearchDone(*page);
    }));
    steps.push_back(Time([&] {
      page->Quickfinder->SetFinderField(QStringLiteral("Titel"));
      page->Quickfinder->setText(QStringLiteral("LANG"));
      SearchDone(*page);
    }));
    steps.push_back(Time([&] {
      page->Quickfinder->clear();
      TypeKeys(page->Quickfinder, QStringLiteral("MITTERNACHT"), 150);
      SearchDone(*page);
    }));
    steps.push_back(Time([&] {
      page->Quickfinder->clear();
      TypeKeys(page->Quickfinder, QStringLiteral("LANG"), 450);
      SearchDone(*page);
    }));
    steps.push_back(Time([&] { page->Quickfinder->clear(); }));
    std::unique_ptr<quib::TfrmUser> users;
    steps.push_back(Time([&] {
      page->hide();
      users = ShownPage<quib::TfrmUser>();
    }));
    steps.push_back(Time([&] { dm.qryUserBuchungen.Last(); }));
    steps.push_back(Time([&] {
      users->hide();
      page->show();
      page->PageControl1->setCurrentIndex(0);
    }));
    steps.push_back(Time([&] {
      kp::TPlanner& planner = *page->DBPlannerMD;
      planner.SetSelection(0, 40, 41);
      planner.setFocus();
      QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
      QApplication::sendEvent(&planner, &insert);
    }));
    std::unique_ptr<quib::TfrmResso> resources;
    steps.push_back(Time([&] {
      page->hide();
      resources = ShownPage<quib::TfrmResso>();
      Settle();
      dm.qryRessoBuchungen.Last();
    }));
    Resident = ResidentKiB();
    // What a person sees at the end, to look at.
    page->grab().save(QStringLiteral("bookingpage_%1.png").arg(Size.Bookings));
    page.reset();
    users.reset();
    resources.reset();
  }
  kc::GetEngineInstance()->SetActive(false);
  return steps;
}

// A copy of a kept folder's file, on the disk before the steps begin: the
// system writing the copy back while they run (close to a gigabyte at a
// million bookings) would be timed as theirs, a commit's flush waiting for it.
void CopyToDisk(const QString& From, const QString& To) {
  QFile::copy(From, To);
  const kelvor::TFileHandle handle = kelvor::OpenFileHandle(QFile::encodeName(To).toStdString(), {});
  if (handle == kelvor::InvalidFileHandle) return;
  kelvor::FlushFileHandle(handle);
  kelvor::CloseFileHandle(handle);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TNoDialogs dialogs;
  kp::TMessageDialogsScope dialogScope(dialogs);
  std::vector<int> sizes;
  const QByteArray given = qgetenv("BOOKINGPAGE_BENCH_SIZES");
  for (const QByteArray& part : (given.isEmpty() ? QByteArray("2000,1000000") : given).split(','))
    if (part.toInt() > 0) sizes.push_back(part.toInt());
  std::map<int, std::vector<TStep>> results;
  for (const int bookings : sizes) {
    const TSize size{bookings, 100, 50};
    QTemporaryDir temporary;
    const QByteArray keep = qgetenv("BOOKINGPAGE_BENCH_KEEP");
    const QString folder = keep.isEmpty()
                               ? temporary.path()
                               : QDir(QString::fromLocal8Bit(keep)).filePath(QString::number(bookings));
    // Folders filled before the long bookings were added, or with another
    // number of resources, are filled anew.
    const QString filledMark = QDir(folder).filePath(QStringLiteral("filled-long-100"));
    if (!QFile::exists(filledMark)) {
      QDir().mkpath(folder);
      const auto fillStart = std::chrono::steady_clock::now();
      Fill(folder, size);
      kc::GetEngineInstance()->SetActive(false);
      QFile mark(filledMark);
      mark.open(QIODevice::WriteOnly);
      std::printf("%d bookings filled in %.1f s\n", bookings,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count());
    }
    if (!keep.isEmpty())
      for (const QString& file : QDir(folder).entryList(QDir::Files))
        if (!file.startsWith(QStringLiteral("filled")))
          CopyToDisk(QDir(folder).filePath(file), QDir(temporary.path()).filePath(file));
    long long resident = 0;
    results[bookings] = RunSteps(temporary.path(), size, resident);
    std::printf("%d bookings: resident %lld MiB\n", bookings, resident / 1024);
    std::fflush(stdout);
  }
  std::printf("\n%-16s", "step");
  for (const int bookings : sizes) std::printf(" | %9d wall s   cpu s  written B", bookings);
  std::printf(" | ratio wall   cpu\n");
  for (size_t s = 0; s < std::size(kSteps); ++s) {
    std::printf("%-16s", kSteps[s]);
    for (const int bookings : sizes) {
      const TStep& step = results[bookings][s];
      std::printf(" | %16.3f %7.3f %10lld", step.Wall, step.Cpu, step.Written);
    }
    const TStep& small = results[sizes.front()][s];
    const TStep& large = results[sizes.back()][s];
    std::printf(" | %10.1f %5.1f\n", small.Wall > 0 ? large.Wall / small.Wall : 0.0,
                small.Cpu > 0 ? large.Cpu / small.Cpu : 0.0);
  }
  return 0;
}
