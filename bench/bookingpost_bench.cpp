// A booking written as the booking program writes it, against SQLite doing
// the same, side by side in one run.
//   Book:    a new booking that clashes with nothing: the data module's road
//            (append on the bookings table, the owner and clash checks in the
//            before-post handler inside a transaction on "Buchungen", the
//            record written, the transaction committed with a forced flush);
//            SQLite: BEGIN IMMEDIATE, the same COUNT(*) clash check, the
//            INSERT, COMMIT.
//   Refused: a booking that overlaps one already booked: the same road up
//            to the clash check, then the transaction rolled back and the
//            append cancelled; SQLite: BEGIN IMMEDIATE, the check, ROLLBACK.
// Like with like: both start on a fresh folder holding 100 resources with
// 100 bookings each (BOOKINGPOST_BENCH_HISTORY per resource); the engine's
// folder is made by the set-up program's code (the program's schema: bookings
// indexed by (RessourceID, Start)), SQLite's table has the same columns and
// the same index. Every commit is forced to disk on both sides (SQLite:
// synchronous=FULL with its rollback journal); both caches hold the whole
// database (32 MiB for SQLite, 16 MiB for each of the engine's data, index
// and BLOB files in place of the program's own few dozen kilobytes), and
// both have read it whole before the first step: the engine's side, which
// opens its folder anew after the fill, walks every table through each of
// its indexes on a table component of the data module's database; SQLite's
// side, whose cache still holds the pages of its own fill, reads every row
// of the bookings and walks their index all the same. As the
// program does, the clash check's statement is prepared once and its values
// bound anew for each check, on both sides (SQLite's insert too: the
// engine's side writes through the table, parsing nothing).
// BOOKINGPOST_BENCH_COUNT bookings per step (1000).
// The two sides of a step run interleaved in the engine's row, in blocks of
// BOOKINGPOST_BENCH_BLOCK bookings (10): a block of ours and the same
// bookings' block of SQLite's in turn, the side that goes first alternating,
// so that both meet the disk in the same mood. The engine's row counts its
// own blocks alone (its timers stop for SQLite's); the SQLite row that
// follows reports its blocks' wall time (its CPU column stays empty: its work
// ran in the engine's row) and carries the ratios engine / SQLite of wall
// time ("ratio") and process CPU time ("cpu_ratio"). Both rows' bookings per
// second are of wall time. Run alone (a filter without the engine's row), the
// SQLite row times its own step. The instructions of one side: callgrind
// --toggle-collect='*TProgram::Book*' (or '*TSqlite::Book*'). Run by hand
// from a release build: build/bench/bookingpost_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "app/common/appglobals.h"
#include "app/data/datafolder.h"
#include "app/data/datamodule.h"
#include "benchtables.h"
#include "components/engine/engineinstance.h"
#include "components/table/table.h"
#include "platform/base/messagedialog.h"
#include "platform/data/core/exceptions.h"

