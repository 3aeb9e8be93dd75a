// Index pages: entry access, the key-compression counts, and packing and
// unpacking of page images. Every count, length and offset taken from an
// image is bounded by the page before it is used; a violation is KELVOR_INDEXCORRUPT.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "foundation/base/unaligned.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/stringroutines.h"

namespace kelvor {

namespace {

// Bytes of the key stored verbatim at its end: the record ID appended to a
// non-unique key, where the trailing-zero count stops before it.
int32_t TailLength(uint8_t Mode, bool Unique, int32_t KeySize, int32_t DuplicateCount) {
  if (Unique) return 0;
  // CountsOf starts its zero scan at the fifth byte from the end, so the last four bytes are never
  // counted as zeros. A key of four bytes or fewer is all tail.
  if (Mode == kcTrailingZeros) return std::min(4, KeySize);
  // This must use the same five-byte condition as CountsOf. With a 12-byte key, 7 duplicates leave
  // 5 bytes and a tail of 4, while 8 duplicates leave 4 bytes, which then go out as the middle
  // part with no tail.
  if (Mode == kcBoth) return KeySize - DuplicateCount >= 5 ? 4 : 0;
  return 0;
}

// CountEqualPrefix and CountZeroBytesBackward for bytes that all lie in a
// key (N of them are readable): eight compared at a time, the same counts.
int32_t EqualKeyPrefix(const uint8_t* A, const uint8_t* B, int32_t N) {
  // The cap keeps the result inside the single byte that holds it in an entry and in an image. A
  // 300-byte key equal to its predecessor counts 254, and the other 46 bytes are stored.
  const int32_t limit = std::min(N, 254);
  int32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= limit; i += 8) {
      const uint64_t differ = LoadUnaligned<uint64_t>(A + i) ^ LoadUnaligned<uint64_t>(B + i);
      // On a little-endian machine the lowest set bit lies in the first byte that differs. If that
      // is bit 19, 19 / 8 = 2 more bytes are equal.
      if (differ != 0) return i + std::countr_zero(differ) / 8;
    }
  }
  while (i < limit && A[i] == B[i]) ++i;
  return i;
}

// P is the last byte to look at and the scan runs towards lower addresses, so the N bytes ending
// at P must be readable.
int32_t ZeroKeyBytesDownFrom(const uint8_t* P, int32_t N) {
  const int32_t limit = std::min(N, 254);
  int32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The word's highest byte is the one at P - i.
    for (; i + 8 <= limit; i += 8) {
      // The load covers P - i - 7 up to P - i. The loop condition i + 8 <= limit keeps the lowest
      // of these within the N bytes.
      const uint64_t word = LoadUnaligned<uint64_t>(P - i - 7);
      if (word != 0) return i + std::countl_zero(word) / 8;
    }
  }
  while (i < limit && *(P - i) == 0) ++i;
  return i;
}

}  // namespace

TPage::TPage(TIndexFile& Owner) : TCacheBuffer(Owner), FIndexFile(Owner) { SetSize(0); }
TPage::TPage(TIndexFile& Owner, TNoBytes NoBytes) : TCacheBuffer(Owner, NoBytes), FIndexFile(Owner) {}

// The checks in this file depend on this call not returning, because the code after a failed check
// goes on to use the value just refused.
void TPage::Corrupt() const { FIndexFile.TIndexFile::BufferCorruptError(); }

void TPage::Initialize(uint8_t DefinitionPos) {
  // A reused page's entry memory is a full page of entries: zeroing it all
  // for every new page would cost more than the page's first inserts.
  Empty(DefinitionPos);
}

// Resets the header and takes the key settings from the index definition. The old entry bytes stay
// in memory, and ResizeEntries zeroes them as entries are exposed again, which works because the
// size is set to 0 here.
void TPage::Empty(uint8_t DefinitionPos) {
  SetReadFlag(false);
  // A queued buffer keeps its dirty flag (see TCacheBuffer::Initialize).
  SetIsDirty(WriteFlag());
  MarkChanged();
  FHeader = TPageHeader{};
  SetSize(0);
  // A position outside the slots leaves the page without key settings. With key size 0, Unpack
  // refuses an image that has entries, and so does Write.
  if (DefinitionPos < kIndexSlotCount) {
    const TIndexDefinition& definition = std::as_const(FIndexFile).GetIndexDefinition(DefinitionPos);
    FKeySize = definition.KeySize;
    FKeyUnique = definition.KeyUnique != 0;
    FKeyCompressionType = definition.KeyCompressionType;
    FNoKeyStatistics = definition.NoKeyStatistics != 0;
  } else {
    FKeySize = 0;
    FKeyUnique = false;
    FKeyCompressionType = 0;
    FNoKeyStatistics = false;
  }
}

