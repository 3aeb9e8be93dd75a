// The booking program's own queries through this engine's SQL against
// SQLite, side by side in one run, on the same rows and the same indexes:
// 100 resources and 200 users, each resource booked about 500 times a year
// (no two bookings of one resource overlapping), at 10,000, 100,000 and
// 1,000,000 bookings (2 weeks to 20 years of bookings; BOOKING_BENCH_SIZES
// lists other sizes, comma-separated).
//   Clash:    the clash check (COUNT(*) of a resource's bookings overlapping a
//             time span, the booking itself left out) for a new booking or a
//             moved one.
//   Window:   a resource's bookings starting in a 14-day window, ordered by
//             start (the planner's view; about 19 rows at every size).
//   Resource: a resource's bookings with their owners, latest first.
//   User:     a user's bookings with their resources, latest first.
//   Booking:  one booking by its key (a one-row answer: what a statement
//             costs around the smallest result).
//   Search:   the booking list's quick finder on the title, latest first: the
//             bookings whose lowered title holds the text (no index answers
//             it, so every booking is read), searched alternately for "lang"
//             (the 3 bookings titled "Langzeitprojekt ...", early, middle and
//             late in the history at every size) and for a text no booking
//             holds.
// The clash check and both lists grow with the history on both sides (the
// clash check reads the resource's bookings that start before the new end);
// so does the search's pass over all bookings, though its answer does not;
// the window and the single booking do not. Each query kind runs with varying parameters twice:
// prepared once and run many times, and prepared, run and freed each time
// (as the program's query component does when it is not prepared
// explicitly). Every run reads every column of every result row, memos
// included. Both engines must agree on the results (a checksum of counts,
// rows and their order); the SQLite rows of a step carry the ratios engine /
// SQLite of wall time ("ratio") and process CPU time ("cpu_ratio").
//
// SQLite runs each step twice: in autocommit ("SQLite"), where every
// statement takes and drops its file locks and checks the file for changes
// by others, and with all the step's reads inside one read transaction
// ("SQLiteReadTx"), which takes them once per step. Against a one-row
// statement the locks of autocommit are most of SQLite's time, so the two
// rows bound what the locking costs either way.
//
// Like with like: both databases sit in a fresh folder and are filled in one
// transaction forced to disk before any timing (this engine through the
// cursor's record appends, SQLite through bound INSERTs with synchronous=FULL
// and its rollback journal); the queries only read. This engine's tables are
// shared (not exclusive), as every workstation opens them, and stay open (as
// the program's data module keeps them) while statements come and go; its
// result tables are made as its SQL makes them (in memory while small). Both
// caches hold the whole database, every row read once before the first step:
// 64 MiB or more for SQLite (twice its file),
// 32 MiB or more for each of this engine's data, index and BLOB files (its
// records have a fixed width: the bookings' data file alone is about 2.5
// times SQLite's whole database); 4096-byte pages on both sides. Indexes on
// both sides: the primary keys (SQLite: INTEGER PRIMARY KEY), bookings by
// (RessourceID, Start) and by BenutzerID, users by Name, resources by
// (Kategorie, Bezeichnung). Date-times are the engine's timestamps
// (milliseconds as a double) on both sides. Run by hand from a release build:
//   build/bench/booking_bench
// With BOOKING_BENCH_PLAN set, this engine's plan of each query and the
// sizes of both databases' files are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "benchtables.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/calendar.h"
#include "sql/statement/querystatement.h"

