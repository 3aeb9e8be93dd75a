// Evaluation of expression trees for one record. The evaluator works in
// place: every node receives its own result in its value buffer, null flag
// and, where it depends on the value, its data size, and a parent reads its
// operands' results from their nodes. Trees must have been type-checked first
// (every node's data type and size set).
//
// What the evaluator needs from outside comes through two narrow interfaces:
// TExpFieldSource hands out column values of the current record (a cursor,
// the SQL engine's joined row, a computed-column context), and
// TSubSelectService runs IN (SELECT ...) sub-queries (the SQL engine).
// Two-operand operations are handed to the operators by type.
//
// Null and boolean rules: every condition the evaluator produces is stored as
// a 16-bit word 0 or 1; operands are true when their word is not 0. AND, OR
// and NOT read the operand's word whatever its null flag (a NULL column holds
// zeros). LIKE with a NULL value or pattern is false (NOT LIKE true); IN
// compares item by item with '=' (NULL = NULL is true); BETWEEN is '>=' then
// '<='.
#pragma once

#include <cstdint>

#include "expressions/evalerrors.h"
#include "expressions/exptoken.h"

namespace kelvor {

// The bytes of one column of the current record, as the record holds them.
// For a NULL column the record holds zeros; Data may then also be nullptr.
struct TFieldValueRef {
  const uint8_t* Data = nullptr;
  int32_t Size = 0;  // bytes readable at Data
  bool IsNull = false;
};

// Where a column's bytes lie in each record buffer handed to the evaluator.
struct TFieldLocation {
  int32_t NullOffset = -1;  // the column's not-null byte (0: NULL); -1 when it is never NULL
  int32_t DataOffset = 0;   // its value's bytes
  int32_t Size = 0;         // how many
};

// Supplies column values of the current record. Implemented by the cursor
// (field N of its record buffer), the SQL engine (columns of the current
// joined row) and by tests.
class TExpFieldSource {
 public:
  virtual ~TExpFieldSource() = default;
  // Optional, for prepared expressions (compiledexpr.h), which then read the
  // column straight from the record: true, with the location filled, when
  // FieldValue(Data, Field) always gives {Data + DataOffset, Size, NullOffset
  // >= 0 && Data[NullOffset] == 0} for this column (never for BLOBs, whose
  // record bytes are not their value). FieldValue is then not called for it,
  // so whatever FieldValue would set on the node must be set already.
  virtual bool FieldLocation(const TExpToken& Field, TFieldLocation& Location) {
    (void)Field;
    (void)Location;
    return false;
  }
  // The value of the column that `Field` names (normally by its FieldNumber,
  // the SQL engine by its DataSource) in the record `Data` handed to
  // EvaluateExpression. The bytes need to stay valid only until the call
  // returns to the evaluator, which copies them at once. An implementation may
  // set Field.DataSource. Errors it raises pass through the evaluator.
  virtual TFieldValueRef FieldValue(const void* Data, TExpToken& Field) = 0;
};

// Runs the sub-query of an IN (SELECT ...) node. SubQuery is the sub-select
// node's SourceObject, the query the SQL engine created while parsing.
class TSubSelectService {
 public:
  virtual ~TSubSelectService() = default;
  // On first use builds, later refreshes, the filter on SubQuery's result
  // table that keeps the rows whose selected column equals the current value
  // of Node's argument 0 (which the service evaluates itself), and activates it.
  virtual void BuildSubSelectFilter(void* SubQuery, TExpToken& Node) = 0;
  // The number of rows of SubQuery's result table under that filter.
  virtual int64_t SubSelectRecordCount(void* SubQuery) = 0;
};

// Everything one evaluation needs besides the tree. Data and FieldSource are
// passed through to the field source untouched; LocaleID governs every string
// comparison, LIKE match and case mapping.
struct TEvaluationContext {
  const void* Data = nullptr;                // normally the record buffer
  TExpFieldSource* FieldSource = nullptr;    // nullptr: column nodes are refused
  TSubSelectService* SubSelects = nullptr;   // nullptr: IN sub-select nodes are refused
  uint32_t LocaleID = 0;
  // Nesting of the evaluation under way (kept by the evaluator; start at 0).
  mutable int32_t Depth = 0;
};

// Nesting the evaluator follows by recursion; deeper trees are refused. Chains
// of two-operand nodes down their left operands (long AND and OR lists) are
// walked without recursion and do not count.
inline constexpr int32_t MaxEvaluationDepth = 4096;

// Evaluates the tree under Token; the result is in Token's value, null flag,
// data type and size. Raises KELVOR_SQLPARSE for a column without a field
// source, a sub-select without a sub-select service, a tree nested deeper
// than MaxEvaluationDepth, and a node whose operands or arguments are missing (checked before that node's operands are
// evaluated). Errors of the field source, the sub-select service and the
// functions pass through unchanged; nodes keep what was computed before.
void EvaluateExpression(TExpToken& Token, const TEvaluationContext& Context);
void EvaluateExpression(TExpToken& Token, const void* Data, TExpFieldSource* FieldSource, uint32_t LocaleID);

// NOT, unary minus and unary plus applied to an evaluated operand, written into Result.
void EvaluateUnaryOperator(TExpOperator Operator, const TExpToken& Operand, TExpToken& Result);

// Stores a column value into a column node by the node's data type: a string
// is cut at its first zero byte and gets DataSize length + 1; a memo gets its
// contents plus a terminating zero (DataSize length + 1); other BLOBs, bytes
// and varbytes their contents (DataSize = Size); fixed-size types their bytes,
// with any bytes the source lacks zero-filled. Sets IsNull.
void LoadFieldValue(TExpToken& Field, const TFieldValueRef& Value);

// A boolean word made 0 or 1 (any value other than 0 becomes 1).
void NormalizeBooleanWord(TExpToken& Token);

}  // namespace kelvor