// Changes how entries are laid out without converting those present: on a page that is not raw,
// they all come out zeroed. Only the key count survives.
void TPage::SetKeySettings(uint16_t KeySize, bool KeyUnique, uint8_t KeyCompressionType,
                           bool NoKeyStatistics) {
  FKeySize = KeySize;
  FKeyUnique = KeyUnique;
  FKeyCompressionType = KeyCompressionType;
  FNoKeyStatistics = NoKeyStatistics;
  if (!IsRaw()) {
    // Keeps the entry memory in step with the count, whatever it holds.
    const uint16_t count = FHeader.NumberOfKeys;
    // With both count and size at 0, SetNumberOfKeys sees every entry as newly exposed and clears
    // it, and a count above 0 marks the page dirty.
    FHeader.NumberOfKeys = 0;
    SetSize(0);
    SetNumberOfKeys(count);
  }
}

// A source that is not a page is copied as a plain buffer, which leaves this page's header and key
// settings as they were.
void TPage::Copy(const TCacheBuffer& ToCopy) {
  const TPage* other = dynamic_cast<const TPage*>(&ToCopy);
  if (other == nullptr) {
    TCacheBuffer::Copy(ToCopy);
    return;
  }
  CopyPage(*other);
}

// Takes over the number, header, key settings and entry bytes, and the dirty state of the source
// as it is. FIndexFile is a reference, so the copy still belongs to its own file.
void TPage::CopyPage(const TPage& Other) {
  SetIsDirty(Other.IsDirty());
  MarkChanged();
  SetNumber(Other.Number());
  FHeader = Other.FHeader;
  FKeySize = Other.FKeySize;
  FKeyUnique = Other.FKeyUnique;
  FKeyCompressionType = Other.FKeyCompressionType;
  FNoKeyStatistics = Other.FNoKeyStatistics;
  SetSize(Other.Size());
  if (Other.Size() > 0) std::memcpy(Buffer(), Other.Buffer(), static_cast<size_t>(Other.Size()));
}

// ---- Header fields ----------------------------------------------------------

void TPage::SetPageType(uint8_t Value) {
  // Setting the value already held does not dirty the page, so it causes no write by itself. The
  // other header setters do the same.
  if (FHeader.PageType == Value) return;
  FHeader.PageType = Value;
  MarkDirty();
}

void TPage::SetNumberOfKeys(uint16_t Value) { ResizeEntries(Value, true); }

// Brings the entry memory and the header count to Value together. ZeroNew is false only from
// AppendEntry, which fills the new last entry itself. A raw page has no entries, so just its count
// changes.
void TPage::ResizeEntries(uint16_t Value, bool ZeroNew) {
  if (!IsRaw()) {
    const int32_t oldSize = Size();
    // A key size taken from a damaged definition could make the entry memory
    // larger than a buffer can be.
    const int64_t wanted = static_cast<int64_t>(Value) * EntrySize();
    if (wanted > INT32_MAX) Corrupt();
    const int32_t newSize = static_cast<int32_t>(wanted);
    // A page fills entry by entry: its memory grows to a full page's entries
    // at once (and by half again beyond, for compressed leaves), not by one
    // entry per insert.
    if (newSize > BufferSize()) {
      // The one entry beyond MaximumKeys is room for the insert that overflows the page. With
      // 16-byte keys, no statistics and an area of 4080 bytes, that is 4080 / 20 + 1 = 205 entries
      // of 26 bytes, or 5330 bytes.
      const int64_t fullPage = static_cast<int64_t>(MaximumKeys() + 1) * EntrySize();
      const int64_t grown = std::max<int64_t>({wanted, fullPage, BufferSize() + BufferSize() / 2});
      Reserve(static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX)));
    }
    SetSize(newSize);
    // The memory never shrinks: entries exposed again start zero, but for
    // the last one when the caller writes it whole.
    const int32_t zeroEnd = ZeroNew || Value == 0 ? newSize : newSize - EntrySize();
    if (zeroEnd > oldSize) std::memset(Buffer() + oldSize, 0, static_cast<size_t>(zeroEnd - oldSize));
  }
  if (FHeader.NumberOfKeys == Value) return;
  FHeader.NumberOfKeys = Value;
  MarkDirty();
}

void TPage::SetLeftNumber(int32_t Value) {
  if (FHeader.LeftNumber == Value) return;
  FHeader.LeftNumber = Value;
  MarkDirty();
}

void TPage::SetRightNumber(int32_t Value) {
  if (FHeader.RightNumber == Value) return;
  FHeader.RightNumber = Value;
  MarkDirty();
}

