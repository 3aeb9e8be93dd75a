// The index file of a table: its header, the definitions of its 32 index
// slots and its pages, cached by the block cache. TIndexFile owns the header
// and the definitions in memory, reads, writes, checks and repairs them, and
// adds and removes index definitions; TPage is one cached page, unpacked from
// the file's packed (optionally key-compressed) form into fixed-size entries.
// The B-tree logic that fills and walks the pages belongs to the cursor.
//
// File layout (little-endian, packed):
//   offset      size          content
//        0       512          TIndexHeader
//      512     24576          32 TIndexDefinition of 768 bytes, slot 0 first
//    25088  PageSize each     pages numbered from 1: page N starts at
//                             25088 + (N - 1) x PageSize
// PageSize is the table's index page size (1024 to 16384). A page is a
// 13-byte TPageHeader followed by B = PageSize - 13 bytes of entries.
//
// Slots: 0 the primary index (always present, unique; the automatic primary
// index on the record ID when none is declared), 1 to 30 the secondary indexes
// used densely from 1 to IndexCount, 31 the full-text index "Sys Text".
//
// Page entries as stored (KS = the slot's KeySize, d = duplicate count,
// t = trailing-zero count, each one byte):
//   root/internal (types 0, 1)   key, child page (4), lower-key count (4)   KS + 8
//     without key statistics     key, child page (4)                        KS + 4
//   leaf (types 2, 3), mode 0    key, record number (4)                     KS + 4
//   mode 1 (duplicates)          d, key[d..KS-1], record                    KS - d + 5
//   mode 2 (trailing zeros)      t, key[0..KS-t-1], record        (unique)  KS - t + 5
//                                t, key[0..KS-t-5], key's last 4, record    KS - t + 5
//   mode 3 (both)                d, t, key[d..KS-t-1], record
//                                  (unique, or KS - d < 5)                  KS - d - t + 6
//                                d, t, key[d..KS-t-5], key's last 4, record KS - d - t + 6
//   raw (type 4)                 the whole area, opaque
// d counts leading bytes equal to the previous entry's key (0 on the first
// entry), t the zero bytes before the key's end (non-unique keys: before the
// appended 4-byte record ID; 0 when KS - d < 5); both at most 254. Reading
// restores the d bytes from the previous key and zero-fills the t bytes.
#pragma once

#include <bit>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "foundation/base/md5.h"
#include "foundation/base/unaligned.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/repairlog.h"

