// TActiveKey: the active index's key over record buffers.
#include "cursor/keys/activekey.h"

#include <cstring>

#include "cursor/keys/keybuilder.h"
#include "cursor/keys/keyfill.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor {

void TActiveKey::Load(uint8_t Slot, const TIndexDefinition& Definition, int32_t LocaleID,
                      const TKeyFieldLookup& FieldOf, const std::function<void()>& RaiseCorrupt) {
  // Unless Done is reached, the guard clears the key, so a failed load leaves no half-filled
  // definition active.
  TUndoOnError unchosen([this] { FKey.Clear(kNoIndexChosen); });
  FKey.Load(Slot, Definition, LocaleID, FieldOf, RaiseCorrupt);
  unchosen.Done();
}

void TActiveKey::RecordKey(const uint8_t* Record, int32_t RecordSize, uint8_t* Key) const {
  BuildRecordKey(FKey, Record, RecordSize, Key);
}

int TActiveKey::CompareBookmarksOf(bool Physical, const TKeyComparer& Comparer, const TKeyDefinition& Key,
                                   const uint8_t* First, const uint8_t* Second) {
  if (!Physical) return Comparer.Compare(First, Second, Key.KeySize);
  int32_t first = 0;
  int32_t second = 0;
  // Copied out because a bookmark buffer need not be aligned for an int32_t; comparing instead of
  // subtracting avoids overflow.
  std::memcpy(&first, First, kPhysicalBookmarkSize);
  std::memcpy(&second, Second, kPhysicalBookmarkSize);
  return first < second ? -1 : (first > second ? 1 : 0);
}

void TActiveKey::RangeKeyOf(const TKeyDefinition& Key, const TLocaleCharMap& CharMap, int32_t RecordSize,
                            bool KeysProvided, const uint8_t* Buffer, int32_t FieldCount, bool High,
                            TKeyBuffer& Result) {
  Result.fill(0);
  // No bound given: the lowest (highest) key of the index.
  if (Buffer == nullptr) {
    // No leading bytes are kept, so the fill starts at the first key field.
    FillPartialKey(Key, CharMap, Result.data(), 0, High);
    return;
  }
  if (KeysProvided)
    std::memcpy(Result.data(), Buffer, Key.KeySize);
  else
    BuildRecordKey(Key, Buffer, RecordSize, Result.data());
  // With three key fields and FieldCount 2, the key is filled from the third field on. FieldCount
  // 0 or 3 leaves a unique key exact; on a non-unique index the three fields stay and the fill
  // starts at the record ID, so the bound can take in all records with equal fields.
  if ((FieldCount > 0 && FieldCount < Key.KeyFieldCount) || !Key.KeyUnique) {
    const int32_t fields = FieldCount > 0 ? FieldCount : Key.KeyFieldCount;
    FillPartialKey(Key, CharMap, Result.data(), KeyCompareLength(Key, fields, 0), High);
  }
}

}  // namespace kelvor
