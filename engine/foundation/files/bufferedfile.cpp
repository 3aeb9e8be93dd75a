// The block cache of a table file: buffers, the most-recently-used chain, the
// table of cached blocks, read-ahead, eviction and the write-back of runs.
#include "foundation/files/bufferedfile.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

// Largest single transfer: far above any read-ahead or run of a sane cache,
// and safely inside the 32-bit counts of the file layer.
constexpr int32_t MaxTransferBytes = 1 << 30;
// Largest single write of a run: a long run (a filled table's first flush
// writes the whole file) goes out through a write area of this size instead
// of one as large as the run, which would double the memory of the flush.
constexpr int32_t MaxWriteBytes = 1 << 20;
// The largest write area kept between flushes.
constexpr int32_t kKeptWriteBytes = 64 << 10;

}  // namespace

// ---------------------------------------------------------------------------
// TCacheBuffer
// ---------------------------------------------------------------------------

TCacheBuffer::TCacheBuffer(TBufferedFile& Owner, TBufferPlace Place) : FBufferedFile(Owner) {
  if (Place.Placed) {
    FPlaced = true;
    FData = Place.Bytes;
    FCapacity = std::max(0, Place.Capacity);
    // Bytes start zero, as heap bytes do (a chunk may come back used).
    if (FCapacity > 0) std::memset(FData, 0, static_cast<size_t>(FCapacity));
  }
  SetSize(Owner.BufferSize());
}

TCacheBuffer::~TCacheBuffer() {
  if (FHeapBytes) std::free(FData);
}

void TCacheBuffer::Destroy(TCacheBuffer* Buffer) noexcept {
  if (Buffer == nullptr) return;
  if (!Buffer->FPlaced) {
    delete Buffer;
    return;
  }
  // Made in a chunk of the file's pool: the kind's destructor ends the
  // object, the chunk goes back (the pool outlives every buffer it placed).
  TBlockPool& pool = Buffer->FBufferedFile.FPool;
  Buffer->~TCacheBuffer();
  pool.Give(Buffer);
}

void TCacheBuffer::Grow(int32_t Bytes) {
  assert(Bytes > FCapacity);
  uint8_t* grown;
  if (FHeapBytes) {
    grown = static_cast<uint8_t*>(std::realloc(FData, static_cast<size_t>(Bytes)));
    if (grown == nullptr) throw std::bad_alloc();
  } else {
    // From the bytes behind a placed object (or none yet) to the heap.
    grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(Bytes)));
    if (grown == nullptr) throw std::bad_alloc();
    if (FCapacity > 0) std::memcpy(grown, FData, static_cast<size_t>(FCapacity));
    FHeapBytes = true;
  }
  std::memset(grown + FCapacity, 0, static_cast<size_t>(Bytes - FCapacity));
  FData = grown;
  FCapacity = Bytes;
}

void TCacheBuffer::SetSize(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value > FCapacity) Grow(Value);
  FSize = Value;
}

void TCacheBuffer::Copy(const TCacheBuffer& ToCopy) {
  FIsDirty = ToCopy.FIsDirty;
  FChanged = true;
  FNumber = ToCopy.FNumber;
  const int32_t count = std::min(FSize, ToCopy.FSize);
  if (count > 0) std::memcpy(FData, ToCopy.FData, static_cast<size_t>(count));
}

void TCacheBuffer::CopyBuffer(const void* BufferToCopy) {
  if (FSize > 0) std::memcpy(FData, BufferToCopy, static_cast<size_t>(FSize));
  FIsDirty = true;
  FChanged = true;
}

void TCacheBuffer::CopyToBuffer(void* BufferToCopyTo) const {
  if (FSize > 0) std::memcpy(BufferToCopyTo, FData, static_cast<size_t>(FSize));
}

void TCacheBuffer::Initialize(uint8_t /*DefinitionPos*/) {
  if (FCapacity > 0) std::memset(FData, 0, static_cast<size_t>(FCapacity));
  FReadFlag = false;
  FChanged = true;
  // Clearing the flag of a queued buffer would queue it a second time on its
  // release, and a clean one could be evicted while the queue still names it.
  FIsDirty = FWriteFlag;
}