namespace kelvor {

static_assert(std::endian::native == std::endian::little,
              "the index file structures are stored in the machine's byte order");

inline constexpr int32_t kIndexSlotCount = 32;
inline constexpr uint8_t kPrimaryIndexSlot = 0;
inline constexpr uint8_t kMaxSecondaryIndexes = 30;
inline constexpr uint8_t kTextIndexSlot = 31;
inline constexpr uint8_t kNoIndexSlot = 255;       // physical record order
inline constexpr uint8_t kRawPageSlot = 128;       // pages without key settings
inline constexpr int32_t kMaxKeyFields = 128;
inline constexpr uint8_t kIndexFileVersion = 6;
inline constexpr int32_t kIndexNameLength = 60;
inline constexpr int32_t kIndexHeaderSize = 512;
inline constexpr int32_t kIndexDefinitionSize = 768;
inline constexpr int32_t kIndexDefinitionsSize = kIndexSlotCount * kIndexDefinitionSize;
inline constexpr int64_t kIndexFileHeaderSize = kIndexHeaderSize + kIndexDefinitionsSize;
inline constexpr int32_t kPageHeaderSize = 13;
inline constexpr int32_t kMinIndexPageSize = 1024;
inline constexpr int32_t kMaxIndexPageSize = 16384;
// Longest key a definition may compute (its fields' key parts), and the
// longest key a page may hold: a non-unique key appends the 4-byte record ID.
// Key buffers of callers are at least kMaxKeyBufferSize bytes.
inline constexpr int32_t kMaxIndexKeyLength = 4106;
inline constexpr int32_t kMaxKeyBufferSize = kMaxIndexKeyLength + 4;
// The full-text slot's fixed key size.
inline constexpr uint16_t kTextIndexKeySize = 68;
inline constexpr std::string_view kTextIndexName = "Sys Text";

// Page types.
enum : uint8_t {
  ptRoot = 0,
  ptInternal = 1,
  ptLeaf = 2,
  ptRootLeaf = 3,  // a root that is also a leaf
  ptRaw = 4,       // opaque data (full-text parameters)
};

// Key compression modes of a definition.
enum : uint8_t {
  kcNone = 0,
  kcDuplicates = 1,     // leading bytes equal to the previous key
  kcTrailingZeros = 2,  // zero bytes at the key's end
  kcBoth = 3,
};

#pragma pack(push, 1)

// TIndexHeader (512 bytes):
//   offset size  field
//        0    4  UpdateStamp     int32, +1 at every header write
//        4    4  EmptySpace1     reserved, zero
//        8    1  VersionNum      format version, 6
//        9   16  FileSignature   MD5 digest of the engine's signature
//       25    4  NextFreePage    int32, head of the free-page chain, 0 none
//       29    4  NextEndingPage  int32, number of the next page appended; the
//                                file holds NextEndingPage - 1 pages
//       33    1  IndexCount      secondary indexes, 0 to 30
//       34  128  RootPages       32 x int32, root page per slot, 0 empty tree
//      162  128  DataRootPages   32 x int32, [31]: first raw page of the
//                                full-text parameters; others 0
//      290    1  IsDirty         1 as written; 0 after every read
//      291  221  EmptySpace2     reserved, zero
struct TIndexHeader {
  int32_t UpdateStamp;
  uint8_t EmptySpace1[4];
  uint8_t VersionNum;
  TMD5Digest FileSignature;
  int32_t NextFreePage;
  int32_t NextEndingPage;
  uint8_t IndexCount;
  int32_t RootPages[kIndexSlotCount];
  int32_t DataRootPages[kIndexSlotCount];
  uint8_t IsDirty;
  uint8_t EmptySpace2[221];
};

// TIndexDefinition (768 bytes, one per slot):
//   offset size  field
//        0   61  IndexName            short string of 60; empty for slot 0
//       61    2  KeySize              uint16, bytes of one key
//       63    1  KeyForeign           never used; zero
//       64    1  KeyForeignRule       never used; zero
//       65   61  KeyForeignTable      short string of 60, never used; zero
//      126    1  KeyDescending        the index as a whole is descending
//      127    1  KeyCaseInsensitive   string key parts upper-cased
//      128    1  KeyUnique            unique keys; else the record ID is appended
//      129    1  KeyCompressionType   kcNone .. kcBoth
//      130    1  KeyFieldCount        1 to 128 (0 for an unused full-text slot)
//      131  128  KeyDescendingFields  per key field: descending
//      259  256  KeyFields            128 x uint16 field numbers, ending at the
//                                     first 0; 65535 record ID, 65534 record hash
//      515    1  NoKeyStatistics      internal pages keep no lower-key counts
//      516    1  IndexChanged         restructuring's working flag; written 0
//      517    1  RemoveIndex          transient flag of the header repair
//      518  250  EmptySpace           reserved, zero
struct TIndexDefinition {
  TShortString<kIndexNameLength> IndexName;
  uint16_t KeySize;
  uint8_t KeyForeign;
  uint8_t KeyForeignRule;
  TShortString<kIndexNameLength> KeyForeignTable;
  uint8_t KeyDescending;
  uint8_t KeyCaseInsensitive;
  uint8_t KeyUnique;
  uint8_t KeyCompressionType;
  uint8_t KeyFieldCount;
  uint8_t KeyDescendingFields[kMaxKeyFields];
  uint16_t KeyFields[kMaxKeyFields];
  uint8_t NoKeyStatistics;
  uint8_t IndexChanged;
  uint8_t RemoveIndex;
  uint8_t EmptySpace[250];
};

// TPageHeader (13 bytes, at the start of every page):
//   offset size  field
//        0    1  PageType        ptRoot .. ptRaw
//        1    2  NumberOfKeys    uint16, entries in the page
//        3    4  LeftNumber      int32, left sibling, 0 at the edge
//        7    4  RightNumber     int32, right sibling; next free page on free
//                                pages; next raw page on raw pages
//       11    2  CompressedSize  uint16, packed entry bytes of compressed leaves
struct TPageHeader {
  uint8_t PageType;
  uint16_t NumberOfKeys;
  int32_t LeftNumber;
  int32_t RightNumber;
  uint16_t CompressedSize;
};

#pragma pack(pop)

static_assert(sizeof(TIndexHeader) == kIndexHeaderSize);
static_assert(offsetof(TIndexHeader, VersionNum) == 8);
static_assert(offsetof(TIndexHeader, FileSignature) == 9);
static_assert(offsetof(TIndexHeader, NextFreePage) == 25);
static_assert(offsetof(TIndexHeader, NextEndingPage) == 29);
static_assert(offsetof(TIndexHeader, IndexCount) == 33);
static_assert(offsetof(TIndexHeader, RootPages) == 34);
static_assert(offsetof(TIndexHeader, DataRootPages) == 162);
static_assert(offsetof(TIndexHeader, IsDirty) == 290);
static_assert(offsetof(TIndexHeader, EmptySpace2) == 291);
static_assert(sizeof(TIndexDefinition) == kIndexDefinitionSize);
static_assert(offsetof(TIndexDefinition, KeySize) == 61);
static_assert(offsetof(TIndexDefinition, KeyForeign) == 63);
static_assert(offsetof(TIndexDefinition, KeyForeignTable) == 65);
static_assert(offsetof(TIndexDefinition, KeyDescending) == 126);
static_assert(offsetof(TIndexDefinition, KeyCompressionType) == 129);
static_assert(offsetof(TIndexDefinition, KeyFieldCount) == 130);
static_assert(offsetof(TIndexDefinition, KeyDescendingFields) == 131);
static_assert(offsetof(TIndexDefinition, KeyFields) == 259);
static_assert(offsetof(TIndexDefinition, NoKeyStatistics) == 515);
static_assert(offsetof(TIndexDefinition, RemoveIndex) == 517);
static_assert(offsetof(TIndexDefinition, EmptySpace) == 518);
static_assert(sizeof(TPageHeader) == kPageHeaderSize);
static_assert(offsetof(TPageHeader, NumberOfKeys) == 1);
static_assert(offsetof(TPageHeader, LeftNumber) == 3);
static_assert(offsetof(TPageHeader, RightNumber) == 7);
static_assert(offsetof(TPageHeader, CompressedSize) == 11);

// The automatic primary index (unique key on the record ID), and the empty
// full-text definition of slot 31. Both zero everything else.
void MakeAutoPrimaryIndex(TIndexDefinition& Definition);
// Definition is the automatic primary index as MakeAutoPrimaryIndex makes it.
bool IsAutoPrimaryIndex(const TIndexDefinition& Definition);
void MakeEmptyTextIndex(TIndexDefinition& Definition);

// Where the header repair reports its findings (the repairing cursor's log):
// the one repair log of all table files, under the name this file's callers
// know.
using TIndexRepairLog = TRepairLog;

// What the index file needs of the table that owns it, beyond the cache's needs.
class TIndexFileTable : public TBlockCacheTable {
 public:
  // The index page size of the table's data header.
  virtual int32_t IndexPageSize() const = 0;
  // The table's field with this number (1-based), or nullptr.
  virtual const TFieldDefinition* FieldByNumber(uint16_t FieldNum) const = 0;
  // The table is enciphered: headers, definitions and pages are ciphered per
  // buffer with the table's cipher.
  virtual bool Encrypted() const = 0;
  virtual void EncryptBuffer(void* Buffer, size_t Size) = 0;
  virtual void DecryptBuffer(void* Buffer, size_t Size) = 0;
  // The log of the cursor that repairs the table (nullptr: findings are only
  // counted).
  virtual TIndexRepairLog* RepairLog(TDataCursor* DataCursor) = 0;
};

class TIndexFile;

// One cached index page. The header lives beside the entry memory; entries
// are held unpacked, KS + 10 bytes each:
//   offset  size  field
//        0    KS  key
//       KS     4  record number (leaves) or child page number, int32
//   KS + 4     4  lower-key count (0 in leaves), int32
//   KS + 8     1  duplicate count
//   KS + 9     1  trailing count
// Raw pages hold B opaque bytes instead. Positions are 1-based; a position
// outside 1 to NumberOfKeys is refused with KELVOR_INDEXCORRUPT.
class TPage : public TCacheBuffer {
 public:
  explicit TPage(TIndexFile& Owner);
  // A free-standing page (a cursor's copy of its current leaf, a scan's
  // leaf): its entry memory comes with its first entries or copy, so that a
  // cursor that never walks an index allocates and zeroes no page.
  TPage(TIndexFile& Owner, TNoBytes);