namespace kelvor {
namespace {

constexpr int32_t kResources = 100;
constexpr int32_t kUsers = 200;
constexpr int32_t kBookingsPerYear = 500;  // per resource
constexpr int64_t kMinute = 60000;
constexpr int32_t kWindowDays = 14;

// Both engines' caches hold the whole database: each of this engine's files
// gets this many bytes (a limit, not an allocation), SQLite twice as much.
int32_t CacheBytes(int32_t Bookings) { return std::max<int32_t>(32 << 20, Bookings * 1024); }

// ---- The program's SQL ------------------------------------------------------------------------

constexpr const char* kClashSql =
    "SELECT COUNT(*) FROM Buchungen\n"
    "WHERE RessourceID = :NeueRessource\n"
    "AND BuchungsID <> :AktuellesItem\n"
    "AND Start < :NeueEndZeit\n"
    "AND Ende > :NeueStartZeit";
constexpr const char* kWindowSql =
    "SELECT Start, Ende, Titel, Notiz FROM Buchungen\n"
    "WHERE RessourceID = :RessourceID AND Start > :VonZeit AND Start < :BisZeit\n"
    "ORDER BY Start";
constexpr const char* kResourceSql =
    "SELECT b.Start, b.Ende, b.Titel, b.Notiz, u.Name, u.Nutzergruppe, u.\"E-Mail\" \n"
    "FROM ressourcen r JOIN buchungen b ON r.RessourceID=b.RessourceID JOIN benutzer u ON "
    "b.BenutzerID=u.BenutzerID\n"
    "WHERE r.RessourceID=:RessourceID\n"
    "ORDER BY b.Start DESC";
constexpr const char* kUserSql =
    "SELECT b.Start, b.Ende, b.Titel, b.Notiz, r.Bezeichnung, r.Kategorie, r.Beschreibung,\n"
    "u.BenutzerID\n"
    "FROM benutzer u JOIN buchungen b ON u.BenutzerID=b.BenutzerID JOIN ressourcen r ON "
    "b.RessourceID=r.RessourceID\n"
    "WHERE u.BenutzerID=:BenutzerID\n"
    "ORDER BY b.Start DESC";
constexpr const char* kBookingSql =
    "SELECT Start, Ende, Titel, Notiz, RessourceID, BenutzerID FROM Buchungen\n"
    "WHERE BuchungsID = :BuchungsID";
// The booking list's statement with its search condition: the program's
// form for this engine, SQLite's own functions for the same test.
std::string SearchSql(std::string_view Condition) {
  return "SELECT b.Start, b.Ende, b.Titel, b.Notiz, r.Bezeichnung, u.Name\n"
         "FROM buchungen b JOIN ressourcen r ON b.RessourceID=r.RessourceID JOIN benutzer u ON "
         "b.BenutzerID=u.BenutzerID\n"
         "WHERE " +
         std::string(Condition) + "\nORDER BY b.Start DESC";
}
const std::string kSearchSql = SearchSql("POSITION(:Suchtext IN LOWER(b.Titel)) > 0");
const std::string kSqliteSearchSql = SearchSql("instr(lower(b.Titel), :Suchtext) > 0");
// The searched texts, lowered as the quick finder hands them over: one held
// by a few titles, one by none.
constexpr const char* kSearchTexts[] = {"lang", "urlaub"};

// The statement text as the query component hands it to the engine: each
// :name parameter reference turned into "?" (none of these texts quotes a colon).
std::string EngineText(std::string_view Sql) {
  std::string text;
  for (size_t i = 0; i < Sql.size(); ++i) {
    if (Sql[i] != ':') {
      text += Sql[i];
      continue;
    }
    text += '?';
    while (i + 1 < Sql.size() && (std::isalnum(static_cast<unsigned char>(Sql[i + 1])) || Sql[i + 1] == '_')) ++i;
  }
  return text;
}

// ---- The rows ---------------------------------------------------------------------------------

struct TBooking {
  int32_t Id;
  int32_t Resource;
  int32_t User;
  double Start;
  double End;
  std::string Title;
  std::string Note;  // empty: NULL
  std::string PlannerKey;
  double Color;
};

struct TClashCheck {
  int32_t Resource;
  int32_t Booking;  // 0 for a new booking
  double Start;
  double End;
};

struct TWindow {
  int32_t Resource;
  double From;
  double To;
};

struct TRows {
  int32_t BookingCount;
  std::vector<TBooking> Bookings;  // in BuchungsID order (by start)
  std::vector<TClashCheck> Clashes;
  std::vector<TWindow> Windows;
  std::vector<int32_t> ResourceIds;
  std::vector<int32_t> UserIds;
  std::vector<int32_t> BookingIds;

  explicit TRows(int32_t Count) : BookingCount(Count) {
    std::mt19937 random(2026);
    const auto pick = [&](int64_t Low, int64_t High) {
      return std::uniform_int_distribution<int64_t>(Low, High)(random);
    };
    int32_t firstDay = 0;
    if (!TryEncodeDayNumber(2026, 1, 1, firstDay)) std::abort();
    const double historyStart = static_cast<double>(firstDay) * kMSecsPerDay;
    const int32_t perResource = Count / kResources;
    // Each resource's history cut into equal slots, one booking of 30 minutes
    // to 6 hours inside each, starting on a quarter hour: none overlap, some touch.
    const int64_t span = int64_t{365} * kMSecsPerDay * perResource / kBookingsPerYear;
    const int64_t slot = span / perResource;
    for (int32_t resource = 1; resource <= kResources; ++resource) {
      for (int32_t k = 0; k < perResource; ++k) {
        const int64_t length = 30 * kMinute * pick(1, 12);
        const int64_t offset = pick(0, slot - length) / (15 * kMinute) * (15 * kMinute);
        const double start = historyStart + static_cast<double>(k * slot + offset);
        TBooking booking{0, resource, static_cast<int32_t>(pick(1, kUsers)), start,
                         start + static_cast<double>(length), {}, {}, {}, static_cast<double>(pick(0, 0xFFFFFF))};
        booking.Title = "Termin " + std::to_string(pick(1, 9999)) + (pick(0, 1) ? " Besprechung" : " Schulung");
        if (pick(0, 2) == 0) {
          booking.Note = "Bitte vorher anmelden.";
          for (int64_t n = pick(0, 6); n > 0; --n) booking.Note += " Unterlagen liegen im Sekretariat bereit.";
        }
        char key[40];
        std::snprintf(key, sizeof key, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(pick(0, 0xFFFFFFFF)),
                      static_cast<unsigned>(pick(0, 0xFFFF)), static_cast<unsigned>(pick(0, 0xFFFF)),
                      static_cast<unsigned>(pick(0, 0xFFFF)),
                      static_cast<unsigned long long>(pick(0, 0xFFFFFFFFFFFF)));
        booking.PlannerKey = key;
        Bookings.push_back(std::move(booking));
      }
    }
    // Entered as they were booked: by start.
    std::stable_sort(Bookings.begin(), Bookings.end(),
                     [](const TBooking& A, const TBooking& B) { return A.Start < B.Start; });
    for (size_t i = 0; i < Bookings.size(); ++i) Bookings[i].Id = static_cast<int32_t>(i + 1);
    // The few titles the search finds: at a tenth, the middle and nine tenths
    // of the history (the other titles hold no "lang").
    for (const int32_t tenths : {1, 5, 9}) {
      TBooking& booking = Bookings[static_cast<size_t>(int64_t{Count} * tenths / 10)];
      booking.Title = "Langzeitprojekt " + booking.Title.substr(booking.Title.find(' ') + 1);
    }

    // Clash checks: half for a new booking at a random time, half for an
    // existing booking moved by up to two hours either way.
    const int64_t quarters = span / (15 * kMinute);
    for (int32_t i = 0; i < 20000; ++i) {
      if (pick(0, 1) == 0) {
        const double start = historyStart + static_cast<double>(pick(0, quarters - 1) * 15 * kMinute);
        Clashes.push_back({static_cast<int32_t>(pick(1, kResources)), 0, start,
                           start + static_cast<double>(30 * kMinute * pick(1, 12))});
      } else {
        const TBooking& moved = Bookings[static_cast<size_t>(pick(0, Count - 1))];
        const double shift = static_cast<double>(15 * kMinute * pick(-8, 8));
        Clashes.push_back({moved.Resource, moved.Id, moved.Start + shift, moved.End + shift});
      }
    }
    // Windows on whole days inside the history.
    const int64_t days = std::max<int64_t>(1, span / kMSecsPerDay - kWindowDays);
    for (int32_t i = 0; i < 20000; ++i) {
      const double from = historyStart + static_cast<double>(pick(0, days - 1) * kMSecsPerDay);
      Windows.push_back({static_cast<int32_t>(pick(1, kResources)), from,
                         from + static_cast<double>(int64_t{kWindowDays} * kMSecsPerDay)});
    }
    for (int32_t i = 0; i < 2000; ++i) {
      ResourceIds.push_back(static_cast<int32_t>(pick(1, kResources)));
      UserIds.push_back(static_cast<int32_t>(pick(1, kUsers)));
    }
    for (int32_t i = 0; i < 20000; ++i) BookingIds.push_back(static_cast<int32_t>(pick(1, Count)));
  }

