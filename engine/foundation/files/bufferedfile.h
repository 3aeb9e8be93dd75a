// The block cache of a table file. A table's data, index and BLOB files are
// block files: a fixed header followed by numbered blocks of equal size
// (records, index pages, BLOB blocks). TBufferedFile extends the engine file
// handle with a cache of block buffers: callers get a block by number, change
// it in memory and release it; the cache writes changed blocks back in runs of
// consecutive blocks, reads ahead several blocks in one read when a cursor
// walks the file, keeps recently used buffers, evicts unchanged, unused
// buffers first, and grows instead of writing changed buffers early where that
// would break a transaction.
//
// The file kinds (data, index, BLOB) derive from TBufferedFile and their
// buffer kinds from TCacheBuffer; they supply the sizes, the header and the
// per-kind rules through the pure virtual operations below.
//
// Block n (1-based) starts at HeaderSize + (n - 1) x IOBlockSize. The base
// buffer holds the first BufferSize bytes of a block's image; kinds whose
// blocks carry a header of their own (index pages, BLOB blocks) place it in
// their buffers' Read and Write.
//
// The cache belongs to one table object and has no lock of its own; its
// callers are serialised by the table's session. Transfers hold the shared
// file's section around seek and transfer, because other sessions of the
// process may cache the same file.
#pragma once

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/base/blockdirectory.h"
#include "foundation/base/blockpool.h"
#include "foundation/base/codepage.h"
#include "foundation/base/memory.h"
#include "foundation/engine/errors.h"
#include "foundation/files/enginefile.h"

namespace kelvor {

class TBufferedFile;
class TDataCursor;
template <class TKind>
class THeldBlock;

// Direction of the walk a block is asked for in; it decides the read-ahead.
enum : uint8_t {
  rdNone = 0,
  rdForward = 1,   // the range read starts with the asked block
  rdBackward = 2,  // the range read ends with the asked block
};

// What the cache needs of the shared table that owns its file.
class TBlockCacheTable {
 public:
  virtual ~TBlockCacheTable() = default;

  // The names errors report: the table's proper name and its database's.
  virtual AnsiString ProperTableName() const = 0;
  virtual AnsiString ProperDataDirectoryName() const = 0;
  // The table is inside a transaction: changed blocks must stay in the cache
  // until commit, because a rollback only drops the cached buffers.
  virtual bool InTransaction() const = 0;
  // Something was written to one of the table's files since it was opened.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo(bool Value) = 0;
  // The session asks the operating system to flush after every write.
  virtual bool ForceBufferFlush() const = 0;
};

// What the cache needs of the cursor that asks for a block.
class TBlockCacheCursor {
 public:
  virtual ~TBlockCacheCursor() = default;

  // The session reads under the table read lock taken by the cursor itself,
  // so a miss needs no lock of its own.
  virtual bool StrictChangeDetection() const = 0;
  // Takes the table's read lock without change handling. True when the table
  // changed under the cursor; its cached buffers have then been dropped.
  virtual bool ReadLockTableQuiet() = 0;
  // Data files: how many records from the current one, in Direction, are worth
  // reading ahead (at most Count).
  virtual int32_t PlanReadAhead(int32_t Count, uint8_t Direction) = 0;
  // BLOB files: the cursor's pending BLOB block count, at most Count.
  virtual int32_t BlobReadAheadCount(int32_t Count) = 0;
};

// Where a buffer object made in one piece with its bytes keeps them
// (TBufferedFile::PlaceBufferObject); the default places nothing, and the
// bytes live on the heap.
struct TBufferPlace {
  bool Placed = false;       // the object lies in a chunk of its file's pool
  uint8_t* Bytes = nullptr;  // the chunk's bytes behind the object
  int32_t Capacity = 0;
};

// One cached block. Buffer kinds override Copy, Initialize, Read and Write
// (to encipher records, pack index pages, carry block headers).
class TCacheBuffer {
 public:
  // Size is the owner's BufferSize.
  explicit TCacheBuffer(TBufferedFile& Owner, TBufferPlace Place = {});
  // No memory yet (size 0): for a kind that sizes its memory as its
  // contents grow, where allocating and zeroing a whole block up front
  // would be wasted.
  struct TNoBytes {};
  TCacheBuffer(TBufferedFile& Owner, TNoBytes) : FBufferedFile(Owner) {}
  virtual ~TCacheBuffer();
  TCacheBuffer(const TCacheBuffer&) = delete;
  TCacheBuffer& operator=(const TCacheBuffer&) = delete;