bool TCacheBuffer::Read(const uint8_t* ReadBuffer) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    // The read-flag refuses the one read that was in progress when the
    // buffer was written: its bytes predate the write.
    FReadFlag = false;
    return false;
  }
  const int32_t count = std::min(FBufferedFile.BufferSize(), FCapacity);
  if (count > 0) std::memcpy(FData, ReadBuffer, static_cast<size_t>(count));
  FIsDirty = false;
  return true;
}

void TCacheBuffer::Write(uint8_t* WriteBuffer) {
  const int32_t count = std::max(0, std::min(FBufferedFile.BufferSize(), FCapacity));
  if (count > 0) std::memcpy(WriteBuffer, FData, static_cast<size_t>(count));
  // The rest of the block is zeroes (the write area is not cleared).
  const int32_t blockSize = FBufferedFile.IOBlockSize();
  if (blockSize > count) std::memset(WriteBuffer + count, 0, static_cast<size_t>(blockSize - count));
  FWriteFlag = false;
  FIsDirty = false;
}

bool TCacheBuffer::IsEqualTo(const TCacheBuffer& ToCompare) const {
  if (FSize != ToCompare.FSize) return false;
  return FSize == 0 ||
         std::memcmp(FData, ToCompare.FData, static_cast<size_t>(FSize)) == 0;
}

bool TCacheBuffer::IsEqualToBuffer(const void* BufferToCompare) const {
  return FSize == 0 ||
         std::memcmp(FData, BufferToCompare, static_cast<size_t>(FSize)) == 0;
}

// ---------------------------------------------------------------------------
// TBufferedFile: lifecycle
// ---------------------------------------------------------------------------

namespace {
// The last cache stamp handed out in this process.
std::atomic<uint64_t> lastCacheStamp{0};
}  // namespace

TBufferedFile::TBufferedFile(TDataEngine& Engine, TBlockCacheTable& DataTable)
    : TEngineFile(Engine), FDataTable(DataTable) {
  TouchCache();
}

TBufferedFile::TBufferedFile(TBlockCacheTable& DataTable) : FDataTable(DataTable) { TouchCache(); }

void TBufferedFile::TouchCache() noexcept {
  FCacheStamp = lastCacheStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

TBufferedFile::~TBufferedFile() {
  FreeBuffers();
  FreeSpares();
}

void TBufferedFile::OpenFile() {
  if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
  if (!IsOpen()) return;
  FreeBuffers();
  FreeSpares();
  TEngineFile::CloseFile();
  FMissingBlocks = 0;
  FMeasuredHeader.clear();
}

void TBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FBufferCapacity = std::max(1, GetMaxBuffers());
  // The table of cached blocks and the write queue grow with the buffers
  // cached (Adopt), not to the limit at once: a file that caches a few blocks
  // under a large limit (a query's result table, emptied on every run) would
  // otherwise sweep a table sized for the limit each time its cache is dropped.
  FReadAheadBuffers = std::max(1, GetReadAheadBuffers());
}

int64_t TBufferedFile::FileSize() const {
  return HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize();
}

int32_t TBufferedFile::GetReadAheadCount(TBlockCacheCursor* /*DataCursor*/, uint8_t /*Direction*/) {
  return 1;
}

void TBufferedFile::RaiseTableError(uint16_t Code) const {
  DataEngine().RaiseError(Code, TableErrorContext());
}

void TBufferedFile::UpdateHeaderStamp() {
  SetLastUpdateStamp(NextUpdateStamp(LastUpdateStamp()));
  MarkHeaderDirty();
  FDataTable.SetWrittenTo(true);
}

bool TBufferedFile::CheckForChanges() {
  const int32_t stamp = LastUpdateStamp();
  ReadHeader();
  return LastUpdateStamp() != stamp;
}

void TBufferedFile::ClearHeader() {
  TruncateAt(HeaderSize());
  FMissingBlocks = 0;
  FMeasuredHeader.clear();
  // Every cached block now lies past the end: a queued one written back later
  // would bring old contents back beyond the header.
  FreeBuffers();
}

void TBufferedFile::ReadAt(int64_t Position, void* Buffer, int32_t Count) {
  if (Position < 0) RaiseTableError(KELVOR_READERR);
  TEngineFile::ReadAt(Position, Buffer, Count, false);
}

