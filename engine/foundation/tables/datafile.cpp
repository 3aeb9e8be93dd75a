// The data file of a table: header and field definition I/O, the header check
// and repair, record buffers with their cipher, the free chain and the
// data-file byte-range locks.
#include "foundation/tables/datafile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/fieldvaluetext.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

int32_t LoadInt32(const uint8_t* Bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
                              static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24);
}

void StoreInt32(uint8_t* Bytes, int32_t Value) {
  const uint32_t v = static_cast<uint32_t>(Value);
  Bytes[0] = static_cast<uint8_t>(v);
  Bytes[1] = static_cast<uint8_t>(v >> 8);
  Bytes[2] = static_cast<uint8_t>(v >> 16);
  Bytes[3] = static_cast<uint8_t>(v >> 24);
}

// The next value of a counter that never hands out 0 or a negative number.
int32_t NextCounter(int32_t Last) { return Last > 0 && Last < INT32_MAX ? Last + 1 : 1; }

int64_t RoundUp8(int64_t Value) { return (Value + 7) / 8 * 8; }

bool IsSizedType(uint8_t DataType) {
  return DataType == fldString || DataType == fldBytes || DataType == fldVarBytes;
}

// A code of the type table; 0 and every other code say nothing of a value's size.
bool IsKnownType(uint8_t DataType) { return IsSizedType(DataType) || FixedTypeSize(DataType) != 0; }

// The longest length a string, bytes or varbytes field may declare.
uint16_t MaximumLength(const TFieldDefinition& Field) { return Field.SubType == fstWideChar ? 256 : 512; }

// The field's type, subtype and length give a size a record can hold.
bool HasDerivableSize(const TFieldDefinition& Field) {
  if (!IsKnownType(Field.DataType)) return false;
  return !IsSizedType(Field.DataType) || (Field.Length != 0 && Field.Length <= MaximumLength(Field));
}

// A compression level the engine can have written: none on a field other
// than a BLOB, 0 to 9 on a BLOB.
bool ValidCompression(const TFieldDefinition& Field) {
  return Field.Compression == 0 || (Field.DataType == fldBlob && Field.Compression <= kMaxBlobCompressionLevel);
}

// The level a repair gives a field whose level is not valid. A reader asks
// of a BLOB's level only whether its values are stored compressed, so the
// mend keeps that answer for a level that took one flipped bit: a level of
// 0 to 9 with a bit of 4 to 7 set returns to itself, and the levels 10 to
// 15 (one bit away from 2 to 9 only, never from 0) stay compressed ones.
uint8_t MendedCompression(const TFieldDefinition& Field) {
  if (Field.DataType != fldBlob) return 0;
  const uint8_t low = Field.Compression & 0x0F;
  return low <= kMaxBlobCompressionLevel ? low : static_cast<uint8_t>(low & 0x07);
}

// Short strings that have no repair rule of their own are clamped to their
// size as soon as they are read.
template <size_t N>
void ClampShortString(TShortString<N>& Text) {
  if (Text.Length > N) Text.Length = static_cast<uint8_t>(N);
}

void ClampDefinitionTexts(TFieldDefinition& Definition) {
  ClampShortString(Definition.Description);
  ClampShortString(Definition.Minimum);
  ClampShortString(Definition.Maximum);
  ClampShortString(Definition.Default);
  ClampShortString(Definition.FieldOrigin);
  ClampShortString(Definition.FieldDatabaseOrigin);
}

}  // namespace

// ---------------------------------------------------------------------------
// TRecord
// ---------------------------------------------------------------------------

TRecord::TRecord(TDataFile& Owner, TBufferPlace Place) : TCacheBuffer(Owner, Place) {}

TDataFile& TRecord::DataFile() const { return static_cast<TDataFile&>(BufferedFile()); }

bool TRecord::Read(const uint8_t* ReadBuffer) {
  if (!DataFile().Encrypted()) return TCacheBuffer::Read(ReadBuffer);
  if (UseCount() > 0 || IsDirty() || ReadFlag()) {
    SetReadFlag(false);
    return false;
  }
  // Deciphered in a scratch copy, so that a failing cipher leaves the
  // buffer as it was.
  TCipherState& cipher = DataFile().Cipher();
  const size_t length = DataFile().RecordLength();
  std::vector<uint8_t> plain(ReadBuffer, ReadBuffer + length);
  DataFile().DataEngine().Hooks().Decrypt(cipher, plain.data(), length);
  return TCacheBuffer::Read(plain.data());
}

void TRecord::Write(uint8_t* WriteBuffer) {
  if (!DataFile().Encrypted()) {
    TCacheBuffer::Write(WriteBuffer);
    return;
  }
  TCipherState& cipher = DataFile().Cipher();
  TCacheBuffer::Write(WriteBuffer);
  DataFile().DataEngine().Hooks().Encrypt(cipher, WriteBuffer, DataFile().RecordLength());
}

void TRecord::SetStatus(uint8_t Value) {
  Buffer()[0] = Value;
  SetIsDirty(true);
}

int32_t TRecord::NextFreeNumber() const { return Status() == rsDeleted ? LoadInt32(Buffer() + 1) : 0; }

void TRecord::SetNextFreeNumber(int32_t Value) {
  StoreInt32(Buffer() + 1, Value);
  SetIsDirty(true);
}

int32_t TRecord::OriginalNumber() const { return LoadInt32(Buffer() + 1); }

int32_t TRecord::ID() const { return LoadInt32(Buffer() + 5); }

void TRecord::SetID(int32_t Value) {
  StoreInt32(Buffer() + 5, Value);
  SetIsDirty(true);
}

TMD5Digest TRecord::Hash() const {
  TMD5Digest hash;
  std::memcpy(&hash, Buffer() + 9, sizeof hash);
  return hash;
}

void TRecord::SetHash(const TMD5Digest& Value) {
  std::memcpy(Buffer() + 9, &Value, sizeof Value);
  SetIsDirty(true);
}