  // Takes IsDirty and Number of the other buffer and the bytes both have.
  virtual void Copy(const TCacheBuffer& ToCopy);
  // Copies Size bytes in from memory and marks the buffer dirty.
  virtual void CopyBuffer(const void* BufferToCopy);
  // Copies Size bytes out.
  virtual void CopyToBuffer(void* BufferToCopyTo) const;
  // Zero-fills the memory and clears ReadFlag and IsDirty. A buffer queued
  // for writing (a free block taken again in place) stays queued, and
  // changed: the write queue is the cache's, and the zeroed block must reach
  // the file. DefinitionPos is the index slot for index pages, unused
  // otherwise.
  virtual void Initialize(uint8_t DefinitionPos);
  // Offer of a block image read from the file. Refused (false) when the buffer
  // is in use, dirty or read-flagged; a refusal clears ReadFlag. Otherwise the
  // owner's BufferSize bytes are taken and IsDirty is cleared.
  virtual bool Read(const uint8_t* ReadBuffer);
  // Puts the buffer's image into the write area (at the block's place) and
  // clears WriteFlag and IsDirty.
  virtual void Write(uint8_t* WriteBuffer);
  virtual bool IsEqualTo(const TCacheBuffer& ToCompare) const;
  virtual bool IsEqualToBuffer(const void* BufferToCompare) const;

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() { FUseCount = 0; }

  TBufferedFile& BufferedFile() const { return FBufferedFile; }
  uint8_t* Buffer() { return FData; }
  const uint8_t* Buffer() const { return FData; }
  uint16_t UseCount() const { return FUseCount; }
  bool IsDirty() const { return FIsDirty; }
  // Marking a buffer changed also counts as a change of its bytes for the
  // cache stamp (see Changed); clearing the flag (a write) changes nothing.
  void SetIsDirty(bool Value) {
    FIsDirty = Value;
    if (Value) FChanged = true;
  }
  // The bytes may differ from what they were at the buffer's last release:
  // it was marked changed, copied into or initialised since. The release
  // then moves the cache stamp (TBufferedFile::CacheStamp); a buffer that
  // was only read keeps it, even when it holds unwritten changes.
  bool Changed() const { return FChanged; }
  void MarkChanged() { FChanged = true; }
  bool WriteFlag() const { return FWriteFlag; }
  void SetWriteFlag(bool Value) { FWriteFlag = Value; }
  bool ReadFlag() const { return FReadFlag; }
  void SetReadFlag(bool Value) { FReadFlag = Value; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value) { FNumber = Value; }
  // Bytes in use. Setting it grows the memory (new bytes zero) and never
  // shrinks it.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  // Allocates at least Bytes (new bytes zero) without changing Size, so that
  // a buffer whose contents grow step by step is not reallocated each step.
  void Reserve(int32_t Bytes) {
    if (Bytes > FCapacity) Grow(Bytes);
  }
  // Bytes allocated.
  int32_t BufferSize() const { return FCapacity; }
  // Ends a buffer the cache made (CreateBufferObject, PlaceBufferObject):
  // a placed one goes back to its file's pool.
  static void Destroy(TCacheBuffer* Buffer) noexcept;
  // The neighbours in the cache's chain (set by the cache only).
  TCacheBuffer* NextBuffer() const { return FNextBuffer; }
  TCacheBuffer* PrevBuffer() const { return FPrevBuffer; }

 private:
  friend class TBufferedFile;

  // Moves the bytes to (or grows them on) the heap: at least Bytes, the
  // new ones zero. Throws std::bad_alloc (the buffer is then unchanged).
  void Grow(int32_t Bytes);

  TBufferedFile& FBufferedFile;
  bool FOrphaned = false;  // dropped from the cache while in use
  bool FIsDirty = false;
  bool FChanged = false;  // see Changed
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FPlaced = false;     // the object lies in its file's pool (TBufferPlace)
  bool FHeapBytes = false;  // FData is the buffer's own heap block
  uint16_t FUseCount = 0;
  int32_t FNumber = 0;
  int32_t FSize = 0;
  int32_t FCapacity = 0;      // bytes at FData
  uint8_t* FData = nullptr;  // the bytes behind the object, or on the heap
  TCacheBuffer* FNextBuffer = nullptr;  // towards the tail (less recently used)
  TCacheBuffer* FPrevBuffer = nullptr;  // towards the head (more recently used)
};

// The next value of a file header's UpdateStamp: a change counter that wraps.
inline int32_t NextUpdateStamp(int32_t Stamp) {
  return static_cast<int32_t>(static_cast<uint32_t>(Stamp) + 1u);
}

// Owns a buffer of the cache and ends it as TCacheBuffer::Destroy does.
struct TCacheBufferDelete {
  void operator()(TCacheBuffer* Buffer) const noexcept { TCacheBuffer::Destroy(Buffer); }
};
using TOwnedCacheBuffer = std::unique_ptr<TCacheBuffer, TCacheBufferDelete>;

class TBufferedFile : public TEngineFile {
 public:
  TBufferedFile(TDataEngine& Engine, TBlockCacheTable& DataTable);
  explicit TBufferedFile(TBlockCacheTable& DataTable);  // on GetDataEngine()
  // Drops the buffers (unwritten changes are lost: callers flush first).
  ~TBufferedFile() override;

  // ---- File lifecycle ------------------------------------------------------