void TBufferedFile::WriteAt(int64_t Position, const void* Buffer, int32_t Count) {
  TEngineFileLock guard(*this);
  if (Seek(Position, 0) != Position) RaiseTableError(KELVOR_WRITEERR);
  Write(Buffer, Count);
}

void TBufferedFile::TruncateAt(int64_t Size) {
  FMeasuredHeader.clear();
  {
    TEngineFileLock guard(*this);
    if (Seek(Size, 0) != Size) RaiseTableError(KELVOR_WRITEERR);
    // A memory file that already ends there (a result table whose blocks
    // never left the cache, emptied for the next run) has nothing to cut.
    const bool ends =
        Size > 0 && BaseFile() != nullptr && BaseFile()->IsMemory() && BaseFile()->FileSize() == Size;
    const uint8_t none = 0;
    if (!ends) Write(&none, 0);  // ends the file at the position
  }
  if (FDataTable.ForceBufferFlush()) Flush();
  FDataTable.SetWrittenTo(true);
}

int64_t TBufferedFile::BlocksInFile() {
  const int64_t blockSize = IOBlockSize();
  const int64_t bytes = GetSize() - HeaderSize();
  return blockSize > 0 && bytes > 0 ? bytes / blockSize : 0;
}

void TBufferedFile::MeasureFile() {
  FMeasuredHeader.clear();
  FMissingBlocks = static_cast<int32_t>(std::max<int64_t>(0, IOBlocksUsed() - BlocksInFile()));
}

bool TBufferedFile::MeasuredFor(const void* Image, size_t Size) const {
  return !FMeasuredHeader.empty() && FMeasuredHeader.size() == Size &&
         std::memcmp(FMeasuredHeader.data(), Image, Size) == 0;
}

void TBufferedFile::MeasureFileFor(const void* Image, size_t Size) {
  const auto* bytes = static_cast<const uint8_t*>(Image);
  if (!FMeasuredHeader.empty() && FMeasuredHeader.size() == Size &&
      std::memcmp(FMeasuredHeader.data(), bytes, Size) == 0)
    return;
  MeasureFile();
  FMeasuredHeader.assign(bytes, bytes + Size);
}

TErrorContext TBufferedFile::TableErrorContext() const {
  return TErrorContext().WithTable(FDataTable.ProperTableName())
      .WithDatabase(FDataTable.ProperDataDirectoryName());
}

int64_t TBufferedFile::BlockPosition(int32_t Number) const {
  return HeaderSize() + static_cast<int64_t>(Number - 1) * IOBlockSize();
}

// ---------------------------------------------------------------------------
// The chain and the table
// ---------------------------------------------------------------------------

TCacheBuffer* TBufferedFile::Adopt(TOwnedCacheBuffer Buffer) {
  const int32_t number = Buffer->Number();
  // Room for every cached buffer in the write queue, so that a release never
  // has to grow it.
  if (FWriteBuffers.capacity() <= FDirectory.size())
    FWriteBuffers.reserve(std::max(FDirectory.size() + 1, 2 * FWriteBuffers.capacity()));
  FDirectory.Set(number, Buffer.get());
  // Owned by the cache from here on (see FDirectory).
  TCacheBuffer* raw = Buffer.release();
  LinkAtHead(raw);
  TouchCache();
  return raw;
}

TOwnedCacheBuffer TBufferedFile::Detach(TCacheBuffer* Buffer) {
  if (FindCached(Buffer->Number()) != Buffer) BufferCorruptError();
  Unlink(Buffer);
  TouchCache();
  FDirectory.Remove(Buffer->Number());
  return TOwnedCacheBuffer(Buffer);
}

// ---------------------------------------------------------------------------
// Victims and new buffers
// ---------------------------------------------------------------------------

bool TBufferedFile::Evictable(const TCacheBuffer* Buffer) {
  return Buffer->UseCount() == 0 && !Buffer->IsDirty() && !Buffer->WriteFlag();
}

bool TBufferedFile::MayEvict() const {
  if (Exclusive()) return !FBufferAll;
  // A shared file keeps room for the queued buffers and one read-ahead.
  return static_cast<int64_t>(FWriteBuffers.size()) + FReadAheadBuffers <
         static_cast<int64_t>(FDirectory.size());
}

