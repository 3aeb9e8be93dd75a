// The index file: header and definition I/O, the block cache's per-kind
// operations, the header check and repair, and adding and deleting index
// definitions.
#include "foundation/tables/indexfile.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Copies the key settings a definition change takes over.
void CopyKeySettings(TIndexDefinition& To, const TIndexDefinition& From) {
  // The name, the IndexChanged and RemoveIndex marks and EmptySpace are not copied; callers set or
  // clear those of the target themselves.
  To.KeySize = From.KeySize;
  To.KeyDescending = From.KeyDescending;
  To.KeyCaseInsensitive = From.KeyCaseInsensitive;
  To.KeyUnique = From.KeyUnique;
  To.KeyCompressionType = From.KeyCompressionType;
  To.NoKeyStatistics = From.NoKeyStatistics;
  To.KeyFieldCount = From.KeyFieldCount;
  std::memcpy(To.KeyFields, From.KeyFields, sizeof To.KeyFields);
  std::memcpy(To.KeyDescendingFields, From.KeyDescendingFields, sizeof To.KeyDescendingFields);
}

// The key fields before the first 0.
int32_t ListedKeyFields(const TIndexDefinition& Definition) {
  int32_t count = 0;
  while (count < kMaxKeyFields && Definition.KeyFields[count] != 0) ++count;
  // Fields behind a gap do not count: the list 3, 0, 5 gives 1.
  return count;
}

// Tells a gap from the end of the list: in 3, 0, 5 the 0 at position 1 has a field after it, in 3,
// 0, 0 it has none.
bool HasFieldAfter(const TIndexDefinition& Definition, int32_t Position) {
  for (int32_t i = Position + 1; i < kMaxKeyFields; ++i) {
    if (Definition.KeyFields[i] != 0) return true;
  }
  return false;
}

// Removes key field Position, moving the later ones towards the front.
void RemoveKeyField(TIndexDefinition& Definition, int32_t Position) {
  // Both arrays shift together, so each remaining field keeps its own descending flag. Fields 3,
  // 0, 5 with position 1 removed become 3, 5, 0.
  for (int32_t i = Position; i < kMaxKeyFields - 1; ++i) {
    Definition.KeyFields[i] = Definition.KeyFields[i + 1];
    Definition.KeyDescendingFields[i] = Definition.KeyDescendingFields[i + 1];
  }
  Definition.KeyFields[kMaxKeyFields - 1] = 0;
  Definition.KeyDescendingFields[kMaxKeyFields - 1] = 0;
}

// Repairs a name by putting an underscore in front. A name already at kIndexNameLength loses its
// last character to make room.
AnsiString PrefixedName(std::string_view Name) {
  AnsiString result = "_";
  result.append(Name);
  if (result.size() > static_cast<size_t>(kIndexNameLength)) result.resize(kIndexNameLength);
  return result;
}

}  // namespace

void MakeAutoPrimaryIndex(TIndexDefinition& Definition) {
  Definition = TIndexDefinition{};
  // The size has to agree with ComputedKeyLength, which counts 5 for the record ID field. The
  // index is unique, so nothing is added to that, and RepairHeader accepts the definition as it
  // stands.
  Definition.KeySize = 5;
  Definition.KeyUnique = 1;
  Definition.KeyFieldCount = 1;
  Definition.KeyFields[0] = kRecordIDFieldNum;
}

// Stricter than AutoPrimaryIndex, which looks at the first key field alone: here the size, the
// count and the end of the list must match too. DeleteIndex uses the difference to rebuild a
// damaged automatic index.
bool IsAutoPrimaryIndex(const TIndexDefinition& Definition) {
  return Definition.KeySize == 5 && Definition.KeyFieldCount == 1 && Definition.KeyFields[0] == kRecordIDFieldNum &&
         Definition.KeyFields[1] == 0;
}