  // Opens unless already open.
  void OpenFile() override;
  // When open: drops every buffer (changed ones are not written) and closes.
  void CloseFile() override;

  // ---- Blocks --------------------------------------------------------------

  // Gets block BufferNum (1-based) into Held (releasing what Held held
  // before), pinned until Held releases it (see THeldBlock). BufferNum =
  // IOBlocksUsed + 1 appends a zeroed block without reading. ReadAhead with a
  // Direction lets a miss read several blocks in one read. DefinitionPos goes
  // to Initialize of new buffers. DataCursor is the asking cursor (nullptr:
  // no read lock, no read-ahead). TKind is the file kind's buffer class.
  // False: the table changed under the cursor and its buffers were dropped;
  // Held is empty and the caller positions again and asks again.
  template <class TKind>
  [[nodiscard]] bool GetBuffer(TBlockCacheCursor* DataCursor, uint8_t DefinitionPos, int32_t BufferNum,
                 bool ReadAhead, uint8_t Direction, THeldBlock<TKind>& Held);
  // Hints of a reader that knows which blocks it will ask for next (a walk
  // in key order reads their numbers from its leaf page), so that the memory
  // system fetches them while the reader works on the blocks before:
  // Prefetch asks for a cached block's buffer, object and bytes;
  // PrefetchEntry, for a block further ahead, only for the cache's entry
  // naming it, which the later Prefetch then finds at hand. Nothing is
  // pinned, moved, counted or read; a block not cached is skipped.
  // Always inlined: a walk asks on every step, and a call left standing
  // would be dropped, the compiler seeing a function that only prefetches
  // as free of effects (PrefetchLine).
  [[gnu::always_inline]] void Prefetch(int32_t Number) const noexcept {
    const TCacheBuffer* buffer = FDirectory.Find(Number);
    if (buffer == nullptr) return;
    // A placed buffer's bytes follow its object in one chunk of the pool, so
    // the chunk's lines are known from the object's address alone, without
    // waiting for the object to arrive; an object on the heap brings its own.
    const auto* chunk = reinterpret_cast<const uint8_t*>(buffer);
    PrefetchLine(chunk);
    for (size_t at = kCacheLineBytes; at < FPool.ChunkSize(); at += kCacheLineBytes) PrefetchLine(chunk + at);
  }
  [[gnu::always_inline]] void PrefetchEntry(int32_t Number) const noexcept {
    if (const void* entry = FDirectory.EntryAddress(Number)) PrefetchLine(entry);
  }
  // For the block asked for next, whose buffer an earlier Prefetch brought:
  // the links of its neighbours in the chain, which its hit rewrites as it
  // moves the buffer to the head. In a large cache they lie anywhere, and
  // each would be one more wait on memory.
  [[gnu::always_inline]] void PrefetchChainLinks(int32_t Number) const noexcept {
    const TCacheBuffer* buffer = FDirectory.Find(Number);
    if (buffer == nullptr || buffer == FFirstBuffer) return;
    if (buffer->FPrevBuffer != nullptr) PrefetchLine(&buffer->FPrevBuffer->FNextBuffer);
    if (buffer->FNextBuffer != nullptr) PrefetchLine(&buffer->FNextBuffer->FPrevBuffer);
  }
  // The hints of a walk that knows the blocks of its next steps (0: none
  // there), each step's hint finding what an earlier step's brought: the
  // entry of the block four steps on, the block two steps on, the chain
  // links of the next one. Nothing for a cache of fewer than
  // kFewWalkBuffers blocks.
  [[gnu::always_inline]] void PrefetchSteps(int32_t Next, int32_t Second, int32_t Fourth) const noexcept {
    if (FDirectory.size() < kFewWalkBuffers) return;
    PrefetchChainLinks(Next);
    Prefetch(Second);
    PrefetchEntry(Fourth);
  }
  // A cache of fewer blocks stays within the processor's own caches (a
  // query's result table): a walk over it asks for nothing ahead, which
  // would gain nothing there.
  static constexpr size_t kFewWalkBuffers = 2048;
  // Writes the queued buffers in runs of consecutive blocks; true when anything
  // was written. A failed run stays queued and dirty, so nothing is lost.
  bool FlushBuffers();
  // Frees every buffer, dirty or not, and empties the write queue (unused
  // ones may be kept as spares for the next new buffers, never as blocks).
  void FreeBuffers();
  // Frees the changed buffers only (dirty, queued or held) and empties the write
  // queue: what a rollback drops. The unchanged ones stay cached; they hold
  // the file's blocks as long as nobody else wrote them meanwhile, which the
  // caller checks by the header's update stamp.
  void FreeChangedBuffers();
  // The buffers FlushBuffers would write now, in the order it would write
  // them (a journaled commit reads their old images first).
  std::vector<TCacheBuffer*> QueuedBuffers() const;
  // Marks Buffers (cached, unused) changed and queued again, each once: the
  // blocks a commit wrote before it failed, which are still the table's
  // unwritten changes once the commit has put the file back.
  void Requeue(const std::vector<TCacheBuffer*>& Buffers);
  // Shrinks the cache towards GetMaxBuffers by freeing evictable buffers.
  void AdjustBuffers();
  // Zeroes the statistics and sets the cache limit, then the read-ahead count
  // (so a kind may derive it from BufferCapacity); the file kinds call it when
  // they open or create a file.
  virtual void InitializeBuffers();

