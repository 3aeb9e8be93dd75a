// TActiveKey: the key of a cursor's active index slot and what follows from
// it for record buffers alone: the key of a record, a range bound's key, the
// size and order of bookmarks. It works on the slot's definition as the
// cursor was given it: no table file, tree or request, so that every kind of
// cursor holds one. A bookmark is the 4-byte physical record number in
// physical order, else the active index's whole key.
//
// The static forms serve a cursor that keeps its key definition elsewhere
// (its B-tree works on it).
#pragma once

#include <cstdint>

#include "cursor/base/keybuffer.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "foundation/text/locales.h"

namespace kelvor {

class TActiveKey {
 public:
  // Bytes of a bookmark in physical order.
  static constexpr uint16_t kPhysicalBookmarkSize = 4;

  TActiveKey() { FKey.Clear(kNoIndexChosen); }
  TActiveKey(const TActiveKey&) = delete;
  TActiveKey& operator=(const TActiveKey&) = delete;

  // The active slot: an index slot, kNoIndexSlot (physical order) or
  // kNoIndexChosen.
  uint8_t Slot() const { return FKey.IndexPos; }
  bool Physical() const { return FKey.IndexPos == kNoIndexSlot; }
  const TKeyDefinition& Definition() const { return FKey; }
  const TKeyComparer& Comparer() const { return FComparer; }

  // Slot's Definition becomes the active key (KELVOR_INDEXCORRUPT through
  // RaiseCorrupt when it does not fit the fields); no slot is chosen after a
  // failure.
  void Load(uint8_t Slot, const TIndexDefinition& Definition, int32_t LocaleID, const TKeyFieldLookup& FieldOf,
            const std::function<void()>& RaiseCorrupt);
  // No key: physical order or no slot chosen.
  void Clear(uint8_t Slot) { FKey.Clear(Slot); }

  // The key of a record of RecordSize stored bytes (KeySize bytes).
  void RecordKey(const uint8_t* Record, int32_t RecordSize, uint8_t* Key) const;
  uint16_t BookmarkSize() const { return BookmarkSizeOf(Physical(), FKey); }
  int CompareBookmarks(const uint8_t* First, const uint8_t* Second) const {
    return CompareBookmarksOf(Physical(), FComparer, FKey, First, Second);
  }
  void RangeKey(const TLocaleCharMap& CharMap, int32_t RecordSize, bool KeysProvided, const uint8_t* Buffer,
                int32_t FieldCount, bool High, TKeyBuffer& Key) const {
    RangeKeyOf(FKey, CharMap, RecordSize, KeysProvided, Buffer, FieldCount, High, Key);
  }

  static uint16_t BookmarkSizeOf(bool Physical, const TKeyDefinition& Key) {
    return Physical ? kPhysicalBookmarkSize : Key.KeySize;
  }
  // -1, 0 or 1 in the order of the index (physical: by record number).
  static int CompareBookmarksOf(bool Physical, const TKeyComparer& Comparer, const TKeyDefinition& Key,
                                const uint8_t* First, const uint8_t* Second);
  // The bound of a range as a range is set: the lowest (highest) key without
  // a Buffer; else Buffer's key (a record, or the key itself when
  // KeysProvided), filled low (high) after its first FieldCount fields when
  // fewer than all, and always after them on a non-unique index, whose
  // record ID stays open.
  static void RangeKeyOf(const TKeyDefinition& Key, const TLocaleCharMap& CharMap, int32_t RecordSize,
                         bool KeysProvided, const uint8_t* Buffer, int32_t FieldCount, bool High,
                         TKeyBuffer& Result);

 private:
  TKeyDefinition FKey;
  TKeyComparer FComparer{FKey};
};

}  // namespace kelvor