  static std::string Category(int32_t Resource) {
    static const char* const kCategories[] = {"Raum", "Fahrzeug", "Beamer", "Laptop", "Labor"};
    return kCategories[Resource % 5];
  }
  static std::string Description(int32_t Resource) {
    return "Ressource " + std::to_string(Resource) + " im Haus " + std::to_string(Resource % 7) +
           ", Schluessel beim Empfang, nach Gebrauch bitte aufraeumen und Maengel melden.";
  }
};

// What a run of a query kind gave: counts, rows and their order folded in.
struct TChecksum {
  int64_t Rows = 0;
  uint64_t Sum = 0;
  void Add(int64_t Position, double Start) {
    ++Rows;
    Sum += static_cast<uint64_t>(Position + 1) * static_cast<uint64_t>(static_cast<int64_t>(Start) / kMinute);
  }
  bool operator==(const TChecksum&) const = default;
};

enum TKind { kClash, kWindow, kResource, kUser, kBooking, kSearch };
constexpr int32_t kKinds = 6;
constexpr const char* kKindNames[kKinds] = {"Clash", "Window", "Resource", "User", "Booking", "Search"};
const char* KindSql(TKind Kind) {
  switch (Kind) {
    case kClash: return kClashSql;
    case kWindow: return kWindowSql;
    case kResource: return kResourceSql;
    case kUser: return kUserSql;
    case kBooking: return kBookingSql;
    case kSearch: return kSearchSql.c_str();
  }
  return nullptr;
}
// Runs of each kind at 50,000 bookings; kinds whose answers or passes grow
// with the history run fewer times on longer ones.
constexpr int32_t kRepetitions[kKinds] = {10000, 5000, 500, 500, 20000, 100};
int32_t Repetitions(TKind Kind, int32_t Bookings) {
  if (Kind == kWindow || Kind == kBooking) return kRepetitions[Kind];
  return std::clamp<int32_t>(static_cast<int32_t>(int64_t{kRepetitions[Kind]} * 50000 / Bookings), 20,
                             kRepetitions[Kind]);
}

void PrintFileSizes(const std::string& Folder) {
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    if (entry.is_regular_file())
      std::fprintf(stderr, "%s: %ju bytes\n", entry.path().filename().c_str(), static_cast<uintmax_t>(entry.file_size()));
  }
}

// ---- This engine ------------------------------------------------------------------------------

// Parameter values as the query component lays them out: one definition per
// value, and a buffer holding a null-flag byte and the value at each
// definition's offset.
class TParameters {
 public:
  void Clear() {
    FDefinitions.clear();
    FBuffer.clear();
  }
  void AddInteger(int32_t Value) { Add(fldInteger, &Value, 4); }
  void AddTimestamp(double Value) { Add(fldTimestamp, &Value, 8); }
  // A text with its closing zero, as the query component sends a short text.
  void AddText(const char* Value) { Add(fldString, Value, static_cast<uint16_t>(std::strlen(Value) + 1)); }
  uint16_t Count() const { return static_cast<uint16_t>(FDefinitions.size()); }
  std::vector<const TFieldDefinition*> Pointers() const {
    std::vector<const TFieldDefinition*> pointers;
    for (const auto& d : FDefinitions) pointers.push_back(d.get());
    return pointers;
  }
  const uint8_t* Buffer() const { return FBuffer.data(); }