// The name, key size, compression and statistics settings are the ones RepairHeader demands of the
// full-text slot, so a change to one place needs the same change in the other. No key field is
// listed yet.
void MakeEmptyTextIndex(TIndexDefinition& Definition) {
  Definition = TIndexDefinition{};
  Definition.IndexName.Set(kTextIndexName);
  Definition.KeySize = kTextIndexKeySize;
  Definition.KeyCompressionType = kcBoth;
  Definition.NoKeyStatistics = 1;
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

const TIndexDefinition TIndexSlotDefinitions::kEmptySlot{};

TIndexFile::TIndexFile(TDataEngine& Engine, TIndexFileTable& Table)
    : TBufferedFile(Engine, Table), FTable(Table) {}

TIndexFile::TIndexFile(TIndexFileTable& Table) : TBufferedFile(Table), FTable(Table) {}

// The pages go while their owner is still whole.
TIndexFile::~TIndexFile() { FreeBuffers(); }

AnsiString TIndexFile::ProperFileName() const { return FTable.ProperTableName(); }

// Callers count on this not returning: GetRootPageNumber, for one, indexes its array right after
// the range check that calls it. An empty index or field name is left out of the error context.
void TIndexFile::Raise(uint16_t ErrorCode, std::string_view IndexName,
                       std::string_view FieldName) const {
  TErrorContext context = TableErrorContext();
  if (!IndexName.empty()) context.WithIndex(IndexName);
  if (!FieldName.empty()) context.WithField(FieldName);
  DataEngine().RaiseError(ErrorCode, context);
}

// The size comes from the table, not from this file's header, so it can be checked before the
// header is read. On opening, a size out of range means corruption; CreateFile reports the same
// range as an exceeded limit.
void TIndexFile::CheckPageSize() const {
  const int32_t size = FTable.IndexPageSize();
  if (size < kMinIndexPageSize || size > kMaxIndexPageSize) Raise(KELVOR_HEADERCORRUPT);
}

void TIndexFile::OpenFile() {
  if (IsOpen()) return;
  TBufferedFile::OpenFile();
  // From here on an error in any later step closes the file again, until Done() at the end disarms
  // the guard.
  TUndoOnError close([this] { CloseFile(); });
  FHeader = TIndexHeader{};
  ClearIndexDefinitions();
  CheckPageSize();
  ReadHeader();
  // The version is judged first, so that a file of another known version is reported as old and
  // not as one with a bad signature.
  if (FHeader.VersionNum != kIndexFileVersion) {
    Raise(TDataEngine::ValidVersion(FHeader.VersionNum) ? KELVOR_OLDVERSION : KELVOR_BADSIGNATURE);
  }
  const TMD5Digest signature = FHeader.FileSignature;
  if (!DataEngine().AcceptsSignature(signature)) Raise(KELVOR_BADSIGNATURE);
  // IndexCount decides which slots ReadIndexDefinitions takes over, so it has to be in range
  // before that call.
  if (FHeader.IndexCount > kMaxSecondaryIndexes) Raise(KELVOR_HEADERCORRUPT);
  ReadIndexDefinitions();
  InitializeBuffers();
  close.Done();
}

void TIndexFile::CloseFile() {
  // What is known about zero slots belongs to the file being closed. Carried over to the next one,
  // it would make WriteIndexDefinitions leave out slots that have to be written.
  FZeroSlotsInFile = 0;
  TBufferedFile::CloseFile();
  ClearIndexDefinitions();
}

void TIndexFile::CreateFile() {
  const int32_t size = FTable.IndexPageSize();
  if (size < kMinIndexPageSize || size > kMaxIndexPageSize) Raise(KELVOR_INDEXLIMIT);
  TBufferedFile::CreateFile();
  FHeader = TIndexHeader{};
  FHeader.VersionNum = kIndexFileVersion;
  FHeader.FileSignature = DataEngine().SignatureDigest();
  // NextEndingPage is one more than the number of pages in use, so 1 stands for a file without
  // pages and the first page gets number 1.
  FHeader.NextEndingPage = 1;
  // Lets the first WriteHeader write the header even when it is not forced.
  FHeader.IsDirty = 1;
  ClearIndexDefinitions();
  // The new file is empty: whatever part of the definitions is not written
  // reads as zeros.
  FZeroSlotsInFile = ~uint32_t{0};
  InitializeBuffers();
}

// ---------------------------------------------------------------------------
// The block cache's operations
// ---------------------------------------------------------------------------

TCacheBuffer* TIndexFile::CreateBufferObject() { return new TPage(*this); }

void TIndexFile::BufferCorruptError() { Raise(KELVOR_INDEXCORRUPT); }

void TIndexFile::CheckMaximumSize() {
  // Full once the file has passed the limit (it may end one page beyond it);
  // the page count itself must not run past the largest page number.
  if (FileSize() > DataEngine().MaximumFileSize() || FHeader.NextEndingPage == INT32_MAX) {
    Raise(KELVOR_TABLEFULL);
  }
}

void TIndexFile::IncIOBlocksUsed() {
  // CheckMaximumSize raises at INT32_MAX, the value at which this increment would overflow.
  ++FHeader.NextEndingPage;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetMaxBuffers() {
  const TDataEngine& engine = DataEngine();
  const int32_t area = BufferSize();
  // Without a page size there is nothing to divide by, so only the count limit applies.
  if (area <= 0) return engine.MaxIndexBufferCount();
  // Each cached page costs its area plus its TPage object. If the two took 5,000 bytes and the
  // size limit were 1,000,000, 200 pages would fit; the lower of that and the count limit wins,
  // but never less than one page.
  const int64_t bySize = static_cast<int64_t>(engine.MaxIndexBufferSize()) /
                         (static_cast<int64_t>(area) + static_cast<int64_t>(sizeof(TPage)));
  return static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(bySize, engine.MaxIndexBufferCount())));
}

int32_t TIndexFile::IOBlockSize() const { return FTable.IndexPageSize(); }

int32_t TIndexFile::IOBlocksUsed() const {
  // Subtracting in 64 bits keeps a damaged, very low NextEndingPage from overflowing. A value of 8
  // means 7 pages; 0 would give -1 and is clamped to 0.
  const int64_t used = static_cast<int64_t>(FHeader.NextEndingPage) - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(used, 0, INT32_MAX));
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