// ---------------------------------------------------------------------------
// TDataFile: construction and lifecycle
// ---------------------------------------------------------------------------

TDataFile::TDataFile(TDataEngine& Engine, TDataFileTable& DataTable)
    : TBufferedFile(Engine, DataTable), FTable(DataTable) {
  InitPseudoFields();
}

TDataFile::TDataFile(TDataFileTable& DataTable) : TBufferedFile(DataTable), FTable(DataTable) {
  InitPseudoFields();
}

void TDataFile::InitPseudoFields() {
  FRecordIDField.FieldNum = kRecordIDFieldNum;
  FRecordIDField.FieldName.Set("RecordID");
  FRecordIDField.DataType = fldInteger;
  FRecordIDField.DataSize = 4;
  FRecordIDField.Offset = 5;

  FRecordHashField.FieldNum = kRecordHashFieldNum;
  FRecordHashField.FieldName.Set("RecordHash");
  FRecordHashField.DataType = fldBytes;
  FRecordHashField.SubType = 100;
  FRecordHashField.Length = 16;
  FRecordHashField.DataSize = 16;
  FRecordHashField.Offset = 9;
}

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TDataHeader{};
  FFieldDefinitions.clear();
  ++FFieldsVersion;
  FFieldsAreDirty = false;
  FHeader.VersionNum = KELVOR_DATA_VERSION;
  FHeader.FileSignature = DataEngine().SignatureDigest();
  FHeader.NextEndingRecord = 1;
  MarkHeaderDirty();
}

void TDataFile::OpenFile() {
  TBufferedFile::OpenFile();
  TUndoOnError close([this] { CloseFile(); });
  FHeader = TDataHeader{};
  FFieldDefinitions.clear();
  ++FFieldsVersion;
  ReadHeader();
  if (FHeader.VersionNum != KELVOR_DATA_VERSION) {
    RaiseTableError(FHeader.VersionNum < 7 ? KELVOR_OLDVERSION : KELVOR_BADSIGNATURE);
  }
  if (!DataEngine().AcceptsSignature(FHeader.FileSignature)) RaiseTableError(KELVOR_BADSIGNATURE);
  if (FHeader.FieldCount > KELVOR_MAX_FIELDS) RaiseTableError(KELVOR_HEADERCORRUPT);
  if (Encrypted()) FTable.VerifyDigest(FHeader.Digest);
  ReadFieldDefinitions();
  InitializeBuffers();
  close.Done();
}

void TDataFile::CloseFile() {
  FreeFieldDefinitions();
  // A repair cut short has written its last header with the mark.
  FRepairMark = false;
  FLayoutTrusted = true;
  TBufferedFile::CloseFile();
}

// ---------------------------------------------------------------------------
// Header I/O
// ---------------------------------------------------------------------------

void TDataFile::ReadHeader() {
  TDataHeader header;
  ReadAt(0, &header, sizeof header);
  ClampShortString(header.Description);
  FStoredHeader = header;
  FFlushMarked = header.IsDirty == KELVOR_DATA_FLUSH_MARK;
  FJournalMarked = header.IsDirty == KELVOR_DATA_JOURNAL_MARK;
  FHeader = header;
  FHeader.IsDirty = 0;
  MeasureFileFor(&header, sizeof header);
}

bool TDataFile::HeaderStandsOnDisk() {
  TDataHeader header;
  ReadAt(0, &header, sizeof header);
  ClampShortString(header.Description);
  // The flags and the header in memory as ReadHeader would leave them.
  if (FJournalMarked || header.IsDirty == KELVOR_DATA_JOURNAL_MARK ||
      FFlushMarked != (header.IsDirty == KELVOR_DATA_FLUSH_MARK) ||
      std::memcmp(&header, &FStoredHeader, sizeof header) != 0 || !MeasuredFor(&header, sizeof header))
    return false;
  header.IsDirty = 0;
  return std::memcmp(&header, &FHeader, sizeof header) == 0;
}

bool TDataFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !HeaderIsDirty()) return false;
  // Slots past the records the header counts were left by a writer that died
  // before its header write: they are no records, and the file ends with
  // the header's last record again.
  const int64_t logicalSize = FileSize();
  if (GetSize() > logicalSize) TruncateAt(logicalSize);
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  FHeader.LastUpdated = LocalNow() - KELVOR_LAST_UPDATED_OFFSET;
  TDataHeader stored = FHeader;
  if (FFlushMarked || FRepairMark) stored.IsDirty = KELVOR_DATA_FLUSH_MARK;
  WriteAt(0, &stored, sizeof stored);
  FStoredHeader = stored;
  FTable.SetWrittenTo(true);
  FHeader.IsDirty = 0;
  return true;
}

TJournalHeaderImage TDataFile::PrepareCommitHeader() {
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  FHeader.LastUpdated = LocalNow() - KELVOR_LAST_UPDATED_OFFSET;
  TDataHeader marked = FHeader;
  marked.IsDirty = KELVOR_DATA_JOURNAL_MARK;
  TJournalHeaderImage image;
  std::memcpy(image.data(), &marked, sizeof marked);
  return image;
}

void TDataFile::WriteCommitHeader(bool Marked) {
  TDataHeader stored = FHeader;
  if (Marked) {
    const int64_t logicalSize = FileSize();
    if (GetSize() > logicalSize) TruncateAt(logicalSize);
    stored.IsDirty = KELVOR_DATA_JOURNAL_MARK;
  } else {
    stored.IsDirty = FFlushMarked || FRepairMark ? KELVOR_DATA_FLUSH_MARK : 0;
  }
  WriteAt(0, &stored, sizeof stored);
  FStoredHeader = stored;
  FJournalMarked = Marked;
  FTable.SetWrittenTo(true);
  FHeader.IsDirty = 0;
}