void TPage::SetCompressedSize(uint16_t Value) {
  if (FHeader.CompressedSize == Value) return;
  FHeader.CompressedSize = Value;
  MarkDirty();
}

// Sizes the memory to the file's page area. Bytes already present are kept, and only those beyond
// the old size are zeroed.
void TPage::AllocateBuffer() {
  const int32_t area = std::max(0, FIndexFile.BufferSize());
  const int32_t oldSize = Size();
  SetSize(area);
  if (area > oldSize) std::memset(Buffer() + oldSize, 0, static_cast<size_t>(area - oldSize));
}

// ---- Entries ----------------------------------------------------------------

void TPage::CheckPosition(int32_t KeyCounter) const {
  // Positions count from 1. The size test catches a header count that the entry memory does not
  // back, so a position that passes has its whole entry in memory.
  if (KeyCounter < 1 || KeyCounter > FHeader.NumberOfKeys || IsRaw() ||
      static_cast<int64_t>(KeyCounter) * EntrySize() > Size()) {
    Corrupt();
  }
}

// An entry is the key, then at FKeySize the record or child number, at +4 the lower-key count, at
// +8 the duplicate count and at +9 the trailing-zero count. Don't keep the pointer across a call
// that can grow the entry memory.
uint8_t* TPage::Entry(int32_t KeyCounter) {
  CheckPosition(KeyCounter);
  return Buffer() + static_cast<size_t>(KeyCounter - 1) * static_cast<size_t>(EntrySize());
}

const uint8_t* TPage::Entry(int32_t KeyCounter) const {
  CheckPosition(KeyCounter);
  return Buffer() + static_cast<size_t>(KeyCounter - 1) * static_cast<size_t>(EntrySize());
}

uint8_t* TPage::GetKey(int32_t KeyCounter) { return Entry(KeyCounter); }
const uint8_t* TPage::GetKey(int32_t KeyCounter) const { return Entry(KeyCounter); }

// Inserts after entry KeyCounter (0 puts it first) and leaves KeyCounter on the new entry. Its
// number and counts start at zero and the compressed size is not touched: the caller sets them,
// using AdjustCompressedSize with scInserted afterwards. NewBuffer must not point into this page,
// whose entries are shifted before it is read.
void TPage::InsertKey(const uint8_t* NewBuffer, int32_t& KeyCounter) {
  const int32_t count = FHeader.NumberOfKeys;
  if (KeyCounter < 0 || KeyCounter > count || count >= UINT16_MAX || IsRaw()) Corrupt();
  SetNumberOfKeys(static_cast<uint16_t>(count + 1));
  const size_t entrySize = static_cast<size_t>(EntrySize());
  // The address is taken after the resize, which may move the memory. With 5 entries and
  // KeyCounter 2, entries 3 to 5 become 4 to 6 and the new one is entry 3.
  uint8_t* at = Buffer() + static_cast<size_t>(KeyCounter) * entrySize;
  std::memmove(at + entrySize, at, static_cast<size_t>(count - KeyCounter) * entrySize);
  std::memset(at, 0, entrySize);
  if (FKeySize > 0) std::memcpy(at, NewBuffer, FKeySize);
  ++KeyCounter;
  MarkDirty();
}

// Replaces only the key bytes. The compression counts of this entry and of the next one still
// describe the old key until they are recounted.
void TPage::UpdateKey(const uint8_t* NewBuffer, int32_t KeyCounter) {
  uint8_t* key = Entry(KeyCounter);
  if (FKeySize > 0) std::memcpy(key, NewBuffer, FKeySize);
  MarkDirty();
}

// KeyCounter stays on the entry that moves into the gap, or steps back to the new last one, and is
// 0 once the page is empty. AdjustCompressedSize with scDeleting has to run before this, as it
// reads the entry being removed.
void TPage::DeleteKey(int32_t& KeyCounter) {
  uint8_t* at = Entry(KeyCounter);
  const int32_t count = FHeader.NumberOfKeys;
  const size_t entrySize = static_cast<size_t>(EntrySize());
  std::memmove(at, at + entrySize, static_cast<size_t>(count - KeyCounter) * entrySize);
  SetNumberOfKeys(static_cast<uint16_t>(count - 1));
  if (KeyCounter > count - 1) KeyCounter = count - 1;
  MarkDirty();
}

