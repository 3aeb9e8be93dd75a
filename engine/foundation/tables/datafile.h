// The data file of a table (".dat"): its 512-byte header, the field
// definitions behind it and the fixed-length records after them, read and
// written through the block cache. TDataFile is the cache's file kind for data
// files; TRecord is its buffer for one record.
//
// File layout:
//   offset                         size                                   contents
//   0                              512                                    TDataHeader (always plain)
//   512                            768 x FieldCount                       TFieldDefinition each, in field
//                                                                         order; enciphered as one buffer
//                                                                         when the table is encrypted
//   HeaderSize = 512 + 768 x FieldCount
//                                  RecordLength x (NextEndingRecord - 1)  records 1, 2, ...; record N at
//                                                                         HeaderSize + (N - 1) x RecordLength,
//                                                                         each enciphered by itself
//
// Record layout (RecordLength bytes, a multiple of 8, at most 65528):
//   offset  size  contents
//        0     1  status: 0 active, 1 deleted (on the free chain), 3 written by cached updates
//        1     4  int32: deleted record: the next deleted record (0 ends the chain);
//                 active record: its own number (OriginalNumber)
//        5     4  int32 record ID
//        9    16  record hash (TMD5Digest)
//       25   ...  per stored field, in field order: a null byte (0 none, 1 value) at the
//                 field's Offset, then DataSize bytes of value; zero padding to RecordLength
//
// The free chain: the header's NextFreeRecord is the first deleted record and
// each deleted record names the next. Links read from the file are checked
// (status deleted, number in range) before a record is reused, so a damaged
// chain is refused instead of handing out a live record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"
#include "foundation/engine/hooks.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/repairlog.h"