  // ---- Operations of the file kinds ----------------------------------------

  // A new buffer object of the kind (not yet initialised or numbered): made
  // with new, or by PlaceBufferObject.
  virtual TCacheBuffer* CreateBufferObject() = 0;
  // Raises the kind's corrupt-buffers error naming table and database.
  [[noreturn]] virtual void BufferCorruptError() = 0;
  // Raises KELVOR_TABLEFULL (table full) unless the file may take one more block.
  virtual void CheckMaximumSize() = 0;
  // Counts one more block in the header (which becomes dirty).
  virtual void IncIOBlocksUsed() = 0;
  // The cache limit in buffers.
  virtual int32_t GetMaxBuffers() = 0;
  // How many buffers a read-ahead may fill.
  virtual int32_t GetReadAheadBuffers() = 0;
  virtual int32_t IOBlockSize() const = 0;
  virtual int32_t BufferSize() const = 0;
  virtual int64_t HeaderSize() const = 0;
  virtual int32_t IOBlocksUsed() const = 0;
  // The update stamp of the kind's header: read, and set in memory.
  virtual int32_t LastUpdateStamp() const = 0;
  virtual void SetLastUpdateStamp(int32_t Value) = 0;
  // Marks the kind's header changed: the next WriteHeader writes it.
  virtual void MarkHeaderDirty() = 0;
  // Whether the header or definitions in memory may differ from what was
  // last read or written (a kind that cannot tell answers true).
  virtual bool HeaderChanged() const { return true; }
  // Buffers added to the limit when nothing can be evicted.
  virtual uint8_t BufferExpand() const = 0;
  // How many blocks to read for a miss in Direction; here 1.
  virtual int32_t GetReadAheadCount(TBlockCacheCursor* DataCursor, uint8_t Direction);
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool ForceHeader) = 0;
  // Counts a change in the header's update stamp without writing it (inside
  // transactions): the header becomes dirty, the table written to.
  void UpdateHeaderStamp();
  // Ends the file after its header and drops every cached block, changed or
  // not (a held block stays valid until its holder releases it); flushes the
  // system's buffers when the session forces flushes; marks the table as
  // written to.
  virtual void ClearHeader();
  virtual void CheckHeader() = 0;
  virtual bool RepairHeader(TDataCursor* DataCursor, bool VerifyOnly) = 0;
  // Reads the header again; true when another writer moved its update stamp.
  bool CheckForChanges();
  // The flush mark of the data file (other kinds have none): the table
  // writes it into the header before the first block of a flush, and the
  // flush's last header write takes it away, so a writer that died in
  // between leaves it behind for the next one.
  virtual void WriteFlushMark() {}
  // The header last read carried the mark of an unfinished flush.
  virtual bool FlushMarked() const { return false; }
  // The header last read carried the mark of a journaled commit that did
  // not end (the data file; other kinds have none).
  virtual bool JournalMarked() const { return false; }

  // ---- Properties ----------------------------------------------------------

  TBlockCacheTable& DataTable() const { return FDataTable; }
  AnsiString TableName() const { return FDataTable.ProperTableName(); }
  AnsiString ProperDataDirectoryName() const { return FDataTable.ProperDataDirectoryName(); }
  // HeaderSize + IOBlocksUsed x IOBlockSize.
  int64_t FileSize() const;
  // The blocks that can be reached: those the header counts, less any the
  // file did not hold when the header was read (a damaged count). Block
  // numbers and chain walks are bounded by it, so a count beyond the file
  // never sends a walk through blocks that do not exist.
  int32_t BlocksPresent() const { return IOBlocksUsed() - FMissingBlocks; }
  // Statistics since InitializeBuffers; the counts wrap around.
  int32_t CacheHits() const { return static_cast<int32_t>(FCacheHits); }
  int32_t CacheMisses() const { return static_cast<int32_t>(FCacheMisses); }
  int32_t Reads() const { return static_cast<int32_t>(FReads); }
  int64_t TotalReads() const { return FTotalReads; }
  int32_t Writes() const { return static_cast<int32_t>(FWrites); }
  int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
  // An exclusive file that never evicts: its cache only grows.
  bool BufferAll() const { return FBufferAll; }
  void SetBufferAll(bool Value) { FBufferAll = Value; }

  // Where block Number starts in the file.
  int64_t BlockPosition(int32_t Number) const;
  // Reads up to Count bytes at Position as the file holds them (not through
  // the cache): the count read, fewer at the end of the file.
  int32_t ReadStored(int64_t Position, void* Buffer, int32_t Count);