void TDataFile::RestoreCommitState(const TCommitState& State) {
  FHeader = State.Header;
  FStoredHeader = State.StoredHeader;
  FFieldsAreDirty = State.FieldsAreDirty;
  FJournalMarked = State.JournalMarked;
}

void TDataFile::WriteFlushMark() {
  // The counts stay those of the blocks on disk: a writer that dies after
  // the mark leaves a header that still describes the old table.
  TDataHeader marked = FStoredHeader;
  marked.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  marked.IsDirty = KELVOR_DATA_FLUSH_MARK;
  WriteAt(0, &marked, sizeof marked);
  FStoredHeader = marked;
  FTable.SetWrittenTo(true);
  MarkHeaderDirty();
}

void TDataFile::HoldRepairMark(bool Held) {
  if (Held == FRepairMark) return;
  FRepairMark = Held;
  if (Held)
    WriteFlushMark();
  else
    MarkHeaderDirty();
}

void TDataFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.UpdateStamp = 0;
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  MarkHeaderDirty();
}

void TDataFile::UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                             bool NewEncrypted, const TMD5Digest& NewDigest, const AnsiString& NewDescription,
                             int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID) {
  FHeader.LocaleID = NewLocaleID;
  FHeader.UserMajorVersion = NewUserMajorVersion;
  FHeader.UserMinorVersion = NewUserMinorVersion;
  FHeader.Encrypted = NewEncrypted ? 1 : 0;
  FHeader.Digest = NewDigest;
  FHeader.Description.Set(NewDescription);
  FHeader.IndexPageSize = NewIndexPageSize;
  FHeader.BlobBlockSize = NewBlobBlockSize;
  FHeader.LastAutoIncID = NewLastAutoIncID;
  MarkHeaderDirty();
}

// ---------------------------------------------------------------------------
// Field definitions
// ---------------------------------------------------------------------------

void TDataFile::SetFieldDefinitions(int32_t Count, const TFieldDefinition* Definitions) {
  if (Count < 0 || Count > KELVOR_MAX_FIELDS) RaiseTableError(KELVOR_HEADERCORRUPT);
  std::vector<TFieldDefinition> entries(Definitions, Definitions + Count);
  uint16_t blobFields = 0;
  int64_t running = KELVOR_RECORD_HEADER_SIZE;
  for (TFieldDefinition& entry : entries) {
    ClampShortString(entry.FieldName);
    ClampDefinitionTexts(entry);
    if (entry.DataType == fldBlob) {
      if (blobFields == KELVOR_MAX_BLOB_FIELDS) RaiseTableError(KELVOR_BLOBLIMIT);
      ++blobFields;
    }
    CalcFieldDataSize(entry);
    CalcFieldDataDecimals(entry);
    if (!entry.ExpressionField) {
      // The layout follows from the sizes; a field past the largest record
      // is refused below.
      entry.Offset = static_cast<uint16_t>(std::min<int64_t>(running, UINT16_MAX));
      running += entry.DataSize + 1;
    }
  }
  const int64_t recordLength = RoundUp8(running);
  if (recordLength > KELVOR_MAX_RECORD_LENGTH) RaiseTableError(KELVOR_RECTOOBIG);
  FFieldDefinitions = std::move(entries);
  ++FFieldsVersion;
  FHeader.FieldCount = static_cast<uint16_t>(Count);
  FHeader.BlobFieldCount = blobFields;
  FHeader.RecordLength = static_cast<uint16_t>(recordLength);
  MarkHeaderDirty();
  FFieldsAreDirty = true;
}

void TDataFile::ReadFieldDefinitions() {
  const int32_t count = FHeader.FieldCount;
  if (count > KELVOR_MAX_FIELDS) RaiseTableError(KELVOR_HEADERCORRUPT);
  std::vector<TFieldDefinition> entries(static_cast<size_t>(count));
  if (count > 0) {
    const int32_t bytes = count * KELVOR_FIELD_DEFINITION_SIZE;
    ReadAt(KELVOR_DATA_HEADER_SIZE, entries.data(), bytes);
    if (Encrypted()) DataEngine().Hooks().Decrypt(Cipher(), entries.data(), static_cast<size_t>(bytes));
  }
  for (TFieldDefinition& entry : entries) ClampDefinitionTexts(entry);
  FFieldDefinitions = std::move(entries);
  ++FFieldsVersion;
  FFieldsAreDirty = false;
}

bool TDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  std::vector<TFieldDefinition> image(FFieldDefinitions);
  for (TFieldDefinition& entry : image) {
    // In-memory values have no meaning in the file.
    entry.ExpressionTokens = 0;
    entry.FieldPos = 0;
  }
  const int32_t bytes = static_cast<int32_t>(image.size()) * KELVOR_FIELD_DEFINITION_SIZE;
  if (bytes > 0) {
    if (Encrypted()) DataEngine().Hooks().Encrypt(Cipher(), image.data(), static_cast<size_t>(bytes));
    WriteAt(KELVOR_DATA_HEADER_SIZE, image.data(), bytes);
    if (FTable.ForceBufferFlush()) Flush();
  }
  FFieldsAreDirty = false;
  return true;
}

void TDataFile::FreeFieldDefinitions() {
  FFieldDefinitions.clear();
  FFieldDefinitions.shrink_to_fit();
  ++FFieldsVersion;
  FFieldsAreDirty = false;
}

void TDataFile::NotePosition(size_t Index) {
  const auto position = static_cast<uint16_t>(Index + 1);
  if (FFieldDefinitions[Index].FieldPos == position) return;
  FFieldDefinitions[Index].FieldPos = position;
  ++FFieldsVersion;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(int32_t FieldNum) {
  if (FieldNum == -1 || FieldNum == kRecordIDFieldNum) return &FRecordIDField;
  if (FieldNum == -2 || FieldNum == kRecordHashFieldNum) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i].FieldNum == FieldNum) {
      NotePosition(i);
      return &FFieldDefinitions[i];
    }
  }
  return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(std::string_view NameOfField) {
  if (CompareTextAnsi(NameOfField, "RecordID") == 0) return &FRecordIDField;
  if (CompareTextAnsi(NameOfField, "RecordHash") == 0) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (CompareTextAnsi(FFieldDefinitions[i].FieldName.View(), NameOfField) == 0) {
      NotePosition(i);
      return &FFieldDefinitions[i];
    }
  }
  return nullptr;
}