namespace kelvor {

class TDataEngine;

#pragma pack(push, 1)

// The data file header (512 bytes, packed, little-endian; plain also in
// encrypted tables):
//   offset size  field
//        0    4  UpdateStamp        int32 change counter, +1 on every header write
//        4    4  EmptySpace1        reserved, zero
//        8    1  VersionNum         uint8 format version, 6
//        9   16  FileSignature      MD5 digest of the engine's signature text
//       25    4  NextFreeRecord     int32 first deleted record, 0 = none
//       29    4  NextEndingRecord   int32 physical records + 1
//       33    4  LastRecordID       int32 last record ID handed out
//       37    4  LastAutoIncID      int32 last auto-increment value handed out
//       41    4  RecordCount        int32 active records
//       45    2  RecordLength       uint16 record size, a multiple of 8
//       47    2  FieldCount         uint16 field definitions, at most 1024
//       49    2  BlobFieldCount     uint16 BLOB fields, at most 128
//       51    4  BlobBlockSize      int32 block size of the BLOB file
//       55    4  LastBlobSignature  int32 last BLOB signature handed out
//       59    4  IndexPageSize      int32 page size of the index file
//       63    8  LastUpdated        double: local day count of the last write - 693594
//       71  101  Description        short string of 100
//      172    1  Encrypted          bool
//      173   16  Digest             the table password's digest, enciphered with its key
//      189    4  LocaleID           int32 locale of the table's text order, 0 = bytes
//      193    2  UserMajorVersion   uint16
//      195    2  UserMinorVersion   uint16
//      197    1  IsDirty            bool in memory, cleared on read; on disk 0 or 1, or a
//                                   mark of writes under way that a writer dying part-way
//                                   leaves: KELVOR_DATA_JOURNAL_MARK while a commit writes
//                                   the table under its rollback journal (rollbackjournal.h),
//                                   KELVOR_DATA_FLUSH_MARK while a write no journal covers
//                                   (a repair, or a flush of an engine without journals)
//      198  314  EmptySpace2        reserved, zero
struct TDataHeader {
  int32_t UpdateStamp;
  uint8_t EmptySpace1[4];
  uint8_t VersionNum;
  TMD5Digest FileSignature;
  int32_t NextFreeRecord;
  int32_t NextEndingRecord;
  int32_t LastRecordID;
  int32_t LastAutoIncID;
  int32_t RecordCount;
  uint16_t RecordLength;
  uint16_t FieldCount;
  uint16_t BlobFieldCount;
  int32_t BlobBlockSize;
  int32_t LastBlobSignature;
  int32_t IndexPageSize;
  double LastUpdated;
  TShortString<100> Description;
  uint8_t Encrypted;
  TMD5Digest Digest;
  int32_t LocaleID;
  uint16_t UserMajorVersion;
  uint16_t UserMinorVersion;
  uint8_t IsDirty;
  uint8_t EmptySpace2[314];
};

#pragma pack(pop)

static_assert(sizeof(TDataHeader) == 512, "the data header takes 512 bytes");
static_assert(sizeof(TDataHeader) == kJournalHeaderImageSize, "a journal keeps whole data headers");
static_assert(offsetof(TDataHeader, VersionNum) == 8);
static_assert(offsetof(TDataHeader, FileSignature) == 9);
static_assert(offsetof(TDataHeader, NextFreeRecord) == 25);
static_assert(offsetof(TDataHeader, RecordLength) == 45);
static_assert(offsetof(TDataHeader, BlobBlockSize) == 51);
static_assert(offsetof(TDataHeader, LastUpdated) == 63);
static_assert(offsetof(TDataHeader, Description) == 71);
static_assert(offsetof(TDataHeader, Encrypted) == 172);
static_assert(offsetof(TDataHeader, Digest) == 173);
static_assert(offsetof(TDataHeader, LocaleID) == 189);
static_assert(offsetof(TDataHeader, IsDirty) == 197);
static_assert(offsetof(TDataHeader, EmptySpace2) == 198);

// Sizes and limits of the format.
inline constexpr uint8_t KELVOR_DATA_VERSION = 6;
// The stored IsDirty byte of a table written without a journal, until the
// writing ends (a repair clears what a writer left).
inline constexpr uint8_t KELVOR_DATA_FLUSH_MARK = 2;
// The stored IsDirty byte of a table a journaled commit is writing, until
// the commit ends; the journal, while it exists, puts the table back.
inline constexpr uint8_t KELVOR_DATA_JOURNAL_MARK = 3;
inline constexpr int32_t KELVOR_DATA_HEADER_SIZE = 512;
inline constexpr int32_t KELVOR_FIELD_DEFINITION_SIZE = 768;
inline constexpr int32_t KELVOR_RECORD_HEADER_SIZE = 25;
inline constexpr int32_t KELVOR_MAX_FIELDS = 1024;
inline constexpr int32_t KELVOR_MAX_BLOB_FIELDS = 128;
inline constexpr int32_t KELVOR_MAX_RECORD_LENGTH = 65534;
inline constexpr int32_t KELVOR_MAX_SEMAPHORES = 1024;
// Added to a stored LastUpdated to give the day count (day 0 = 30 December 1899).
inline constexpr double KELVOR_LAST_UPDATED_OFFSET = 693594.0;

// Record status bytes.
enum : uint8_t {
  rsActive = 0,
  rsDeleted = 1,
  rsCachedUpdate = 3,
};

// Where the header verification and repair reports what it finds: the one
// repair log of all table files, under the name this file's callers know.
using TDataRepairLog = TRepairLog;

// What the data file needs of its shared table beyond the cache's needs.
class TDataFileTable : public TBlockCacheTable {
 public:
  // Checks the stored, enciphered password digest of an encrypted table
  // against the session's passwords (may ask the user); raises KELVOR_NOTSUFFTABLERIGHTS when no
  // password fits. Afterwards DataCipher is the fitting password's state.
  virtual void VerifyDigest(const TMD5Digest& Digest) = 0;
  // The cipher state of the table's password; nullptr when none was verified.
  virtual TCipherState* DataCipher() = 0;
  // The log of the cursor that runs a header repair; nullptr: nothing logged.
  virtual TDataRepairLog* RepairLog(TDataCursor* DataCursor) = 0;
};

class TDataFile;

// The cached copy of one record: RecordLength plain bytes. Reads decipher and
// writes encipher the file's image when the table is encrypted.
class TRecord : public TCacheBuffer {
 public:
  explicit TRecord(TDataFile& Owner, TBufferPlace Place = {});

  bool Read(const uint8_t* ReadBuffer) override;
  void Write(uint8_t* WriteBuffer) override;