namespace {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

constexpr int kResources = 100;
constexpr double kFirstDay = 46023.0;  // 2026-01-01
constexpr double kHour = 1.0 / 24.0;

int Setting(const char* Name, int Default) {
  const char* text = std::getenv(Name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : Default;
}
const int kHistory = Setting("BOOKINGPOST_BENCH_HISTORY", 100);
const int kCount = Setting("BOOKINGPOST_BENCH_COUNT", 1000);
const int kBlock = Setting("BOOKINGPOST_BENCH_BLOCK", 10);

struct TBooking {
  int Resource;
  double Start, End;
};
// The history: resource r booked 06:00-08:00 on each of its first days.
TBooking History(int Index) {
  const double day = kFirstDay + Index / kResources;
  return {1 + Index % kResources, day + 6 * kHour, day + 8 * kHour};
}
// The I-th new booking of a step: after the history (free), or 07:00-09:00
// on a day of the history (refused).
TBooking Attempt(int Index, bool Clash) {
  const int day = Index / kResources;
  if (Clash) return {1 + Index % kResources, kFirstDay + day % kHistory + 7 * kHour, kFirstDay + day % kHistory + 9 * kHour};
  return {1 + Index % kResources, kFirstDay + kHistory + day + 10 * kHour, kFirstDay + kHistory + day + 12 * kHour};
}

// Nobody sits at this workstation: the clash message is answered OK.
class TQuietDialogs : public kp::TMessageDialogs {
 public:
  int Show(const kp::TMessageDialogRequest&) override { return kp::mrOk; }
};

// The program's side: a data folder made by the set-up code and filled with
// the history, opened by the data module.
class TProgram {
 public:
  TProgram() : FFolder(kelvor::bench::MakeFolder("bookingpost")) {
    const QString base = QString::fromStdString(FFolder) + QStringLiteral("quib");
    quib::CreateDataFolder(base, QStringLiteral("geheim"));
    Fill(base + QStringLiteral("/Daten"));
    // The data module starts the engine with the program's settings.
    kc::GetEngineInstance()->SetActive(false);
    quib::AppGlobals.Folders.SysFileDir = base + u'/';
    quib::SetDataFolders(quib::AppGlobals.Folders);
    quib::AppGlobals.Folders.TempGlobalDir = QString::fromStdString(FFolder);
    quib::AppGlobals.Benutzer.ID = 1;
    quib::AppGlobals.Benutzer.IsAdmin = false;  // the owner check runs
    quib::AppGlobals.Benutzer.LoggedIn = true;
    // Caches that hold the whole database, as SQLite's below (the program's
    // own settings keep 32 KiB of records and 64 KiB of index pages).
    kc::TKELVOREngineInstance& engine = *kc::GetEngineInstance();
    engine.SetMaxTableDataBufferSize(kelvor::bench::kCacheBytes);
    engine.SetMaxTableIndexBufferSize(kelvor::bench::kCacheBytes);
    engine.SetMaxTableBlobBufferSize(kelvor::bench::kCacheBytes);
    engine.SetMaxTableDataBufferCount(1 << 20);
    engine.SetMaxTableIndexBufferCount(1 << 20);
    engine.SetMaxTableBlobBufferCount(1 << 20);
    FModule = std::make_unique<quib::Tdm>(nullptr);
    FModule->DataBaseOpen();
    ReadWhole();
  }
  ~TProgram() {
    FModule.reset();
    kc::GetEngineInstance()->SetActive(false);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // True when the booking was written (kept out of line, so that a profile
  // can count one side alone).
  [[gnu::noinline]] bool Book(const TBooking& Booking) {
    quib::TMPVTable& table = FModule->tblBuchungenMR;
    table.Append();
    table.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(Booking.Resource);
    table.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(1);
    table.FieldByName(QStringLiteral("Start"))->SetAsDateTime(Booking.Start);
    table.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(Booking.End);
    table.FieldByName(QStringLiteral("Titel"))->SetAsString(QStringLiteral("Besprechung"));
    try {
      table.Post();
      return true;
    } catch (const kp::EAbort&) {
      table.Cancel();
      return false;
    }
  }

 private:
  // Every record read once through each index, on tables of the data
  // module's database (its own tables stay open, so the caches stay filled).
  static void ReadWhole() {
    for (const char* name : {"Benutzer", "Ressourcen", "Buchungen"}) {
      kc::TKELVORTable table(nullptr);
      table.SetSessionName(QStringLiteral("MainSession"));
      table.SetDatabaseName(QStringLiteral("MainBase"));
      table.SetTableName(QString::fromLatin1(name));
      table.Open();
      kp::TStringList indexes;
      table.GetIndexNames(indexes);
      indexes.Insert(0, QString());  // the primary index
      for (int i = 0; i < indexes.Count(); ++i) {
        table.SetIndexName(indexes[i]);
        for (table.First(); !table.Eof(); table.Next()) {
          for (kp::TField* field : table.Fields()) benchmark::DoNotOptimize(field->AsString());
        }
      }
      table.Close();
    }
  }

  static void Fill(const QString& Folder) {
    kc::TKELVORDatabase daten(nullptr);
    daten.SetDatabaseName(QStringLiteral("Vorrat"));
    daten.SetDirectory(Folder);
    daten.Open();
    daten.StartTransaction();
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Vorrat"));
    query.SetSQLText(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES (:Name, 'Raum')"));
    for (int r = 1; r <= kResources; ++r) {
      query.ParamByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Raum %1").arg(r));
      query.ExecSQL();
    }
    query.SetSQLText(QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel) "
                                    "VALUES (:R, 1, :S, :E, 'Besprechung')"));
    query.Prepare();
    for (int i = 0; i < kResources * kHistory; ++i) {
      const TBooking booking = History(i);
      query.ParamByName(QStringLiteral("R"))->SetAsInteger(booking.Resource);
      query.ParamByName(QStringLiteral("S"))->SetAsDateTime(booking.Start);
      query.ParamByName(QStringLiteral("E"))->SetAsDateTime(booking.End);
      query.ExecSQL();
    }
    query.UnPrepare();
    daten.Commit(true);
  }

  std::string FFolder;
  std::unique_ptr<quib::Tdm> FModule;
};

// SQLite's side: the same table, index, history and steps.
class TSqlite {
 public:
  TSqlite() : FFile("bookingpost-sqlite", /*Durable=*/true) {
    FFile.Exec(
        "CREATE TABLE Buchungen (BuchungsID INTEGER PRIMARY KEY, RessourceID INTEGER, BenutzerID INTEGER, "
        "Start REAL, Ende REAL, Titel VARCHAR(80), Status VARCHAR(20), SerienID VARCHAR(38), GastEMail VARCHAR(80), "
        "Recurrency VARCHAR(70), MinTimeField REAL, MaxTimeField REAL, Notiz TEXT, Color REAL, "
        "Plannerkey VARCHAR(40));"
        "CREATE INDEX RessourceID_sx ON Buchungen (RessourceID, Start);");
    FFile.Exec("BEGIN");
    sqlite3_stmt* insert = FFile.Prepare(
        "INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel) VALUES (?, 1, ?, ?, 'Besprechung')");
    for (int i = 0; i < kResources * kHistory; ++i) {
      const TBooking booking = History(i);
      Bind(insert, booking);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    FFile.Exec("COMMIT");
    // Every row read once and the index walked.
    for (const char* sql : {"SELECT * FROM Buchungen",
                            "SELECT RessourceID, Start FROM Buchungen ORDER BY RessourceID, Start"}) {
      sqlite3_stmt* scan = FFile.Prepare(sql);
      while (sqlite3_step(scan) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(scan); ++column)
          benchmark::DoNotOptimize(sqlite3_column_bytes(scan, column));
      }
      sqlite3_finalize(scan);
    }
    FCheck = FFile.Prepare(
        "SELECT COUNT(*) FROM Buchungen WHERE RessourceID = ? AND BuchungsID <> ? AND Start < ? AND Ende > ?");
    FInsert = FFile.Prepare(
        "INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel) VALUES (?, 1, ?, ?, 'Besprechung')");
  }

  ~TSqlite() {
    sqlite3_finalize(FCheck);
    sqlite3_finalize(FInsert);
  }

  [[gnu::noinline]] bool Book(const TBooking& Booking) {
    FFile.Exec("BEGIN IMMEDIATE");
    sqlite3_bind_int(FCheck, 1, Booking.Resource);
    sqlite3_bind_int(FCheck, 2, 0);
    sqlite3_bind_double(FCheck, 3, Booking.End);
    sqlite3_bind_double(FCheck, 4, Booking.Start);
    if (sqlite3_step(FCheck) != SQLITE_ROW) std::abort();
    const bool clash = sqlite3_column_int(FCheck, 0) > 0;
    sqlite3_reset(FCheck);
    if (clash) {
      FFile.Exec("ROLLBACK");
      return false;
    }
    Bind(FInsert, Booking);
    if (sqlite3_step(FInsert) != SQLITE_DONE) std::abort();
    sqlite3_reset(FInsert);
    FFile.Exec("COMMIT");
    return true;
  }

 private:
  static void Bind(sqlite3_stmt* Statement, const TBooking& Booking) {
    sqlite3_bind_int(Statement, 1, Booking.Resource);
    sqlite3_bind_double(Statement, 2, Booking.Start);
    sqlite3_bind_double(Statement, 3, Booking.End);
  }

  kelvor::bench::TSqliteFile FFile;
  sqlite3_stmt* FCheck = nullptr;
  sqlite3_stmt* FInsert = nullptr;
};

struct TWritten {
  int Count = 0;
  bool operator==(const TWritten&) const = default;
};
using TStepResult = kelvor::bench::TStepResult<TWritten>;

std::unique_ptr<TProgram> program;
std::unique_ptr<TSqlite> sqlite;

// Both sides' results of a step (Book, Refused) run interleaved.
struct TInterleaved {
  TStepResult Engine, Sqlite;
  bool Ran = false;
};
TInterleaved steps[2];

// Bookings [First, Last) of a step on one side.
template <class TSide>
void Block(TSide& Side, TStepResult& Result, int First, int Last, bool Clash) {
  Result.Time([&] {
    for (int i = First; i < Last; ++i) Result.Checksum.Count += Side.Book(Attempt(i, Clash)) ? 1 : 0;
  });
}

void RunEngineStep(benchmark::State& State, bool Clash) {
  TInterleaved& step = steps[Clash ? 1 : 0];
  step = {};
  const auto sqliteBlock = [&](int First, int Last) {
    State.PauseTiming();
    Block(*sqlite, step.Sqlite, First, Last, Clash);
    State.ResumeTiming();
  };
  for (auto _ : State) {
    for (int first = 0; first < kCount; first += kBlock) {
      const int last = std::min(kCount, first + kBlock);
      const bool sqliteFirst = (first / kBlock) % 2 == 1;
      if (sqliteFirst) sqliteBlock(first, last);
      Block(*program, step.Engine, first, last, Clash);
      if (!sqliteFirst) sqliteBlock(first, last);
    }
  }
  step.Ran = true;
  State.SetItemsProcessed(kCount);
  State.counters["written"] = step.Engine.Checksum.Count;
}

void RunSqliteStep(benchmark::State& State, bool Clash) {
  TInterleaved& step = steps[Clash ? 1 : 0];
  for (auto _ : State) {
    if (!step.Ran) Block(*sqlite, step.Sqlite, 0, kCount, Clash);
    State.SetIterationTime(step.Sqlite.Wall);
  }
  State.SetItemsProcessed(kCount);
  State.counters["written"] = step.Sqlite.Checksum.Count;
  if (step.Ran) kelvor::bench::CompareWithEngine(State, step.Engine, step.Sqlite);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  TQuietDialogs dialogs;
  kp::TMessageDialogsScope scope(dialogs);
  program = std::make_unique<TProgram>();
  sqlite = std::make_unique<TSqlite>();
  for (const bool clash : {false, true}) {
    const std::string name = clash ? "Refused/" : "Book/";
    benchmark::RegisterBenchmark((name + "Kelvor").c_str(), [=](benchmark::State& S) { RunEngineStep(S, clash); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "SQLite").c_str(), [=](benchmark::State& S) { RunSqliteStep(S, clash); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  program.reset();
  sqlite.reset();
  return 0;
}