// Copies entries First to the end of From behind this page's own and leaves From unchanged. First
// may be one past the end, which moves nothing. CompressedSize is not updated, so a compressed
// page needs CalcCompressedSize afterwards.
void TPage::AppendEntries(const TPage& From, int32_t First) {
  const int32_t fromCount = From.NumberOfKeys();
  const int32_t count = FHeader.NumberOfKeys;
  // Entries are copied whole, so both key sizes must match. The same page is refused because
  // resizing it would change the source in the middle of the copy.
  if (&From == this || First < 1 || First > fromCount + 1 || From.FKeySize != FKeySize || From.IsRaw() ||
      IsRaw() || static_cast<int64_t>(fromCount) * EntrySize() > From.Size() ||
      static_cast<int64_t>(count) + (fromCount - First + 1) >= UINT16_MAX) {
    Corrupt();
  }
  const int32_t moved = fromCount - First + 1;
  if (moved == 0) return;
  SetNumberOfKeys(static_cast<uint16_t>(count + moved));
  const size_t entrySize = static_cast<size_t>(EntrySize());
  uint8_t* to = Buffer() + static_cast<size_t>(count) * entrySize;
  std::memcpy(to, From.Buffer() + static_cast<size_t>(First - 1) * entrySize,
              static_cast<size_t>(moved) * entrySize);
  // What InsertKey and SetLowerKeyCount would have left in the fields this
  // page does not take over.
  const bool statistics = HasKeyStatistics();
  for (int32_t i = 0; i < moved; ++i, to += entrySize) {
    if (!statistics) std::memset(to + FKeySize + 4, 0, 4);
    to[FKeySize + 8] = 0;
    to[FKeySize + 9] = 0;
  }
  MarkDirty();
}

// Adds a key behind the last entry and returns false, with the page unchanged, when it would not
// fit. On a compressed leaf CompressedSize must be current beforehand, as the fit is judged from
// it.
bool TPage::AppendEntry(const uint8_t* Key, int32_t Number, int32_t LowerKeyCount) {
  const int32_t count = FHeader.NumberOfKeys;
  if (count >= UINT16_MAX || IsRaw()) Corrupt();
  const size_t entrySize = static_cast<size_t>(EntrySize());
  const bool compressed = Compressed();
  int32_t duplicates = 0;
  int32_t trailing = 0;
  int64_t total = FHeader.CompressedSize;
  if (compressed) {
    const uint8_t* previous = count > 0 ? GetKey(count) : nullptr;
    // Counted before ResizeEntries, which can move the memory that previous points into.
    CountsOf(Key, previous, duplicates, trailing);
    total = std::clamp<int64_t>(total + StoredEntrySize(duplicates, trailing), 0, UINT16_MAX);
    // An empty page takes its first entry even if that alone is too large. PageDataOverflowed then
    // reports it.
    if (count > 0 && total > FIndexFile.BufferSize()) return false;
  } else if (count > 0 && count >= MaximumKeys()) {
    return false;
  }
  // Every byte of the new entry is written below: only memory exposed
  // before it needs zeroing.
  ResizeEntries(static_cast<uint16_t>(count + 1), false);
  uint8_t* entry = Buffer() + static_cast<size_t>(count) * entrySize;
  if (FKeySize > 0) std::memcpy(entry, Key, FKeySize);
  StoreUnaligned<int32_t>(entry + FKeySize, Number);
  StoreUnaligned<int32_t>(entry + FKeySize + 4, HasKeyStatistics() ? LowerKeyCount : 0);
  entry[FKeySize + 8] = static_cast<uint8_t>(duplicates);
  entry[FKeySize + 9] = static_cast<uint8_t>(trailing);
  if (compressed) SetCompressedSize(static_cast<uint16_t>(total));
  MarkDirty();
  return true;
}

// An empty page answers 0 for whatever position is asked. Otherwise a position out of range is
// treated as corruption.
int32_t TPage::GetRecordNumber(int32_t KeyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  return LoadUnaligned<int32_t>(Entry(KeyCounter) + FKeySize);
}

void TPage::SetRecordNumber(int32_t KeyCounter, int32_t Value) {
  if (FHeader.NumberOfKeys == 0) return;
  StoreUnaligned<int32_t>(Entry(KeyCounter) + FKeySize, Value);
  MarkDirty();
}

int32_t TPage::GetLowerKeyCount(int32_t KeyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  const uint8_t* entry = Entry(KeyCounter);
  // A leaf entry stands for itself alone, so it counts 1 whatever its bytes hold. The position has
  // been checked by then.
  if (IsLeaf()) return 1;
  return LoadUnaligned<int32_t>(entry + FKeySize + 4);
}

void TPage::SetLowerKeyCount(int32_t KeyCounter, int32_t Value) {
  if (FHeader.NumberOfKeys == 0 || !HasKeyStatistics()) return;
  StoreUnaligned<int32_t>(Entry(KeyCounter) + FKeySize + 4, Value);
  MarkDirty();
}