  uint8_t Status() const { return Buffer()[0]; }
  void SetStatus(uint8_t Value);
  // The next deleted record when the status is deleted, else 0.
  int32_t NextFreeNumber() const;
  void SetNextFreeNumber(int32_t Value);
  // Bytes 1-4 whatever the status. Setting it does not mark the record
  // changed: the value goes out when the record is written for another reason.
  int32_t OriginalNumber() const;
  // Inline: every read of a live record by a cursor stamps it.
  void SetOriginalNumber(int32_t Value) {
    const auto v = static_cast<uint32_t>(Value);
    uint8_t* bytes = Buffer() + 1;
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
    bytes[2] = static_cast<uint8_t>(v >> 16);
    bytes[3] = static_cast<uint8_t>(v >> 24);
  }
  int32_t ID() const;
  void SetID(int32_t Value);
  TMD5Digest Hash() const;
  void SetHash(const TMD5Digest& Value);

 private:
  // The file that owns the record (a record holds no second reference to
  // it: the cache keeps thousands of records).
  TDataFile& DataFile() const;
};

class TDataFile : public TBufferedFile {
 public:
  TDataFile(TDataEngine& Engine, TDataFileTable& DataTable);
  explicit TDataFile(TDataFileTable& DataTable);  // on GetDataEngine()

  // Errors name the table.
  AnsiString ProperFileName() const override { return TableName(); }

  // ---- File lifecycle --------------------------------------------------------

  // Creates the file (exclusively) with an empty header of this format and
  // the engine's signature; the header is dirty, nothing is written yet.
  void CreateFile() override;
  // Opens the file and reads the header and field definitions: KELVOR_OLDVERSION for an
  // older version, KELVOR_BADSIGNATURE for another version or signature, KELVOR_HEADERCORRUPT for more than
  // 1024 fields; an encrypted table must pass its table's digest check. A
  // failed open leaves the file closed.
  void OpenFile() override;
  // Frees the field definitions and closes through the cache (unwritten
  // changes are dropped: the table flushes first).
  void CloseFile() override;

  // ---- Header ------------------------------------------------------------------

  const TDataHeader& Header() const { return FHeader; }
  void GetHeader(TDataHeader& Header) const { Header = FHeader; }
  // The header of a remote table, as the server sent it (nothing is read or
  // written here for such a table).
  void AssignRemoteHeader(const TDataHeader& Header) { FHeader = Header; }
  void ReadHeader() override;
  // Reads the header as ReadHeader would, and answers whether that read
  // would change nothing: the file holds, byte for byte, the header last
  // read (the one the file was measured for) or written, which is the one
  // in memory, and without the journal mark. Nothing is taken over.
  bool HeaderStandsOnDisk();
  // Writes when forced or dirty: stamp + 1, LastUpdated now; true when written.
  bool WriteHeader(bool ForceHeader) override;
  // Empties the table: the file ends after the field definitions; the counters
  // restart and the stamp becomes 0. Definitions and the BLOB signature stay.
  void ClearHeader() override;
  // Raises at the first fault: KELVOR_CANNOTLOADLDDRV for an unavailable locale, KELVOR_HEADERCORRUPT for any
  // other (see datafile.cpp for the rules).
  void CheckHeader() override;
  // The same rules without raising: each fault goes to the cursor's log and,
  // unless VerifyOnly, is mended. True when nothing was found.
  bool RepairHeader(TDataCursor* DataCursor, bool VerifyOnly) override;
  bool RepairHeader(TDataRepairLog* Log, bool VerifyOnly);
  // After a header verification: the stored fields lie where their sizes put
  // them, so records can be read field by field (after a repair: they were
  // laid out again), and each lies inside the record. Before any: true.
  bool LayoutTrusted() const { return FLayoutTrusted; }
  // No field is flagged as an expression field, and each field's null byte
  // and value lie inside a record of RecordLength bytes after its header.
  bool FieldsLieInRecords() const;
  // Writes the header as last read or written, with the stamp the flush's
  // own header write will give and the flush mark; the header in memory is
  // left dirty, so that the flush ends by writing it without the mark.
  void WriteFlushMark() override;
  // The mark found on reading stays on disk (every header write keeps it)
  // until a repair takes it away.
  bool FlushMarked() const override { return FFlushMarked; }
  // A repair holds the mark on disk while it runs (Held: written at once,
  // and every header write keeps it, while flushes go ahead), so that a
  // repair cut short leaves a table that asks for a repair again. Letting go
  // marks the header dirty: its next write is without the mark.
  void HoldRepairMark(bool Held);
  // The header last read carries the journal mark: a commit wrote the table
  // and did not end, or ended without taking the mark away. Also set when a
  // commit of this process could not put the table back after a failure.
  bool JournalMarked() const override { return FJournalMarked; }
  void SetJournalMarked() { FJournalMarked = true; }

