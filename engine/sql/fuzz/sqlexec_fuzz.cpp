// Coverage-guided fuzzing of statement preparation and execution: each input
// is a statement text run against three small tables made once per process
// in a fresh folder (indexes, a NULL-able column, a memo). A statement must
// end in an engine error or in a result that reads back whole, with its plan
// text; anything else (a crash, a sanitizer report, a leak, an endless loop,
// an exception of another kind) is a fault. A SELECT is run twice and must
// give the same rows both times, and a live result the rows of a canned one,
// unless the statement asks for the clock or chance.
// INSERT, UPDATE and DELETE run inside a transaction rolled back afterwards,
// after which every table must read as before; other statements are only
// prepared and freed.
//
// Inputs are mostly made by the mutator of sqlexeccorpus.h (statements from
// the grammar, token edits of those and of the corpus), so most of them
// parse; byte-level edits come in now and then.
// KELVOR_FUZZ_ERRORS=1 prints the first message of each engine error code.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "sql/model/dataquery.h"
#include "sql/model/querytypes.h"
#include "sql/statement/querystatement.h"
#include "sqlexeccorpus.h"
#include "sqlexectables.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

namespace {

using namespace kelvor;

std::vector<std::string> TableRows(TDataDirectory& Database);

// The engine and the tables in a fresh folder, removed at the end.
struct TFuzzDatabase {
  TFuzzDatabase() {
    char folder[] = "/tmp/kelvor-sqlexec-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    Folder = folder;
    User.Engine().Initialize("kelvor.lck");
    TDataSession& session = StartDataSession(User.Engine());
    session.SetPrivateDirectory(Folder);
    Database = &session.OpenDataDirectory("F", Folder + "/");
    sqlfuzz::TFuzzTables::Make(*Database);
    Rows = TableRows(*Database);
  }
  ~TFuzzDatabase() {
    User.Engine().Reset();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  std::string Folder;
  TEngineInstanceUser User;
  TDataDirectory* Database = nullptr;
  std::vector<std::string> Rows;  // of every table, as made
};

TFuzzDatabase& Tables() {
  static TFuzzDatabase tables;
  return tables;
}

// The statement asks for something that differs from run to run.
bool Changing(std::string_view Text) {
  std::string upper(Text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* word : {"RAND", "CURRENT_", "LASTAUTOINC", "IDENT_CURRENT", "@@"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

// How many inputs ran and how many ended in each error code (printed at the
// end with KELVOR_FUZZ_ERRORS).
struct TTally {
  ~TTally() {
    if (!Wanted) return;
    std::fprintf(stderr, "ran %zu\n", Ran);
    for (const auto& [code, count] : Errors) std::fprintf(stderr, "error %u: %zu\n", code, count);
  }
  const bool Wanted = std::getenv("KELVOR_FUZZ_ERRORS") != nullptr;
  size_t Ran = 0;
  std::map<uint16_t, size_t> Errors;
} tally;

void ReportError(const EKELVOREngineError& Error, std::string_view Text) {
  static std::set<uint16_t> seen;
  ++tally.Errors[Error.ErrorCode()];
  if (tally.Wanted && (seen.insert(Error.ErrorCode()).second || std::getenv("KELVOR_FUZZ_ERRORS")[0] == '2'))
    std::fprintf(stderr, "engine error %u: %s\n  in: %.*s\n", Error.ErrorCode(), Error.what(),
                 static_cast<int>(Text.size()), Text.data());
}

// Every visible value of every row of Cursor from its start, a row a text.
std::vector<std::string> ReadAll(TDataCursor& Cursor) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
      const TFieldDefinition& field = Cursor.GetFieldDefinition(i);
      if (field.Hidden != 0) continue;
      if (field.DataType == fldBlob) {
        int32_t size = 0, read = 0;
        Cursor.OpenBlob(i, record.data(), bmRead, size, {.SystemBlob = true});
        std::string value(static_cast<size_t>(size), '\0');
        if (size > 0) Cursor.GetBlob(i, record.data(), 0, value.data(), size, read, false);
        Cursor.FreeBlob(i, record.data(), {.SystemBlob = true});
        row += value.substr(0, static_cast<size_t>(read));
      } else {
        bool blank = false;
        std::vector<uint8_t> value(field.DataSize + 64u, 0);
        Cursor.GetField(i, record.data(), value.data(), blank);
        if (blank) {
          value.assign(1, 0xFF);
        } else if (field.DataType == fldString) {
          // A text ends at its zero byte; what lies after it is no value.
          value.resize(std::strlen(reinterpret_cast<const char*>(value.data())));
        }
        row.append(reinterpret_cast<const char*>(value.data()), value.size());
      }
      row += '|';
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows of every run of the statement prepared from Text (each run twice).
std::vector<std::string> RunTwice(TQueryStatement& Statement, std::string_view Text) {
  std::vector<std::string> first;
  for (int run = 0; run < 2; ++run) {
    TDataCursor* result = nullptr;
    AnsiString plan;
    Statement.ExecuteStatement(result, 0, {}, nullptr, plan, {.GeneratePlan = true});
    if (result == nullptr) std::abort();
    std::vector<std::string> rows = ReadAll(*result);
    if (run == 0) {
      first = std::move(rows);
      continue;
    }
    // The rows are compared as a multiset: without ORDER BY (and among
    // equal sort keys) a second run may read a table in another order.
    std::sort(rows.begin(), rows.end());
    std::sort(first.begin(), first.end());
    if (rows != first && !Changing(Text)) {
      size_t at = 0;
      while (at < rows.size() && at < first.size() && rows[at] == first[at]) ++at;
      std::fprintf(stderr, "a second run gave other rows: %zu rows, then %zu; the first difference in row %zu\n",
                   first.size(), rows.size(), at);
      std::abort();
    }
  }
  return first;
}

// Every row of the three tables, read through a canned SELECT.
std::vector<std::string> TableRows(TDataDirectory& Database) {
  std::vector<std::string> rows;
  for (const char* table : {"emp", "dept", "book"}) {
    TQueryStatement statement(Database);
    statement.SetMaxNumOfRows(-1);
    statement.PrepareStatement(std::string("SELECT * FROM ") + table);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    for (std::string& row : ReadAll(*result)) rows.push_back(table + ("|" + row));
  }
  return rows;
}

void RunStatementText(TDataDirectory& Database, const char* Text) {
  TQueryStatement statement(Database);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
}

// Runs a prepared data change inside a transaction that is rolled back
// afterwards: every table must then hold what it held before. A change that
// commits as it goes (COMMIT INTERVAL) is not run.
void RunChange(TQueryStatement& Statement, std::string_view Text) {
  TDataDirectory& database = *Tables().Database;
  if (Statement.DataQuery()->Parsed.CommitIntervalSet) return;
  RunStatementText(database, "START TRANSACTION");
  try {
    TDataCursor* result = nullptr;
    AnsiString plan;
    Statement.ExecuteStatement(result, 0, {}, nullptr, plan, {.GeneratePlan = true});
    if (result != nullptr) std::abort();
    ++tally.Ran;
  } catch (const EKELVOREngineError& error) {
    ReportError(error, Text);
  }
  if (database.InTransaction()) RunStatementText(database, "ROLLBACK");
  if (TableRows(database) != Tables().Rows) {
    std::fprintf(stderr, "a rolled back change left the tables changed\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TQueryStatement statement(*Tables().Database);
  try {
    statement.SetWantLiveResult(Size % 2 == 1);
    statement.SetMaxNumOfRows(-1);
    statement.PrepareStatement(text);
    const uint8_t kind = statement.StatementType();
    if (kind == qtInsert || kind == qtUpdate || kind == qtDelete) {
      RunChange(statement, text);
      return 0;
    }
    if (kind != qtSelect) return 0;
    std::vector<std::string> rows = RunTwice(statement, text);
    ++tally.Ran;
    // A live result holds the rows a canned one holds.
    if (statement.IsLiveResult() && !Changing(text)) {
      TQueryStatement canned(*Tables().Database);
      canned.SetMaxNumOfRows(-1);
      canned.PrepareStatement(text);
      std::vector<std::string> expected = RunTwice(canned, text);
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
      if (rows != expected) {
        std::fprintf(stderr, "a live result gave other rows than a canned one\n");
        std::abort();
      }
    }
  } catch (const EKELVOREngineError& error) {
    ReportError(error, text);
  }
  return 0;
}

// Mostly token edits of the corpus statements (see sqlexeccorpus.h); one
// input in eight gets the byte-level edits of the fuzzer itself.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed) {
  std::minstd_rand random(Seed);
  if (Size > 0 && random() % 8 == 0) return LLVMFuzzerMutate(Data, Size, MaxSize);
  const std::string mutated =
      sqlfuzz::MutateStatement(std::string(reinterpret_cast<const char*>(Data), Size), random);
  const size_t length = std::min(mutated.size(), MaxSize);
  std::memcpy(Data, mutated.data(), length);
  return length;
}