void TPage::IncLowerKeyCount(int32_t KeyCounter) {
  if (FHeader.NumberOfKeys == 0 || !HasKeyStatistics()) return;
  // Unsigned arithmetic makes a damaged count wrap instead of overflowing a signed value, which
  // would be undefined: 2147483647 becomes -2147483648.
  const uint32_t value = static_cast<uint32_t>(GetLowerKeyCount(KeyCounter)) + 1u;
  SetLowerKeyCount(KeyCounter, static_cast<int32_t>(value));
}

void TPage::DecLowerKeyCount(int32_t KeyCounter) {
  if (FHeader.NumberOfKeys == 0 || !HasKeyStatistics()) return;
  const uint32_t value = static_cast<uint32_t>(GetLowerKeyCount(KeyCounter)) - 1u;
  SetLowerKeyCount(KeyCounter, static_cast<int32_t>(value));
}

int64_t TPage::TotalLowerKeyCount() const {
  if (IsLeaf()) return FHeader.NumberOfKeys;
  return SumLowerKeyCounts(FHeader.NumberOfKeys);
}

// Gives the number of keys below the entries before KeyCounter. With lower-key counts 10, 7 and
// 12, position 3 gives 17 and position 1 gives 0. Positions outside the page are clamped.
int64_t TPage::GetPageKeyCount(int32_t KeyCounter) const {
  const int32_t before = std::clamp(KeyCounter - 1, 0, static_cast<int32_t>(FHeader.NumberOfKeys));
  if (IsLeaf()) return before;
  return SumLowerKeyCounts(before);
}

// One check of the last entry covers those before it (positions and sizes
// grow together); then a plain walk over the entries' counts, which every
// descent through an upper page makes.
int64_t TPage::SumLowerKeyCounts(int32_t Count) const {
  if (Count <= 0) return 0;
  // Called for its check alone; the pointer is dropped.
  static_cast<void>(Entry(Count));
  const size_t entrySize = static_cast<size_t>(EntrySize());
  const uint8_t* count = Buffer() + FKeySize + 4;
  int64_t total = 0;
  for (int32_t i = 0; i < Count; ++i, count += entrySize) total += LoadUnaligned<int32_t>(count);
  return total;
}

uint8_t TPage::GetDuplicateCount(int32_t KeyCounter) const {
  return Entry(KeyCounter)[FKeySize + 8];
}

uint8_t TPage::GetTrailingCount(int32_t KeyCounter) const {
  return Entry(KeyCounter)[FKeySize + 9];
}

// ---- Capacity and compression ---------------------------------------------------

int32_t TPage::MaximumKeys() const {
  // Capacity follows the stored entry, not the larger one in memory. An area of 4080 bytes with
  // 16-byte keys holds 204 entries, or 170 with statistics. It ignores compression, so it is no
  // limit for a compressed leaf.
  const int32_t area = std::max(0, FIndexFile.BufferSize());
  const int32_t stored = HasKeyStatistics() ? FKeySize + 8 : FKeySize + 4;
  return area / stored;
}

bool TPage::PageDataOverflowed() const {
  // A page filled exactly to its area has not overflowed. For compressed leaves the answer is as
  // good as CompressedSize, which inserts and deletes do not maintain themselves.
  if (Compressed()) return FHeader.CompressedSize > FIndexFile.BufferSize();
  return FHeader.NumberOfKeys > MaximumKeys();
}

// The 5 is one count byte and the four-byte record number; the 6 has two count bytes. A 20-byte
// key with 6 duplicates and 3 trailing zeros under kcBoth takes 20 - 6 - 3 + 6 = 17 bytes.
int32_t TPage::StoredEntrySize(int32_t DuplicateCount, int32_t TrailingCount) const {
  const int32_t keySize = FKeySize;
  if (!IsLeaf()) return HasKeyStatistics() ? keySize + 8 : keySize + 4;
  switch (FKeyCompressionType) {
    case kcDuplicates: return keySize - DuplicateCount + 5;
    case kcTrailingZeros: return keySize - TrailingCount + 5;
    case kcBoth: return keySize - DuplicateCount - TrailingCount + 6;
    default: return keySize + 4;
  }
}

