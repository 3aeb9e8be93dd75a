// The small enumerations of the query model: statement kinds with their names
// in messages, sub-select and merge kinds, join types and the calculations of
// result columns.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor {

// Kind of a parsed statement. The codes cross the wire (statement type of a
// prepared statement) and reach the component layer.
enum TQueryType : uint8_t {
  qtNone = 0,
  qtSelect = 1,
  qtInsert = 2,
  qtUpdate = 3,
  qtDelete = 4,
  qtCreateTable = 5,
  qtAlterTable = 6,
  qtEmptyTable = 7,
  qtOptimizeTable = 8,
  qtExportTable = 9,
  qtImportTable = 10,
  qtVerifyTable = 11,
  qtRepairTable = 12,
  qtUpgradeTable = 13,
  qtDropTable = 14,
  qtRenameTable = 15,
  qtCreateIndex = 16,
  qtDropIndex = 17,
  qtStartTransaction = 18,
  qtRollback = 19,
  qtCommit = 20,
  // Named only: no statement text produces them (database backup and restore
  // rights go by these codes).
  qtBackup = 21,
  qtRestore = 22,
};

// The name of a statement kind in messages ("SELECT", "CREATE TABLE", ...);
// "UNKNOWN" for any other code.
std::string_view StatementKindName(uint8_t Kind);

// What a query is to the query that contains it.
enum TSubSelectType : uint8_t {
  stNone = 0,         // the statement's own query, or a merge partner
  stInsertSelect = 1, // the SELECT of an INSERT
  stSubSelect = 2,    // an IN (SELECT ...) sub-select
};

// How a merge partner merges into the query before it.
enum TMergeType : uint8_t {
  mtNone = 0,
  mtUnion = 1,
  mtUnionAll = 2,
  mtIntersect = 3,
  mtIntersectAll = 4,
  mtExcept = 5,
  mtExceptAll = 6,
};

enum TJoinType : uint8_t {
  jtNone = 0,  // a plain link between tables of a comma list
  jtInner = 1,
  jtLeftOuter = 2,
  jtRightOuter = 3,
  jtFullOuter = 4,  // never produced: full outer joins are refused
};

// The aggregate a result column computes.
enum TResultCalculation : uint8_t {
  rcNone = 0,
  rcSum,
  rcRunSum,
  rcMin,
  rcMax,
  rcAvg,
  rcStdDev,
  rcStdDevSum,
  rcCount,
  rcList,
};

}  // namespace kelvor