  // Clears entries and header, loads the key settings of slot DefinitionPos
  // (all zero for kNoIndexSlot and kRawPageSlot). The entry memory is not
  // zeroed: no byte beyond the page's size is ever read, and every growth of
  // the size zeroes the bytes it exposes.
  void Initialize(uint8_t DefinitionPos) override;
  // As Initialize (a cursor's copy of its current page when it stands on no
  // key empties it so).
  void Empty(uint8_t DefinitionPos);
  // Copies entries, header and key settings (and dirty flag and number).
  void Copy(const TCacheBuffer& ToCopy) override;
  // Copy from a page known to be one (no type check): the cursor takes its
  // private copy of the current leaf on every step.
  void CopyPage(const TPage& Other);
  // Unpacks a page image (deciphered first when the table is encrypted).
  // Refused as the cache protocol says; a corrupt image raises KELVOR_INDEXCORRUPT and leaves
  // the page as it was.
  bool Read(const uint8_t* ReadBuffer) override;
  // Packs the page into its image (enciphered when the table is encrypted).
  // Entries that do not fit the page raise KELVOR_INDEXCORRUPT.
  void Write(uint8_t* WriteBuffer) override;

  uint8_t PageType() const { return FHeader.PageType; }
  void SetPageType(uint8_t Value);
  uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
  // Resizes the entry memory (new entries zero).
  void SetNumberOfKeys(uint16_t Value);
  int32_t LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(int32_t Value);
  int32_t RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(int32_t Value);
  uint16_t CompressedSize() const { return FHeader.CompressedSize; }
  void SetCompressedSize(uint16_t Value);
  const TPageHeader& Header() const { return FHeader; }