int32_t TDataFile::GetFieldNumber(std::string_view NameOfField) const {
  if (CompareTextAnsi(NameOfField, "RecordID") == 0) return -1;
  if (CompareTextAnsi(NameOfField, "RecordHash") == 0) return -2;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (CompareTextAnsi(FFieldDefinitions[i].FieldName.View(), NameOfField) == 0) {
      return static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

void TDataFile::UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer) {
  if (FieldIndex < 1 || FieldIndex > static_cast<int32_t>(FFieldDefinitions.size())) return;
  TFieldDefinition& entry = FFieldDefinitions[static_cast<size_t>(FieldIndex - 1)];
  entry.FieldNum = Buffer.FieldNum;
  entry.FieldName = Buffer.FieldName;
  entry.SubType = Buffer.SubType;
  entry.Description = Buffer.Description;
  entry.Required = Buffer.Required;
  entry.Minimum = Buffer.Minimum;
  entry.Maximum = Buffer.Maximum;
  entry.Default = Buffer.Default;
  ClampShortString(entry.FieldName);
  ClampDefinitionTexts(entry);
  ++FFieldsVersion;
  FFieldsAreDirty = true;
}

void TDataFile::SetFieldCompression(int32_t FieldIndex, uint8_t Level) {
  if (FieldIndex < 1 || FieldIndex > static_cast<int32_t>(FFieldDefinitions.size())) return;
  FFieldDefinitions[static_cast<size_t>(FieldIndex - 1)].Compression = Level;
  ++FFieldsVersion;
  FFieldsAreDirty = true;
}

// ---------------------------------------------------------------------------
// Header values
// ---------------------------------------------------------------------------

void TDataFile::SetRecordCount(int32_t Value) {
  if (FHeader.RecordCount == Value) return;
  FHeader.RecordCount = Value;
  MarkHeaderDirty();
}

void TDataFile::IncRecordCount() {
  FHeader.RecordCount = static_cast<int32_t>(static_cast<uint32_t>(FHeader.RecordCount) + 1u);
  MarkHeaderDirty();
}

void TDataFile::DecRecordCount() {
  FHeader.RecordCount = static_cast<int32_t>(static_cast<uint32_t>(FHeader.RecordCount) - 1u);
  MarkHeaderDirty();
}

void TDataFile::SetLastRecordID(int32_t Value) {
  if (FHeader.LastRecordID == Value) return;
  FHeader.LastRecordID = Value;
  MarkHeaderDirty();
}

int32_t TDataFile::GetNextRecordID() {
  FHeader.LastRecordID = NextCounter(FHeader.LastRecordID);
  MarkHeaderDirty();
  return FHeader.LastRecordID;
}

void TDataFile::SetLastAutoIncID(int32_t Value) {
  if (FHeader.LastAutoIncID == Value) return;
  FHeader.LastAutoIncID = Value;
  MarkHeaderDirty();
}

void TDataFile::SetLastBlobSignature(int32_t Value) {
  if (FHeader.LastBlobSignature == Value) return;
  FHeader.LastBlobSignature = Value;
  MarkHeaderDirty();
}

int32_t TDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextCounter(FHeader.LastBlobSignature);
  MarkHeaderDirty();
  return FHeader.LastBlobSignature;
}

int32_t TDataFile::GetNextFreeRecordNumber() const {
  const int32_t head = FHeader.NextFreeRecord;
  if (head < 0 || head > IOBlocksUsed()) RaiseTableError(KELVOR_HEADERCORRUPT);
  return head != 0 ? head : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecordNumber(int32_t Value) {
  if (FHeader.NextFreeRecord == Value) return;
  FHeader.NextFreeRecord = Value;
  MarkHeaderDirty();
}

// ---------------------------------------------------------------------------
// Records and the free chain
// ---------------------------------------------------------------------------

void TDataFile::PushFreeRecord(TRecord& Record) {
  const int32_t number = Record.Number();
  if (&Record.BufferedFile() != this || number < 1 || number > IOBlocksUsed() ||
      Record.Status() == rsDeleted) {
    BufferCorruptError();
  }
  const int32_t head = FHeader.NextFreeRecord;
  if (head < 0 || head > IOBlocksUsed()) RaiseTableError(KELVOR_HEADERCORRUPT);
  // A head naming a record that is not deleted would make this one link to
  // itself.
  if (head == number) BufferCorruptError();
  Record.SetStatus(rsDeleted);
  Record.SetNextFreeNumber(head);
  SetNextFreeRecordNumber(number);
}

void TDataFile::PopFreeRecord(TRecord& Record) {
  const int32_t number = Record.Number();
  if (&Record.BufferedFile() != this || number < 1 || number != FHeader.NextFreeRecord ||
      number > IOBlocksUsed()) {
    BufferCorruptError();
  }
  // A damaged chain must never hand out a live record: the head has to be
  // deleted and its link has to name another record inside the file (or end
  // the chain). A cycle ends here too, as every record taken off the chain
  // is written back active before the next one is taken.
  const int32_t next = LoadInt32(Record.Buffer() + 1);
  if (Record.Status() != rsDeleted || next < 0 || next > IOBlocksUsed() || next == number) {
    BufferCorruptError();
  }
  SetNextFreeRecordNumber(next);
}

// ---------------------------------------------------------------------------
// Byte-range locks
// ---------------------------------------------------------------------------

bool TDataFile::LockRecord(int32_t RecordToLock) {
  const TDataEngine& engine = DataEngine();
  if (RecordToLock < 1 || RecordToLock > engine.RecordLockRange()) return false;
  return LockRegion(engine.RecordLockByte() - RecordToLock, 1, true);
}

bool TDataFile::UnlockRecord(int32_t RecordToUnlock) {
  const TDataEngine& engine = DataEngine();
  if (RecordToUnlock < 1 || RecordToUnlock > engine.RecordLockRange()) return false;
  return LockRegion(engine.RecordLockByte() - RecordToUnlock, 1, false);
}

bool TDataFile::LockTable() {
  const TDataEngine& engine = DataEngine();
  return LockRegion(engine.RecordLockByte() - engine.RecordLockRange(), engine.RecordLockRange(), true);
}

bool TDataFile::UnlockTable() {
  const TDataEngine& engine = DataEngine();
  return LockRegion(engine.RecordLockByte() - engine.RecordLockRange(), engine.RecordLockRange(), false);
}

bool TDataFile::LockSemaphore(int32_t SemaphoreToLock) {
  if (SemaphoreToLock < 1 || SemaphoreToLock > KELVOR_MAX_SEMAPHORES) return false;
  const TDataEngine& engine = DataEngine();
  return LockRegion(engine.SemaphoreLockByte() - SemaphoreToLock, 1, true);
}

bool TDataFile::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  if (SemaphoreToUnlock < 1 || SemaphoreToUnlock > KELVOR_MAX_SEMAPHORES) return false;
  const TDataEngine& engine = DataEngine();
  return LockRegion(engine.SemaphoreLockByte() - SemaphoreToUnlock, 1, false);
}

