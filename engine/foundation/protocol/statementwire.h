// The layouts of the statement requests and of their replies' fixed heads,
// written down once: a remote statement packs a request with the function
// the server reads it with, and reads the reply head the server packs.
//
// Every statement request begins with the statement's handle (int32), which
// the server resolves first: the layouts here are what follows it. What a
// message carries depends on the peer's version (wireversions.h): a writer is
// given the version of the peer it writes to, a reader that of the peer it
// reads from.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// Preparing a statement:
//   SQL length      int32, the text's byte count
//   SQL text        text
//   want live       1 byte
//   max rows        int32
//   line offset     int32   from wireversion::StatementOffsets
//   column offset   int32   from wireversion::StatementOffsets
struct TWirePrepare {
  AnsiString SQL{};
  bool WantLiveResult = false;
  int32_t MaxNumOfRows = 0;
  int32_t LineOffset = 0;
  int32_t ColumnOffset = 0;

  void Pack(TParamWriter& Writer, int64_t ServerVersion) const;
  // A length other than the text's is KELVOR_REMOTEINVREQUEST.
  static TWirePrepare Read(TParamReader& Reader, int64_t ClientVersion);
};

// The head of the prepare reply:
//   statement type      1 byte
//   live result         1 byte
//   in-place result     1 byte
//   all columns         1 byte
//   parameter count     int32   to peers above wireversion::PrepareParamCountAbove
// then, for a statement that is no query, its table (TWirePreparedTable);
// for a query its result: TWireResultDatabase (a live result only), then
// TWireResultCursor.
struct TWirePrepared {
  uint8_t StatementType = 0;
  bool IsLiveResult = false;
  bool InPlaceResult = false;
  bool SelectAllColumns = false;
  int32_t ParametersCount = 0;

  void Pack(TParamWriter& Writer, int64_t ClientVersion) const;
  static TWirePrepared Read(TParamReader& Reader, int64_t ServerVersion);
};

// The rest of the prepare reply of a statement that is no query:
//   table name  text   to peers from wireversion::PreparedTableName
// (an older peer sends nothing: the name reads empty).
struct TWirePreparedTable {
  AnsiString TableName{};

  void Pack(TParamWriter& Writer, int64_t ClientVersion) const;
  static TWirePreparedTable Read(TParamReader& Reader, int64_t ServerVersion);
};

// The database a live result lives in, ahead of its cursor in the prepare
// reply:
//   database name    text
//   database handle  int32   to peers from wireversion::ResultDatabaseHandle
// (from an older peer the handle reads 0: none known).
struct TWireResultDatabase {
  AnsiString Name{};
  int32_t Handle = 0;

  void Pack(TParamWriter& Writer, int64_t ClientVersion) const;
  static TWireResultDatabase Read(TParamReader& Reader, int64_t ServerVersion);
};

// A query's result cursor in the prepare reply (after, for a live result,
// its TWireResultDatabase):
//   cursor handle  int32
//   table name     text
//   exclusive      1 byte
//   temporary      1 byte
//   result set     1 byte
//   source table   1 byte
// then the table information (on the client's first use of the table), the
// cursor information and the active index slot.
struct TWireResultCursor {
  int32_t Handle = 0;
  AnsiString TableName{};
  bool Exclusive = false;
  bool Temporary = false;
  bool ResultSet = false;
  bool SourceTable = false;

  void Pack(TParamWriter& Writer) const;
  static TWireResultCursor Read(TParamReader& Reader);
};

// The flags after an execute request's parameter list:
//   generate plan   1 byte   from wireversion::StatementPlan
//   progress        1 byte
//   data lost       1 byte
//   log             1 byte
struct TWireExecuteFlags {
  bool GeneratePlan = false;
  bool SendProgress = false;
  bool SendDataLost = false;
  bool SendLog = false;

  void Pack(TParamWriter& Writer, int64_t ServerVersion) const;
  // A peer before plans asks for none.
  static TWireExecuteFlags Read(TParamReader& Reader, int64_t ClientVersion);
  // Whether the execute reply carries a plan: one was asked for and the
  // peer knows plans.
  bool WithPlan(int64_t PeerVersion) const;
};

// The head of the execute reply:
//   execution time  double, seconds
//   rows affected   int32
//   plan length     int32   when a plan was asked for (from wireversion::StatementPlan)
//   plan            text
// then the result's cursor information (a query), or for START TRANSACTION
// the tables it locks, laid out as in the request that starts a transaction
// (wiretransaction::PackTables in databasewire.h).
struct TWireExecuted {
  double ExecutionTime = 0;
  int32_t RowsAffected = 0;
  AnsiString Plan{};

  // WithPlan: TWireExecuteFlags::WithPlan of the request.
  void Pack(TParamWriter& Writer, bool WithPlan) const;
  // A plan length other than the plan's is KELVOR_UNCOMPRESS.
  static TWireExecuted Read(TParamReader& Reader, bool WithPlan);
};

// The fields of a live result that shows other columns than its table's, at
// the end of the prepare reply:
//   count      uint16, at most KELVOR_MAX_FIELDS
//   per field  TFieldDefinition (its compiled expression's slot sent as 0),
//              and for a computed field its packed expression
//              (wirestream::PutSized)
struct TWireResultFields {
  std::vector<TFieldDefinition> Fields{};
  // Per field, its packed expression; empty for a field without one.
  std::vector<std::vector<uint8_t>> Expressions{};

  void Pack(TParamWriter& Writer) const;
  // A count above KELVOR_MAX_FIELDS is KELVOR_FLDLIMIT.
  static TWireResultFields Read(TParamReader& Reader);
};

// Saving a statement's result as a table:
//   database name  text
//   table name     text
//   progress       1 byte
// The reply is empty.
struct TWireSaveResult {
  AnsiString DatabaseName{};
  AnsiString TableName{};
  bool SendProgress = false;

  void Pack(TParamWriter& Writer) const;
  static TWireSaveResult Read(TParamReader& Reader);
};

}  // namespace kelvor