  uint16_t KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  uint8_t KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  // Key settings set directly (pages of working copies, tests).
  void SetKeySettings(uint16_t KeySize, bool KeyUnique, uint8_t KeyCompressionType,
                      bool NoKeyStatistics);

  bool IsLeaf() const { return FHeader.PageType == ptLeaf || FHeader.PageType == ptRootLeaf; }
  bool IsRaw() const { return FHeader.PageType == ptRaw; }

  // The key of an entry (KeySize bytes).
  uint8_t* GetKey(int32_t KeyCounter);
  const uint8_t* GetKey(int32_t KeyCounter) const;
  // GetKey without the position check, for a search that made it once for
  // the last position it visits (GetKey(NumberOfKeys())) and stays within 1
  // to NumberOfKeys.
  const uint8_t* KeyAt(int32_t KeyCounter) const {
    assert(KeyCounter >= 1 && KeyCounter <= FHeader.NumberOfKeys && !IsRaw() &&
           static_cast<int64_t>(KeyCounter) * EntrySize() <= Size());
    return Buffer() + static_cast<size_t>(KeyCounter - 1) * static_cast<size_t>(EntrySize());
  }
  // Inserts an entry after KeyCounter (0: at the front) with the KeySize key
  // bytes of NewBuffer; KeyCounter becomes its position.
  void InsertKey(const uint8_t* NewBuffer, int32_t& KeyCounter);
  void UpdateKey(const uint8_t* NewBuffer, int32_t KeyCounter);
  // Removes an entry; KeyCounter is clamped to the new NumberOfKeys.
  void DeleteKey(int32_t& KeyCounter);
  // Appends the entries of From from position First to its last, in order,
  // with one block copy (a split's upper half): each keeps its key and record
  // number, and its lower-key count where this page keeps them; duplicate and
  // trailing counts start zero, as after InsertKey. From is left as it was.
  void AppendEntries(const TPage& From, int32_t First);
  // Appends an entry after the last one, as InsertKey at the end with its
  // record (child) number, lower-key count (where the page keeps them) and,
  // on a compressed leaf, its counts and the page's sum as
  // AdjustCompressedSize keeps them. False, the page unchanged, when a page
  // that holds entries has no room for it (past MaximumKeys, or a compressed
  // leaf's bytes past the buffer): a bottom-up build's append.
  bool AppendEntry(const uint8_t* Key, int32_t Number, int32_t LowerKeyCount);
  // Record or child page number; 0 (and nothing set) on an empty page.
  int32_t GetRecordNumber(int32_t KeyCounter) const;
  // The same for a position that may lie beyond the entries (a look ahead):
  // 0 there, never an error.
  int32_t RecordNumberIfAny(int32_t KeyCounter) const {
    if (KeyCounter < 1 || KeyCounter > FHeader.NumberOfKeys || IsRaw() ||
        static_cast<int64_t>(KeyCounter) * EntrySize() > Size())
      return 0;
    return LoadUnaligned<int32_t>(Buffer() + static_cast<size_t>(KeyCounter - 1) * static_cast<size_t>(EntrySize()) +
                                  FKeySize);
  }
  void SetRecordNumber(int32_t KeyCounter, int32_t Value);
  // 1 on leaves, the stored count on root and internal pages, 0 when empty.
  int32_t GetLowerKeyCount(int32_t KeyCounter) const;
  // Root and internal pages with key statistics only.
  void SetLowerKeyCount(int32_t KeyCounter, int32_t Value);
  void IncLowerKeyCount(int32_t KeyCounter);
  void DecLowerKeyCount(int32_t KeyCounter);
  int64_t TotalLowerKeyCount() const;
  // Keys below the entries before KeyCounter.
  int64_t GetPageKeyCount(int32_t KeyCounter) const;
  uint8_t GetDuplicateCount(int32_t KeyCounter) const;
  uint8_t GetTrailingCount(int32_t KeyCounter) const;