TCacheBuffer* TBufferedFile::FirstEvictableFromTail() const {
  for (TCacheBuffer* buffer = FLastBuffer; buffer != nullptr; buffer = buffer->PrevBuffer()) {
    if (Evictable(buffer)) return buffer;
  }
  return nullptr;
}

TCacheBuffer* TBufferedFile::FindVictim() {
  if (!MayEvict()) return nullptr;
  if (TCacheBuffer* victim = FirstEvictableFromTail()) return victim;
  if (!Exclusive() || FDataTable.InTransaction()) return nullptr;
  if (!FlushBuffers()) return nullptr;
  return FirstEvictableFromTail();
}

TOwnedCacheBuffer TBufferedFile::NewBuffer(uint8_t DefinitionPos, int32_t Number) {
  TOwnedCacheBuffer buffer;
  if (!FSpareBuffers.empty()) {
    // A spare starts as a new object would: the file's buffer size, then
    // its kind's initialisation (which zeroes every byte).
    buffer = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
    FSpareBytes -= buffer->BufferSize();
    buffer->SetSize(BufferSize());
  } else {
    buffer.reset(CreateBufferObject());
  }
  buffer->Initialize(DefinitionPos);
  buffer->SetNumber(Number);
  return buffer;
}

TOwnedCacheBuffer TBufferedFile::ObtainBuffer(uint8_t DefinitionPos, int32_t Number) {
  if (BufferCount() < FBufferCapacity) return NewBuffer(DefinitionPos, Number);
  if (TCacheBuffer* victim = FindVictim()) {
    TOwnedCacheBuffer reused = Detach(victim);
    reused->Initialize(DefinitionPos);
    reused->SetNumber(Number);
    return reused;
  }
  // Nothing may be evicted: the cache grows.
  FBufferCapacity = std::max(FBufferCapacity + BufferExpand(), BufferCount() + 1);
  return NewBuffer(DefinitionPos, Number);
}

// ---------------------------------------------------------------------------
// Getting and releasing blocks
// ---------------------------------------------------------------------------


bool TBufferedFile::PinBuffer(TBlockCacheCursor* DataCursor, uint8_t DefinitionPos,
                              int32_t BufferNum, bool ReadAhead, uint8_t Direction,
                              TCacheBuffer*& BufferToGet) {
  BufferToGet = nullptr;
  if (BufferNum <= 0) BufferCorruptError();
  try {
    TCacheBuffer* found = nullptr;

    // A new block at the end: counted, not read.
    if (static_cast<int64_t>(BufferNum) == static_cast<int64_t>(IOBlocksUsed()) + 1) {
      CheckMaximumSize();
      // Past blocks the header counts but the file never held, it would
      // land behind a hole.
      if (FMissingBlocks > 0) BufferCorruptError();
      if (TCacheBuffer* stale = FindCached(BufferNum)) {
        // A buffer left past the end by a header that moved back: reusable
        // when nobody holds it. One still queued for writing holds a block
        // the header no longer counts (a change whose flush failed, taken
        // back): it stays queued, now with the new block's bytes.
        if (stale->UseCount() > 0) BufferCorruptError();
        stale->Initialize(DefinitionPos);
        TouchCache();
        MoveToHead(stale);
        found = stale;
      } else {
        found = Adopt(ObtainBuffer(DefinitionPos, BufferNum));
      }
      ++FCacheHits;
      IncIOBlocksUsed();
      found->IncUseCount();
      ++FPins;
      BufferToGet = found;
      return true;
    }

    // The block used last (asked for again: a record read twice, a BLOB
    // block, a leaf), else the table, whose look-up costs two array reads:
    // walking further down the chain first would cost more than it saves.
    if (FFirstBuffer != nullptr && FFirstBuffer->FNumber == BufferNum)
      found = FFirstBuffer;
    else
      found = FindCached(BufferNum);

    if (found != nullptr) {
      TakeHit(found, BufferNum, Direction);
    } else {
      if (DataCursor != nullptr && !DataCursor->StrictChangeDetection() &&
          DataCursor->ReadLockTableQuiet()) {
        return false;  // the table changed and its buffers are gone
      }
      const int32_t used = BlocksPresent();
      if (BufferNum > used) BufferCorruptError();  // beyond the end of the file
      int32_t count = 1;
      if (ReadAhead && Direction != rdNone && DataCursor != nullptr) {
        // The range may not reach past the last block (forward) or before
        // the first (backward).
        const int32_t room = Direction == rdBackward ? BufferNum : used - BufferNum + 1;
        count = std::clamp(GetReadAheadCount(DataCursor, Direction), 1, room);
      }
      found = ReadBuffers(DefinitionPos, BufferNum, Direction, count);
    }

    if (found == nullptr || found->Number() != BufferNum) BufferCorruptError();
    found->IncUseCount();
    ++FPins;
    BufferToGet = found;
    return true;
  } catch (const std::bad_alloc&) {
    DataEngine().RaiseError(KELVOR_OSENOMEM, TableErrorContext());
  }
}