  // The cache's current limit in buffers, and the buffers cached.
  int32_t BufferCapacity() const { return FBufferCapacity; }
  int32_t BufferCount() const { return static_cast<int32_t>(FDirectory.size()); }
  // The chain from the most to the least recently used buffer.
  TCacheBuffer* FirstBuffer() const { return FFirstBuffer; }
  TCacheBuffer* LastBuffer() const { return FLastBuffer; }
  int32_t WriteQueueLength() const { return static_cast<int32_t>(FWriteBuffers.size()); }
  // Blocks held at the moment (cached or dropped while held).
  int32_t HeldBlocks() const;
  // Blocks handed out by GetBuffer and not yet given back, a block held
  // twice counted twice: a call that gives back all it took leaves the count
  // as it found it (what the cursor's debug checks compare, at no cost).
  int64_t Pins() const { return FPins; }
  // Changes whenever the cached blocks may no longer be what they were: a
  // block cached, dropped or read again, a block released that was changed
  // while it was held (TCacheBuffer::Changed), the cache dropped. Numbers
  // are unique among all files of the process, so two equal readings saw
  // the same file with the same blocks, all of them still cached: a walk
  // over blocks it found cached then finds them again, unchanged and
  // without a miss (where other writers' changes are noticed).
  uint64_t CacheStamp() const { return FCacheStamp; }

  // Debug builds (without NDEBUG) assert the cache's invariants: each
  // table entry's number is its buffer's; the chain links
  // exactly the listed buffers, both ways, from FirstBuffer to LastBuffer;
  // every queued buffer is listed, changed, flagged for writing and queued
  // once; every flagged buffer is queued (or, in an exclusive file, found by
  // the flush); the dropped buffers are all still held. The cache runs it
  // after every flush, drop and shrink; release builds do nothing.
  void CheckInvariants() const;

  // Raises Code naming the table and its database.
  [[noreturn]] void RaiseTableError(uint16_t Code) const;

 protected:
  // A buffer object of TKind (constructed as TKind(Owner, Place)) made in one
  // chunk of the file's pool together with at least BufferSize bytes behind it: one
  // allocation instead of two, and the blocks of a cache packed in a few
  // slabs. For kinds whose bytes stay at BufferSize (records, BLOB blocks);
  // more bytes asked later move to the heap. When the pool holds chunks of
  // another size (BufferSize changed while blocks were out), the object is
  // made with new.
  template <class TKind, class TOwner>
  TCacheBuffer* PlaceBufferObject(TOwner& Owner) {
    static_assert(std::is_base_of_v<TCacheBuffer, TKind>);
    static_assert(alignof(TKind) <= TBlockPool::Alignment);
    const size_t objectBytes = TBlockPool::RoundUp(sizeof(TKind));
    // The chunk in whole cache lines (the pool's slabs start on one): a
    // block read touches the object's lines and its bytes' and none shared
    // with a neighbour, so a record of a few dozen bytes costs the fewest
    // lines a read can take (three for an object of one line and 104 bytes,
    // instead of three or four by where the chunk fell).
    const size_t chunk =
        (objectBytes + static_cast<size_t>(std::max(0, BufferSize())) + kCacheLineBytes - 1) / kCacheLineBytes *
        kCacheLineBytes;
    const size_t bytes = chunk - objectBytes;
    if (!FPool.Fits(chunk)) return new TKind(Owner);
    void* memory = FPool.Take(chunk);
    try {
      TKind* made = new (memory) TKind(
          Owner, TBufferPlace{true, static_cast<uint8_t*>(memory) + objectBytes, static_cast<int32_t>(bytes)});
      // Destroy gives back the address of the TCacheBuffer part.
      assert(static_cast<void*>(static_cast<TCacheBuffer*>(made)) == memory);
      return made;
    } catch (...) {
      FPool.Give(memory);
      throw;
    }
  }

  // The table's names for an error raised by the cache or a kind.
  TErrorContext TableErrorContext() const;
  // Header and definition I/O of the kinds: under the file's section, seeks
  // to Position and reads or writes Count bytes (a read in one step of the
  // shared file); a failed seek raises the read or write error naming the
  // table.
  void ReadAt(int64_t Position, void* Buffer, int32_t Count);
  void WriteAt(int64_t Position, const void* Buffer, int32_t Count);
  // Ends the file at Size (ClearHeader, a repair cutting off a partial block);
  // flushes the system's buffers when the session forces flushes; marks the
  // table as written to.
  void TruncateAt(int64_t Size);
  // Measures the file against the block count of the header just read (or
  // just mended): the blocks counted beyond the file's end are missing. The
  // file kinds call it after a repair.
  void MeasureFile();
  // MeasureFile for the header image just read (the kinds' ReadHeader),
  // skipped when the image is byte for byte the one the last measurement
  // was taken with: every header write moves its update stamp, and blocks
  // are written before the header that counts them, so the file still holds
  // at least the blocks it held then. The change check that starts every
  // statement then costs one read and no query of the file's size.
  void MeasureFileFor(const void* Image, size_t Size);
  // The last measurement was taken with this header image, byte for byte.
  bool MeasuredFor(const void* Image, size_t Size) const;
  // The whole blocks the file holds after its header.
  int64_t BlocksInFile();

