// The booking program's three queries through a remote session on loopback,
// beside the same statements on a local session over the same folder: the
// clash count of a new booking, a resource's bookings in a date range by
// start (with the owner's name), and a user's bookings with the resource's
// name. Each statement is prepared once and run with new parameter values
// (the way the program's queries run), every result row read; the remote
// result through its remote cursor with read-ahead of 100 records. The
// server runs in this process, so the remote figures are the protocol's own
// cost without a network. Times are minutes since a fixed day, as integers.
// Each Remote row carries "ratio", its time over the Local row's. Run by
// hand from a release build:
//   build-rel/bench/remotesql_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchtables.h"
#include "loopbackserver.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "sql/statement/querystatement.h"

namespace kelvor {
namespace {

constexpr int32_t kUsers = 200;
constexpr int32_t kResources = 100;
constexpr int32_t kBookings = 20000;
// Runs of each query per iteration, each with new values.
constexpr int32_t kRuns = 200;
constexpr int32_t kDay = 24 * 60;

enum TKind { kClash, kResource, kUser, kKinds };

const char* const kTexts[kKinds] = {
    "SELECT COUNT(*) AS Anzahl FROM Buchungen WHERE RessourceID = ? AND BuchungsID <> ? AND Start < ? AND Ende > ?",
    "SELECT b.Start, b.Ende, b.Titel, u.Name FROM Buchungen b JOIN Benutzer u ON b.BenutzerID = u.BenutzerID "
    "WHERE b.RessourceID = ? AND b.Start >= ? AND b.Start < ? ORDER BY b.Start",
    "SELECT b.Start, b.Ende, b.Titel, r.Bezeichnung FROM Buchungen b JOIN Ressourcen r ON "
    "b.RessourceID = r.RessourceID WHERE b.BenutzerID = ? ORDER BY b.Start DESC",
};

// Integer parameters in the engine parameter block.
class TIntParams {
 public:
  explicit TIntParams(std::vector<int32_t> Values) {
    FDefinitions.resize(Values.size());
    FBuffer.resize(Values.size() * 5);
    for (size_t i = 0; i < Values.size(); ++i) {
      TFieldDefinition& definition = FDefinitions[i];
      definition.FieldNum = static_cast<uint16_t>(i + 1);
      definition.DataType = fldInteger;
      definition.DataSize = 4;
      definition.Offset = static_cast<uint16_t>(i * 5);
      FBuffer[i * 5] = 1;
      std::memcpy(FBuffer.data() + i * 5 + 1, &Values[i], 4);
      FPointers.push_back(&definition);
    }
  }
  uint16_t Count() const { return static_cast<uint16_t>(FDefinitions.size()); }
  const std::vector<const TFieldDefinition*>& Definitions() const { return FPointers; }
  const uint8_t* Buffer() const { return FBuffer.data(); }

 private:
  std::vector<TFieldDefinition> FDefinitions;
  std::vector<const TFieldDefinition*> FPointers;
  std::vector<uint8_t> FBuffer;
};

// The booking tables in a fresh folder, a server on loopback serving it as
// "Planung", and the three statements prepared on each side.
class TBookingServer {
 public:
  TBookingServer() : FBase("remotesql-bench", 32 << 20) {
    TDataDirectory& local = FBase.Database();
    TDataEngine& engine = local.DataEngine();
    // A plain local session beside the server the engine is about to run.
    local.DataSession().SetInsideEngine(true);
    for (const char* text :
         {"CREATE TABLE Benutzer (BenutzerID INTEGER, Name VARCHAR(50), PRIMARY KEY (BenutzerID))",
          "CREATE TABLE Ressourcen (RessourceID INTEGER, Bezeichnung VARCHAR(50), PRIMARY KEY (RessourceID))",
          "CREATE TABLE Buchungen (BuchungsID INTEGER, RessourceID INTEGER, BenutzerID INTEGER, Start INTEGER, "
          "Ende INTEGER, Titel VARCHAR(80), PRIMARY KEY (BuchungsID))",
          "CREATE INDEX RessourceStart ON Buchungen (RessourceID, Start)",
          "CREATE INDEX Benutzer_sx ON Buchungen (BenutzerID)"})
      Execute(local, text, {});
    const auto insert = [&](const char* Text, const std::vector<int32_t>& Values) { Execute(local, Text, Values); };
    local.StartTransaction(false, {});
    for (int32_t id = 1; id <= kUsers; ++id)
      insert("INSERT INTO Benutzer VALUES (?, 'Nutzer')", {id});
    for (int32_t id = 1; id <= kResources; ++id)
      insert("INSERT INTO Ressourcen VALUES (?, 'Ressource')", {id});
    std::mt19937 random(7);
    for (int32_t id = 1; id <= kBookings; ++id) {
      const int32_t start = static_cast<int32_t>(random() % (365 * 24)) * 60;
      insert("INSERT INTO Buchungen VALUES (?, ?, ?, ?, ?, 'Termin')",
             {id, 1 + static_cast<int32_t>(random() % kResources), 1 + static_cast<int32_t>(random() % kUsers), start,
              start + 60});
    }
    local.CommitTransaction({.ForceFlush = true});

    FServer = std::make_unique<bench::TLoopbackServer>(engine, FBase.Folder(), 0x0F);
    TDataDirectory& remote = FServer->RemoteDatabase();
    for (int kind = 0; kind < kKinds; ++kind) {
      FStatements[0][kind] = Prepare(local, kTexts[kind]);
      FStatements[1][kind] = Prepare(remote, kTexts[kind]);
    }
  }
  ~TBookingServer() {
    for (auto& side : FStatements)
      for (auto& statement : side) statement.reset();
    FServer.reset();
  }