// ---------------------------------------------------------------------------
// The cache's operations
// ---------------------------------------------------------------------------

TCacheBuffer* TDataFile::CreateBufferObject() {
  // A record must at least hold its own header; a damaged length is refused
  // before any buffer is made of it.
  if (FHeader.RecordLength < KELVOR_RECORD_HEADER_SIZE) BufferCorruptError();
  // Object and record in one chunk of the file's pool: a fill caches
  // thousands of records, a walk reads them.
  return PlaceBufferObject<TRecord>(*this);
}

void TDataFile::BufferCorruptError() { RaiseTableError(KELVOR_FILECORRUPT); }

void TDataFile::CheckMaximumSize() {
  const TDataEngine& engine = DataEngine();
  // Full once the file has passed the limit (it may end one record beyond it).
  if (IOBlocksUsed() >= engine.MaximumNumRecords() || FileSize() > engine.MaximumFileSize()) {
    RaiseTableError(KELVOR_TABLEFULL);
  }
}

void TDataFile::IncIOBlocksUsed() {
  const int32_t ending = FHeader.NextEndingRecord;  // packed: copied, never bound
  FHeader.NextEndingRecord = (ending > 0 ? ending : 1) + 1;
  MarkHeaderDirty();
}

int32_t TDataFile::GetMaxBuffers() {
  const TDataEngine& engine = DataEngine();
  const int32_t maxCount = std::max(1, engine.MaxDataBufferCount());
  if (FHeader.RecordLength == 0) return maxCount;
  const int64_t count =
      static_cast<int64_t>(engine.MaxDataBufferSize()) / (FHeader.RecordLength + static_cast<int64_t>(sizeof(TRecord)));
  return static_cast<int32_t>(std::clamp<int64_t>(count, 1, maxCount));
}

int32_t TDataFile::GetReadAheadBuffers() { return std::max(1, BufferCapacity() / 4); }

int64_t TDataFile::HeaderSize() const {
  return KELVOR_DATA_HEADER_SIZE + static_cast<int64_t>(KELVOR_FIELD_DEFINITION_SIZE) * FHeader.FieldCount;
}

int32_t TDataFile::GetReadAheadCount(TBlockCacheCursor* DataCursor, uint8_t Direction) {
  if (DataCursor == nullptr) return 1;
  return DataCursor->PlanReadAhead(ReadAheadBuffers(), Direction);
}

TCipherState& TDataFile::Cipher() {
  TCipherState* cipher = FTable.DataCipher();
  if (cipher == nullptr || !*cipher) RaiseTableError(KELVOR_NOTSUFFTABLERIGHTS);
  return *cipher;
}

// ---------------------------------------------------------------------------
// Header check, verification and repair
// ---------------------------------------------------------------------------

// One run of the header rules: a check raises at the first fault, a
// verification logs every fault, a repair logs and mends.
//
// A repair mends what leaves the records where they lie (names, numbers,
// value texts, an expression field flag on a stored field, a damaged offset
// or record length the other definitions confirm, a locale that is not
// there). The records are laid out by the fields' sizes, so before it
// mends anything a repair makes sure the definitions still describe them:
// every type is known and every size derives from the type and length; a
// derived size that differs from the size stored beside it must be
// confirmed by where the next field starts; a stored offset that differs
// from the derived one must be the only one off; a record length that
// differs from the derived one must lay the file out in whole records; and
// the bytes after the last definition must not be a further definition (a
// field count that lost fields). When they do not, the repair is refused:
// it logs why, mends nothing, writes nothing and raises, so that the
// records stay as they are.
class TDataFile::THeaderInspection {
 public:
  enum TMode { hmCheck, hmVerify, hmRepair, hmRefuse };

  THeaderInspection(TDataFile& File, TMode Mode, TDataRepairLog* Log) : FFile(File), FMode(Mode), FLog(Log) {}