 private:
  void Add(uint8_t Type, const void* Value, uint16_t Size) {
    auto d = std::make_unique<TFieldDefinition>();
    std::memset(d.get(), 0, sizeof(TFieldDefinition));
    d->DataType = Type;
    d->DataSize = Size;
    d->Offset = static_cast<uint16_t>(FBuffer.size());
    FBuffer.push_back(1);
    FBuffer.insert(FBuffer.end(), static_cast<const uint8_t*>(Value), static_cast<const uint8_t*>(Value) + Size);
    FDefinitions.push_back(std::move(d));
  }
  std::vector<std::unique_ptr<TFieldDefinition>> FDefinitions;
  std::vector<uint8_t> FBuffer;
};

class TKelvorBookings {
 public:
  explicit TKelvorBookings(const TRows& Rows)
      : FRows(Rows), FBase("kelvor-booking-bench", CacheBytes(Rows.BookingCount)), FDatabase(FBase.Database()) {
    for (const char* sql :
         {"CREATE TABLE Benutzer (BenutzerID AUTOINC, Name VARCHAR(50) NOT NULL, \"E-Mail\" VARCHAR(50), "
          "Hash VARCHAR(50), Nutzergruppe VARCHAR(20) NOT NULL, LoginName VARCHAR(30) NOT NULL, NoDelete BOOLEAN, "
          "PRIMARY KEY (BenutzerID) INDEX PAGE SIZE 4096)",
          "CREATE INDEX Name_sx ON Benutzer (Name)",
          "CREATE TABLE Ressourcen (RessourceID AUTOINC, Bezeichnung VARCHAR(50) NOT NULL, "
          "Kategorie VARCHAR(25) NOT NULL, Beschreibung MEMO, Ort VARCHAR(30), PRIMARY KEY (RessourceID) "
          "INDEX PAGE SIZE 4096)",
          "CREATE INDEX Kategorie_Bezeichung_sx ON Ressourcen (Kategorie, Bezeichnung)",
          "CREATE TABLE Buchungen (BuchungsID AUTOINC, RessourceID INTEGER, BenutzerID INTEGER, Start TIMESTAMP, "
          "Ende TIMESTAMP, Titel VARCHAR(80), Status VARCHAR(20), SerienID GUID, GastEMail VARCHAR(80), "
          "Recurrency VARCHAR(70), MinTimeField TIMESTAMP, MaxTimeField TIMESTAMP, Notiz MEMO, Color FLOAT, "
          "Plannerkey VARCHAR(40), PRIMARY KEY (BuchungsID) INDEX PAGE SIZE 4096)",
          "CREATE INDEX RessourceID_sx ON Buchungen (RessourceID, Start)",
          "CREATE INDEX BenutzerID_sx ON Buchungen (BenutzerID)"}) {
      TQueryStatement statement(FDatabase);
      statement.PrepareStatement(sql);
      TDataCursor* none = nullptr;
      AnsiString plan;
      statement.ExecuteStatement(none, 0, {}, nullptr, plan);
    }
    Fill();
    // The program's data module keeps a cursor open on each table while the
    // database is open, so its statements find the tables open (with their
    // caches) however often they are prepared and freed.
    for (const char* table : {"Benutzer", "Ressourcen", "Buchungen"}) {
      FOpenTables.push_back(std::make_unique<TLocalCursor>(FDatabase));
      FOpenTables.back()->SetTableName(table);
      FOpenTables.back()->SetExclusive(false);
      FOpenTables.back()->OpenCursor();
      // Every record and memo read once, and every index walked: the caches
      // hold the whole table.
      TDataCursor& cursor = *FOpenTables.back();
      FRecord.resize(cursor.RecordSize());
      for (uint8_t slot = 0; slot <= cursor.IndexCount(); ++slot) {
        cursor.SetIndexPos(slot);
        cursor.SetToBegin();
        while (cursor.GetNextRecord(FRecord.data()) == 0) {
          if (slot == 0) ReadMemos(cursor);
        }
      }
      cursor.SetIndexPos(0);
    }
    if (std::getenv("BOOKING_BENCH_PLAN") != nullptr) PrintFileSizes(FBase.Folder());
  }

  // Prepares Kind's statement once for RunPrepared.
  void Prepare(TKind Kind) {
    FStatement = NewStatement(Kind);
    if (std::getenv("BOOKING_BENCH_PLAN") != nullptr) {
      SetParameters(Kind, 0);
      TDataCursor* result = nullptr;
      AnsiString plan;
      FStatement->ExecuteStatement(result, FParameters.Count(), FParameters.Pointers(), FParameters.Buffer(),
                                   plan, {.GeneratePlan = true});
      std::fprintf(stderr, "%s\n", plan.c_str());
    }
  }
  void RunPrepared(TKind Kind, int32_t Repetition, TChecksum& Checksum) { Run(*FStatement, Kind, Repetition, Checksum); }
  void RunEachTime(TKind Kind, int32_t Repetition, TChecksum& Checksum) {
    std::unique_ptr<TQueryStatement> statement = NewStatement(Kind);
    Run(*statement, Kind, Repetition, Checksum);
  }
  void Unprepare() { FStatement.reset(); }

