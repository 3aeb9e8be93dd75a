// TCursorSearch: the local cursor's part that finds records
// (cursorsearch.cpp): key searches on the active index (whole keys, the
// first fields, a prefix of a string field), Locate on field values through
// a fitting index or through a temporary filter, and the key range that
// bounds the active index.
//
// It keeps no state between calls: the active key, the position, the range
// and the tree moves are the cursor's, reached through the references given
// here; a search lands the cursor where its moves put it.
#pragma once

#include <cstdint>

#include "cursor/base/cursorstate.h"
#include "cursor/base/keybuffer.h"
#include "cursor/btree/rangebounds.h"
#include "cursor/btree/treemoves.h"
#include "cursor/facade/datacursor.h"
#include "cursor/filters/cursorfilters.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "expressions/exptoken.h"

namespace kelvor {

class TLocalCursor;

class TCursorSearch {
 public:
  using TKeyFields = TDataCursor::TKeyFields;
  // What the searches share with the rest of the cursor.
  struct TShared {
    const TKeyDefinition& Key;
    const TKeyComparer& Comparer;
    TCursorPosition& Position;
    const TRangeState& Range;
    TTreeMoves& Moves;
    TRangeBounds& RangeBounds;
    TCursorFilters& Filters;
  };
  TCursorSearch(TLocalCursor& Cursor, const TShared& Shared)
      : FCursor(Cursor),
        FKey(Shared.Key),
        FComparer(Shared.Comparer),
        FPosition(Shared.Position),
        FRange(Shared.Range),
        FMoves(Shared.Moves),
        FRangeBounds(Shared.RangeBounds),
        FFilters(Shared.Filters) {}
  TCursorSearch(const TCursorSearch&) = delete;
  TCursorSearch& operator=(const TCursorSearch&) = delete;

  // ---- Key searches, Locate and ranges (see TLocalCursor for what each promises) -----------

  bool Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
            int32_t PartialLength, uint8_t* NewRecordBuffer);
  bool ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer);
  bool CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount);
  bool CompareCurrentRecordToKey(const uint8_t* KeyBuffer, int32_t CompareLength);
  bool Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
              bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer);
  bool IndexAvailableForFields(int32_t NumberOfFields, const TKeyFields& Fields, bool IsCaseInsensitive,
                               bool MatchDescending, uint8_t& AvailableIndexPos) const;
  bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch) const;
  void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                const uint8_t* EndBuffer, int32_t EndFieldCount);
  void ResetRange();
  void MakeRangeKey(bool KeysProvided, const uint8_t* Buffer, int32_t FieldCount, bool High,
                    TKeyBuffer& Key) const;

 private:
  // Key (filled after the compare length for a partial search) sought as
  // Find does, the position refreshed and verified; a Locate through index
  // Slot or through a filter.
  bool SeekSearchKey(uint8_t* Key, int32_t SearchFieldCount, int32_t PartialLength, bool IsSoftSeek,
                     int32_t& CompareLength);
  bool LocateByIndex(uint8_t Slot, const uint8_t* RecordBuffer, uint8_t* NewRecordBuffer,
                     int32_t PartialLength, int32_t NumberOfFields);
  // The cursor stands on live record Number, visible in its order (found
  // again by its key in the active index); false, standing anywhere, when
  // the record is gone or not where its key leads.
  bool StandOnRecord(int32_t Number);
  bool LocateByFilter(int32_t NumberOfFields, const TKeyFields& Fields, uint8_t* NewRecordBuffer,
                      int32_t LastPartialLength, bool CaseInsensitive, const uint8_t* RecordBuffer);
  // Locate's fields as a filter tree: Field = value (NULL for a blank field)
  // for each, ignoring case when asked, the last string one over
  // LastPartialLength characters, joined by AND from the left.
  TExpTokenPtr LocateCondition(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                               bool CaseInsensitive, int32_t LastPartialLength);

  TLocalCursor& FCursor;
  const TKeyDefinition& FKey;
  const TKeyComparer& FComparer;
  TCursorPosition& FPosition;
  const TRangeState& FRange;
  TTreeMoves& FMoves;
  TRangeBounds& FRangeBounds;
  TCursorFilters& FFilters;
};

}  // namespace kelvor
