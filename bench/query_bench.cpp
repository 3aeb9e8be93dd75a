// What the query component adds to the bare engine statement: the booking
// program's three queries (the clash count of a resource's bookings
// overlapping a time span, a resource's bookings with their owners, a
// user's bookings with their resources, both lists latest first), each
// prepared once and run many times with new parameter values, side by side
// in one run:
//   Bare:  TQueryStatement with a parameter block built by hand, the result
//          cursor walked record by record and every column copied out;
//   Query: TKELVORQuery with ParamByName, Open, every column of every row
//          read through its field (First/Next), Close.
// 100 resources, 200 users and QUERY_BENCH_BOOKINGS bookings (default
// 20,000); times are whole minutes (integers) so both sides hand the engine
// the same values. Both sides must agree (a checksum of counts and starts);
// the Query row carries the ratio query / bare of wall time as "ratio".
// Like with like: one database, caches that hold every table, a run of each
// before the timed ones. Run by hand from a release build:
//   build/bench/query_bench
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchtables.h"
#include "components/engine/engineinstance.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/db/field.h"
#include "sql/statement/querystatement.h"
#include "tabledataset.h"

namespace kelvor {
namespace {

constexpr int32_t kResources = 100;
constexpr int32_t kUsers = 200;

int32_t BookingCount() {
  const char* text = std::getenv("QUERY_BENCH_BOOKINGS");
  const int32_t count = text != nullptr ? std::atoi(text) : 0;
  return count > 0 ? count : 20000;
}

constexpr const char* kClashSql =
    "SELECT COUNT(*) AS Anzahl FROM Buchungen\n"
    "WHERE RessourceID = :NeueRessource AND BuchungsID <> :AktuellesItem\n"
    "AND Start < :NeueEndZeit AND Ende > :NeueStartZeit";
constexpr const char* kResourceSql =
    "SELECT b.Start, b.Ende, b.Titel, u.Name, u.Nutzergruppe\n"
    "FROM Ressourcen r JOIN Buchungen b ON r.RessourceID=b.RessourceID JOIN Benutzer u ON "
    "b.BenutzerID=u.BenutzerID\n"
    "WHERE r.RessourceID=:RessourceID\n"
    "ORDER BY b.Start DESC";
constexpr const char* kUserSql =
    "SELECT b.Start, b.Ende, b.Titel, r.Bezeichnung, r.Kategorie\n"
    "FROM Benutzer u JOIN Buchungen b ON u.BenutzerID=b.BenutzerID JOIN Ressourcen r ON "
    "b.RessourceID=r.RessourceID\n"
    "WHERE u.BenutzerID=:BenutzerID\n"
    "ORDER BY b.Start DESC";

enum TKind { kClash, kResource, kUser };
constexpr const char* kKindSql[] = {kClashSql, kResourceSql, kUserSql};
constexpr int32_t kRuns[] = {2000, 200, 200};

// The parameter values of one run: integers in the statement's order.
using TValues = std::vector<int32_t>;

// The tables and the runs' parameter values, made once.
class TBookings {
 public:
  TBookings() : FFolder(bench::MakeFolder("query-bench")) {
    components::TKELVOREngineInstance& instance = *components::GetEngineInstance();
    instance.SetMaxTableDataBufferSize(bench::kCacheBytes * 4);
    instance.SetMaxTableIndexBufferSize(bench::kCacheBytes * 4);
    FDatabase = std::make_unique<components::TKELVORDatabase>(nullptr);
    FDatabase->SetDatabaseName(QStringLiteral("Bench"));
    FDatabase->SetDirectory(platform::FromAnsi(FFolder));
    FDatabase->Open();
    TDataDirectory& database = *FDatabase->Handle();
    for (const char* sql :
         {"CREATE TABLE Benutzer (BenutzerID INTEGER, Name VARCHAR(50), Nutzergruppe VARCHAR(20), "
          "PRIMARY KEY (BenutzerID))",
          "CREATE TABLE Ressourcen (RessourceID INTEGER, Bezeichnung VARCHAR(50), Kategorie VARCHAR(25), "
          "PRIMARY KEY (RessourceID))",
          "CREATE TABLE Buchungen (BuchungsID INTEGER, RessourceID INTEGER, BenutzerID INTEGER, Start INTEGER, "
          "Ende INTEGER, Titel VARCHAR(80), PRIMARY KEY (BuchungsID))",
          "CREATE INDEX RessourceID_sx ON Buchungen (RessourceID, Start)",
          "CREATE INDEX BenutzerID_sx ON Buchungen (BenutzerID)"})
      components::testing::RunStatement(database, sql);
    std::mt19937 random(2026);
    auto pick = [&](int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(random); };
    Append("Benutzer", kUsers, [&](TDataCursor& Cursor, uint8_t* Record, int32_t Id) {
      const std::string name = "Nutzer " + std::to_string(Id);
      Cursor.PutField(2, Record, name.c_str());
      Cursor.PutField(3, Record, Id % 10 == 0 ? "Admin" : "Standard");
    });
    Append("Ressourcen", kResources, [&](TDataCursor& Cursor, uint8_t* Record, int32_t Id) {
      const std::string name = "Ressource " + std::to_string(Id);
      Cursor.PutField(2, Record, name.c_str());
      Cursor.PutField(3, Record, Id % 2 == 0 ? "Raum" : "Fahrzeug");
    });
    // Each resource's bookings one after another in pointers of 8 hours.
    const int32_t bookings = BookingCount();
    Append("Buchungen", bookings, [&](TDataCursor& Cursor, uint8_t* Record, int32_t Id) {
      const int32_t resource = 1 + (Id - 1) % kResources;
      const int32_t user = pick(1, kUsers);
      const int32_t start = (Id - 1) / kResources * 480 + pick(0, 8) * 30;
      const int32_t end = start + pick(1, 6) * 30;
      const std::string title = "Termin " + std::to_string(pick(1, 9999));
      Cursor.PutField(2, Record, &resource);
      Cursor.PutField(3, Record, &user);
      Cursor.PutField(4, Record, &start);
      Cursor.PutField(5, Record, &end);
      Cursor.PutField(6, Record, title.c_str());
    });
    const int32_t span = bookings / kResources * 480;
    for (int32_t i = 0; i < kRuns[kClash]; ++i) {
      const int32_t start = pick(0, span);
      FValues[kClash].push_back({pick(1, kResources), pick(0, bookings), start + pick(1, 12) * 30, start});
    }
    for (int32_t i = 0; i < kRuns[kResource]; ++i) FValues[kResource].push_back({pick(1, kResources)});
    for (int32_t i = 0; i < kRuns[kUser]; ++i) FValues[kUser].push_back({pick(1, kUsers)});
  }
  ~TBookings() {
    FDatabase.reset();
    components::GetEngineInstance()->SetActive(false);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TBookings(const TBookings&) = delete;
  TBookings& operator=(const TBookings&) = delete;

  TDataDirectory& Database() { return *FDatabase->Handle(); }
  const std::vector<TValues>& Values(TKind Kind) const { return FValues[Kind]; }

 private:
  template <class TFill>
  void Append(const char* Table, int32_t Count, TFill Fill) {
    TLocalCursor writer(Database());
    writer.SetTableName(Table);
    writer.SetExclusive(true);
    writer.OpenCursor();
    std::vector<uint8_t> record(writer.RecordSize());
    for (int32_t id = 1; id <= Count; ++id) {
      writer.InitRecord(record.data());
      writer.PutField(1, record.data(), &id);
      Fill(writer, record.data(), id);
      writer.AppendRecord(record.data(), {.RefreshFilter = false});
    }
    writer.CloseCursor();
  }

  std::string FFolder;
  std::unique_ptr<components::TKELVORDatabase> FDatabase;
  std::vector<TValues> FValues[3];
};

TBookings& Bookings() {
  static TBookings* bookings = [] {
    auto* made = new TBookings;
    std::atexit([] { delete bookings; });
    return made;
  }();
  return *bookings;
}

// What a series of runs gave: rows and the first column's values.
struct TChecksum {
  int64_t Rows = 0;
  int64_t Sum = 0;
};

// ---- The bare statement -------------------------------------------------------------------------

class TBareRunner {
 public:
  TBareRunner(TDataDirectory& Database, TKind Kind) : FStatement(Database) {
    // The text as the component hands it over: each :name as "?".
    std::string text;
    for (const char* c = kKindSql[Kind]; *c != 0; ++c) {
      if (*c != ':') {
        text += *c;
        continue;
      }
      text += '?';
      while (std::isalnum(static_cast<unsigned char>(c[1])) != 0) ++c;
    }
    FStatement.PrepareStatement(text);
  }
  void Run(const TValues& Values, TChecksum& Sum) {
    std::vector<TFieldDefinition> definitions(Values.size());
    std::vector<const TFieldDefinition*> pointers;
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < Values.size(); ++i) {
      TFieldDefinition& definition = definitions[i];
      std::memset(&definition, 0, sizeof definition);
      definition.DataType = fldInteger;
      definition.DataSize = 4;
      definition.Offset = static_cast<uint16_t>(buffer.size());
      buffer.push_back(1);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&Values[i]);
      buffer.insert(buffer.end(), bytes, bytes + 4);
      pointers.push_back(&definition);
    }
    TDataCursor* result = nullptr;
    AnsiString plan;
    FStatement.ExecuteStatement(result, static_cast<uint16_t>(Values.size()), pointers, buffer.data(), plan);
    std::vector<uint8_t> record(result->RecordSize());
    char value[256];
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      bool blank = false;
      int64_t first = 0;  // a count may be 8 bytes wide
      result->GetField(1, record.data(), &first, blank);
      for (uint16_t field = 2; field <= result->FieldCount(); ++field)
        result->GetField(field, record.data(), value, blank);
      ++Sum.Rows;
      Sum.Sum += first;
    }
  }

