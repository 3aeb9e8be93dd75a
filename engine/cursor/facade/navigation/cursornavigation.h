// TCursorNavigation: the local cursor's part that moves it record by record
// (cursornavigation.cpp) and keeps where it stands (cursorposition.cpp): the
// beginning and the end, the next and the prior record, logical record
// numbers, bookmarks, the check that the record it lands on is still there
// and visible, and finding the current record again after changes.
//
// It owns what only the moves use: whether the crack the cursor stands on
// is known to be the edge, and the mark a read step asks the refresh after
// a change by others to take. The position, range, filter state, the view
// over the active index's tree, the tree moves and the active key are the
// cursor's, shared with its searches, record changes and maintenance, and
// reached through the references given here.
#pragma once

#include <cstdint>

#include "cursor/base/cursorstate.h"
#include "cursor/base/keybuffer.h"
#include "cursor/btree/cursorview.h"
#include "cursor/btree/treemoves.h"
#include "cursor/filters/cursorfilters.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "cursor/storage/tableaccess.h"

namespace kelvor {

class TLocalCursor;

class TCursorNavigation {
 public:
  // What the moves share with the rest of the cursor.
  struct TShared {
    TTableAccess& Access;
    const TKeyDefinition& Key;
    const TKeyComparer& Comparer;
    TCursorPosition& Position;
    TRangeState& Range;
    TFilterState& Filter;
    TCursorView& View;
    TTreeMoves& Moves;
    TCursorFilters& Filters;
  };
  TCursorNavigation(TLocalCursor& Cursor, const TShared& Shared)
      : FCursor(Cursor),
        FAccess(Shared.Access),
        FKey(Shared.Key),
        FComparer(Shared.Comparer),
        FPosition(Shared.Position),
        FRange(Shared.Range),
        FFilter(Shared.Filter),
        FView(Shared.View),
        FMoves(Shared.Moves),
        FFilters(Shared.Filters) {}
  TCursorNavigation(const TCursorNavigation&) = delete;
  TCursorNavigation& operator=(const TCursorNavigation&) = delete;

  // ---- Position (see TLocalCursor for what each promises) -----------------------------------

  int32_t RecordNumber() const;
  void SetToBegin();
  void SetToEnd();
  void SetToEdgeUnread(bool Begin);
  bool SetToRecordNumber(int32_t Value);
  uint16_t GetNextRecord(uint8_t* RecordBuffer) { return ReadStep(RecordBuffer, true); }
  uint16_t GetPriorRecord(uint8_t* RecordBuffer) { return ReadStep(RecordBuffer, false); }
  void VerifyCurrentRecord(uint8_t Direction);
  void SetCurrentRecord(int32_t RecNumber);
  // A walk in physical order without a range (a stream's apply mode), then
  // the order and range as they were.
  struct TOrderMark {
    uint8_t IndexPos;
    TRangeState Range;
  };
  TOrderMark EnterPhysicalOrder();
  void LeavePhysicalOrder(const TOrderMark& Mark);
  const uint8_t* CurrentRecordBuffer() const;
  void RefreshCurrentRecord(uint8_t Direction);
  void RepositionCurrentRecord();
  void RepositionKeepingCrack();
  // Record Number (1 to the records used) is live: read to see, reading
  // ahead the way the walk goes.
  bool RecordIsLive(int32_t Number, bool Forward);

  // ---- Bookmarks ------------------------------------------------------------------------------

  uint16_t BookmarkSize() const;
  void GetBookmark(uint8_t* BookmarkBuffer) const;
  void ClearBookmark(uint8_t* BookmarkBuffer) const;
  int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const;
  bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection);

  // ---- What changes elsewhere tell the moves ------------------------------------------------

  // The crack is no longer known to be the edge (a refresh found a change,
  // or the filters changed the visible records).
  void ForgetEdgeCrack() { FCrackAtEdge = false; }
  // A read step waits for the refresh of its read scope: the position is
  // marked there, once, before the refresh moves it.
  bool RefreshMarkPending() const { return FRefreshMark != nullptr; }
  void MarkBeforeRefresh();

 private:
  // Where the cursor stood before a read took over changes by others. Only
  // the key's KeySize bytes are set and read. A step marks its position only
  // when a refresh is about to move it (FRefreshMark): on most steps nothing
  // changed, and the mark would cost a key copy and a comparison each time.
  struct TPositionMark {
    bool Valid = false;
    int32_t RecordNumber = 0;
    TKeyBuffer Key;
  };
  // Where the cursor stands, for ReadStep to see whether the read scope
  // moved it; not valid where nothing can move it.
  TPositionMark MarkPosition() const;
  // The current position against Mark in the active order (-1, 0, 1).
  int CompareWithMark(const TPositionMark& Mark) const;
  // The current record is live and visible (a record found gone leaves the
  // filter state); the verifying walk in one direction; one step of
  // GetNextRecord / GetPriorRecord.
  bool RecordPassesFilters(bool Forward);
  bool VerifyTowards(bool Forward);
  uint16_t ReadStep(uint8_t* RecordBuffer, bool Forward);
  // On the crack at either end with FCrackAtEdge, the index and the visible
  // records unchanged since: the position's record is the edge one, and a
  // read away from the crack takes it without finding the edge again.
  bool EdgeCrackCurrent() const;

  TLocalCursor& FCursor;
  TTableAccess& FAccess;
  const TKeyDefinition& FKey;
  const TKeyComparer& FComparer;
  TCursorPosition& FPosition;
  TRangeState& FRange;
  TFilterState& FFilter;
  TCursorView& FView;
  TTreeMoves& FMoves;
  TCursorFilters& FFilters;
  // Set by a read step around its read scope: the refresh after a change by
  // others marks the position there before it moves it (MarkBeforeRefresh),
  // once.
  TPositionMark* FRefreshMark = nullptr;
  // The crack the cursor stands on (BOF or EOF alone) was found as the edge
  // and nothing changed since: set by SetToBegin, SetToEnd and a read that
  // ends on a crack; cleared by every refresh that found a change and by a
  // filter reset that keeps the position. Only the read away from the crack
  // asks it (EdgeCrackCurrent), and only to spare the descent to the edge.
  bool FCrackAtEdge = false;
};

}  // namespace kelvor