  // Capacity in entries, and whether the page must be split.
  int32_t MaximumKeys() const;
  bool PageDataOverflowed() const;
  // Gives a raw page its B bytes.
  void AllocateBuffer();
  uint8_t* RawData() { return Buffer(); }

  // Keeping CompressedSize exact on compressed leaves: after entry KeyCounter
  // was inserted, before it is deleted, or (without touching the sum) after
  // entries moved so that KeyCounter and its successor need new counts.
  enum TSizeChange : uint8_t { scInserted, scDeleting, scRecount };
  void AdjustCompressedSize(int32_t KeyCounter, TSizeChange Change);
  // Recomputes every entry's counts and the sum.
  void CalcCompressedSize();
  // Stored size of an entry with these counts under this page's settings.
  int32_t StoredEntrySize(int32_t DuplicateCount, int32_t TrailingCount) const;
  bool Compressed() const { return IsLeaf() && FKeyCompressionType != kcNone; }

 private:
  int32_t EntrySize() const { return FKeySize + 10; }
  uint8_t* Entry(int32_t KeyCounter);
  const uint8_t* Entry(int32_t KeyCounter) const;
  // The lower-key counts of entries 1 to Count of a root or internal page.
  int64_t SumLowerKeyCounts(int32_t Count) const;
  void CheckPosition(int32_t KeyCounter) const;
  // SetNumberOfKeys; ZeroNew false leaves the last entry's bytes to the
  // caller, which writes them whole.
  void ResizeEntries(uint16_t Value, bool ZeroNew);
  void MarkDirty() { SetIsDirty(true); }
  bool HasKeyStatistics() const { return !IsLeaf() && !FNoKeyStatistics; }
  // The counts of the entry at KeyCounter against its predecessor in Keys.
  void CountsOf(const uint8_t* Key, const uint8_t* PreviousKey, int32_t& DuplicateCount,
                int32_t& TrailingCount) const;
  // Recomputes and stores the counts of an entry; its new stored size.
  int32_t Recount(int32_t KeyCounter);
  int32_t StoredSizeAt(int32_t KeyCounter) const;
  // Unpacks the entries of an image's area into Entries; KELVOR_INDEXCORRUPT on any bound
  // violated.
  void Unpack(const TPageHeader& Header, const uint8_t* Area, int32_t AreaSize,
              TBuffer& Entries) const;
  [[noreturn]] void Corrupt() const;