// Depends on the key bytes alone, not on counts already in the entries. Zeros are sought only
// beyond the duplicate prefix, so the two counts never cover the same byte and their sum stays
// within the key size. PreviousKey is null for a page's first entry.
void TPage::CountsOf(const uint8_t* Key, const uint8_t* PreviousKey, int32_t& DuplicateCount,
                     int32_t& TrailingCount) const {
  const int32_t keySize = FKeySize;
  const uint8_t mode = FKeyCompressionType;
  DuplicateCount = 0;
  TrailingCount = 0;
  if ((mode == kcDuplicates || mode == kcBoth) && PreviousKey != nullptr) {
    DuplicateCount = EqualKeyPrefix(PreviousKey, Key, keySize);
  }
  if (mode == kcTrailingZeros || mode == kcBoth) {
    if (FKeyUnique) {
      if (keySize - DuplicateCount > 0) {
        TrailingCount = ZeroKeyBytesDownFrom(Key + keySize - 1, keySize - DuplicateCount);
      }
    } else if (keySize - DuplicateCount >= 5) {
      // The scan skips the record ID in the last four bytes. A 12-byte key with 3 duplicates
      // starts at byte 7 and looks at no more than 12 - 3 - 4 = 5 bytes, down to byte 3.
      TrailingCount = ZeroKeyBytesDownFrom(Key + keySize - 5, keySize - DuplicateCount - 4);
    }
  }
}

// Refreshes an entry's two counts against the key now before it and returns its stored size.
// CompressedSize is left to the caller.
int32_t TPage::Recount(int32_t KeyCounter) {
  uint8_t* entry = Entry(KeyCounter);
  const uint8_t* previous = KeyCounter > 1 ? GetKey(KeyCounter - 1) : nullptr;
  int32_t duplicates;
  int32_t trailing;
  CountsOf(entry, previous, duplicates, trailing);
  entry[FKeySize + 8] = static_cast<uint8_t>(duplicates);
  entry[FKeySize + 9] = static_cast<uint8_t>(trailing);
  return StoredEntrySize(duplicates, trailing);
}

int32_t TPage::StoredSizeAt(int32_t KeyCounter) const {
  const uint8_t* entry = Entry(KeyCounter);
  return StoredEntrySize(entry[FKeySize + 8], entry[FKeySize + 9]);
}

// Keeps CompressedSize in step with one change by recounting just the entries it affects. Call it
// with scInserted after the key is in place, and with scDeleting while the key is still there.
void TPage::AdjustCompressedSize(int32_t KeyCounter, TSizeChange Change) {
  if (!Compressed()) return;
  const int32_t count = FHeader.NumberOfKeys;
  // A duplicate count is relative to the key before it, so a change of neighbour alters the next
  // entry as well. Trailing zeros alone depend on no other key.
  const bool successorDepends = FKeyCompressionType == kcDuplicates || FKeyCompressionType == kcBoth;
  int64_t total = FHeader.CompressedSize;
  switch (Change) {
    case scInserted:
      total += Recount(KeyCounter);
      if (KeyCounter < count && successorDepends) {
        // Read before Recount overwrites the counts it is based on. If the successor goes from 17
        // to 12 bytes, the total drops by 5.
        const int32_t old = StoredSizeAt(KeyCounter + 1);
        total += Recount(KeyCounter + 1) - old;
      }
      break;
    case scDeleting:
      total -= StoredSizeAt(KeyCounter);
      if (KeyCounter < count && successorDepends) {
        uint8_t* next = Entry(KeyCounter + 1);
        const int32_t old = StoredSizeAt(KeyCounter + 1);
        // Recount would compare the successor with the entry about to go, so its counts are taken
        // here against the one before that, or against none if the first entry is deleted.
        const uint8_t* previous = KeyCounter > 1 ? GetKey(KeyCounter - 1) : nullptr;
        int32_t duplicates;
        int32_t trailing;
        CountsOf(next, previous, duplicates, trailing);
        next[FKeySize + 8] = static_cast<uint8_t>(duplicates);
        next[FKeySize + 9] = static_cast<uint8_t>(trailing);
        total += StoredEntrySize(duplicates, trailing) - old;
      }
      break;
    case scRecount:
      // This refreshes the count bytes only. CompressedSize keeps its value, so a size change
      // needs CalcCompressedSize.
      Recount(KeyCounter);
      if (KeyCounter < count) Recount(KeyCounter + 1);
      return;
  }
  // The header field has 16 bits. Clamping keeps an oversized total large: 70000 becomes 65535,
  // where plain narrowing would give 4464 and look like a page with room.
  SetCompressedSize(static_cast<uint16_t>(std::clamp<int64_t>(total, 0, UINT16_MAX)));
}

void TPage::CalcCompressedSize() {
  if (!Compressed()) return;
  int64_t total = 0;
  for (int32_t i = 1; i <= FHeader.NumberOfKeys; ++i) total += Recount(i);
  SetCompressedSize(static_cast<uint16_t>(std::clamp<int64_t>(total, 0, UINT16_MAX)));
}

// ---- Page images --------------------------------------------------------------