TCacheBuffer* TBufferedFile::ReadBuffers(uint8_t DefinitionPos, int32_t BufferNum,
                                         uint8_t Direction, int32_t Count) {
  ++FCacheMisses;
  const int32_t blockSize = IOBlockSize();
  if (blockSize <= 0) BufferCorruptError();
  Count = std::clamp(Count, 1, std::max(1, MaxTransferBytes / blockSize));
  const int32_t first = Direction == rdBackward ? BufferNum - Count + 1 : BufferNum;

  struct TReadArea {
    TBufferedFile& File;
    ~TReadArea() {
      File.FReadSize = 0;
      File.FReadFilePos = 0;
      File.FReadBuffer.Resize(0);
    }
  } area{*this};
  FReadSize = Count * blockSize;
  FReadFilePos = BlockPosition(first);
  FReadBuffer.Resize(FReadSize);

  int32_t got;
  {
    TEngineFileLock guard(*this);
    if (Seek(FReadFilePos, 0) != FReadFilePos) {
      DataEngine().RaiseError(KELVOR_READERR, TableErrorContext());
    }
    got = Read(FReadBuffer.Data(), FReadSize, true);
  }
  if (got < 0) DataEngine().RaiseError(KELVOR_READERR, TableErrorContext());
  if (got < FReadSize) {
    // Blocks appended in the cache need not be in the file yet, but only
    // where this table's own unwritten changes can explain the gap.
    const bool mayBeShort = (Exclusive() || FDataTable.InTransaction()) && FDataTable.WrittenTo();
    if (!mayBeShort) DataEngine().RaiseError(KELVOR_READERR, TableErrorContext());
  }
  ++FReads;
  FTotalReads += got;

  // Place the whole blocks read, the wanted one last so that it ends at the
  // head of the chain.
  const int32_t placed = got / blockSize;
  TCacheBuffer* wanted = nullptr;
  for (int32_t i = 0; i < placed; ++i) {
    const int32_t number = Direction == rdBackward ? first + i : first + placed - 1 - i;
    const uint8_t* image = FReadBuffer.Data() + static_cast<size_t>(number - first) * blockSize;
    TCacheBuffer* buffer = FindCached(number);
    if (buffer != nullptr) {
      // A changed or held buffer keeps its contents.
      if (buffer->UseCount() == 0 && !buffer->IsDirty() && buffer->Read(image)) {
        TouchCache();
        buffer->FChanged = false;
      }
    } else {
      TOwnedCacheBuffer fresh = ObtainBuffer(DefinitionPos, number);
      fresh->Read(image);
      // Placed with a new stamp (Adopt): its first release need not move it.
      fresh->FChanged = false;
      buffer = Adopt(std::move(fresh));
    }
    if (number == BufferNum) wanted = buffer;
  }
  return wanted;
}

void TBufferedFile::FinishRelease(TCacheBuffer* BufferToRelease) noexcept {
  if (BufferToRelease->FOrphaned) {
    // Dropped from the cache while held: gone with its last holder.
    if (BufferToRelease->UseCount() == 0) {
      std::erase_if(FOrphans, [BufferToRelease](const TOwnedCacheBuffer& Orphan) {
        return Orphan.get() == BufferToRelease;
      });
    }
    return;
  }
  // Only a change made while the buffer was held moves the stamp: a reader
  // releasing a block that merely holds unwritten changes (a table built
  // and then read, never flushed) leaves every kept copy of it current.
  if (BufferToRelease->FChanged) {
    BufferToRelease->FChanged = false;
    TouchCache();
  }
  if (BufferToRelease->IsDirty() && !BufferToRelease->WriteFlag()) {
    // Only cached buffers are queued, each once: the room reserved for one
    // entry per cached buffer (Adopt) is always enough.
    assert(FWriteBuffers.size() < FWriteBuffers.capacity());
    BufferToRelease->SetWriteFlag(true);
    FWriteBuffers.push_back(BufferToRelease);
  }
}