 private:
  TQueryStatement FStatement;
};

// ---- The query component ------------------------------------------------------------------------

class TQueryRunner {
 public:
  explicit TQueryRunner(TKind Kind) : FQuery(nullptr) {
    FQuery.SetDatabaseName(QStringLiteral("Bench"));
    FQuery.SetSQLText(QString::fromUtf8(kKindSql[Kind]));
    FQuery.Prepare();
  }
  void Run(const TValues& Values, TChecksum& Sum) {
    for (size_t i = 0; i < Values.size(); ++i) FQuery.Params().Items(static_cast<int>(i))->SetAsInteger(Values[i]);
    FQuery.Open();
    platform::TField* first = FQuery.Fields()[0];
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
      for (int field = 1; field < FQuery.FieldCount(); ++field) benchmark::DoNotOptimize(FQuery.Fields()[field]->AsString());
      ++Sum.Rows;
      Sum.Sum += first->AsInteger();
    }
    FQuery.Close();
  }

 private:
  components::TKELVORQuery FQuery;
};

// Seconds of the bare runs of each kind; the query's run (after it) divides
// its own by them.
double bareSeconds[3] = {};
TChecksum bareSums[3];

template <TKind Kind, bool ThroughQuery>
void Queries(benchmark::State& State) {
  TBookings& bookings = Bookings();
  std::unique_ptr<TBareRunner> bare;
  std::unique_ptr<TQueryRunner> query;
  if (ThroughQuery) query = std::make_unique<TQueryRunner>(Kind);
  else bare = std::make_unique<TBareRunner>(bookings.Database(), Kind);
  auto series = [&] {
    TChecksum sum;
    for (const TValues& values : bookings.Values(Kind)) {
      if (ThroughQuery) query->Run(values, sum);
      else bare->Run(values, sum);
    }
    return sum;
  };
  const TChecksum expected = series();  // brings every block into the cache
  double seconds = 0;
  int64_t runs = 0;
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    const TChecksum sum = series();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs += static_cast<int64_t>(bookings.Values(Kind).size());
    if (sum.Rows != expected.Rows || sum.Sum != expected.Sum) State.SkipWithError("runs differ");
  }
  State.SetItemsProcessed(runs);
  State.counters["rows/run"] = static_cast<double>(expected.Rows) / static_cast<double>(bookings.Values(Kind).size());
  if (!ThroughQuery) {
    bareSeconds[Kind] = seconds;
    bareSums[Kind] = expected;
    return;
  }
  if (expected.Rows != bareSums[Kind].Rows || expected.Sum != bareSums[Kind].Sum)
    State.SkipWithError("the query and the bare statement disagree");
  if (bareSeconds[Kind] > 0) State.counters["ratio"] = seconds / bareSeconds[Kind];
}

const bool registered = [] {
  benchmark::RegisterBenchmark("Clash/Bare", Queries<kClash, false>)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Clash/Query", Queries<kClash, true>)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Resource/Bare", Queries<kResource, false>)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Resource/Query", Queries<kResource, true>)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("User/Bare", Queries<kUser, false>)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("User/Query", Queries<kUser, true>)->Iterations(3)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace kelvor