void TPage::Unpack(const TPageHeader& Header, const uint8_t* Area, int32_t AreaSize,
                   TBuffer& Entries) const {
  // The key size and compression mode come from this page, not from the image, so the key settings
  // must match the index before an image is read.
  const int32_t keySize = FKeySize;
  const int32_t count = Header.NumberOfKeys;
  if (keySize <= 0 || keySize > kMaxKeyBufferSize) Corrupt();
  const int32_t entrySize = keySize + 10;
  const bool leaf = Header.PageType == ptLeaf || Header.PageType == ptRootLeaf;
  // The image's own page type decides, as FHeader still describes the page's former content. Upper
  // pages are never compressed.
  const uint8_t mode = leaf ? FKeyCompressionType : uint8_t{kcNone};
  if (mode > kcBoth) Corrupt();

  if (mode == kcNone) {
    const bool statistics = !leaf && !FNoKeyStatistics;
    const int32_t stored = statistics ? keySize + 8 : keySize + 4;
    if (static_cast<int64_t>(count) * stored > AreaSize) Corrupt();
    Entries.Resize(count * entrySize);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* from = Area + static_cast<size_t>(i) * stored;
      uint8_t* to = Entries.Data() + static_cast<size_t>(i) * entrySize;
      std::memcpy(to, from, static_cast<size_t>(keySize) + 4);
      if (statistics) std::memcpy(to + keySize + 4, from + keySize + 4, 4);
    }
    return;
  }

  // Compressed leaf: every entry takes at least its count bytes and record
  // number, which bounds the entry count before anything is allocated.
  const int32_t countBytes = mode == kcBoth ? 2 : 1;
  if (static_cast<int64_t>(count) * (countBytes + 4) > AreaSize) Corrupt();
  if (Header.CompressedSize > AreaSize) Corrupt();
  Entries.Resize(count * entrySize);
  int32_t position = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* entry = Entries.Data() + static_cast<size_t>(i) * entrySize;
    if (position + countBytes > AreaSize) Corrupt();
    int32_t duplicates = 0;
    int32_t trailing = 0;
    if (mode == kcDuplicates || mode == kcBoth) duplicates = Area[position++];
    if (mode == kcTrailingZeros || mode == kcBoth) trailing = Area[position++];
    // The limit on the sum keeps the lengths computed below from going negative.
    if (duplicates > keySize || trailing > keySize || duplicates + trailing > keySize) Corrupt();
    const int32_t tail = TailLength(mode, FKeyUnique, keySize, duplicates);
    // A non-unique key's appended record ID is always stored.
    if (trailing > keySize - duplicates - tail) Corrupt();
    // For a 20-byte non-unique key with 6 duplicates and 3 trailing zeros under kcBoth, the tail
    // is 4 and the middle 7. With two count bytes and the record number that makes 17, as
    // StoredEntrySize says.
    const int32_t middle = keySize - duplicates - trailing - tail;
    if (static_cast<int64_t>(position) + middle + tail + 4 > AreaSize) Corrupt();
    // The first entry has no predecessor: its duplicate bytes stay zero.
    if (i > 0 && duplicates > 0) std::memcpy(entry, entry - entrySize, static_cast<size_t>(duplicates));
    // The trailing zeros between the middle and the tail are not written, so they rely on the
    // entry starting zeroed.
    std::memcpy(entry + duplicates, Area + position, static_cast<size_t>(middle));
    position += middle;
    std::memcpy(entry + keySize - tail, Area + position, static_cast<size_t>(tail));
    position += tail;
    std::memcpy(entry + keySize, Area + position, 4);
    position += 4;
    entry[keySize + 8] = static_cast<uint8_t>(i > 0 ? duplicates : 0);
    entry[keySize + 9] = static_cast<uint8_t>(trailing);
  }
}

// Loads the page from a block image, unless the page is in use, dirty or has its read flag set.
// Then the content in memory stays, the flag is cleared and the result is false.
bool TPage::Read(const uint8_t* ReadBuffer) {
  if (UseCount() > 0 || IsDirty() || ReadFlag()) {
    SetReadFlag(false);
    return false;
  }
  const int32_t blockSize = FIndexFile.IOBlockSize();
  const int32_t area = blockSize - kPageHeaderSize;
  if (area < 0) Corrupt();
  const uint8_t* image = ReadBuffer;
  TBuffer plain;
  if (FIndexFile.Table().Encrypted()) {
    // Decrypted in a copy, so the caller's buffer stays as it was. The header is part of the
    // encrypted block and can be read only after this.
    plain.Resize(blockSize);
    std::memcpy(plain.Data(), ReadBuffer, static_cast<size_t>(blockSize));
    FIndexFile.Table().DecryptBuffer(plain.Data(), static_cast<size_t>(blockSize));
    image = plain.Data();
  }
  TPageHeader header;
  std::memcpy(&header, image, kPageHeaderSize);
  if (header.PageType > ptRaw) Corrupt();

  // Unpacked aside first, so that a corrupt image leaves the page unchanged.
  TBuffer entries;
  if (header.PageType == ptRaw) {
    entries.Resize(area);
    std::memcpy(entries.Data(), image + kPageHeaderSize, static_cast<size_t>(area));
  } else if (header.NumberOfKeys > 0) {
    Unpack(header, image + kPageHeaderSize, area, entries);
  }
  // Assigned directly, since the setters would mark the freshly read page dirty.
  FHeader = header;
  SetSize(entries.Size());
  if (entries.Size() > 0) std::memcpy(Buffer(), entries.Data(), static_cast<size_t>(entries.Size()));
  SetIsDirty(false);
  return true;
}

