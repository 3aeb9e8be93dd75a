// TPreparedPlan: what preparation decides for one parsed query: the shape of
// the result (live on the source table's own cursor, in place, one row, a
// simple function read from an index), the indexes chosen for ORDER BY and
// for MIN or MAX, the conditions left to be checked row by row, and the
// column and index definitions built for a result or created table.
// Execution reads it; the join order itself is kept on the source tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "sql/model/sourcetable.h"

namespace kelvor {

struct TPreparedPlan {
  // Longest column list of a result or created table (hidden columns included).
  static constexpr int32_t kMaxResultColumns = 1023;

  bool LiveResult = false;
  bool InPlaceResult = false;  // the result is the first source table's own cursor
  bool SingleRowResult = false;
  bool SimpleFunctionResult = false;
  uint8_t SimpleFunctionIndexPos = 0;
  bool OrderByExistingIndex = false;
  uint8_t OrderByIndexPos = 0;
  bool OrderByContainsExpressions = false;
  // A plain canned result without TOP whose ORDER BY an index of the first
  // table gives (read backward when every key runs the other way): the
  // driver is read in that order, so the rows come in result order.
  bool OrderReadIndex = false;
  uint8_t OrderReadIndexPos = 0;
  bool OrderReadBackward = false;
  // The index's leading key fields that equalities of the WHERE condition
  // bind to one value each (the order is that of the fields after them).
  uint8_t OrderReadBoundFields = 0;
  // The table whose index gives the order: the first table when the index
  // was chosen, or, when every join is inner, the table all ORDER BY
  // columns are of, which each run makes the driver. A run whose join
  // ordering has put another table first reads as before.
  const TSourceTable* OrderReadTable = nullptr;
  // Equalities carried over to the order table's bound key fields from the
  // columns joined to them (inner joins only): each carried term's constant
  // and the constant of the WHERE term it came from, whose value (a ?
  // marker's) it takes at each run.
  struct TCarriedValue {
    TExpToken* Constant;
    const TExpToken* Source;
  };
  std::vector<TCarriedValue> OrderReadCarried;
  // The constant each bound key field equals, in key order (a carried
  // one's own copy): a joined read is bounded to that key's range.
  std::vector<const TExpToken*> OrderReadBoundValues;
  bool HasBlobExpressions = false;
  bool HasBlobFields = false;
  bool ContainsNonCalcFields = false;
  bool ContainsCalcFields = false;

  // WHERE parts checked on every candidate row.
  TExpTokenPtr ScanExpressionTokens;
  // LASTAUTOINC and IDENT_CURRENT tables.
  std::vector<std::unique_ptr<TSourceTable>> ExtraTables;

  // Definitions built for a result or created table: field definitions by
  // column position 1 .. FieldCount (slot 0 unused; as many entries as
  // stored, not room for the most columns a statement may have: every query
  // model is made and freed with its statement), index definitions by slot
  // (0 primary, 31 the full-text index).
  uint16_t FieldCount = 0;
  std::vector<std::unique_ptr<TFieldDefinition>> FieldDefinitions;
  uint8_t IndexCount = 0;
  std::array<std::unique_ptr<TIndexDefinition>, kIndexSlotCount> IndexDefinitions;
};

}  // namespace kelvor