  bool Run() {
    TDataHeader& header = FFile.FHeader;
    const bool localeMissing =
        header.LocaleID != 0 && !IsInstalledLocale(static_cast<uint32_t>(header.LocaleID));
    if (FMode == hmCheck && localeMissing) FFile.RaiseTableError(KELVOR_CANNOTLOADLDDRV);
    std::vector<TFieldDefinition>& fields = FFile.FFieldDefinitions;
    FTrimmedNames.clear();
    for (const TFieldDefinition& field : fields) FTrimmedNames.emplace_back(TrimBlanks(field.FieldName.View()));
    FSizeInDoubt.assign(fields.size(), false);
    FOffsetInDoubt.assign(fields.size(), false);
    if (FMode != hmCheck) ReviewLayout();
    if (FMode == hmRepair && !FLayoutSound) FMode = hmRefuse;
    // A locale the open refuses is verify's finding too; byte order (0), the
    // default, is always there, and the indexes are rebuilt under it.
    if (localeMissing && FMode != hmCheck) {
      Fault("Invalid locale ID of " + std::to_string(header.LocaleID) + " in table header" +
            (Repairing() ? ", error fixed" : ""));
      if (Repairing()) header.LocaleID = 0;
    }

    int64_t running = KELVOR_RECORD_HEADER_SIZE;
    for (size_t i = 0; i < fields.size(); ++i) InspectField(fields, i, running);
    if (FFieldCountShort) {
      Fault(Refusing() ? AnsiString("Invalid field count in table header, error cannot be fixed")
                       : AnsiString("Invalid field count in table header"));
    }

    InspectFileShape(RoundUp8(running));
    // A writer that died during a flush: checked opens still read the table
    // (only writes are refused), verify reports it and repair clears it.
    if (FMode != hmCheck && FFile.FFlushMarked) {
      Fault("Unfinished write" + Closing(true));
      if (Repairing()) FFile.FFlushMarked = false;
    }
    if (Refusing()) {
      if (FLog != nullptr) FLog->DoLog("Field definitions cannot be fixed, records left unchanged");
      FFile.RaiseTableError(KELVOR_HEADERCORRUPT);
    }
    // A repair has laid the fields out again; a verification reads records
    // only where the stored layout is the derived one.
    if (FMode != hmCheck) {
      FFile.FLayoutTrusted = (FMode == hmRepair || (FLayoutSound && !FLayoutFault)) && FFile.FieldsLieInRecords();
    }
    if (FMode == hmRepair) {
      header.VersionNum = KELVOR_DATA_VERSION;
      header.NextFreeRecord = 0;
      FFile.MarkHeaderDirty();
      FFile.FFieldsAreDirty = true;
      FFile.MeasureFile();
    }
    return FValid;
  }

 private:
  bool Repairing() const { return FMode == hmRepair; }
  bool Refusing() const { return FMode == hmRefuse; }

  // A fault: raises in a check, else logs Message.
  void Fault(const AnsiString& Message) {
    FValid = false;
    if (FMode == hmCheck) FFile.RaiseTableError(KELVOR_HEADERCORRUPT);
    if (FLog != nullptr) FLog->DoLog(Message);
  }
  // A refused repair names the faults that stop it as such and the others
  // as a verification does: it mends none of them.
  AnsiString Closing(bool Fixable) const {
    if (Refusing()) return Fixable ? " in table header" : " in table header, error cannot be fixed";
    if (!Repairing()) return " in table header";
    return Fixable ? " in table header, error fixed" : " in table header, error cannot be fixed";
  }
  AnsiString LengthClosing(uint16_t Length, bool Fixable) const {
    AnsiString text = " in table header (" + std::to_string(Length);
    if (Refusing()) return text + (Fixable ? ")" : "), error cannot be fixed");
    if (!Repairing()) return text + ")";
    return text + (Fixable ? "), error fixed" : "), error cannot be fixed");
  }
  AnsiString Name(const TFieldDefinition& Field) const { return Field.FieldName.Get(); }
  void Rename(std::vector<TFieldDefinition>& Fields, size_t Index, const AnsiString& NewName) {
    Fields[Index].FieldName.Set(NewName);
    FTrimmedNames[Index] = AnsiString(TrimBlanks(Fields[Index].FieldName.View()));
  }