  TQueryStatement& Statement(bool Remote, int Kind) { return *FStatements[Remote ? 1 : 0][Kind]; }

 private:
  static std::unique_ptr<TQueryStatement> Prepare(TDataDirectory& Database, const char* Text) {
    auto statement = std::make_unique<TQueryStatement>(Database);
    statement->SetWantLiveResult(false);
    statement->PrepareStatement(Text);
    return statement;
  }
  static void Execute(TDataDirectory& Database, const char* Text, const std::vector<int32_t>& Values) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Text);
    const TIntParams params(Values);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, params.Count(), params.Definitions(), params.Buffer(), plan);
  }

  bench::TEngineDatabase FBase;
  std::unique_ptr<bench::TLoopbackServer> FServer;
  std::unique_ptr<TQueryStatement> FStatements[2][kKinds];
};

TBookingServer& Server() {
  static TBookingServer server;
  return server;
}

// The parameter values of run Run of a query kind.
std::vector<int32_t> ValuesOf(int Kind, int32_t Run) {
  const int32_t resource = 1 + Run % kResources;
  const int32_t start = (Run * 37 % 365) * kDay + 9 * 60;
  switch (Kind) {
    case kClash: return {resource, 0, start + 90, start};
    case kResource: return {resource, start - 30 * kDay, start};
    default: return {1 + Run % kUsers};
  }
}

// Rows read and a sum over their first column, so both sides can be compared.
struct TOutcome {
  int64_t Rows = 0;
  int64_t Sum = 0;
  bool operator==(const TOutcome&) const = default;
};

TOutcome RunAll(bool Remote, int Kind) {
  TQueryStatement& statement = Server().Statement(Remote, Kind);
  TOutcome outcome;
  std::vector<uint8_t> record;
  for (int32_t run = 0; run < kRuns; ++run) {
    const TIntParams params(ValuesOf(Kind, run));
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, params.Count(), params.Definitions(), params.Buffer(), plan);
    result->SetRecordsToRead(100);
    record.resize(result->RecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      int32_t value = 0;
      bool blank = true;
      result->GetField(1, record.data(), &value, blank);
      ++outcome.Rows;
      outcome.Sum += blank ? 0 : value;
    }
  }
  return outcome;
}

std::map<int, double> gLocalSeconds;
std::map<int, TOutcome> gLocalOutcome;

void Queries(benchmark::State& State, int Kind, bool Remote) {
  Server();
  TOutcome outcome;
  double seconds = 0;
  for (auto _ : State) {
    const auto begin = std::chrono::steady_clock::now();
    outcome = RunAll(Remote, Kind);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  seconds /= static_cast<double>(State.iterations());
  State.counters["rows/run"] = static_cast<double>(outcome.Rows) / kRuns;
  if (!Remote) {
    gLocalSeconds[Kind] = seconds;
    gLocalOutcome[Kind] = outcome;
    return;
  }
  if (gLocalOutcome.contains(Kind) && !(gLocalOutcome[Kind] == outcome))
    State.SkipWithError("the remote rows differ from the local ones");
  if (gLocalSeconds[Kind] > 0) State.counters["ratio"] = seconds / gLocalSeconds[Kind];
}

// Local before remote for each query, so each remote row has its ratio.
const bool gRegistered = [] {
  const char* names[] = {"Clash", "Resource", "User"};
  for (int kind = 0; kind < kKinds; ++kind) {
    for (const bool remote : {false, true}) {
      benchmark::RegisterBenchmark((std::string(names[kind]) + (remote ? "/Remote" : "/Local")).c_str(),
                                   [kind, remote](benchmark::State& State) { Queries(State, kind, remote); })
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
}  // namespace kelvor