  TIndexFile& FIndexFile;
  TPageHeader FHeader{};
  uint16_t FKeySize = 0;
  bool FKeyUnique = false;
  uint8_t FKeyCompressionType = 0;
  bool FNoKeyStatistics = false;
};

// The index file's 32 definitions in memory (24 KiB). A slot's bytes count
// only once it has been handed out for writing (it is zeroed then); until
// that, and again after a clear, the slot reads as zeros. So neither making
// the set nor clearing it (at every open, create and close: a statement's
// result table does all three each run) touches the 24 KiB. Every hand-out
// for writing and every clear moves the set's stamp on, so a reader that
// keeps what it derived from a definition (a cursor's key definitions) sees
// when it may have changed.
class TIndexSlotDefinitions {
 public:
  template <std::integral TSlot>
  TIndexDefinition& operator[](TSlot Slot) {
    assert(std::cmp_greater_equal(Slot, 0) && std::cmp_less(Slot, kIndexSlotCount));
    if (FWritten[Slot] == 0) {
      std::memset(static_cast<void*>(&FSlots[Slot]), 0, sizeof(TIndexDefinition));
      FWritten[Slot] = 1;
    }
    MoveStamp();
    return FSlots[Slot];
  }
  template <std::integral TSlot>
  const TIndexDefinition& operator[](TSlot Slot) const {
    assert(std::cmp_greater_equal(Slot, 0) && std::cmp_less(Slot, kIndexSlotCount));
    return FWritten[Slot] != 0 ? FSlots[Slot] : kEmptySlot;
  }
  // False while the slot reads as zeros without having been written.
  template <std::integral TSlot>
  bool Written(TSlot Slot) const {
    assert(std::cmp_greater_equal(Slot, 0) && std::cmp_less(Slot, kIndexSlotCount));
    return FWritten[Slot] != 0;
  }
  uint32_t Stamp() const { return LoadUnaligned<uint32_t>(FStamp); }
  void Clear() {
    MoveStamp();
    std::memset(FWritten, 0, sizeof FWritten);
  }

 private:
  static const TIndexDefinition kEmptySlot;
  void MoveStamp() { StoreUnaligned<uint32_t>(FStamp, Stamp() + 1); }

  // Bytes only, so the set keeps the packed definitions' alignment of 1 and
  // their place in the file object. Left unset: see FWritten.
  TIndexDefinition FSlots[kIndexSlotCount];
  uint8_t FWritten[kIndexSlotCount]{};
  uint8_t FStamp[4]{};
};

// The index file of a local table.
class TIndexFile : public TBufferedFile {
 public:
  TIndexFile(TDataEngine& Engine, TIndexFileTable& Table);
  explicit TIndexFile(TIndexFileTable& Table);  // on GetDataEngine()
  ~TIndexFile() override;

  AnsiString ProperFileName() const override;

  // ---- File lifecycle ------------------------------------------------------

  // Opens and reads the header and definitions: KELVOR_OLDVERSION for an older version,
  // KELVOR_BADSIGNATURE for an unknown version or a foreign signature, KELVOR_HEADERCORRUPT for more than 30
  // secondary indexes or a page size out of range. A failed open closes again.
  void OpenFile() override;
  // Drops the cache, closes, and clears the definitions in memory.
  void CloseFile() override;
  // Creates the file with an empty header in memory (version 6, the engine's
  // signature, no pages, dirty) and all-zero definitions.
  void CreateFile() override;

  // ---- The block cache's operations ----------------------------------------

  TCacheBuffer* CreateBufferObject() override;
  [[noreturn]] void BufferCorruptError() override;
  void CheckMaximumSize() override;
  void IncIOBlocksUsed() override;
  int32_t GetMaxBuffers() override;
  int32_t GetReadAheadBuffers() override { return 1; }
  int32_t IOBlockSize() const override;
  int32_t BufferSize() const override { return IOBlockSize() - kPageHeaderSize; }
  int64_t HeaderSize() const override { return kIndexFileHeaderSize; }
  int32_t IOBlocksUsed() const final;
  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
  void SetLastUpdateStamp(int32_t Value) override { FHeader.UpdateStamp = Value; }
  void MarkHeaderDirty() override { FHeader.IsDirty = 1; }
  bool HeaderChanged() const override { return HeaderIsDirty() || FIndexesAreDirty; }
  uint8_t BufferExpand() const override { return 4; }

  // ---- Header --------------------------------------------------------------

  void ReadHeader() override;
  // Writes when forced or dirty (stamp + 1); true when written.
  bool WriteHeader(bool ForceHeader) override;
  // Ends the file after the definitions and resets the header to no pages.
  void ClearHeader() override;
  // Raises KELVOR_HEADERCORRUPT at the first inconsistency of header and definitions.
  void CheckHeader() override;
  // Reports every inconsistency to the log of DataCursor (through the table)
  // and, unless VerifyOnly, fixes what can be fixed here; false when anything
  // was found.
  bool RepairHeader(TDataCursor* DataCursor, bool VerifyOnly) override;
  bool RepairHeader(TIndexRepairLog* Log, bool VerifyOnly);
  void GetHeader(TIndexHeader& Header) const { Header = FHeader; }
  // The header of a remote table, as the server sent it (nothing is read or
  // written here for such a table).
  void AssignRemoteHeader(const TIndexHeader& Header) { FHeader = Header; }
  const TIndexHeader& Header() const { return FHeader; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }

  int32_t GetRootPageNumber(uint8_t IndexPos) const;
  void SetRootPageNumber(uint8_t IndexPos, int32_t Value);
  int32_t GetDataRootPageNumber(uint8_t IndexPos) const;
  void SetDataRootPageNumber(uint8_t IndexPos, int32_t Value);
  // The free chain's head, else the page the file would grow by.
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t Value);
  uint8_t IndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(uint8_t Value);
  bool AutoPrimaryIndex() const;
  // 0, or 1 to IOBlocksUsed.
  bool ValidPageNumber(int32_t PageNumber) const;

  // ---- Definitions ---------------------------------------------------------

  // The definition of slot IndexPos (0 to 31; others raise KELVOR_INDEXCORRUPT).
  TIndexDefinition& GetIndexDefinition(uint8_t IndexPos);
  const TIndexDefinition& GetIndexDefinition(uint8_t IndexPos) const;
  // Moves on whenever a definition may have changed (handed out for
  // writing, read, cleared): equal stamps mean equal definitions.
  uint32_t DefinitionsStamp() const { return FIndexDefinitions.Stamp(); }
  // Takes name and key settings of Buffer; the slot's root page becomes 0.
  void SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer);
  // Takes only name, key fields and descending flags.
  void UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer);
  void AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition);
  void AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition);
  void DeleteIndex(uint8_t IndexPos, bool AdjustIndexDefinitions);
  // A slot 0 to IndexCount has this name (case-insensitive, untrimmed).
  bool IndexExists(std::string_view NewName) const;
  bool IndexesAreDirty() const { return FIndexesAreDirty; }
  // The header's state in memory, taken before a journaled commit and given
  // back when it fails.
  struct TCommitState {
    TIndexHeader Header;
    bool IndexesAreDirty;
  };
  TCommitState SaveCommitState() const { return {FHeader, FIndexesAreDirty}; }
  void RestoreCommitState(const TCommitState& State) {
    FHeader = State.Header;
    FIndexesAreDirty = State.IndexesAreDirty;
    // The commit's rollback may have put other definitions back in the file.
    FZeroSlotsInFile = 0;
  }

  void ReadIndexDefinitions();
  // Writes when forced or changed; true when written.
  bool WriteIndexDefinitions(bool Force);
  void ClearIndexDefinitions();

  TIndexFileTable& Table() const { return FTable; }

 private:
  friend class TPageWalk;
  [[noreturn]] void Raise(uint16_t ErrorCode, std::string_view IndexName = {},
                          std::string_view FieldName = {}) const;
  void CheckPageSize() const;
  // Key length of a definition's fields (record ID 5, hash 17, else the
  // field's key size + 1); -1 when a field is unknown or a BLOB.
  int32_t ComputedKeyLength(const TIndexDefinition& Definition) const;
  void CheckNewKeyFields(const TIndexDefinition& Definition, std::string_view IndexName) const;

  TIndexFileTable& FTable;
  TIndexHeader FHeader{};
  bool FIndexesAreDirty = false;
  TIndexSlotDefinitions FIndexDefinitions;
  // A bit per definition slot the file is known to hold as zeros: all from
  // a create until the file is read, closed or rolled back, then what the
  // last write of the definitions wrote as zeros.
  uint32_t FZeroSlotsInFile = 0;
};

// Guards a walk over the pages of an index file, against page numbers read
// from corrupt pages: every page number must be one the file holds; a chain
// (free pages, raw pages, siblings) that takes more steps than the file has
// pages has a cycle; a descent deeper than kMaxTreeDepth levels is no tree.
// Each violation raises KELVOR_INDEXCORRUPT.
inline constexpr int32_t kMaxTreeDepth = 64;

class TPageWalk {
 public:
  explicit TPageWalk(const TIndexFile& File);

  // One more page of a chain (0 ends the chain and is not counted).
  void Step(int32_t PageNumber);
  // One level down into PageNumber, and back up.
  void Descend(int32_t PageNumber);
  void Ascend() {
    if (FDepth > 0) --FDepth;
  }
  int32_t Steps() const { return FChain.Steps(); }
  int32_t Depth() const { return FDepth; }

 private:
  void CheckNumber(int32_t PageNumber) const;

  const TIndexFile& FFile;
  TBlockChainWalk FChain;
  int32_t FDepth = 0;
};

}  // namespace kelvor