 private:
  template <class TKind>
  friend class THeldBlock;
  friend class TCacheBuffer;  // Destroy gives placed buffers back to FPool

  // The block GetBuffer hands over, pinned; nullptr with false as GetBuffer.
  bool PinBuffer(TBlockCacheCursor* DataCursor, uint8_t DefinitionPos, int32_t BufferNum,
                 bool ReadAhead, uint8_t Direction, TCacheBuffer*& Pinned);
  // The cached block BufferNum pinned as PinBuffer pins a hit; nullptr when
  // it is not cached or is the block an append would take (the one after
  // the file's last), which PinBuffer handles. Inline: a walk over cached
  // blocks asks for one at every step.
  [[gnu::always_inline]] TCacheBuffer* PinCached(int32_t BufferNum, uint8_t Direction) {
    if (BufferNum <= 0) return nullptr;
    TCacheBuffer* found = FFirstBuffer != nullptr && FFirstBuffer->FNumber == BufferNum
                              ? FFirstBuffer
                              : FDirectory.Find(BufferNum);
    if (found == nullptr || found->FNumber != BufferNum ||
        static_cast<int64_t>(BufferNum) == static_cast<int64_t>(IOBlocksUsed()) + 1)
      return nullptr;
    TakeHit(found, BufferNum, Direction);
    found->IncUseCount();
    ++FPins;
    return found;
  }
  // A hit on Found, block BufferNum, asked for in Direction: moved to the
  // head of the chain and counted. The block before it in Direction was the
  // one used last in a walk block by block (a walk in key order jumps about
  // and asks for nothing), and then the blocks a few steps on are asked
  // for ahead (see PrefetchWalk), unless the cache holds fewer than
  // kFewWalkBuffers blocks.
  [[gnu::always_inline]] void TakeHit(TCacheBuffer* Found, int32_t BufferNum, uint8_t Direction) {
    const int64_t before = static_cast<int64_t>(BufferNum) - (Direction == rdBackward ? -1 : 1);
    const bool walking = Direction != rdNone && FFirstBuffer != nullptr && FFirstBuffer->FNumber == before &&
                         FDirectory.size() >= kFewWalkBuffers;
    MoveToHead(Found);
    ++FCacheHits;
    if (walking) PrefetchWalk(BufferNum, Direction);
  }
  // A walk over cached blocks waits for memory at every block: a large
  // cache's buffers lie spread over the heap, beyond the processor's caches
  // and its own guesses. So a hit in a walk through consecutive blocks asks
  // for what the walk needs a few blocks on: the buffer object (links, use
  // count, data address) kObjectsAhead blocks ahead, and the block's bytes
  // kBytesAhead blocks ahead, through the object asked for on earlier steps.
  // A block not cached is skipped; nothing is pinned, moved or read.
  static constexpr int32_t kObjectsAhead = 4;
  static constexpr int32_t kBytesAhead = 2;
  [[gnu::always_inline]] void PrefetchWalk(int32_t BufferNum, uint8_t Direction) const {
    const int64_t step = Direction == rdBackward ? -1 : 1;
    const auto cachedAt = [&](int32_t Ahead) -> const TCacheBuffer* {
      const int64_t number = BufferNum + Ahead * step;
      return number > 0 && number <= INT32_MAX ? FDirectory.Find(static_cast<int32_t>(number)) : nullptr;
    };
    if (const TCacheBuffer* later = cachedAt(kObjectsAhead)) PrefetchLine(later);
    if (const TCacheBuffer* next = cachedAt(kBytesAhead)) {
      const uint8_t* bytes = next->Buffer();
      PrefetchLine(bytes);
      if (next->Size() > 64) PrefetchLine(bytes + next->Size() - 1);
    }
  }
  // Unpins a block got from PinBuffer (THeldBlock's release). A dirty buffer
  // is queued for writing once; the queue never grows here (its room is
  // reserved as the cache grows), so a release cannot fail. Inline for the
  // release of a block read and left as it was; the rest goes to
  // FinishRelease.
  [[gnu::always_inline]] void PutBuffer(TCacheBuffer* BufferToRelease) noexcept {
    if (BufferToRelease == nullptr) return;
    if (BufferToRelease->FUseCount > 0) {
      --FPins;
      --BufferToRelease->FUseCount;
    }
    if (BufferToRelease->FOrphaned || BufferToRelease->FChanged ||
        (BufferToRelease->FIsDirty && !BufferToRelease->FWriteFlag))
      FinishRelease(BufferToRelease);
  }
  // The rest of a release, the pin given back: a dropped buffer freed with
  // its last holder, a change moving the cache stamp, a dirty buffer queued.
  void FinishRelease(TCacheBuffer* BufferToRelease) noexcept;