  // ---- The journaled commit's header --------------------------------------------
  // The commit first writes the data header it ends with, carrying the
  // journal mark (so the header is the first thing the commit overwrites),
  // and writes it again without the mark once the commit has taken effect.

  // Takes the next update stamp and the time into the header in memory and
  // answers the header the commit writes, with the journal mark.
  TJournalHeaderImage PrepareCommitHeader();
  // Writes the prepared header: with the journal mark, or as it stays (a
  // repair's mark kept). Slots past the records it counts (left by a writer
  // that died without a journal) are cut off first.
  void WriteCommitHeader(bool Marked);
  // The header's state in memory, taken before a commit and given back when
  // the commit fails (the changes it did not write are the table's still).
  struct TCommitState {
    TDataHeader Header;
    TDataHeader StoredHeader;
    bool FieldsAreDirty;
    bool JournalMarked;
  };
  TCommitState SaveCommitState() const { return {FHeader, FStoredHeader, FFieldsAreDirty, FJournalMarked}; }
  void RestoreCommitState(const TCommitState& State);
  void UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                    bool NewEncrypted, const TMD5Digest& NewDigest, const AnsiString& NewDescription,
                    int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);

  // ---- Field definitions -------------------------------------------------------

  // Replaces the definitions by copies of Definitions[0..Count-1], laying the
  // stored fields out one after the other from offset 25 (DataSize derived,
  // Offset assigned), and recomputes BlobFieldCount and RecordLength. KELVOR_BLOBLIMIT for
  // a 129th BLOB field, KELVOR_RECTOOBIG when the record would exceed 65534 bytes.
  void SetFieldDefinitions(int32_t Count, const TFieldDefinition* Definitions);
  void ReadFieldDefinitions();
  // Writes when changed; true when written.
  bool WriteFieldDefinitions();
  void FreeFieldDefinitions();
  bool FieldsAreDirty() const { return FFieldsAreDirty; }
  // Changes whenever the definitions may have changed (read, set, updated,
  // repaired, freed, or a FieldPos set by a lookup): what a cursor built from
  // them under one value still holds under the same value.
  uint32_t FieldsVersion() const { return FFieldsVersion; }