 private:
  std::unique_ptr<TQueryStatement> NewStatement(TKind Kind) {
    auto statement = std::make_unique<TQueryStatement>(FDatabase);
    statement->SetWantLiveResult(false);
    statement->SetMaxNumOfRows(-1);
    statement->PrepareStatement(EngineText(KindSql(Kind)));
    return statement;
  }

  void SetParameters(TKind Kind, int32_t Repetition) {
    FParameters.Clear();
    if (Kind == kClash) {
      const TClashCheck& check = FRows.Clashes[static_cast<size_t>(Repetition)];
      FParameters.AddInteger(check.Resource);
      FParameters.AddInteger(check.Booking);
      FParameters.AddTimestamp(check.End);
      FParameters.AddTimestamp(check.Start);
    } else if (Kind == kWindow) {
      const TWindow& window = FRows.Windows[static_cast<size_t>(Repetition)];
      FParameters.AddInteger(window.Resource);
      FParameters.AddTimestamp(window.From);
      FParameters.AddTimestamp(window.To);
    } else if (Kind == kBooking) {
      FParameters.AddInteger(FRows.BookingIds[static_cast<size_t>(Repetition) % FRows.BookingIds.size()]);
    } else if (Kind == kSearch) {
      FParameters.AddText(kSearchTexts[Repetition % 2]);
    } else {
      const auto& ids = Kind == kResource ? FRows.ResourceIds : FRows.UserIds;
      FParameters.AddInteger(ids[static_cast<size_t>(Repetition) % ids.size()]);
    }
  }

  void Run(TQueryStatement& Statement, TKind Kind, int32_t Repetition, TChecksum& Checksum) {
    SetParameters(Kind, Repetition);
    TDataCursor* result = nullptr;
    AnsiString plan;
    Statement.ExecuteStatement(result, FParameters.Count(), FParameters.Pointers(), FParameters.Buffer(),
                               plan);
    ReadResult(*result, Kind, Checksum);
  }

  void ReadMemos(TDataCursor& Cursor) {
    for (uint16_t field = 1; field <= Cursor.FieldCount(); ++field) {
      if (Cursor.GetFieldDefinition(field).DataType == fldBlob) ReadBlob(Cursor, field);
    }
  }
  // The whole BLOB value of a field of FRecord (none when it is NULL).
  void ReadBlob(TDataCursor& Cursor, uint16_t Field) {
    bool blank = false;
    Cursor.GetField(Field, FRecord.data(), nullptr, blank);
    if (blank) return;
    int32_t size = 0;
    Cursor.OpenBlob(Field, FRecord.data(), bmRead, size);
    FValue.resize(static_cast<size_t>(size) + 1);
    int32_t read = 0;
    Cursor.GetBlob(Field, FRecord.data(), 0, FValue.data(), size, read, false);
    Cursor.FreeBlob(Field, FRecord.data());
    FSink += static_cast<uint64_t>(read);
  }

  // Every visible column of every row, memos read whole.
  void ReadResult(TDataCursor& Result, TKind Kind, TChecksum& Checksum) {
    FRecord.resize(Result.RecordSize());
    Result.SetToBegin();
    int64_t position = 0;
    while (Result.GetNextRecord(FRecord.data()) == 0) {
      for (uint16_t field = 1; field <= Result.FieldCount(); ++field) {
        const TFieldDefinition& definition = Result.GetFieldDefinition(field);
        if (definition.Hidden != 0) continue;
        bool blank = false;
        if (definition.DataType == fldBlob) {
          ReadBlob(Result, field);
          continue;
        }
        FValue.resize(std::max<size_t>(definition.DataSize, 8) + 1);
        Result.GetField(field, FRecord.data(), FValue.data(), blank);
        FSink += FValue[0];
        if (Kind == kClash) {
          int64_t count = 0;
          if (definition.DataType == fldLargeInt) {
            std::memcpy(&count, FValue.data(), 8);
          } else {
            int32_t narrow = 0;
            std::memcpy(&narrow, FValue.data(), 4);
            count = narrow;
          }
          Checksum.Rows += 1;
          Checksum.Sum += static_cast<uint64_t>(count);
        } else if (field == 1) {
          double start = 0;
          std::memcpy(&start, FValue.data(), 8);
          Checksum.Add(position, start);
        }
      }
      ++position;
    }
  }

  void Fill() {
    Append("Benutzer", kUsers, [&](TDataCursor& Cursor, uint8_t* Record, int32_t User) {
      PutText(Cursor, Record, 2, "Nutzer " + std::to_string(User));
      PutText(Cursor, Record, 3, "nutzer" + std::to_string(User) + "@example.org");
      PutText(Cursor, Record, 4, "0123456789abcdef0123456789abcdef");
      PutText(Cursor, Record, 5, User == 1 ? "Administrator" : "Standardnutzer");
      PutText(Cursor, Record, 6, "nutzer" + std::to_string(User));
      const uint16_t noDelete = User == 1 ? 1 : 0;
      Cursor.PutField(7, Record, &noDelete);
    });
    Append("Ressourcen", kResources, [&](TDataCursor& Cursor, uint8_t* Record, int32_t Resource) {
      PutText(Cursor, Record, 2, "Ressource " + std::to_string(Resource));
      PutText(Cursor, Record, 3, TRows::Category(Resource));
      PutMemo(Cursor, Record, 4, TRows::Description(Resource));
      PutText(Cursor, Record, 5, "Haus " + std::to_string(Resource % 7));
    });
    Append("Buchungen", FRows.BookingCount, [&](TDataCursor& Cursor, uint8_t* Record, int32_t Id) {
      const TBooking& booking = FRows.Bookings[static_cast<size_t>(Id - 1)];
      Cursor.PutField(2, Record, &booking.Resource);
      Cursor.PutField(3, Record, &booking.User);
      Cursor.PutField(4, Record, &booking.Start);
      Cursor.PutField(5, Record, &booking.End);
      PutText(Cursor, Record, 6, booking.Title);
      if (!booking.Note.empty()) PutMemo(Cursor, Record, 13, booking.Note);
      Cursor.PutField(14, Record, &booking.Color);
      PutText(Cursor, Record, 15, booking.PlannerKey);
    });
  }