  // The cached buffer of Number, or nullptr.
  TCacheBuffer* FindCached(int32_t Number) const { return FDirectory.Find(Number); }
  // Puts a detached buffer into the table and at the head of the chain.
  TCacheBuffer* Adopt(TOwnedCacheBuffer Buffer);
  // Takes Buffer out of the chain and the table (BufferCorruptError when the
  // table does not hold it) and hands it back.
  TOwnedCacheBuffer Detach(TCacheBuffer* Buffer);

  void LinkAtHead(TCacheBuffer* Buffer) {
    Buffer->FPrevBuffer = nullptr;
    Buffer->FNextBuffer = FFirstBuffer;
    if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = Buffer;
    FFirstBuffer = Buffer;
    if (FLastBuffer == nullptr) FLastBuffer = Buffer;
  }
  void Unlink(TCacheBuffer* Buffer) {
    if (Buffer->FPrevBuffer != nullptr) {
      Buffer->FPrevBuffer->FNextBuffer = Buffer->FNextBuffer;
    } else {
      FFirstBuffer = Buffer->FNextBuffer;
    }
    if (Buffer->FNextBuffer != nullptr) {
      Buffer->FNextBuffer->FPrevBuffer = Buffer->FPrevBuffer;
    } else {
      FLastBuffer = Buffer->FPrevBuffer;
    }
    Buffer->FPrevBuffer = nullptr;
    Buffer->FNextBuffer = nullptr;
  }
  void MoveToHead(TCacheBuffer* Buffer) {
    if (Buffer == FFirstBuffer) return;
    Unlink(Buffer);
    LinkAtHead(Buffer);
  }

  // A buffer that may be reused or freed: unchanged, unqueued and unused.
  static bool Evictable(const TCacheBuffer* Buffer);
  // The victim rule: whether this file may evict now at all.
  bool MayEvict() const;
  // The least recently used evictable buffer, or nullptr.
  TCacheBuffer* FirstEvictableFromTail() const;
  // A victim by the victim rule, or nullptr. An exclusive file with no clean
  // buffer left writes its queue once to make one, except inside a
  // transaction: there a rollback needs the changed blocks kept off the disk,
  // so the cache grows instead.
  TCacheBuffer* FindVictim();
  // A detached buffer for block Number, initialised: a new one below the
  // limit, else a victim, else a new one beyond a raised limit.
  TOwnedCacheBuffer ObtainBuffer(uint8_t DefinitionPos, int32_t Number);
  TOwnedCacheBuffer NewBuffer(uint8_t DefinitionPos, int32_t Number);
  // Keeps an unused buffer of a dropped cache as a spare when there is room.
  void KeepSpare(TOwnedCacheBuffer& Buffer);
  void FreeSpares() noexcept;
  // Reads Count blocks around BufferNum and places them; the wanted block.
  TCacheBuffer* ReadBuffers(uint8_t DefinitionPos, int32_t BufferNum, uint8_t Direction,
                            int32_t Count);
  // Writes one run of consecutive queued buffers.
  void WriteRun(TCacheBuffer* const* Run, size_t Length);
  // Takes a new CacheStamp.
  void TouchCache() noexcept;

  TBlockCacheTable& FDataTable;
  // Memory of the placed buffer objects (PlaceBufferObject); declared before
  // every member that owns buffers, so it goes last.
  TBlockPool FPool;
  TBuffer FReadBuffer;           // read area, exists during a read
  int32_t FReadSize = 0;         // bytes of the read in progress (0: none)
  int64_t FReadFilePos = 0;      // its file position
  TBuffer FWriteBuffer;          // write area, exists during a flush
  TCacheBuffer* FFirstBuffer = nullptr;
  TCacheBuffer* FLastBuffer = nullptr;
  // The cached buffers by block number: a look-up is two array reads, a
  // walk through the file reads consecutive entries, and a miss places and
  // evicts a buffer in constant time. The cache owns the buffers it names
  // here (and links in the chain): Detach hands one back as an owner, and
  // FreeBuffers ends or keeps them all.
  TBlockDirectory<TCacheBuffer> FDirectory;
  // Buffers that were in use when the cache was dropped: no longer cached,
  // freed when their holders release them.
  std::vector<TOwnedCacheBuffer> FOrphans;
  // Unused buffers of a dropped cache, kept (up to kMaxSpareBuffers and
  // kMaxSpareBytes) for the next new ones: a file emptied and filled again
  // and again (a query's result table, once per run) reuses them instead of
  // allocating and freeing every block each time. Freed when the file closes.
  std::vector<TOwnedCacheBuffer> FSpareBuffers;
  int64_t FSpareBytes = 0;
  int32_t FBufferCapacity = 1;              // the cache's current limit
  std::vector<TCacheBuffer*> FWriteBuffers;  // buffers to write, in release order
  uint32_t FCacheHits = 0;
  uint32_t FCacheMisses = 0;
  uint32_t FReads = 0;
  int64_t FTotalReads = 0;
  uint32_t FWrites = 0;
  int32_t FReadAheadBuffers = 1;
  bool FBufferAll = false;
  int32_t FMissingBlocks = 0;  // counted by the header, not in the file
  // The header image FMissingBlocks was measured with (empty: measure at
  // the next read).
  std::vector<uint8_t> FMeasuredHeader;
  uint64_t FCacheStamp = 0;
  int64_t FPins = 0;
};

