// The terms of a filter an index can answer: a comparison of a column (or of
// UPPER / LOWER of a column, ignoring case) with a constant, an IN list of
// constants, a BETWEEN with constant bounds, and their negations. A term is
// recognised only when the index answers it exactly as the record-by-record
// evaluation does: every constant has a value (not NULL, but for a
// comparison the column's null flag alone decides, see FindIndexTerm), has
// the column's own type (folding converts what converts exactly; IN items and BETWEEN
// bounds that did not convert keep their type) and, for text, fits the field.
//
// The non-null keys a term selects are key ranges built from the constants'
// key bytes; whether the term holds for a NULL column is asked of the
// evaluator once, so NULL keys are taken or left exactly as evaluation would.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/filters/filterhost.h"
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
  // A comparison with a NULL constant (no prefix): the null keys, or for an
  // unequal comparison every key, answer it.
  bool NullValue = false;
  std::vector<TExpToken*> Constants;  // one for comparisons, the items, or low and high
};

// TEXTSEARCH(words IN column) = TRUE on a column of the full-text index in
// byte order (under a locale's collation the index's upper-cased words need
// not compare as the search compares them): the words to find, every one of
// them (a word ending in '*' as a prefix). Compared with FALSE, or unequal,
// it is left to record evaluation, which gives the other records.
struct TTextSearchTerm {
  TExpToken* Column = nullptr;
  std::vector<AnsiString> Words;
};
bool FindTextSearchTerm(TExpToken& Node, TFilterHost& Host, TTextSearchTerm& Term);
// Bitmap := the records whose column holds every word, from slot 31 (active).
void ScanTextSearchTerm(const TTextSearchTerm& Term, TKeyRangeScan& Scan, uint32_t LocaleID, TDataBitmap& Bitmap);
// The fewest keys any one word has in slot 31 (active).
int32_t CountTextSearchTerm(const TTextSearchTerm& Term, TKeyRangeScan& Scan, uint32_t LocaleID);

// Node is a term the index of a table with locale LocaleID can answer (see
// above); Term describes it. A comparison with a NULL constant is such a
// term too when the NULL rules decide it by the column's null flag alone.
bool FindIndexTerm(TExpToken& Node, uint32_t LocaleID, TIndexTerm& Term);

// Bitmap := the records whose keys in the active index (which leads with the
// term's column) satisfy the term's value test, each set as key ranges over
// the non-null keys; NullMatches adds the null keys.
void ScanIndexTerm(const TIndexTerm& Term, bool NullMatches, TKeyRangeScan& Scan, const TKeyDefinition& Key,
                   TDataBitmap& Bitmap);
// The key segment of key field FieldIndex of the active index holding the
// constant (a usable one, see above): not-null byte 1 and the value's key bytes.
void ConstantToKeySegment(const TExpToken& Constant, const TKeyDefinition& Key, int32_t FieldIndex,
                          uint8_t* Segment);

// Keys the term's value test selects in the active index (for costs).
int32_t CountIndexTerm(const TIndexTerm& Term, TExpOperator Operator, const TExpToken& Constant,
                       TKeyRangeScan& Scan, const TKeyDefinition& Key);

}  // namespace kelvor