  // -1 "RecordID", -2 "RecordHash", 1..FieldCount the definitions; else nullptr.
  // Inline: record writes and hashes look every field up.
  TFieldDefinition* GetFieldDefinitionByPos(int32_t FieldIndex) {
    if (FieldIndex >= 1 && FieldIndex <= static_cast<int32_t>(FFieldDefinitions.size()))
      return &FFieldDefinitions[static_cast<size_t>(FieldIndex - 1)];
    if (FieldIndex == -1) return &FRecordIDField;
    if (FieldIndex == -2) return &FRecordHashField;
    return nullptr;
  }
  // By FieldNum (-1 and -2 as above); sets the found entry's FieldPos.
  TFieldDefinition* GetFieldDefinitionByNumber(int32_t FieldNum);
  // By name, case ignored; sets the found entry's FieldPos.
  TFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField);
  // -1, -2, the position, or 0 when absent.
  int32_t GetFieldNumber(std::string_view NameOfField) const;
  // Takes only the number, name, subtype, description, required flag and the
  // minimum, maximum and default texts; the layout never changes this way.
  void UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer);
  // A repair's mend of a BLOB field's compression level (which its stored
  // values contradict); the layout never changes this way.
  void SetFieldCompression(int32_t FieldIndex, uint8_t Level);

  // ---- Header values -----------------------------------------------------------
  // Setters mark the header dirty only on a change; IncRecordCount,
  // DecRecordCount, GetNextRecordID and GetNextBlobSignature always do.

  int32_t RecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(int32_t Value);
  void IncRecordCount();
  void DecRecordCount();
  uint16_t FieldCount() const { return FHeader.FieldCount; }
  uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
  uint16_t RecordLength() const { return FHeader.RecordLength; }
  int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  int32_t LocaleID() const { return FHeader.LocaleID; }
  uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
  uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
  uint8_t VersionNum() const { return FHeader.VersionNum; }
  AnsiString Description() const { return FHeader.Description.Get(); }
  // The local day count of the last header write.
  double LastUpdated() const { return FHeader.LastUpdated + KELVOR_LAST_UPDATED_OFFSET; }
  bool Encrypted() const { return FHeader.Encrypted != 0; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }

  int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(int32_t Value);
  // LastRecordID + 1; after 2147483647 (or a value below 1) comes 1.
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(int32_t Value);
  int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(int32_t Value);
  int32_t GetNextBlobSignature();
  // The record an insert takes: the head of the free chain, else a new one at
  // the end. KELVOR_HEADERCORRUPT when the stored head lies outside the file.
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t Value);

  // ---- Records and the free chain ----------------------------------------------

  // GetBuffer for a record: held in Record.
  [[nodiscard]] bool GetRecord(TBlockCacheCursor* DataCursor, int32_t RecordNumber, bool ReadAhead, uint8_t Direction,
                 THeldBlock<TRecord>& Record) {
    return GetBuffer(DataCursor, 0, RecordNumber, ReadAhead, Direction, Record);
  }
  // Puts a record (got from GetRecord) on the free chain: status deleted,
  // linked to the old head, which it replaces. KELVOR_FILECORRUPT when the record is
  // already on the chain or not a record of this file.
  void PushFreeRecord(TRecord& Record);
  // Takes the head of the free chain (got from GetRecord with
  // GetNextFreeRecordNumber) off the chain: it must be marked deleted and
  // name a next record inside the file other than itself, else KELVOR_FILECORRUPT and
  // nothing changes. The record itself is left to the caller, who writes it
  // back active before taking the next one.
  void PopFreeRecord(TRecord& Record);

  // ---- Byte-range locks (one attempt each) ---------------------------------------

  bool LockRecord(int32_t RecordToLock);
  bool UnlockRecord(int32_t RecordToUnlock);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int32_t SemaphoreToLock);
  bool UnlockSemaphore(int32_t SemaphoreToUnlock);

  // ---- The cache's operations ------------------------------------------------------

  TCacheBuffer* CreateBufferObject() override;
  [[noreturn]] void BufferCorruptError() override;
  void CheckMaximumSize() override;
  void IncIOBlocksUsed() override;
  int32_t GetMaxBuffers() override;
  int32_t GetReadAheadBuffers() override;
  int32_t IOBlockSize() const override { return FHeader.RecordLength; }
  int32_t BufferSize() const override { return FHeader.RecordLength; }
  int64_t HeaderSize() const override;
  int32_t IOBlocksUsed() const final {
    return FHeader.NextEndingRecord > 0 ? FHeader.NextEndingRecord - 1 : 0;
  }
  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
  void SetLastUpdateStamp(int32_t Value) override { FHeader.UpdateStamp = Value; }
  void MarkHeaderDirty() override { FHeader.IsDirty = 1; }
  bool HeaderChanged() const override { return HeaderIsDirty() || FFieldsAreDirty; }
  uint8_t BufferExpand() const override { return 64; }
  int32_t GetReadAheadCount(TBlockCacheCursor* DataCursor, uint8_t Direction) override;

  // The table's password cipher for this encrypted table (KELVOR_NOTSUFFTABLERIGHTS when none).
  TCipherState& Cipher();
  TDataFileTable& FileTable() const { return FTable; }

 private:
  class THeaderInspection;

  void InitPseudoFields();
  // Sets the entry's FieldPos, a new FieldsVersion when that changes it.
  void NotePosition(size_t Index);

  TDataFileTable& FTable;
  TDataHeader FHeader{};
  TDataHeader FStoredHeader{};  // the header as the file holds it
  bool FFlushMarked = false;
  bool FJournalMarked = false;
  bool FRepairMark = false;
  bool FLayoutTrusted = true;
  bool FFieldsAreDirty = false;
  uint32_t FFieldsVersion = 0;
  std::vector<TFieldDefinition> FFieldDefinitions;  // position p at index p - 1
  TFieldDefinition FRecordIDField{};
  TFieldDefinition FRecordHashField{};
};

}  // namespace kelvor
