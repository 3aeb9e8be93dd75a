// Compound key ranges: the terms of one AND chain that an index over several
// fields answers together as a single key range. Equalities with constants
// on the index's leading key fields fix a key prefix; a lower and an upper
// bound on the next key field then narrow the range inside that prefix. So
// "RessourceID = ? AND Start > ? AND Start < ?" over (RessourceID, Start)
// reads only the keys of the resource inside the window, not every key of
// the resource.
//
// A term takes part only when the range holds exactly its records: it is a
// plain comparison (or BETWEEN) the index can answer as a single term would
// (see filterterms.h), and it does not hold for a NULL column (the range
// holds non-null keys only). The other terms of the chain are evaluated as
// before, over the records the range found.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/filters/filterfields.h"
#include "cursor/filters/filterhost.h"
#include "cursor/filters/keyrangescan.h"
#include "cursor/keys/keydefinition.h"
#include "expressions/exptoken.h"

namespace kelvor {

class TCompiledExpression;

struct TCompoundRange {
  uint8_t Slot = kNoIndexSlot;
  // The chain's terms the range answers, in chain order.
  std::vector<TExpToken*> Terms;
  // The constants of the equalities on the leading key fields, in key order.
  std::vector<const TExpToken*> Equal;
  // The bounds on the key field after them (nullptr: open); both open when
  // the equalities alone make the range.
  const TExpToken* Lower = nullptr;
  bool LowerIncluded = true;
  const TExpToken* Upper = nullptr;
  bool UpperIncluded = true;

  bool Answers(const TExpToken* Term) const;
};

// What FindChainRange found for one tree, kept from one count of its
// records to the next by a caller whose constants keep their types and
// nullness (the choice depends on those, not on the values): Owner keeps it
// while the table's index definitions stay the ones it was found under
// (Definitions and Stamp name them), and finds it again when they change
// (an index added or dropped, a restructure, definitions read again).
struct TKeptChainRange {
  const void* Definitions = nullptr;
  uint32_t Stamp = 0;
  const TExpToken* Tree = nullptr;  // nullptr: nothing found yet
  bool Found = false;
  std::vector<TExpToken*> Terms;
  TCompoundRange Range;
  std::vector<TExpToken*> Rest;  // the chain's terms the range does not answer
  // The ranges of other indexes over the chain's terms (FindOtherRanges),
  // once OthersFound: a count drives from whichever has the fewest keys.
  bool OthersFound = false;
  std::vector<TCompoundRange> Others;
  // Room each count fills anew (kept for the next one, which then takes no
  // memory): the driving range's record numbers and the prepared forms of
  // the chain's terms it does not answer (Rest, when Range drives).
  // Between counts they still hold the last count's entries (the prepared
  // forms may be gone by then): each count fills them before it reads them.
  std::vector<int32_t> Numbers;
  std::vector<TCompiledExpression*> Prepared;
};

// The terms of the AND chain under Root, left to right (every AND node below
// it walked into), and the index whose key range answers most key fields of
// them (at least two; the smaller key, then the lower slot, on a tie).
// False when no index answers two key fields.
bool FindChainRange(TExpToken& Root, TFilterHost& Host, TFilterFieldSource& Fields, std::vector<TExpToken*>& Terms,
                    TCompoundRange& Range);
// The terms of the AND chain under Root, left to right.
void ChainTerms(TExpToken& Root, std::vector<TExpToken*>& Terms);
// FindChainRange's range over Terms, a chain's terms (ChainTerms), telling in
// OrderFree whether every order of them finds the same range (the same
// index, constants and terms, the terms' order in Range.Terms aside): true
// when no column has two terms that could both give it an equality, a lower
// bound or an upper bound.
bool FindTermsRange(const std::vector<TExpToken*>& Terms, TFilterHost& Host, TFilterFieldSource& Fields,
                    TCompoundRange& Range, bool& OrderFree);

// The ranges over Terms, a chain's terms (ChainTerms), that other indexes
// than Range's (nullptr: none found) give, each narrowing at least its
// first key field (a single comparison on a field an index leads with is
// one), in slot order: where several could drive a read, the one with the
// fewest keys serves best, and that depends on the constants' values.
void FindOtherRanges(const std::vector<TExpToken*>& Terms, TFilterHost& Host, TFilterFieldSource& Fields,
                     const TCompoundRange* Range, std::vector<TCompoundRange>& Others);

// The key bounds of the range over Key, the key definition of its slot.
void CompoundRangeBounds(const TCompoundRange& Range, const TKeyDefinition& Key, TKeyBound& Low, TKeyBound& High);

}  // namespace kelvor
