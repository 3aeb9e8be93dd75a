// The terms of a filter an index can answer: a comparison of a column (or of
// UPPER / LOWER of a column, ignoring case) with a constant, an IN list of
// constants, a BETWEEN with constant bounds, and their negations. A term is
// recognised only when the index answers it exactly as the record-by-record
// evaluation does: every constant has a value (not NULL), has the column's
// own type (folding converts what converts exactly; IN items and BETWEEN
// bounds that did not convert keep their type) and, for text, fits the field.
//
// The non-null keys a term selects are key ranges built from the constants'
// key bytes; whether the term holds for a NULL column is asked of the
// evaluator once, so NULL keys are taken or left exactly as evaluation would.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/filters/keyrangescan.h"
#include "cursor/keys/keydefinition.h"
#include "expressions/exptoken.h"

namespace kelvor {

enum class TTermKind : uint8_t { Comparison, In, NotIn, Between, NotBetween };

struct TIndexTerm {
  TTermKind Kind = TTermKind::Comparison;
  TExpOperator Operator = eoEQ;  // comparisons
  TExpToken* Column = nullptr;   // the column node
  // The index must ignore case (UPPER / LOWER of the column, or a
  // case-insensitive comparison).
  bool CaseInsensitive = false;
  int32_t PartialLength = 0;     // prefix comparisons
  std::vector<TExpToken*> Constants;  // one for comparisons, the items, or low and high
};

// Node is a term the index of a table with locale LocaleID can answer (see
// above); Term describes it.
bool FindIndexTerm(TExpToken& Node, uint32_t LocaleID, TIndexTerm& Term);

// Bitmap := the records whose keys in the active index (which leads with the
// term's column) satisfy the term's value test, each set as key ranges over
// the non-null keys; NullMatches adds the null keys.
void ScanIndexTerm(const TIndexTerm& Term, bool NullMatches, TKeyRangeScan& Scan, const TKeyDefinition& Key,
                   TDataBitmap& Bitmap);
// Keys the term's value test selects in the active index (for costs).
int32_t CountIndexTerm(const TIndexTerm& Term, TExpOperator Operator, const TExpToken& Constant,
                       TKeyRangeScan& Scan, const TKeyDefinition& Key);

}  // namespace kelvor