void TIndexFile::ReadHeader() {
  uint8_t image[kIndexHeaderSize];
  ReadAt(0, image, kIndexHeaderSize);
  if (FTable.Encrypted()) FTable.DecryptBuffer(image, sizeof image);
  std::memcpy(&FHeader, image, sizeof image);
  // WriteHeader copies the header to its image before it clears the flag, so the stored byte may
  // well be 1. The copy just read matches the file and counts as unchanged.
  FHeader.IsDirty = 0;
  MeasureFileFor(image, sizeof image);
}

bool TIndexFile::WriteHeader(bool ForceHeader) {
  // An unchanged header is skipped unless forced, and its stamp then stays as it was.
  if (!ForceHeader && FHeader.IsDirty == 0) return false;
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  uint8_t image[kIndexHeaderSize];
  // Encryption works on this copy, so FHeader stays readable in memory. The stamp is raised
  // beforehand to be part of what is written.
  std::memcpy(image, &FHeader, sizeof image);
  if (FTable.Encrypted()) FTable.EncryptBuffer(image, sizeof image);
  WriteAt(0, image, kIndexHeaderSize);
  FTable.SetWrittenTo(true);
  // Cleared only after the write, so a write that throws leaves the header marked for the next
  // call.
  FHeader.IsDirty = 0;
  return true;
}

void TIndexFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = kIndexFileVersion;
  FHeader.UpdateStamp = 0;
  // Back to no pages, no free pages and no roots, which forgets every index tree while the
  // definitions and IndexCount are left to the caller.
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  for (int32_t i = 0; i < kIndexSlotCount; ++i) {
    FHeader.RootPages[i] = 0;
    FHeader.DataRootPages[i] = 0;
  }
  MarkHeaderDirty();
}

int32_t TIndexFile::GetRootPageNumber(uint8_t IndexPos) const {
  if (IndexPos >= kIndexSlotCount) Raise(KELVOR_INDEXCORRUPT);
  return FHeader.RootPages[IndexPos];
}