// ---------------------------------------------------------------------------
// Held blocks
// ---------------------------------------------------------------------------

// A block of the cache held by its holder, the one way to hold a block. The
// cache pins the block (raises its use count) as it hands it over
// (TBufferedFile::GetBuffer and the kinds' routines built on it: the data
// file's GetRecord, the BLOB file's GetBlock and NewBlock, the table's
// GetRecord, GetPage and GetBlock); the holder unpins it exactly once, through
// Release or, when it leaves its scope still holding, through its destructor.
// So no path, error or not, leaves a block pinned, and a release never fails.
//
//   THeldBlock<TRecord> record;
//   if (!Table.GetRecord(Cursor, Number, false, rdNone, record))
//     return false;               // the table changed: position again
//   record->CopyBuffer(Image);    // a change is marked while the block is held
//   record.Release();             // the release queues it for writing
//
// Rules:
// - Mark every change (SetIsDirty, CopyBuffer) while holding the block, and
//   touch the block after its release no more: the release is the one moment
//   the cache sees a change (debug builds assert this at the next flush).
// - A holder is moved, never copied; a move hands the pin over. Getting a block
//   into a holder that holds one releases the old block first.
// - A held block stays valid even when the cache is dropped meanwhile
//   (FreeBuffers, change detection, ClearHeader): it is then freed with its
//   last holder. Its file object must outlive the holder.
// - Hold a block for one operation, not across a flush: a flush refuses a
//   queued block that is still held (the kind's corrupt-buffers error).
// - The same block may be held by several holders at once (its use count
//   counts them); each holder releases its own pin.
template <class TKind = TCacheBuffer>
class THeldBlock {
 public:
  THeldBlock() noexcept = default;
  ~THeldBlock() { Release(); }
  THeldBlock(THeldBlock&& Other) noexcept : FBlock(std::exchange(Other.FBlock, nullptr)) {}
  THeldBlock& operator=(THeldBlock&& Other) noexcept {
    if (this != &Other) {
      Release();
      FBlock = std::exchange(Other.FBlock, nullptr);
    }
    return *this;
  }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;

  // Unpins the block (a changed one is queued for writing); the holder is
  // empty afterwards. Nothing happens when it is empty.
  void Release() noexcept {
    if (FBlock == nullptr) return;
    TCacheBuffer* block = std::exchange(FBlock, nullptr);
    block->BufferedFile().PutBuffer(block);
  }

  TKind* Get() const noexcept { return FBlock; }
  TKind* operator->() const noexcept { return FBlock; }
  TKind& operator*() const noexcept { return *FBlock; }
  explicit operator bool() const noexcept { return FBlock != nullptr; }

 private:
  friend class TBufferedFile;

  // Takes over the pin of Block (nullptr: stays empty).
  void Adopt(TKind* Block) noexcept {
    Release();
    FBlock = Block;
  }

  TKind* FBlock = nullptr;
};

template <class TKind>
bool TBufferedFile::GetBuffer(TBlockCacheCursor* DataCursor, uint8_t DefinitionPos, int32_t BufferNum,
                              bool ReadAhead, uint8_t Direction, THeldBlock<TKind>& Held) {
  static_assert(std::is_base_of_v<TCacheBuffer, TKind>);
  Held.Release();
  // A cached block is handed over here, without the call; anything else
  // (a block appended, a miss, a bad number) goes the whole way.
  TCacheBuffer* pinned = PinCached(BufferNum, Direction);
  const bool got =
      pinned != nullptr || PinBuffer(DataCursor, DefinitionPos, BufferNum, ReadAhead, Direction, pinned);
  // A file makes only buffers of its own kind (CreateBufferObject).
  assert(pinned == nullptr || dynamic_cast<TKind*>(pinned) != nullptr);
  Held.Adopt(static_cast<TKind*>(pinned));
  return got;
}

// Guards a walk along a chain of blocks whose links are read from the file
// (free chains, value chains, sibling links): every link must address a block
// of the file (1 to BlocksPresent), and a chain with more links than the file
// has blocks has gone round a loop. Either raises CorruptCode naming the
// table, before the block is fetched.
class TBlockChainWalk {
 public:
  TBlockChainWalk(const TBufferedFile& File, uint16_t CorruptCode) : FFile(File), FCorruptCode(CorruptCode) {}
  // Checks and counts the link to block Number.
  void Step(int32_t Number);
  int32_t Steps() const { return FSteps; }

 private:
  const TBufferedFile& FFile;
  uint16_t FCorruptCode;
  int32_t FSteps = 0;
};

}  // namespace kelvor