  // Whether the stored definitions still describe the records (see the
  // class comment); findings are logged by the field and file rules.
  void ReviewLayout() {
    const std::vector<TFieldDefinition>& fields = FFile.FFieldDefinitions;
    const TDataHeader& header = FFile.FHeader;
    // Every field of a stored table has its place in the record (an
    // expression field flag is the flag's fault), with its derived size.
    std::vector<size_t> stored;
    std::vector<int64_t> sizes;
    std::vector<int64_t> places;
    int64_t running = KELVOR_RECORD_HEADER_SIZE;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!HasDerivableSize(fields[i])) {
        FLayoutSound = false;
        return;
      }
      TFieldDefinition derived = fields[i];
      CalcFieldDataSize(derived);
      stored.push_back(i);
      sizes.push_back(derived.DataSize);
      places.push_back(running);
      running += derived.DataSize + 1;
    }
    const int64_t recordLength = RoundUp8(running);
    for (size_t k = 0; k < stored.size(); ++k) {
      const TFieldDefinition& field = fields[stored[k]];
      // A stored offset that differs from the derived one is a damaged offset
      // only when what follows lies where it should: where every later field
      // is off as well, the fields before it changed their sizes (or a field
      // lost its place in the record).
      if (field.Offset != places[k]) {
        const bool alone = k + 1 < stored.size() ? fields[stored[k + 1]].Offset == places[k + 1]
                                                 : header.RecordLength == recordLength;
        if (!alone) {
          FOffsetInDoubt[stored[k]] = true;
          FLayoutSound = false;
        }
      }
      if (field.DataSize == sizes[k]) continue;
      // Two records of the size disagree: the place of what follows decides.
      bool confirmed = false;
      if (k + 1 < stored.size()) {
        confirmed = field.Offset == places[k] && fields[stored[k + 1]].Offset == places[k] + sizes[k] + 1;
      } else {
        confirmed = header.RecordLength == recordLength &&
                    RoundUp8(places[k] + field.DataSize + 1) != header.RecordLength;
      }
      if (!confirmed) {
        FSizeInDoubt[stored[k]] = true;
        FLayoutSound = false;
      }
    }
    const int64_t size = FFile.GetSize();
    const int64_t headerSize = FFile.HeaderSize();
    if (header.RecordLength != recordLength && size > headerSize) {
      // The derived length must lay the file out in whole records.
      if ((size - headerSize) % recordLength != 0) {
        FRecordLengthUnconfirmed = true;
        FLayoutSound = false;
      }
    }
    if (FollowedByDefinition(running)) {
      FFieldCountShort = true;
      FLayoutSound = false;
    }
  }

  // The bytes after the last definition hold the next field's definition:
  // its number, a name, a known type, its size and its place all follow on.
  bool FollowedByDefinition(int64_t NextOffset) {
    const int64_t count = static_cast<int64_t>(FFile.FFieldDefinitions.size());
    if (count >= KELVOR_MAX_FIELDS) return false;
    const int64_t bytes = (count + 1) * KELVOR_FIELD_DEFINITION_SIZE;
    if (FFile.GetSize() < KELVOR_DATA_HEADER_SIZE + bytes) return false;
    std::vector<TFieldDefinition> image(static_cast<size_t>(count + 1));
    FFile.ReadAt(KELVOR_DATA_HEADER_SIZE, image.data(), static_cast<int32_t>(bytes));
    // Enciphered definitions are one buffer: the next one is deciphered with them.
    if (FFile.Encrypted()) {
      FFile.DataEngine().Hooks().Decrypt(FFile.Cipher(), image.data(), static_cast<size_t>(bytes));
    }
    TFieldDefinition next = image.back();
    const std::string_view name = next.FieldName.View();
    if (next.FieldNum != count + 1 || name.empty() || next.FieldName.Length > 60 ||
        !IsIdentStartChar(static_cast<unsigned char>(name[0])) || !HasDerivableSize(next) ||
        next.Offset != NextOffset) {
      return false;
    }
    const uint16_t storedSize = next.DataSize;
    CalcFieldDataSize(next);
    return next.DataSize == storedSize;
  }

  void InspectField(std::vector<TFieldDefinition>& Fields, size_t Index, int64_t& Running) {
    TFieldDefinition& field = Fields[Index];
    const int32_t position = static_cast<int32_t>(Index + 1);
    const AnsiString number = std::to_string(position);
    CalcFieldDataSize(field);
    CalcFieldDataDecimals(field);

    // Names.
    if (field.FieldName.Length == 0) {
      Fault("Invalid field name (blank) for field # " + number + Closing(true));
      if (Repairing()) Rename(Fields, Index, "Repaired_Fld" + number);
    }
    // The first character as it is stored, in every mode: open, verify and
    // repair must agree, so that a repair mends what the open refuses. (An
    // upper-cased test would pass code 255, which no name may start with.)
    const std::string_view name = field.FieldName.View();
    const bool startOK = !name.empty() && IsIdentStartChar(static_cast<unsigned char>(name[0]));
    if (!startOK) {
      Fault("Invalid field name (first character) for field " + Name(field) + Closing(true));
      if (Repairing()) Rename(Fields, Index, "_" + Name(field));
    }
    if (field.FieldName.Length > 60) {
      Fault("Invalid field name (too long) for field " + Name(field) + Closing(true));
      if (Repairing()) field.FieldName.Length = 60;
    }
    for (size_t other = 0; other < Fields.size(); ++other) {
      if (other == Index) continue;
      if (FMode == hmCheck && Fields[other].FieldNum == field.FieldNum) Fault({});
      if (CompareTextAnsi(FTrimmedNames[other], FTrimmedNames[Index]) == 0) {
        Fault("Invalid field name (duplicate) for field " + Name(field) + Closing(true));
        if (Repairing()) Rename(Fields, Index, Name(field) + number);
        break;
      }
    }

    // Type and sizes. A type code outside the table says no more of the
    // value's size than 0 does.
    if (!IsKnownType(field.DataType)) {
      Fault("Invalid field data type (Unknown) for field " + Name(field) + Closing(false));
    }
    const uint16_t length = field.Length;
    if (IsSizedType(field.DataType)) {
      const uint16_t maximum = MaximumLength(field);
      if (length > maximum) {
        // A shorter length would move every later field: not a repair's to choose.
        Fault("Invalid field length for field " + Name(field) + LengthClosing(length, FMode != hmRefuse));
      } else if (length == 0 && FMode != hmCheck) {
        Fault("Invalid field length for field " + Name(field) + LengthClosing(length, false));
      }
    } else if (length != 0) {
      Fault("Invalid field length for field " + Name(field) + LengthClosing(length, true));
      if (Repairing()) {
        field.Length = 0;
        CalcFieldDataSize(field);
      }
    }
    if (FSizeInDoubt[Index]) Fault("Invalid field size for field " + Name(field) + Closing(false));

    // Value texts.
    if (!ValidFieldValue(field.Default.View(), field.DataType)) {
      Fault("Invalid default value for field " + Name(field) + Closing(true));
      if (Repairing()) field.Default.Set("");
    }
    if (!ValidFieldValue(field.Minimum.View(), field.DataType)) {
      Fault("Invalid minimum value for field " + Name(field) + Closing(true));
      if (Repairing()) field.Minimum.Set("");
    }
    if (!ValidFieldValue(field.Maximum.View(), field.DataType)) {
      Fault("Invalid maximum value for field " + Name(field) + Closing(true));
      if (Repairing()) field.Maximum.Set("");
    }
    if (field.Decimals != 0 && field.DataType != fldBcd) {
      Fault("Invalid field decimals for field " + Name(field) + Closing(true));
      if (Repairing()) {
        field.Decimals = 0;
        CalcFieldDataDecimals(field);
      }
    }

    if (!ValidCompression(field)) {
      Fault("Invalid compression level for field " + Name(field) + Closing(true));
      if (Repairing()) field.Compression = MendedCompression(field);
    }

    // Layout. A stored table has no expression fields: the flag would take
    // a field with its bytes in every record out of the layout (and its
    // offset past the record's end), so every field is laid out and the
    // flag is mended where the layout with the field in it holds.
    if (field.ExpressionField != 0) {
      FLayoutFault = true;
      Fault("Invalid expression field flag for field " + Name(field) + Closing(true));
      if (Repairing()) field.ExpressionField = 0;
    }
    if (field.Offset != Running) {
      FLayoutFault = true;
      const bool fixable = Running <= UINT16_MAX && !FOffsetInDoubt[Index];
      Fault("Invalid field offset for field " + Name(field) + Closing(fixable));
      if (Repairing() && fixable) field.Offset = static_cast<uint16_t>(Running);
    }
    Running += field.DataSize + 1;
    if (field.FieldNum != position) {
      Fault("Invalid field number for field " + Name(field) + Closing(true));
      if (Repairing()) field.FieldNum = static_cast<uint16_t>(position);
    }
  }

  void InspectFileShape(int64_t RecordLength) {
    TDataHeader& header = FFile.FHeader;
    if (header.RecordLength != RecordLength) {
      FLayoutFault = true;
      const bool fixable = RecordLength <= KELVOR_MAX_RECORD_LENGTH && !FRecordLengthUnconfirmed;
      AnsiString message = "Invalid physical record length in table header";
      if (Repairing() || (Refusing() && !fixable))
        message += fixable ? ", error fixed" : ", error cannot be fixed";
      Fault(message);
      if (Repairing() && fixable) header.RecordLength = static_cast<uint16_t>(RecordLength);
    }
    // A stored length of 0 cannot measure the file: the computed one does.
    const int64_t length = header.RecordLength != 0 ? header.RecordLength : RecordLength;
    int64_t size = FFile.GetSize();
    const int64_t headerSize = FFile.HeaderSize();
    if (size > headerSize && (size - headerSize) % length != 0) {
      Fault(Repairing() ? "Physical records not aligned on even record size boundaries, error fixed"
                        : "Physical records not aligned on even record size boundaries");
      if (Repairing()) {
        size -= (size - headerSize) % length;
        FFile.TruncateAt(size);
      }
    }
    const int64_t records = size > headerSize ? (size - headerSize) / length : 0;
    // A file longer than its header by whole records is a writer that died
    // between its records and its header: the open takes the header's count
    // (nobody committed the slots beyond it, and the next header write cuts
    // them off), while verify and repair report the difference. A file
    // shorter than its count has lost records.
    const bool countWrong = FMode == hmCheck
                                ? header.NextEndingRecord < 1 || header.NextEndingRecord - 1 > records
                                : header.NextEndingRecord != records + 1;
    if (countWrong) {
      Fault(Repairing() ? "Physical record count not correct, error fixed" : "Physical record count not correct");
      if (Repairing()) header.NextEndingRecord = static_cast<int32_t>(std::min<int64_t>(records + 1, INT32_MAX));
    }
    const int64_t counted = FMode == hmCheck ? header.NextEndingRecord - 1 : records;
    if (header.NextFreeRecord < 0 || header.NextFreeRecord > counted) {
      Fault(Repairing() ? "Invalid next free record pointer, error fixed" : "Invalid next free record pointer");
      if (Repairing()) header.NextFreeRecord = 0;
    }
    if (FMode == hmCheck) return;
    const auto blobFields = static_cast<uint16_t>(
        std::count_if(FFile.FFieldDefinitions.begin(), FFile.FFieldDefinitions.end(),
                      [](const TFieldDefinition& Field) { return Field.DataType == fldBlob; }));
    if (header.BlobFieldCount != blobFields) {
      Fault(Repairing() ? "Invalid BLOB field count in table header, error fixed"
                        : "Invalid BLOB field count in table header");
      if (Repairing()) header.BlobFieldCount = blobFields;
    }
  }

  TDataFile& FFile;
  TMode FMode;
  TDataRepairLog* FLog;
  bool FValid = true;
  std::vector<AnsiString> FTrimmedNames;
  // What the layout review found (verify and repair only).
  bool FLayoutSound = true;
  std::vector<bool> FSizeInDoubt;
  std::vector<bool> FOffsetInDoubt;
  bool FRecordLengthUnconfirmed = false;
  bool FFieldCountShort = false;
  // A stored offset or the record length differs from the derived layout.
  bool FLayoutFault = false;
};