// Builds a full block in WriteBuffer, which must hold IOBlockSize bytes. The entries are packed
// before the header is copied, and encryption comes last because it covers both.
void TPage::Write(uint8_t* WriteBuffer) {
  const int32_t blockSize = FIndexFile.IOBlockSize();
  const int32_t area = blockSize - kPageHeaderSize;
  if (area < 0) Corrupt();
  uint8_t* to = WriteBuffer + kPageHeaderSize;
  const int32_t count = FHeader.NumberOfKeys;
  const int32_t keySize = FKeySize;
  const int32_t entrySize = keySize + 10;
  // Bytes of the area written; the rest is zeroed at the end.
  int32_t used = 0;

  if (IsRaw()) {
    used = std::max(0, std::min(Size(), area));
    if (used > 0) std::memcpy(to, Buffer(), static_cast<size_t>(used));
  } else if (count > 0) {
    if (keySize <= 0 || static_cast<int64_t>(count) * entrySize > Size()) Corrupt();
    if (!Compressed()) {
      // A stored entry is the head of the unpacked one: the key, the record
      // or child number, and with statistics the lower-key count.
      const int32_t stored = HasKeyStatistics() ? keySize + 8 : keySize + 4;
      if (static_cast<int64_t>(count) * stored > area) Corrupt();
      const uint8_t* entry = Buffer();
      uint8_t* out = to;
      for (int32_t i = 0; i < count; ++i, entry += entrySize, out += stored)
        std::memcpy(out, entry, static_cast<size_t>(stored));
      used = count * stored;
    } else {
      // The counts are taken afresh against each predecessor, so the image
      // always follows the layout whatever the entries' count bytes say.
      const uint8_t mode = FKeyCompressionType;
      if (mode > kcBoth) Corrupt();
      int32_t position = 0;
      for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = Buffer() + static_cast<size_t>(i) * entrySize;
        int32_t duplicates;
        int32_t trailing;
        CountsOf(entry, i > 0 ? entry - entrySize : nullptr, duplicates, trailing);
        entry[keySize + 8] = static_cast<uint8_t>(duplicates);
        entry[keySize + 9] = static_cast<uint8_t>(trailing);
        const int32_t stored = StoredEntrySize(duplicates, trailing);
        // The stored size equals the bytes written below for this entry, so this one test covers
        // all of its copies.
        if (position + stored > area) Corrupt();
        const int32_t tail = TailLength(mode, FKeyUnique, keySize, duplicates);
        const int32_t middle = keySize - duplicates - trailing - tail;
        if (mode == kcDuplicates || mode == kcBoth) to[position++] = static_cast<uint8_t>(duplicates);
        if (mode == kcTrailingZeros || mode == kcBoth) to[position++] = static_cast<uint8_t>(trailing);
        std::memcpy(to + position, entry + duplicates, static_cast<size_t>(middle));
        position += middle;
        std::memcpy(to + position, entry + keySize - tail, static_cast<size_t>(tail));
        position += tail;
        std::memcpy(to + position, entry + keySize, 4);
        position += 4;
      }
      // The size actually packed replaces the running total and has to be in place before the
      // header is copied out.
      FHeader.CompressedSize = static_cast<uint16_t>(position);
      used = position;
    }
  }
  // Clears what an earlier use of the buffer may have left behind the packed entries.
  std::memset(to + used, 0, static_cast<size_t>(area - used));
  std::memcpy(WriteBuffer, &FHeader, kPageHeaderSize);
  if (FIndexFile.Table().Encrypted()) {
    FIndexFile.Table().EncryptBuffer(WriteBuffer, static_cast<size_t>(blockSize));
  }
  // Reached only when the image is complete. A page refused above keeps its write and dirty flags.
  SetWriteFlag(false);
  SetIsDirty(false);
}

}  // namespace kelvor