void TIndexFile::SetRootPageNumber(uint8_t IndexPos, int32_t Value) {
  if (IndexPos >= kIndexSlotCount) Raise(KELVOR_INDEXCORRUPT);
  // Setting the same value again leaves the header unmarked, which spares a header write and a new
  // update stamp. The other setters do the same.
  if (FHeader.RootPages[IndexPos] == Value) return;
  FHeader.RootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetDataRootPageNumber(uint8_t IndexPos) const {
  if (IndexPos >= kIndexSlotCount) Raise(KELVOR_INDEXCORRUPT);
  return FHeader.DataRootPages[IndexPos];
}

void TIndexFile::SetDataRootPageNumber(uint8_t IndexPos, int32_t Value) {
  if (IndexPos >= kIndexSlotCount) Raise(KELVOR_INDEXCORRUPT);
  if (FHeader.DataRootPages[IndexPos] == Value) return;
  FHeader.DataRootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetNextFreePageNumber() const {
  // A page from the free chain is preferred; with none, the answer is the page just past the end.
  // NextFreePage 0 and NextEndingPage 8 give 8, while 7 pages are in use. Nothing is claimed here:
  // the caller still has to move the free pointer or raise the page count.
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t Value) {
  if (FHeader.NextFreePage == Value) return;
  FHeader.NextFreePage = Value;
  MarkHeaderDirty();
}

void TIndexFile::SetIndexCount(uint8_t Value) {
  if (FHeader.IndexCount == Value) return;
  FHeader.IndexCount = Value;
  MarkHeaderDirty();
}

bool TIndexFile::AutoPrimaryIndex() const {
  // Looks at the first key field only, so a definition whose size or count is damaged still counts
  // as automatic and AddPrimaryIndex may replace it.
  return FIndexDefinitions[0].KeyFields[0] == kRecordIDFieldNum;
}

bool TIndexFile::ValidPageNumber(int32_t PageNumber) const {
  // 0 means no page and passes as valid, so callers that need a real page must reject it
  // themselves, as TPageWalk::Descend does.
  if (PageNumber == 0) return true;
  if (FHeader.NextEndingPage == 1) return false;
  return PageNumber >= 1 && PageNumber <= IOBlocksUsed();
}

// ---------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------

TIndexDefinition& TIndexFile::GetIndexDefinition(uint8_t IndexPos) {
  if (IndexPos >= kIndexSlotCount) Raise(KELVOR_INDEXCORRUPT);
  return FIndexDefinitions[IndexPos];
}

const TIndexDefinition& TIndexFile::GetIndexDefinition(uint8_t IndexPos) const {
  if (IndexPos >= kIndexSlotCount) Raise(KELVOR_INDEXCORRUPT);
  return FIndexDefinitions[IndexPos];
}

void TIndexFile::ReadIndexDefinitions() {
  // Nothing is assumed about the zero slots of a file just read, so the next unencrypted write
  // puts out every unused slot once and remembers it from then on.
  FZeroSlotsInFile = 0;
  if (FHeader.IndexCount > kMaxSecondaryIndexes) Raise(KELVOR_HEADERCORRUPT);
  TBuffer image(kIndexDefinitionsSize);
  ReadAt(kIndexHeaderSize, image.Data(), kIndexDefinitionsSize);
  // The definitions are encrypted as one block, so they are decrypted as a whole before single
  // slots are picked out.
  if (FTable.Encrypted()) FTable.DecryptBuffer(image.Data(), kIndexDefinitionsSize);
  ClearIndexDefinitions();
  for (int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
    // Bytes stored past the indexes in use are ignored and those slots stay cleared. With an
    // IndexCount of 2, slots 0, 1, 2 and the full-text slot are taken over.
    if (slot > FHeader.IndexCount && slot != kTextIndexSlot) continue;
    std::memcpy(&FIndexDefinitions[slot], image.Data() + slot * kIndexDefinitionSize,
                kIndexDefinitionSize);
  }
  FIndexesAreDirty = false;
}

bool TIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FIndexesAreDirty) return false;
  // Clamped because a damaged count may exceed the slots there are.
  const int32_t used = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
  // Slots past the indexes in use (the full-text slot aside) are written as
  // zeros, and so is a slot never written in memory.
  const auto zeroSlot = [&](int32_t Slot) {
    return (Slot > used && Slot != kTextIndexSlot) || !FIndexDefinitions.Written(Slot);
  };
  // Encrypted zeros are not zeros in the file, so single slots cannot be skipped here: the whole
  // image is built, encrypted and written each time, and no slot is remembered as zero.
  if (FTable.Encrypted()) {
    TBuffer image(kIndexDefinitionsSize);
    for (int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
      if (zeroSlot(slot)) continue;
      std::memcpy(image.Data() + slot * kIndexDefinitionSize, &std::as_const(FIndexDefinitions)[slot],
                  kIndexDefinitionSize);
    }
    FTable.EncryptBuffer(image.Data(), kIndexDefinitionsSize);
    WriteAt(kIndexHeaderSize, image.Data(), kIndexDefinitionsSize);
    FZeroSlotsInFile = 0;
  } else {
    // The same bytes as one image, written in runs: slots in memory straight
    // from there, zero slots from zeros, and a zero slot the file already
    // holds as zeros not at all. The full-text slot (the last) is always
    // written, so the file always reaches past the definitions.
    static const uint8_t zeros[kIndexDefinitionsSize]{};
    // One bit per slot, so the slot count must not go past 32.
    uint32_t zeroSlots = 0;
    for (int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
      if (zeroSlot(slot)) zeroSlots |= uint32_t{1} << slot;
    }
    int32_t slot = 0;
    while (slot < kIndexSlotCount) {
      const bool zero = (zeroSlots >> slot & 1) != 0;
      // The full-text slot is exempt, since writing it is what makes the file reach past the
      // definitions.
      const bool inFile = zero && (FZeroSlotsInFile >> slot & 1) != 0 && slot != kTextIndexSlot;
      int32_t end = slot + 1;
      // A run grows while its slots are alike in both respects, and stops before the full-text
      // slot, which therefore starts a run of its own. Take a new file with slots 0 to 2 filled:
      // they go out in one write, the zero slots after them are skipped as already zero, and the
      // full-text slot is written last. If IndexCount then falls to 1, slot 2 is written as zeros,
      // because its bit was not set before.
      while (end < kIndexSlotCount && end != kTextIndexSlot && ((zeroSlots >> end & 1) != 0) == zero &&
             (zero && (FZeroSlotsInFile >> end & 1) != 0) == inFile) {
        ++end;
      }
      if (!inFile) {
        // One write covers several slots straight from memory, which needs the definitions to lie
        // next to each other, each exactly kIndexDefinitionSize bytes long.
        const void* bytes = zero ? static_cast<const void*>(zeros)
                                 : static_cast<const void*>(&std::as_const(FIndexDefinitions)[slot]);
        WriteAt(kIndexHeaderSize + int64_t{slot} * kIndexDefinitionSize, bytes, (end - slot) * kIndexDefinitionSize);
      }
      slot = end;
    }
    FZeroSlotsInFile = zeroSlots;
  }
  if (FTable.ForceBufferFlush()) Flush();
  // Cleared last, so an error in a write or in the flush leaves the definitions marked and the
  // next call writes them again.
  FIndexesAreDirty = false;
  return true;
}

void TIndexFile::ClearIndexDefinitions() {
  FIndexDefinitions.Clear();
}