// ---------------------------------------------------------------------------
// Writing back, dropping and shrinking
// ---------------------------------------------------------------------------

int32_t TBufferedFile::HeldBlocks() const {
  int32_t held = static_cast<int32_t>(FOrphans.size());
  for (const TCacheBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->FNextBuffer)
    if (buffer->UseCount() > 0) ++held;
  return held;
}

void TBufferedFile::CheckInvariants() const {
#ifndef NDEBUG
  size_t listed = 0;
  FDirectory.ForEachInOrder([&](const TCacheBuffer* Buffer) {
    ++listed;
    assert(FindCached(Buffer->FNumber) == Buffer && "a directory entry names another block");
    assert(!Buffer->FOrphaned && "a dropped buffer is still listed");
    assert((!Buffer->FWriteFlag || Buffer->FIsDirty) && "a buffer flagged for writing is unchanged");
  });
  assert(listed == FDirectory.size() && "the directory miscounts its buffers");
  size_t linked = 0;
  const TCacheBuffer* previous = nullptr;
  for (const TCacheBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->FNextBuffer) {
    assert(buffer->FPrevBuffer == previous && "the chain's links disagree");
    assert(FindCached(buffer->FNumber) == buffer && "the chain holds a buffer the list does not");
    previous = buffer;
    assert(++linked <= listed && "the chain runs in a circle");
  }
  assert(previous == FLastBuffer && linked == listed && "the chain and the list differ");
  for (size_t i = 0; i < FWriteBuffers.size(); ++i) {
    const TCacheBuffer* queued = FWriteBuffers[i];
    assert(FindCached(queued->FNumber) == queued && "a queued buffer is not cached");
    assert(queued->FIsDirty && queued->FWriteFlag && "a queued buffer is not changed");
  }
  // Each flagged buffer is queued once; an exclusive file's flush also finds
  // flagged buffers that were held when it last wrote.
  size_t flagged = 0;
  for (const TCacheBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->FNextBuffer)
    if (buffer->FWriteFlag) ++flagged;
  assert(FWriteBuffers.size() <= flagged && "a buffer is queued twice");
  assert((Exclusive() || FWriteBuffers.size() == flagged) && "a buffer flagged for writing is not queued");
  for (const auto& orphan : FOrphans) assert(orphan->FUseCount > 0 && "a dropped buffer nobody holds");
#endif
}

bool TBufferedFile::FlushBuffers() {
#ifndef NDEBUG
  // A buffer changed after its last release was never queued: a caller broke
  // the PutBuffer rule and the change would be lost.
  for (const TCacheBuffer* cached = FFirstBuffer; cached != nullptr; cached = cached->FNextBuffer) {
    const TCacheBuffer& buffer = *cached;
    assert((!buffer.IsDirty() || buffer.WriteFlag() || buffer.UseCount() > 0) &&
           "a cached buffer was changed after its PutBuffer");
  }
#endif
  if (Exclusive()) {
    // Refilled in place: the queue keeps the room reserved for it (see Adopt).
    const std::vector<TCacheBuffer*> queued = QueuedBuffers();
    FWriteBuffers.assign(queued.begin(), queued.end());
  }
  CheckInvariants();
  if (FWriteBuffers.empty()) return false;

  std::vector<TCacheBuffer*> queue;
  queue.swap(FWriteBuffers);
  size_t written = 0;
  // On a failure what was not written stays changed and queued for the next
  // flush, so nothing is lost.
  const auto keepUnwritten = [&] {
    for (size_t i = written; i < queue.size(); ++i) {
      queue[i]->SetIsDirty(true);
      queue[i]->SetWriteFlag(true);
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(written));
    FWriteBuffers.swap(queue);
    FWriteBuffer.Resize(0);
  };
  TUndoOnError keep(keepUnwritten);
  try {
    while (written < queue.size()) {
      size_t end = written + 1;
      while (end < queue.size() && queue[end]->Number() == queue[end - 1]->Number() + 1) ++end;
      WriteRun(&queue[written], end - written);
      written = end;
    }
  } catch (const std::bad_alloc&) {
    DataEngine().RaiseError(KELVOR_OSENOMEM, TableErrorContext());
  }
  keep.Done();
  // A small write area stays for the next flush (commits write a few blocks
  // each); a large one goes.
  if (FWriteBuffer.Size() > kKeptWriteBytes) FWriteBuffer.Resize(0);
  // The queue's reserved room comes back with it (see Adopt).
  queue.clear();
  FWriteBuffers.swap(queue);
  CheckInvariants();
  return true;
}

