// Moving the cursor over the active index (or, in physical order, over the
// filter bitmap): to the first and the last visible record, by a number of
// records, to a key (SeekKey) and to a logical record number
// (SeekSequenceNumber), honouring the range and the filters. These are the
// primitives the navigation, the key searches and the repositioning after
// changes build on.
//
// Every walk that reads pages starts again from the root when the table
// changed under it; a walk over the filter key list rebuilds the list first.
#pragma once

#include <cstdint>

#include "cursor/btree/cursorview.h"
#include "cursor/btree/treesearch.h"
#include "cursor/btree/visiblesteps.h"

namespace kelvor {

class TTreeMoves {
 public:
  explicit TTreeMoves(TCursorView& View) : FView(View), FTree(View.Tree), FSearch(View.Tree), FSteps(View) {}

  // The first / last visible record (BOF and EOF cleared); the empty
  // position when there is none.
  void GotoFirstRecord();
  void GotoLastRecord();
  // Moves Count records forward (positive) or backward; running out sets EOF
  // or BOF on the last record reached.
  void MoveRecords(int32_t Count);

  // Positions on Key (a full key); with Nearest on the first key above it
  // when it is missing (on the last key with EOF when none is above), else a
  // missing key leaves the position alone. With RestoreCrack a cursor that
  // stood on the BOF or EOF crack before stays on it when the key is still
  // the first or last. Answers whether the key was found (and passes the
  // filters).
  bool SeekKey(const uint8_t* Key, bool Nearest, bool RestoreCrack);
  // Positions on the Target-th visible record (1-based, within the range);
  // below the first sets BOF, past the last EOF.
  void SeekSequenceNumber(int32_t Target);

  // Physical order: positions on RecordNumber (clamped to the records used),
  // or the nearest visible record.
  void SetPhysicalPosition(int32_t RecordNumber);
  // Physical order: the visible record at or after the current one, else at
  // or before it; none: the empty position. While the live records are not
  // yet found, a record of the table keeps its place: the caller checks it.
  void RepositionPhysical();

  // A leaf spot after a descent: moved into the range (false when the range
  // holds no key).
  bool MoveIntoRange(TLeafSpot& Spot);

  // Positions on the key when the tree holds it (compared without the record
  // ID on non-unique indexes); the sequence number is left alone. An empty
  // tree empties the position.
  bool SeekExactKey(const uint8_t* Key);
  // Positions on the key with its sequence number when the tree holds it. An
  // empty view or tree empties the position. Throws ETreeChanged.
  bool DescendToKeyOrRestart(const uint8_t* Key);
  // The same, answering a detected change by Retry instead.
  bool DescendToKey(const uint8_t* Key, bool& Retry);
  // The cursor stands on Spot's entry: the page copied, BOF cleared.
  void TakeEntry(const TLeafSpot& Spot, bool AtEOF);
  // The position's copy of the current leaf made Page's, unless it already
  // is (same page, the index cache unchanged since the copy).
  void TakePage(const TPage& Page);
  // No visible record: numbers and counts 0, BOF and EOF both set, the page
  // copy emptied for the active slot.
  void SetEmptyPosition();

  TTreeSearch& Search() { return FSearch; }
  TVisibleSteps& Steps() { return FSteps; }

 private:
  TStepKind StepKind() const { return {FView.Range.InEffect, FView.Filter.InEffect}; }
  // After a descent that did not land on the wanted entry: step forward to
  // the first qualifying entry (back again when that runs out); false when
  // nothing qualifies. AtEOF tells that the forward step ran out.
  // With a Budget of entries to pass, false with the budget below 0 when it
  // ran out first.
  bool SettleForward(TLeafSpot& Spot, bool& AtEOF, int32_t* Budget = nullptr);
  // SeekKey through the tree (no filter key list); with a Budget of entries
  // to pass, nothing changes and Settled is false when it ran out first.
  bool SeekInTree(const uint8_t* Key, bool Nearest, int32_t* Budget, bool& Settled);
  void GotoEdge(bool First);
  // The first (last) visible record in physical order; false when none is.
  bool FindPhysicalEdge(bool First, int32_t& Number);
  void GotoPhysicalEdge(bool First);
  void MovePhysical(int32_t Count);
  // One step to the neighbouring entry of the current leaf taken on the
  // position's own copy, without fetching the leaf: only while the copy
  // still is the cached page (TakePage's stamp) and the neighbour lies in
  // the page and qualifies. False changes nothing (the caller steps through
  // the tree).
  bool StepWithinCopy(bool Forward);
  // While the live records are pending (they are not walked for a few
  // steps): the next live record beyond Number, asked of the records; false
  // at the end, or with GaveUp after a long run of records that are not live.
  bool StepLive(int32_t& Number, bool Forward, bool& GaveUp);
  // MovePhysical by asking the records; false when it gave up.
  bool MovePendingLive(int32_t Count);
  // Stands on the filter key list's key At. A key the tree no longer holds
  // (records changed while the cursor looked for no changes by others) tells
  // the list is stale: it is dropped, the moves go through the tree until
  // the filters are shown again, and false leaves the position alone. An
  // empty view empties the position (false, the list kept).
  bool StandOnListedKey(int32_t At);
  bool FilterKeyListDropped() const;
  // The moves over the list; false when the list was dropped and nothing
  // was done.
  bool MoveByFilterKeys(int32_t Count);
  // Key lies before (past) the range: the cursor stands on the first (last)
  // visible record and true is returned; inside it or without a range, false.
  bool StandBesideRange(const uint8_t* Key);
  bool SeekByFilterKeys(const uint8_t* Key, bool Nearest);
  bool SeekSequenceByFilterKeys(int32_t Target);
  // The current entry's key, copied before the position changes.
  void CurrentKey(TKeyBuffer& Key) const;
  // Runs Walk, rebuilding the filter key list before every new attempt.
  template <class TWalk>
  auto RunOverFilterKeys(TWalk&& Walk) -> decltype(Walk());

  TCursorView& FView;
  TTreeContext& FTree;
  TTreeSearch FSearch;
  TVisibleSteps FSteps;
};

}  // namespace kelvor