  // Appends Count records in one transaction forced to disk; the
  // auto-increment key numbers them 1..Count.
  template <class TPut>
  void Append(const char* Table, int32_t Count, TPut Put) {
    TLocalCursor cursor(FDatabase);
    cursor.SetTableName(Table);
    cursor.SetExclusive(false);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    FDatabase.StartTransaction(false, {});
    for (int32_t id = 1; id <= Count; ++id) {
      cursor.InitRecord(record.data());
      Put(cursor, record.data(), id);
      cursor.AppendRecord(record.data(), {.RefreshFilter = false});
      cursor.FreeAllBlobs(true);
    }
    FDatabase.CommitTransaction({.ForceFlush = true});
  }
  static void PutText(TDataCursor& Cursor, uint8_t* Record, uint16_t Field, const std::string& Value) {
    std::string padded = Value;
    padded.resize(Cursor.GetFieldDefinition(Field).DataSize, '\0');
    Cursor.PutField(Field, Record, padded.data());
  }
  static void PutMemo(TDataCursor& Cursor, uint8_t* Record, uint16_t Field, const std::string& Value) {
    int32_t size = 0;
    Cursor.OpenBlob(Field, Record, bmReadWrite, size);
    Cursor.PutBlob(Field, Record, 0, Value.data(), static_cast<int32_t>(Value.size()), false);
  }

  const TRows& FRows;
  bench::TEngineDatabase FBase;
  TDataDirectory& FDatabase;
  std::vector<std::unique_ptr<TDataCursor>> FOpenTables;
  std::unique_ptr<TQueryStatement> FStatement;
  TParameters FParameters;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FValue;
  uint64_t FSink = 0;
};

// ---- SQLite -----------------------------------------------------------------------------------

class TSqliteBookings {
 public:
  explicit TSqliteBookings(const TRows& Rows)
      : FRows(Rows), FFile("sqlite-booking-bench", true, 2 * CacheBytes(Rows.BookingCount)) {
    FFile.Exec(
        "CREATE TABLE Benutzer (BenutzerID INTEGER PRIMARY KEY, Name TEXT NOT NULL, \"E-Mail\" TEXT, Hash TEXT, "
        "Nutzergruppe TEXT NOT NULL, LoginName TEXT NOT NULL, NoDelete INTEGER);"
        "CREATE INDEX Name_sx ON Benutzer (Name);"
        "CREATE TABLE Ressourcen (RessourceID INTEGER PRIMARY KEY, Bezeichnung TEXT NOT NULL, Kategorie TEXT NOT NULL, "
        "Beschreibung TEXT, Ort TEXT);"
        "CREATE INDEX Kategorie_Bezeichung_sx ON Ressourcen (Kategorie, Bezeichnung);"
        "CREATE TABLE Buchungen (BuchungsID INTEGER PRIMARY KEY, RessourceID INTEGER, BenutzerID INTEGER, Start REAL, "
        "Ende REAL, Titel TEXT, Status TEXT, SerienID TEXT, GastEMail TEXT, Recurrency TEXT, MinTimeField REAL, "
        "MaxTimeField REAL, Notiz TEXT, Color REAL, Plannerkey TEXT);"
        "CREATE INDEX RessourceID_sx ON Buchungen (RessourceID, Start);"
        "CREATE INDEX BenutzerID_sx ON Buchungen (BenutzerID);");
    Fill();
    // Every row read once and every index walked: the cache holds the whole database.
    for (const char* sql : {"SELECT * FROM Benutzer", "SELECT * FROM Ressourcen", "SELECT * FROM Buchungen",
                            "SELECT Name FROM Benutzer ORDER BY Name",
                            "SELECT Kategorie, Bezeichnung FROM Ressourcen ORDER BY Kategorie, Bezeichnung",
                            "SELECT RessourceID, Start FROM Buchungen ORDER BY RessourceID, Start",
                            "SELECT BenutzerID FROM Buchungen ORDER BY BenutzerID"}) {
      sqlite3_stmt* scan = FFile.Prepare(sql);
      while (sqlite3_step(scan) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(scan); ++column)
          FSink += static_cast<uint64_t>(sqlite3_column_bytes(scan, column));
      }
      sqlite3_finalize(scan);
    }
    if (std::getenv("BOOKING_BENCH_PLAN") != nullptr) PrintFileSizes(FFile.Folder());
  }

