// The state a cursor keeps between calls, grouped by what it describes: where
// the cursor stands, the key range it is restricted to, and the records its
// filters let through. The facade owns one of each; the B-tree code, the
// navigation and the filters read and change them.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "cursor/base/filterkeylist.h"
#include "cursor/base/keybuffer.h"
#include "foundation/base/databitmap.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

// Where the cursor stands. In index order: a private copy of the leaf page
// that holds the current key, the key's position in it (from 1) and its
// sequence number in the whole index (from 1). In physical order: the
// physical record number. BOF is "before the first visible record", EOF
// "after the last"; both at once mean no visible record.
// CurrentPageStamp is the index file's cache stamp when the copy was taken
// (0: none): while the stamp and the page number stay the same, the cached
// page still holds what the copy holds, and a step within it copies nothing.
struct TCursorPosition {
  std::unique_ptr<TPage> CurrentPage;
  uint64_t CurrentPageStamp = 0;
  int32_t CurKeyCounter = 0;
  int32_t SequenceNumber = 0;
  int32_t CurRecordNumber = 0;
  bool AtBOF = false;
  bool AtEOF = false;
};

// The bound of a range that holds no key: all zeros.
inline constexpr TKeyBuffer kZeroKeyBuffer{};

// A key range: its begin and end keys (zero beyond the key size) and the
// sequence numbers of the first and last key inside it; 0 marks an empty
// range. Without a range the numbers span the whole index.
// The bounds are written through StoreBegin/StoreEnd and cleared through
// Clear/ClearBounds only. Their two 4 KiB buffers are made, zeroed, at the
// first store (most cursors, a statement's source and result tables, never
// set a range, and each new cursor would otherwise zero 8 KiB it never
// reads); until then both bounds read as kZeroKeyBuffer. FUsedBytes bounds the bytes
// of either buffer that may be other than zero, so a close and each new
// range zero what a key wrote instead of both buffers.
struct TRangeState {
  bool InEffect = false;
  int32_t BeginSequenceNumber = 1;
  int32_t EndSequenceNumber = 0;

  TRangeState() = default;
  TRangeState(const TRangeState& Other)
      : InEffect(Other.InEffect),
        BeginSequenceNumber(Other.BeginSequenceNumber),
        EndSequenceNumber(Other.EndSequenceNumber),
        FBounds(Other.FBounds ? std::make_unique<TBounds>(*Other.FBounds) : nullptr),
        FUsedBytes(Other.FUsedBytes) {}
  TRangeState(TRangeState&& Other) noexcept
      : InEffect(Other.InEffect),
        BeginSequenceNumber(Other.BeginSequenceNumber),
        EndSequenceNumber(Other.EndSequenceNumber),
        FBounds(std::move(Other.FBounds)),
        FUsedBytes(std::exchange(Other.FUsedBytes, 0)) {}
  TRangeState& operator=(const TRangeState& Other) {
    if (this == &Other) return *this;
    InEffect = Other.InEffect;
    BeginSequenceNumber = Other.BeginSequenceNumber;
    EndSequenceNumber = Other.EndSequenceNumber;
    if (!Other.FBounds) {
      ClearBounds();
    } else if (FBounds) {
      *FBounds = *Other.FBounds;
    } else {
      FBounds = std::make_unique<TBounds>(*Other.FBounds);
    }
    FUsedBytes = Other.FUsedBytes;
    return *this;
  }
  TRangeState& operator=(TRangeState&& Other) noexcept {
    InEffect = Other.InEffect;
    BeginSequenceNumber = Other.BeginSequenceNumber;
    EndSequenceNumber = Other.EndSequenceNumber;
    FBounds = std::move(Other.FBounds);
    FUsedBytes = std::exchange(Other.FUsedBytes, 0);
    return *this;
  }
  ~TRangeState() = default;

  // The bounds as the comparisons read them (KeySize bytes, zeros after).
  const TKeyBuffer& BeginBuffer() const { return FBounds ? FBounds->Begin : kZeroKeyBuffer; }
  const TKeyBuffer& EndBuffer() const { return FBounds ? FBounds->End : kZeroKeyBuffer; }

  // Back to a new state in place (a new one copied in would be built first).
  void Clear() {
    InEffect = false;
    ClearBounds();
    BeginSequenceNumber = 1;
    EndSequenceNumber = 0;
  }
  // Both bounds all zeros.
  void ClearBounds() {
    if (FBounds) {
      std::memset(FBounds->Begin.data(), 0, FUsedBytes);
      std::memset(FBounds->End.data(), 0, FUsedBytes);
    }
    FUsedBytes = 0;
  }
  // A bound becomes Key's KeySize bytes, zeros after them.
  void StoreBegin(const uint8_t* Key, uint16_t KeySize) { StoreBound(Bounds().Begin, Key, KeySize); }
  void StoreEnd(const uint8_t* Key, uint16_t KeySize) { StoreBound(Bounds().End, Key, KeySize); }

 private:
  struct TBounds {
    TKeyBuffer Begin{};
    TKeyBuffer End{};
  };
  TBounds& Bounds() {
    if (!FBounds) FBounds = std::make_unique<TBounds>();
    return *FBounds;
  }
  void StoreBound(TKeyBuffer& Buffer, const uint8_t* Key, uint16_t KeySize) {
    assert(KeySize <= Buffer.size());
    if (FUsedBytes > KeySize) std::memset(Buffer.data() + KeySize, 0, FUsedBytes - KeySize);
    std::memcpy(Buffer.data(), Key, KeySize);
    if (KeySize > FUsedBytes) FUsedBytes = KeySize;
  }

  // Both buffers, made at the first store (null: both all zeros).
  std::unique_ptr<TBounds> FBounds;
  // Past this many bytes both buffers hold zeros.
  uint16_t FUsedBytes = 0;
};
static_assert(kMaxKeyBufferSize <= UINT16_MAX);

// What the filters let through. Bitmap holds the visible records by physical
// number (in physical order: the records to visit); RangeBitmap the records
// inside the range. Keys lists the visible records' keys of index slot
// KeyIndexPos (-1: none built; the list may be pending, see filterkeylist.h),
// KeyPos the current entry in it.
// LivePending: the visible records are the live ones (physical order without
// filters or range) and Bitmap is filled only when it is read (a query that
// drops its filters and sets new ones never walks the table for them);
// RecordCount is the table's record count meanwhile.
struct TFilterState {
  bool InEffect = false;
  bool LivePending = false;
  TDataBitmap Bitmap;
  TDataBitmap RangeBitmap;
  TFilterKeyList Keys;
  int32_t KeyIndexPos = -1;
  int32_t KeyPos = 0;
  int32_t RecordCount = 0;

  // No key list: the moves go through the tree.
  void DropKeyList() {
    Keys.Clear();
    KeyIndexPos = -1;
    KeyPos = 0;
  }
};

}  // namespace kelvor