std::vector<TCacheBuffer*> TBufferedFile::QueuedBuffers() const {
  if (!Exclusive()) return FWriteBuffers;
  // An exclusive file writes in block order whatever was released: the
  // directory names the cached buffers in that order.
  std::vector<TCacheBuffer*> queue;
  FDirectory.ForEachInOrder([&](TCacheBuffer* Buffer) {
    if (Buffer->WriteFlag() && Buffer->UseCount() == 0) queue.push_back(Buffer);
  });
  return queue;
}

void TBufferedFile::Requeue(const std::vector<TCacheBuffer*>& Buffers) {
  for (TCacheBuffer* buffer : Buffers) {
    assert(FindCached(buffer->Number()) == buffer && buffer->UseCount() == 0);
    buffer->SetIsDirty(true);
    // A flagged buffer is queued already (a write that never happened).
    if (buffer->WriteFlag()) continue;
    buffer->SetWriteFlag(true);
    assert(FWriteBuffers.size() < FWriteBuffers.capacity());
    FWriteBuffers.push_back(buffer);
  }
  TouchCache();
  CheckInvariants();
}

int32_t TBufferedFile::ReadStored(int64_t Position, void* Buffer, int32_t Count) {
  TEngineFileLock guard(*this);
  if (Seek(Position, 0) != Position) RaiseTableError(KELVOR_READERR);
  return Read(Buffer, Count, true);
}

void TBufferedFile::WriteRun(TCacheBuffer* const* Run, size_t Length) {
  for (size_t i = 0; i < Length; ++i) {
    if (Run[i]->UseCount() > 0) BufferCorruptError();
  }
  const int32_t blockSize = IOBlockSize();
  if (blockSize <= 0) BufferCorruptError();
  // A run longer than one write area goes out in several writes.
  const size_t perWrite = static_cast<size_t>(std::max(1, MaxWriteBytes / blockSize));
  for (size_t start = 0; start < Length; start += perWrite) {
    const size_t count = std::min(perWrite, Length - start);
    const int32_t bytes = static_cast<int32_t>(count) * blockSize;
    // Not cleared first: every buffer's Write fills all IOBlockSize bytes of
    // its block (TCacheBuffer::Write zeroes what its image leaves).
    FWriteBuffer.Resize(bytes);
    for (size_t i = 0; i < count; ++i) {
      TCacheBuffer* buffer = Run[start + i];
      const int64_t position = BlockPosition(buffer->Number());
      // Bytes of a read still in progress predate this write.
      if (FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize) {
        buffer->SetReadFlag(true);
      }
      buffer->Write(FWriteBuffer.Data() + i * static_cast<size_t>(blockSize));
    }
    const int64_t position = BlockPosition(Run[start]->Number());
    {
      TEngineFileLock guard(*this);
      if (Seek(position, 0) != position) {
        DataEngine().RaiseError(KELVOR_WRITEERR, TableErrorContext());
      }
      Write(FWriteBuffer.Data(), bytes);
    }
    FDataTable.SetWrittenTo(true);
    ++FWrites;
  }
}

namespace {
// Bounds of the spares a file keeps from a dropped cache.
constexpr size_t kMaxSpareBuffers = 512;
constexpr int64_t kMaxSpareBytes = int64_t{2} << 20;
}  // namespace