  // A read transaction around a step's runs: the locks are taken by the
  // first read and dropped at the end.
  void BeginReads() { FFile.Exec("BEGIN"); }
  void EndReads() { FFile.Exec("COMMIT"); }

  void Prepare(TKind Kind) { FStatement = FFile.Prepare(Text(Kind)); }
  void RunPrepared(TKind Kind, int32_t Repetition, TChecksum& Checksum) { Run(FStatement, Kind, Repetition, Checksum); }
  void RunEachTime(TKind Kind, int32_t Repetition, TChecksum& Checksum) {
    sqlite3_stmt* statement = FFile.Prepare(Text(Kind));
    Run(statement, Kind, Repetition, Checksum);
    sqlite3_finalize(statement);
  }
  void Unprepare() {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
  }

 private:
  static const char* Text(TKind Kind) { return Kind == kSearch ? kSqliteSearchSql.c_str() : KindSql(Kind); }

  void Run(sqlite3_stmt* Statement, TKind Kind, int32_t Repetition, TChecksum& Checksum) {
    if (Kind == kClash) {
      const TClashCheck& check = FRows.Clashes[static_cast<size_t>(Repetition)];
      sqlite3_bind_int(Statement, 1, check.Resource);
      sqlite3_bind_int(Statement, 2, check.Booking);
      sqlite3_bind_double(Statement, 3, check.End);
      sqlite3_bind_double(Statement, 4, check.Start);
    } else if (Kind == kWindow) {
      const TWindow& window = FRows.Windows[static_cast<size_t>(Repetition)];
      sqlite3_bind_int(Statement, 1, window.Resource);
      sqlite3_bind_double(Statement, 2, window.From);
      sqlite3_bind_double(Statement, 3, window.To);
    } else if (Kind == kBooking) {
      sqlite3_bind_int(Statement, 1,
                       FRows.BookingIds[static_cast<size_t>(Repetition) % FRows.BookingIds.size()]);
    } else if (Kind == kSearch) {
      sqlite3_bind_text(Statement, 1, kSearchTexts[Repetition % 2], -1, SQLITE_STATIC);
    } else {
      const auto& ids = Kind == kResource ? FRows.ResourceIds : FRows.UserIds;
      sqlite3_bind_int(Statement, 1, ids[static_cast<size_t>(Repetition) % ids.size()]);
    }
    int64_t position = 0;
    while (sqlite3_step(Statement) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(Statement);
      for (int column = 0; column < columns; ++column) {
        switch (sqlite3_column_type(Statement, column)) {
          case SQLITE_INTEGER: FSink += static_cast<uint64_t>(sqlite3_column_int64(Statement, column)); break;
          case SQLITE_FLOAT: FSink += static_cast<uint64_t>(sqlite3_column_double(Statement, column)); break;
          case SQLITE_TEXT:
            FSink += sqlite3_column_text(Statement, column)[0];
            FSink += static_cast<uint64_t>(sqlite3_column_bytes(Statement, column));
            break;
          default: break;
        }
      }
      if (Kind == kClash) {
        Checksum.Rows += 1;
        Checksum.Sum += static_cast<uint64_t>(sqlite3_column_int64(Statement, 0));
      } else {
        Checksum.Add(position, sqlite3_column_double(Statement, 0));
      }
      ++position;
    }
    sqlite3_reset(Statement);
  }

  void Fill() {
    FFile.Exec("BEGIN");
    sqlite3_stmt* users = FFile.Prepare(
        "INSERT INTO Benutzer VALUES (?, ?, ?, '0123456789abcdef0123456789abcdef', ?, ?, ?)");
    for (int32_t user = 1; user <= kUsers; ++user) {
      sqlite3_bind_int(users, 1, user);
      BindText(users, 2, "Nutzer " + std::to_string(user));
      BindText(users, 3, "nutzer" + std::to_string(user) + "@example.org");
      BindText(users, 4, user == 1 ? "Administrator" : "Standardnutzer");
      BindText(users, 5, "nutzer" + std::to_string(user));
      sqlite3_bind_int(users, 6, user == 1 ? 1 : 0);
      Step(users);
    }
    sqlite3_finalize(users);
    sqlite3_stmt* resources = FFile.Prepare("INSERT INTO Ressourcen VALUES (?, ?, ?, ?, ?)");
    for (int32_t resource = 1; resource <= kResources; ++resource) {
      sqlite3_bind_int(resources, 1, resource);
      BindText(resources, 2, "Ressource " + std::to_string(resource));
      BindText(resources, 3, TRows::Category(resource));
      BindText(resources, 4, TRows::Description(resource));
      BindText(resources, 5, "Haus " + std::to_string(resource % 7));
      Step(resources);
    }
    sqlite3_finalize(resources);
    sqlite3_stmt* bookings = FFile.Prepare(
        "INSERT INTO Buchungen (BuchungsID, RessourceID, BenutzerID, Start, Ende, Titel, Notiz, Color, Plannerkey) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const TBooking& booking : FRows.Bookings) {
      sqlite3_bind_int(bookings, 1, booking.Id);
      sqlite3_bind_int(bookings, 2, booking.Resource);
      sqlite3_bind_int(bookings, 3, booking.User);
      sqlite3_bind_double(bookings, 4, booking.Start);
      sqlite3_bind_double(bookings, 5, booking.End);
      BindText(bookings, 6, booking.Title);
      if (booking.Note.empty()) {
        sqlite3_bind_null(bookings, 7);
      } else {
        BindText(bookings, 7, booking.Note);
      }
      sqlite3_bind_double(bookings, 8, booking.Color);
      BindText(bookings, 9, booking.PlannerKey);
      Step(bookings);
    }
    sqlite3_finalize(bookings);
    FFile.Exec("COMMIT");
  }
  static void BindText(sqlite3_stmt* Statement, int Index, const std::string& Value) {
    sqlite3_bind_text(Statement, Index, Value.data(), static_cast<int>(Value.size()), SQLITE_TRANSIENT);
  }
  static void Step(sqlite3_stmt* Statement) {
    if (sqlite3_step(Statement) != SQLITE_DONE) std::abort();
    sqlite3_reset(Statement);
  }

