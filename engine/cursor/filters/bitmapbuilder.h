// Builds one filter's bit set. The parts of the tree the optimiser marked as
// answerable from an index become key range scans; a part without columns is
// evaluated once; everything else is evaluated record by record through the
// filter's prepared expressions (types settled once, nothing allocated per
// record). AND narrows the records its right side examines to those its left
// side kept; OR and NOT combine whole sets.
//
// Record-by-record passes visit the candidate records only when the caller
// (an AND above, a range, earlier filters) already restricted them, and give
// the table read lock back every few records so that other workstations can
// write meanwhile; a record deleted under the pass simply drops out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cursor/filters/compoundrange.h"
#include "cursor/filters/filter.h"
#include "cursor/filters/filterfields.h"
#include "cursor/filters/filterhost.h"

namespace kelvor {

class TBitmapBuilder {
 public:
  TBitmapBuilder(TFilterHost& Host, TFilterFieldSource& Fields, TFilter& Filter)
      : FHost(Host), FFields(Fields), FFilter(Filter) {}

  // Rebuilds the filter's bit set: with UpperOperator eoAND it holds the
  // candidate records on entry, otherwise every record is examined.
  void Update(TExpOperator UpperOperator);
  // The bit set of Node into Bitmap (see above).
  void BuildBitmap(TDataBitmap& Bitmap, TExpToken& Node, TExpOperator UpperOperator);
  // Record by record: Node (nullptr: the filter's callback) over the set bits
  // under eoAND, else over every record.
  void EvaluateFilterRecords(TDataBitmap& Bitmap, TExpToken* Node, TExpOperator UpperOperator);
  // The filter's answer for one record (false when it was deleted meanwhile).
  bool EvaluateFilterRecord(const uint8_t* RecordBuffer, int32_t RecordNumber);
  // Clears the bits of records that are not live.
  void ClearMissingRecords(TDataBitmap& Bitmap);
  // The records the filter's tree holds, counted without a bit set when its
  // AND chain has a key range of few records (as few as BuildChainRange
  // answers record by record): the range's records that the chain's other
  // terms hold for. Where several indexes give a range over the chain's
  // terms (a compound range, see compoundrange.h, and single comparisons on
  // fields other indexes lead with), the one whose pages count the fewest
  // keys for the constants' values now drives the count. False, nothing
  // counted, otherwise: the bit set then serves.
  // Kept, when given, holds what an earlier count found for the filter's
  // tree (see TKeptChainRange; its owner empties it when the definitions
  // changed).
  bool CountChainRange(int32_t& Count, TKeptChainRange* Kept = nullptr);

 private:
  // ChainMember: Node is an operand of an AND whose chain was looked at.
  void Build(TDataBitmap& Bitmap, TExpToken& Node, TExpOperator UpperOperator, bool ChainMember);
  // The AND chain under Node through a compound key range (see
  // compoundrange.h) and its other terms over the range's records; false
  // (nothing done) when no compound range serves better than its terms.
  bool BuildChainRange(TDataBitmap& Bitmap, TExpToken& Node, TExpOperator UpperOperator);
  // The record numbers of Range's keys, ascending, each once, inside the
  // records used; false past Limit keys, or (Weigh: the chain's terms) when
  // a single term of them selects fewer keys than the range.
  bool ChainRangeNumbers(const TCompoundRange& Range, const std::vector<TExpToken*>* Weigh,
                         std::vector<int32_t>& Numbers, size_t Limit);
  // The keys of Range as its index's pages count them (two descents); -1
  // when the index keeps no counts.
  int32_t RangeKeyEstimate(const TCompoundRange& Range);
  // The range of Chain (its own or one of its Others) with the fewest keys,
  // their estimate in Keys (-1: not weighed); the chain's own unweighed when
  // its index keeps no counts, and others that keep none are passed over.
  // nullptr: none.
  const TCompoundRange* CountingRange(const TKeptChainRange& Chain, int32_t& Keys);
  // The prepared expressions of Terms from First on, into Prepared (its
  // earlier entries replaced; its memory kept for a caller that reuses it).
  void PrepareTerms(const std::vector<TExpToken*>& Terms, size_t First,
                    std::vector<TCompiledExpression*>& Prepared);
  std::vector<TCompiledExpression*> PreparedTerms(const std::vector<TExpToken*>& Terms, size_t First);
  // Keys an index term (a comparison or a list of values) selects in the
  // index for its field; -1 for any other node.
  int32_t CountTermKeys(TExpToken& Node);
  // Record by record: each record of the set (eoAND) or of the table kept
  // while every one of Prepared (nullptr: the filter's callback) holds.
  void EvaluateRecords(TDataBitmap& Bitmap, std::span<TCompiledExpression* const> Prepared,
                       TExpOperator UpperOperator);
  // Record by record: the records of Numbers (ascending, inside the set)
  // kept while every one of Prepared holds.
  void KeepPassing(std::vector<int32_t>& Numbers, std::span<TCompiledExpression* const> Prepared);
  // Record Number is live and every one of Prepared holds for it.
  bool RecordPasses(int32_t Number, std::span<TCompiledExpression* const> Prepared);
  // The answer of Prepared (nullptr: the filter's callback) for one record;
  // false for a record deleted under the evaluation.
  bool Answer(TCompiledExpression* Prepared, const uint8_t* RecordBuffer, int32_t RecordNumber);
  TEvaluationContext Context() const;

  TFilterHost& FHost;
  TFilterFieldSource& FFields;
  TFilter& FFilter;
  TCompiledExpression* FWholeFilter = nullptr;  // the prepared form of the filter's tree, once asked
};

// Bitmap := the live records (the primary index's records), sized to the
// records used.
void LiveRecords(TFilterHost& Host, TDataBitmap& Bitmap);

}  // namespace kelvor