bool TDataFile::FieldsLieInRecords() const {
  const int64_t length = FHeader.RecordLength;
  return std::all_of(FFieldDefinitions.begin(), FFieldDefinitions.end(), [length](const TFieldDefinition& Field) {
    return Field.ExpressionField == 0 && Field.Offset >= KELVOR_RECORD_HEADER_SIZE &&
           int64_t{Field.Offset} + Field.DataSize + 1 <= length;
  });
}

void TDataFile::CheckHeader() { THeaderInspection(*this, THeaderInspection::hmCheck, nullptr).Run(); }

bool TDataFile::RepairHeader(TDataCursor* DataCursor, bool VerifyOnly) {
  return RepairHeader(FTable.RepairLog(DataCursor), VerifyOnly);
}

bool TDataFile::RepairHeader(TDataRepairLog* Log, bool VerifyOnly) {
  // A repair mends definitions in place (even one that raises part way).
  struct TBump {
    uint32_t& Version;
    bool Repairs;
    ~TBump() {
      if (Repairs) ++Version;
    }
  } bump{FFieldsVersion, !VerifyOnly};
  return THeaderInspection(*this, VerifyOnly ? THeaderInspection::hmVerify : THeaderInspection::hmRepair, Log)
      .Run();
}

}  // namespace kelvor