void TIndexFile::SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer) {
  TIndexDefinition& definition = GetIndexDefinition(IndexPos);
  const TIndexDefinition source = Buffer;  // Buffer may be the slot itself
  definition.IndexName.Set(source.IndexName.View());
  CopyKeySettings(definition, source);
  definition.IndexChanged = 0;
  std::memset(definition.EmptySpace, 0, sizeof definition.EmptySpace);
  // The new definition starts without a tree: keys built under the old settings would not fit it.
  FHeader.RootPages[IndexPos] = 0;
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

// Unlike SetIndexDefinition, this keeps the root page, KeySize, KeyFieldCount and the other key
// settings, so the existing tree stays in use. The new field lists therefore have to describe the
// same keys.
void TIndexFile::UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer) {
  TIndexDefinition& definition = GetIndexDefinition(IndexPos);
  const TIndexDefinition source = Buffer;
  definition.IndexName.Set(source.IndexName.View());
  std::memcpy(definition.KeyFields, source.KeyFields, sizeof definition.KeyFields);
  std::memcpy(definition.KeyDescendingFields, source.KeyDescendingFields,
              sizeof definition.KeyDescendingFields);
  FIndexesAreDirty = true;
}

void TIndexFile::CheckNewKeyFields(const TIndexDefinition& Definition,
                                   std::string_view IndexName) const {
  // Only BLOB fields are refused. A number the table does not know passes here, as do the
  // pseudo-fields, and the check ends at the first 0.
  for (int32_t i = 0; i < kMaxKeyFields; ++i) {
    const uint16_t number = Definition.KeyFields[i];
    if (number == 0) break;
    if (IsPseudoFieldNum(number)) continue;
    const TFieldDefinition* field = FTable.FieldByNumber(number);
    if (field != nullptr && field->DataType == fldBlob) {
      Raise(KELVOR_SEARCHCOLREQD, IndexName, field->FieldName.View());
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition) {
  // The argument may be slot 0 itself, which is cleared below before the settings are copied.
  const TIndexDefinition source = NewIndexDefinition;
  // A KeySize of 0 means there is no primary index yet. An automatic one may be replaced, any
  // other has to be deleted first. This and the checks after it come before any change, so a
  // refused call leaves the definitions as they were.
  if (FIndexDefinitions[0].KeySize != 0 && !AutoPrimaryIndex()) Raise(KELVOR_PRIMARYKEYREDEFINE);
  if (source.KeyFieldCount > kMaxKeyFields) Raise(KELVOR_INDEXLIMIT);
  CheckNewKeyFields(source, "Primary");
  TIndexDefinition& primary = FIndexDefinitions[0];
  primary = TIndexDefinition{};
  CopyKeySettings(primary, source);
  // A primary index is unique whatever the caller passed; RepairHeader reports one that is not.
  primary.KeyUnique = 1;
  FHeader.RootPages[0] = 0;
  FHeader.DataRootPages[0] = 0;
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition) {
  const TIndexDefinition source = NewIndexDefinition;
  if (FHeader.IndexCount >= kMaxSecondaryIndexes) Raise(KELVOR_INDEXLIMIT);
  if (source.KeyFieldCount > kMaxKeyFields) Raise(KELVOR_INDEXLIMIT);
  // The view points into the local copy, so it stays good when the slot is cleared further down.
  const std::string_view name = source.IndexName.View();
  if (name.empty()) Raise(KELVOR_INDEXNAMEREQUIRED);
  if (!IsIdentStartChar(static_cast<unsigned char>(name.front()))) {
    Raise(KELVOR_INVALIDINDEXNAME, name);
  }
  for (int32_t slot = 1; slot <= FHeader.IndexCount; ++slot) {
    // Blanks are trimmed on both sides, as RepairHeader does when it looks for duplicates, so a
    // name differing only in those is refused.
    if (CompareTextAnsi(TrimBlanks(FIndexDefinitions[slot].IndexName.View()), TrimBlanks(name)) == 0) {
      Raise(KELVOR_INDEXEXISTS, name);
    }
  }
  CheckNewKeyFields(source, name);
  // Slots 1 to IndexCount are in use without gaps, so the next one follows directly: with 2
  // indexes the new one gets slot 3.
  const uint8_t slot = static_cast<uint8_t>(FHeader.IndexCount + 1);
  TIndexDefinition& definition = FIndexDefinitions[slot];
  definition = TIndexDefinition{};
  definition.IndexName.Set(name);
  CopyKeySettings(definition, source);
  FHeader.IndexCount = slot;
  FHeader.RootPages[slot] = 0;
  FHeader.DataRootPages[slot] = 0;
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

// With AdjustIndexDefinitions a secondary index is taken out and the later ones close up; without
// it the slot keeps its definition and loses only its root page. The primary slot is never removed
// but turned into the automatic index. The pages of the tree are not touched here.
void TIndexFile::DeleteIndex(uint8_t IndexPos, bool AdjustIndexDefinitions) {
  if (IndexPos >= kIndexSlotCount) Raise(KELVOR_INDEXCORRUPT);
  if (AdjustIndexDefinitions && IndexPos >= 1 && IndexPos <= kMaxSecondaryIndexes) {
    // Definitions and both kinds of root pages move together, or an index would be read through
    // another one's tree. Deleting slot 2 of 4 moves 3 to 2 and 4 to 3 and leaves an IndexCount of
    // 3, so positions above the deleted one that a caller still holds are off by one afterwards.
    for (int32_t slot = IndexPos; slot < kMaxSecondaryIndexes; ++slot) {
      FIndexDefinitions[slot] = FIndexDefinitions[slot + 1];
      FHeader.RootPages[slot] = FHeader.RootPages[slot + 1];
      FHeader.DataRootPages[slot] = FHeader.DataRootPages[slot + 1];
    }
    FIndexDefinitions[kMaxSecondaryIndexes] = TIndexDefinition{};
    FHeader.RootPages[kMaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[kMaxSecondaryIndexes] = 0;
    if (FHeader.IndexCount > 0) --FHeader.IndexCount;
  } else if (IndexPos != 0 || !IsAutoPrimaryIndex(FIndexDefinitions[0])) {
    // Slot 0 is the automatic primary index afterwards, also when only its
    // first key field said so (a damaged definition whose key size the
    // repair found past its bounds).
    FHeader.RootPages[IndexPos] = 0;
    if (IndexPos == 0) MakeAutoPrimaryIndex(FIndexDefinitions[0]);
  }
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

bool TIndexFile::IndexExists(std::string_view NewName) const {
  const int32_t used = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
  // Slot 0 takes part too, so the empty name finds the primary index, which is kept without a
  // name.
  for (int32_t slot = 0; slot <= used; ++slot) {
    if (CompareTextAnsi(FIndexDefinitions[slot].IndexName.View(), NewName) == 0) return true;
  }
  return false;
}

// Adds up the key bytes of the listed fields, each with one byte more for its null flag. An
// integer and a string of 20 give (4 + 1) + (21 + 1) = 27. Unknown and BLOB fields add nothing, so
// a list made of those alone gives 0, which RepairHeader treats as an invalid key size.
int32_t TIndexFile::ComputedKeyLength(const TIndexDefinition& Definition) const {
  int32_t length = 0;
  for (int32_t i = 0; i < kMaxKeyFields; ++i) {
    const uint16_t number = Definition.KeyFields[i];
    if (number == 0) break;
    if (number == kRecordIDFieldNum) {
      length += 5;
    } else if (number == kRecordHashFieldNum) {
      length += 17;
    } else if (const TFieldDefinition* field = FTable.FieldByNumber(number);
               field != nullptr && field->DataType != fldBlob) {
      length += FieldKeySize(*field) + 1;
    }
  }
  return length;
}

// ---------------------------------------------------------------------------
// Check and repair
// ---------------------------------------------------------------------------

namespace {

// Stops the check at its first finding.
class TFirstFindingRaises : public TIndexRepairLog {
 public:
  explicit TFirstFindingRaises(const std::function<void()>& Raise) : FRaise(Raise) {}
  // The error leaves RepairHeader from inside its report call, so no later check runs.
  void DoLog(const AnsiString&) override { FRaise(); }

 private:
  const std::function<void()>& FRaise;
};

}  // namespace

void TIndexFile::CheckHeader() {
  if (FHeader.IndexCount > kMaxSecondaryIndexes) Raise(KELVOR_HEADERCORRUPT);
  // The log keeps only a reference, so the function object needs a name and has to outlive it; a
  // lambda passed directly would become a temporary that is gone before the first finding.
  const std::function<void()> raise = [this] { Raise(KELVOR_HEADERCORRUPT); };
  TFirstFindingRaises log(raise);
  RepairHeader(&log, true);
}

bool TIndexFile::RepairHeader(TDataCursor* DataCursor, bool VerifyOnly) {
  return RepairHeader(FTable.RepairLog(DataCursor), VerifyOnly);
}

bool TIndexFile::RepairHeader(TIndexRepairLog* Log, bool VerifyOnly) {
  // Turns false on any finding, also on one that is repaired, so the result tells whether
  // something was found and not whether something is still wrong.
  bool clean = true;
  const auto report = [&](const AnsiString& Message, std::string_view Suffix) {
    clean = false;
    // Without a log the findings still count towards the result.
    if (Log == nullptr) return;
    if (VerifyOnly) {
      Log->DoLog(Message);
    } else {
      AnsiString text = Message;
      text.append(Suffix);
      Log->DoLog(text);
    }
  };
  constexpr std::string_view fixed = ", error fixed";
  constexpr std::string_view fieldRemoved = ", error fixed and field removed from index";
  const int32_t area = BufferSize();
  const int32_t used = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);

  // The page count never runs past the pages the file holds: pages reach the
  // file before the header that counts them. (A longer file is a writer that
  // died before its header write; nobody uses its last pages.)
  const int64_t pagesInFile = BlocksInFile();
  if (FHeader.NextEndingPage < 1 || FHeader.NextEndingPage - 1 > pagesInFile) {
    report("Physical index page count not correct", fixed);
    // With 7 pages in the file the value becomes 8. The cap at INT32_MAX - 1 leaves room for the
    // added 1.
    if (!VerifyOnly) FHeader.NextEndingPage = static_cast<int32_t>(std::min<int64_t>(pagesInFile, INT32_MAX - 1) + 1);
  }

  if (!ValidPageNumber(FHeader.NextFreePage)) report("Invalid free index page pointer", fixed);

  // The key field list of a slot: unknown numbers, BLOB fields, gaps, and on
  // the text slot anything but string and memo fields.
  const auto checkFields = [&](int32_t Slot) {
    TIndexDefinition& definition = FIndexDefinitions[Slot];
    const AnsiString name = definition.IndexName.Get();
    int32_t position = 0;
    // Each fix removes one entry, so the walk ends within twice the list.
    for (int32_t steps = 0; position < kMaxKeyFields && steps < 2 * kMaxKeyFields; ++steps) {
      const uint16_t number = definition.KeyFields[position];
      AnsiString finding;
      if (number == 0) {
        // A 0 with nothing behind it is the regular end of the list; only a 0 inside the list is a
        // finding.
        if (!HasFieldAfter(definition, position)) break;
        finding = "Invalid field number 0 in index " + name;
      } else if (IsPseudoFieldNum(number) && Slot != kTextIndexSlot) {
        ++position;
        continue;
      } else {
        // On the full-text slot a pseudo-field is looked up as no field at all and is therefore
        // reported as an invalid number.
        const TFieldDefinition* field = IsPseudoFieldNum(number) ? nullptr : FTable.FieldByNumber(number);
        if (field == nullptr || (Slot != kTextIndexSlot && field->DataType == fldBlob)) {
          finding = "Invalid field number " + std::to_string(number) + " in index " + name;
        } else if (Slot == kTextIndexSlot &&
                   !(field->DataType == fldString ||
                     (field->DataType == fldBlob && field->SubType == fstMemo))) {
          finding = "Invalid field type " +
                    FieldTypeSQLText(field->DataType, field->SubType, field->DataSize,
                                     field->Decimals) +
                    " in index " + name;
        } else {
          ++position;
          continue;
        }
      }
      report(finding, fieldRemoved);
      if (VerifyOnly) {
        // Fields behind a gap are not looked at when only verifying, since every further 0 before
        // them would repeat the finding.
        if (number == 0) break;  // one report for a gap
        ++position;
      } else {
        RemoveKeyField(definition, position);  // and the same place again
      }
    }
  };

  const auto checkCountAndPages = [&](int32_t Slot) {
    TIndexDefinition& definition = FIndexDefinitions[Slot];
    const AnsiString name = definition.IndexName.Get();
    // Pages are packed by the compression type: one outside the known kinds
    // could be neither read nor written (the text slot's is checked above).
    if (definition.KeyCompressionType > kcBoth) {
      report("Invalid key compression for index " + name, fixed);
      if (!VerifyOnly) definition.KeyCompressionType = kcNone;
    }
    // Runs after checkFields, so a repair counts the list as it is after removals: a count of 3
    // over the fields 3, 5 becomes 2.
    const int32_t listed = ListedKeyFields(definition);
    if (definition.KeyFieldCount != listed) {
      report("Invalid key field count of " + std::to_string(definition.KeyFieldCount) +
                 " for index " + name,
             fixed);
      if (!VerifyOnly) definition.KeyFieldCount = static_cast<uint8_t>(listed);
    }
    if (!ValidPageNumber(FHeader.RootPages[Slot])) {
      report("Invalid root page pointer for index " + name, fixed);
    }
    if (!ValidPageNumber(FHeader.DataRootPages[Slot])) {
      report("Invalid data root page pointer for index " + name, fixed);
    }
  };

  for (int32_t slot = 0; slot <= used; ++slot) {
    TIndexDefinition& definition = FIndexDefinitions[slot];
    if (slot == 0) {
      if (definition.IndexName.Length != 0 || definition.KeyUnique == 0 ||
          definition.KeyFields[0] == 0) {
        report("Invalid primary index definition", fixed);
        if (!VerifyOnly) {
          // Only a list without any field is replaced by the automatic index. A list that merely
          // starts with a gap, such as 0, 5, is kept, and checkFields closes the gap a few steps
          // later.
          if (ListedKeyFields(definition) == 0 && !HasFieldAfter(definition, 0)) {
            MakeAutoPrimaryIndex(definition);
          } else {
            definition.IndexName.Set("");
            definition.KeyUnique = 1;
          }
        }
      }
    } else {
      const std::string_view name = definition.IndexName.View();
      if (name.empty() || !IsIdentStartChar(static_cast<unsigned char>(name.front()))) {
        report("Invalid index name for index " + AnsiString(name), fixed);
        if (!VerifyOnly) definition.IndexName.Set(PrefixedName(name));
      }
      if (definition.IndexName.Length > kIndexNameLength) {
        report("Invalid index name (too long) for index " + definition.IndexName.Get(), fixed);
        // Reading the name clamps its length, and storing it back writes a valid length byte.
        // Get() makes a copy, which is needed because Set zeroes the characters before it copies.
        if (!VerifyOnly) definition.IndexName.Set(definition.IndexName.Get());
      }
      // Compares with the slots on both sides. In a repair with two indexes named A, slot 1
      // becomes _A and slot 2 then finds no match and keeps its name; when only verifying, both
      // are reported.
      for (int32_t other = 1; other <= used; ++other) {
        if (other == slot) continue;
        const std::string_view mine = TrimBlanks(definition.IndexName.View());
        if (CompareTextAnsi(mine, TrimBlanks(FIndexDefinitions[other].IndexName.View())) == 0) {
          report("Duplicate index name for index " + definition.IndexName.Get(), fixed);
          if (!VerifyOnly) definition.IndexName.Set(PrefixedName(definition.IndexName.View()));
          break;
        }
      }
    }
    // Has to come before the key length is computed, because a field removed here changes the
    // length and the size expected below.
    checkFields(slot);
    const AnsiString name = definition.IndexName.Get();
    const int32_t length = ComputedKeyLength(definition);
    // A third of the page area is the upper bound, so that at least three keys of full length fit:
    // an area of 4,096 bytes allows 1,365.
    if (length <= 0 || length > kMaxIndexKeyLength || length > area / 3) {
      report("Invalid key size of " + std::to_string(length) + " for index " + name,
             ", error fixed and index removed");
      // Only marked here. Deleting at once would shift the later slots under this loop and under
      // the duplicate name check.
      if (!VerifyOnly) definition.RemoveIndex = 1;
    } else {
      // A key that is not unique takes 4 bytes more: a field length of 27 gives 27 for a unique
      // index and 31 otherwise.
      const int32_t expected = length + (definition.KeyUnique != 0 ? 0 : 4);
      if (definition.KeySize != expected) {
        report("Invalid key size of " + std::to_string(definition.KeySize) + " for index " + name,
               fixed);
        if (!VerifyOnly) definition.KeySize = static_cast<uint16_t>(expected);
      }
    }
    checkCountAndPages(slot);
  }

  TIndexDefinition& text = FIndexDefinitions[kTextIndexSlot];
  // The values MakeEmptyTextIndex sets. The compression type is compared here exactly, so after a
  // repair the range check in checkCountAndPages finds nothing on this slot.
  if (text.IndexName.View() != kTextIndexName || text.KeySize != kTextIndexKeySize ||
      text.KeyCompressionType != kcBoth || text.NoKeyStatistics == 0) {
    report("Invalid index definition for index " + text.IndexName.Get(), fixed);
    if (!VerifyOnly) {
      text.IndexName.Set(kTextIndexName);
      text.KeySize = kTextIndexKeySize;
      text.KeyCompressionType = kcBoth;
      text.NoKeyStatistics = 1;
    }
  }
  checkFields(kTextIndexSlot);
  checkCountAndPages(kTextIndexSlot);

  if (!VerifyOnly) {
    // Runs from the last slot down, because DeleteIndex moves the later ones forward. Going up
    // with slots 2 and 3 marked, deleting 2 would bring 3 into its place and the loop would step
    // over it.
    for (int32_t slot = used; slot >= 0; --slot) {
      if (FIndexDefinitions[slot].RemoveIndex != 0) {
        // Cleared first so that the mark does not outlive the repair, and DeleteIndex gets a
        // definition without it.
        FIndexDefinitions[slot].RemoveIndex = 0;
        DeleteIndex(static_cast<uint8_t>(slot), true);
      }
    }
    FHeader.VersionNum = kIndexFileVersion;
    // Header and definitions are marked even when nothing was found, so the next write puts both
    // out in full.
    MarkHeaderDirty();
    FIndexesAreDirty = true;
    MeasureFile();
    // Every key the repair goes on to build fits the key buffers.
    for (int32_t slot = 0; slot <= std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes); ++slot)
      assert(FIndexDefinitions[slot].KeySize > 0 && FIndexDefinitions[slot].KeySize <= kMaxKeyBufferSize);
  }
  return clean;
}

// ---------------------------------------------------------------------------
// Page walks
// ---------------------------------------------------------------------------

void TPageWalk::CheckNumber(int32_t PageNumber) const {
  // Page 0 passes, as it ends a chain; any other number has to lie within the pages in use.
  if (PageNumber < 0 || !FFile.ValidPageNumber(PageNumber)) FFile.Raise(KELVOR_INDEXCORRUPT);
}

TPageWalk::TPageWalk(const TIndexFile& File) : FFile(File), FChain(File, KELVOR_INDEXCORRUPT) {}

void TPageWalk::Step(int32_t PageNumber) {
  // Page 0 is the end of the chain and is not a step.
  if (PageNumber != 0) FChain.Step(PageNumber);
}

void TPageWalk::Descend(int32_t PageNumber) {
  if (PageNumber == 0) FFile.Raise(KELVOR_INDEXCORRUPT);
  CheckNumber(PageNumber);
  // The depth limit ends a descent through a damaged tree whose pages point back to each other;
  // each page number alone would look valid there.
  if (FDepth >= kMaxTreeDepth) FFile.Raise(KELVOR_INDEXCORRUPT);
  ++FDepth;
}

}  // namespace kelvor