  const TRows& FRows;
  bench::TSqliteFile FFile;
  sqlite3_stmt* FStatement = nullptr;
  uint64_t FSink = 0;
};

// ---- Benchmarks -------------------------------------------------------------------------------

// The sizes to run, from BOOKING_BENCH_SIZES (a comma-separated list).
std::vector<int32_t> Sizes() {
  std::vector<int32_t> sizes;
  const char* text = std::getenv("BOOKING_BENCH_SIZES");
  std::string list = text != nullptr ? text : "10000,100000,1000000";
  for (size_t at = 0; at < list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const int64_t value = std::atoll(list.substr(at, comma - at).c_str());
    // Whole bookings per resource.
    if (value >= kResources && value <= 50000000) sizes.push_back(static_cast<int32_t>(value / kResources * kResources));
    at = comma + 1;
  }
  return sizes;
}

// The databases of one size, filled before its first step and dropped when
// the next size starts.
struct TSizeDatabases {
  explicit TSizeDatabases(int32_t Bookings) : Rows(Bookings), Kelvor(Rows), Sqlite(Rows) {}
  TRows Rows;
  TKelvorBookings Kelvor;
  TSqliteBookings Sqlite;
};
std::unique_ptr<TSizeDatabases> current;

TSizeDatabases& Databases(int32_t Bookings) {
  if (!current || current->Rows.BookingCount != Bookings) {
    current.reset();
    current = std::make_unique<TSizeDatabases>(Bookings);
  }
  return *current;
}

// This engine's result of each step; the SQLite run of a step (run after it) compares.
using TStepResult = bench::TStepResult<TChecksum>;
TStepResult engineResults[kKinds][2];

// Who runs a step: this engine, SQLite in autocommit, SQLite inside one read transaction.
enum class TSide { kKelvor, kSqlite, kSqliteReadTx };
constexpr const char* kSideNames[] = {"Kelvor", "SQLite", "SQLiteReadTx"};

// One step: a query kind at a size, prepared once or each time, on one side.
template <TSide Side>
void RunStep(benchmark::State& State, int32_t Bookings, TKind Kind, bool EachTime) {
  TSizeDatabases& databases = Databases(Bookings);
  const auto run = [&](auto& Runner) {
    // Preparing each time is slower: a fifth of the repetitions.
    const int32_t repetitions = EachTime ? Repetitions(Kind, Bookings) / 5 : Repetitions(Kind, Bookings);
    TStepResult result;
    for (auto _ : State) {
      result.Time([&] {
        if constexpr (Side == TSide::kSqliteReadTx) Runner.BeginReads();
        if (!EachTime) Runner.Prepare(Kind);
        for (int32_t i = 0; i < repetitions; ++i) {
          if (EachTime) {
            Runner.RunEachTime(Kind, i, result.Checksum);
          } else {
            Runner.RunPrepared(Kind, i, result.Checksum);
          }
        }
        if (!EachTime) Runner.Unprepare();
        if constexpr (Side == TSide::kSqliteReadTx) Runner.EndReads();
      });
    }
    State.SetItemsProcessed(repetitions);
    State.counters["rows"] = static_cast<double>(result.Checksum.Rows);
    return result;
  };
  TStepResult& engine = engineResults[Kind][EachTime ? 1 : 0];
  if constexpr (Side == TSide::kKelvor) {
    engine = run(databases.Kelvor);
  } else {
    bench::CompareWithEngine(State, engine, run(databases.Sqlite));
  }
}

template <TSide Side>
void Register(const std::string& Step, const std::string& Size, int32_t Bookings, TKind Kind, bool EachTime) {
  benchmark::RegisterBenchmark((Step + kSideNames[static_cast<int>(Side)] + Size).c_str(),
                               [=](benchmark::State& State) { RunStep<Side>(State, Bookings, Kind, EachTime); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
  for (const int32_t bookings : Sizes()) {
    for (int32_t kind = 0; kind < kKinds; ++kind) {
      for (const bool eachTime : {false, true}) {
        const std::string name = std::string(kKindNames[kind]) + (eachTime ? "/EachTime/" : "/Prepared/");
        const std::string size = "/" + std::to_string(bookings);
        const auto kindValue = static_cast<TKind>(kind);
        Register<TSide::kKelvor>(name, size, bookings, kindValue, eachTime);
        Register<TSide::kSqlite>(name, size, bookings, kindValue, eachTime);
        Register<TSide::kSqliteReadTx>(name, size, bookings, kindValue, eachTime);
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace kelvor