void TBufferedFile::FreeBuffers() {
  FWriteBuffers.clear();
  // Emptying a table drops each cache twice (its files' headers, then the
  // table's buffers): the second time there is no slot to visit.
  if (FFirstBuffer == nullptr) {
    assert(FDirectory.size() == 0);
    TouchCache();
    return;
  }
  // Orphans and spares are kept by owners; growing their lists first makes
  // the pass below unable to fail half-way.
  FOrphans.reserve(FOrphans.size() + FDirectory.size());
  try {
    FSpareBuffers.reserve(std::min(kMaxSpareBuffers, FSpareBuffers.size() + FDirectory.size()));
  } catch (const std::bad_alloc&) {
    // Then fewer spares are kept (KeepSpare keeps what fits).
  }
  for (TCacheBuffer* next = FFirstBuffer; next != nullptr;) {
    TOwnedCacheBuffer buffer(next);
    next = next->FNextBuffer;
    buffer->FPrevBuffer = nullptr;
    buffer->FNextBuffer = nullptr;
    if (buffer->UseCount() > 0) {
      buffer->FOrphaned = true;
      FOrphans.push_back(std::move(buffer));
    } else {
      KeepSpare(buffer);  // or ended here
    }
  }
  FDirectory.clear();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  TouchCache();
  CheckInvariants();
}

void TBufferedFile::KeepSpare(TOwnedCacheBuffer& Buffer) {
  assert(Buffer->UseCount() == 0);
  if (FSpareBuffers.size() >= std::min(kMaxSpareBuffers, FSpareBuffers.capacity()) ||
      FSpareBytes + Buffer->BufferSize() > kMaxSpareBytes)
    return;
  // Nothing of the block it held goes with it: no longer queued, dirty or
  // in the chain.
  Buffer->FIsDirty = false;
  Buffer->FWriteFlag = false;
  Buffer->FReadFlag = false;
  Buffer->FPrevBuffer = nullptr;
  Buffer->FNextBuffer = nullptr;
  FSpareBytes += Buffer->BufferSize();
  FSpareBuffers.push_back(std::move(Buffer));
}

void TBufferedFile::FreeSpares() noexcept {
  FSpareBuffers.clear();
  FSpareBytes = 0;
}

void TBufferedFile::FreeChangedBuffers() {
  std::vector<TCacheBuffer*> changed;
  if (!Exclusive() && FPins == 0) {
    // Nothing held: a changed buffer was queued at its release, and a shared
    // file's queue names every buffer flagged for writing, so the queue is
    // the whole change (a rollback then costs what it drops, not the cache).
    // The queue keeps the room reserved for it (see Adopt).
    changed.assign(FWriteBuffers.begin(), FWriteBuffers.end());
    FWriteBuffers.clear();
  } else {
    FWriteBuffers.clear();
    for (TCacheBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->FNextBuffer)
      // A held buffer may be changed before it is marked: it goes as well, and
      // its holder's release then ends with the orphan.
      if (buffer->IsDirty() || buffer->WriteFlag() || buffer->UseCount() > 0) changed.push_back(buffer);
  }
  for (TCacheBuffer* buffer : changed) {
    TOwnedCacheBuffer detached = Detach(buffer);
    if (detached->UseCount() > 0) {
      detached->FOrphaned = true;
      FOrphans.push_back(std::move(detached));
    }
  }
  TouchCache();
  CheckInvariants();
}

void TBufferedFile::AdjustBuffers() {
  const int32_t target = std::max(1, GetMaxBuffers());
  const auto evict = [this, target] {
    TCacheBuffer* buffer = FLastBuffer;
    while (buffer != nullptr && BufferCount() > target && MayEvict()) {
      TCacheBuffer* next = buffer->PrevBuffer();
      if (Evictable(buffer)) Detach(buffer);  // freed here
      buffer = next;
    }
  };
  evict();
  if (BufferCount() > target && Exclusive() && !FBufferAll && !FDataTable.InTransaction() &&
      FlushBuffers()) {
    evict();
  }
  FBufferCapacity = std::max(BufferCount(), target);
  CheckInvariants();
}

// ---------------------------------------------------------------------------
// TBlockChainWalk
// ---------------------------------------------------------------------------

void TBlockChainWalk::Step(int32_t Number) {
  const int32_t used = FFile.BlocksPresent();
  if (Number < 1 || Number > used) FFile.RaiseTableError(FCorruptCode);
  // A chain visits each block at most once, so it has at most `used` links.
  if (FSteps >= used) FFile.RaiseTableError(FCorruptCode);
  ++FSteps;
}

}  // namespace kelvor
