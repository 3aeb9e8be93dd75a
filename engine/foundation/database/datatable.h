// The shared table: one physical table as one database sees it. It owns the
// table's data, index and BLOB files, its lock-file entry, this process's
// record, table and semaphore locks on it and its password; every cursor of
// the database that opens the table uses this object. It opens, creates,
// renames, deletes and empties the table, reads, checks and writes its
// headers, flushes its buffers (through TTableCore) and takes part in the
// database's transactions. It reaches its database only through TTableSite,
// and its session only through the site's TTableSession.
//
// A table of a remote database is made as the server's, once, as it is made:
// the server keeps its files, byte locks and transactions, so none of its
// files is ever opened here; it holds the headers and definitions the
// server's replies bring and the bookkeeping of the locks the server granted.
//
// Used by the thread of its session only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/database/directorytable.h"
#include "foundation/database/keptblobvalues.h"
#include "foundation/database/sharedfieldlist.h"
#include "foundation/database/tablepassword.h"
#include "foundation/database/tablesite.h"
#include "foundation/tables/blobfile.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "foundation/tables/lockfile.h"
#include "foundation/tables/tablecore.h"

namespace kelvor {

// What a new table is made of.
struct TTableCreateParams {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  AnsiString Password;
  AnsiString Description;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  // -1 is stored as 0.
  int32_t LastAutoIncID = 0;
  std::vector<TFieldDefinition> FieldDefinitions;
  // Slot 0 the primary index, 1..IndexCount the secondary ones, 31 (when
  // present) the full-text index.
  std::vector<TIndexDefinition> IndexDefinitions;
  int32_t IndexCount = 0;
  bool UseTemporaryFlag = false;
  bool IsResultSet = false;
};

// What a reader above the table keeps of its reads from one statement to
// the next (the cursor's filters keep the records that lookups of whole keys
// found). The table owns it and drops it when its files close; what is kept
// checks for itself, at each use, that the table's files still hold what it
// read (their cache stamps, see TBufferedFile::CacheStamp).
class TTableReadMemo {
 public:
  virtual ~TTableReadMemo() = default;
};

class TDataTable final : public TTableCore, public TDirectoryTable {
 public:
  TDataTable(TTableSite& Owner, const TDataTableSpec& Opening);
  // Rolls back a running transaction, then closes (freeing a temporary
  // table's buffers unwritten).
  ~TDataTable() override;

  // The factory the databases make their tables with.
  static std::unique_ptr<TDirectoryTable> Make(TTableSite& Owner, const TDataTableSpec& Opening);

  // ---- Lifecycle (TDirectoryTable) -------------------------------------------

  const AnsiString& TableName() const override { return FTableName; }
  const AnsiString& ProperTableName() const override { return FErrorTableName.empty() ? FTableName : FErrorTableName; }
  int32_t UseCount() const override { return FUseCount; }
  bool InTransaction() const override { return TTableCore::InTransaction(); }
  bool Exclusive() const override { return FExclusive; }
  void SetExclusive(bool Value) override { FExclusive = Value; }
  void SetTemporary(bool Value) override { FTemporary = Value; }
  void CreateTable(const TTableCreateParams& Params) override;
  // Opens the files (a missing index file, or one too short to hold its
  // header, of an exclusively held table is made again, empty: MissingIndex),
  // enters the table in the lock file and reads the headers under its read
  // lock. A failure closes again and raises.
  void OpenTable(bool SystemOpen, bool DoHeaderChecks) override;
  void CloseTable(bool FreeIfTemporary, bool SystemOpen) override;
  void IncClientUseCount() override { ++FClientUseCount; }
  void DecClientUseCount() override {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  void StartTransaction() override { TTableCore::StartTransaction(); }
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks) override {
    TTableCore::CommitTransaction(ForceFlush, ReleaseLocks);
  }
  void RollbackTransaction() override { TTableCore::RollbackTransaction(); }
  void LockForCommit() override { TTableCore::LockForCommit(); }
  void UnlockAfterCommit() override { TTableCore::UnlockAfterCommit(); }
  bool JoinCommit(TJournaledCommit& Commit, bool AdjustBuffers) override;
  void EndCommit(bool ReleaseLocks) override { TTableCore::EndCommit(ReleaseLocks); }
  int32_t TransactionOrder() const override { return FDataTableLocks != nullptr ? FDataTableLocks->TableID() : 0; }
  void Reset() override {}
  void RenameTable(TDataDirectory& NewDataDirectory, const AnsiString& NewTableName, bool BackupExtensions) override;
  void DeleteTable() override;
  TEngineFile* OpenFileNamed(const AnsiString& FileName) override;

  // Every file empties itself (ClearHeaders); the caches are dropped.
  void EmptyTable();
  // The index file alone: its header cleared, its cached pages dropped.
  void EmptyIndex();
  void ClearIndexHeader() { FIndexFile.ClearHeader(); }
  // Names the three files after the table (the temporary extensions for a
  // temporary table) with the table's share and read-only modes.
  void AssignTableParams(bool UseTemporaryFlag, bool IsResultSet);

  // Around an in-place index rebuild: a copy of the index file (flushed
  // first) beside the table, where Place says, under a journal that makes
  // the next open put the copy back should this process die before the
  // rebuild ends (a copy in a private temporary folder would be lost to the
  // next process; TempDataDirectory is therefore not used). The restore ends
  // the rebuild: unless RemoveOnly the copy goes back over the index file;
  // the rebuilt index is written before that when it stays. The copy is then
  // deleted (RemoveBackup) or stays beside the table as its index backup.
  void InternalBackupIndex(TDataDirectory& TempDataDirectory, TIndexCopyPlace Place = TIndexCopyPlace::Backup);
  void InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly, bool RemoveBackup);

  // ---- Headers -------------------------------------------------------------------

  void CheckHeaders();
  // Every open file empties itself: it ends after its header and its counters
  // start again.
  void ClearHeaders();
  // Each file's header verified (VerifyOnly) or repaired, its findings told
  // to Log (nullptr: not told); true where sound. The mark of an unfinished
  // flush makes the data header unsound (a repair clears it) and the indexes
  // too, so that a repair rebuilds them.
  void RepairHeaders(TRepairLog* Log, bool VerifyOnly, bool& DataValid, bool& IndexValid, bool& BlobValid);

  // ---- Cached blocks for the cursors -------------------------------------------------
  // Each puts the block in the caller's holder, which keeps it pinned until it
  // releases it (see THeldBlock in bufferedfile.h). False: change detection
  // dropped the caches on the way (the holder is empty); position again.

  [[nodiscard]] bool GetRecord(TBlockCacheCursor* DataCursor, int32_t RecordNum, bool ReadAhead, uint8_t Direction,
                 THeldBlock<TRecord>& Record) {
    return FDataFile.GetRecord(DataCursor, RecordNum, ReadAhead, Direction, Record);
  }
  [[nodiscard]] bool GetPage(TBlockCacheCursor* DataCursor, uint8_t DefinitionPos, int32_t PageNum, THeldBlock<TPage>& Page) {
    return FIndexFile.GetBuffer(DataCursor, DefinitionPos, PageNum, false, rdNone, Page);
  }
  [[nodiscard]] bool GetBlock(TBlockCacheCursor* DataCursor, int32_t BlockNum, bool ReadAhead, THeldBlock<TBlock>& Block) {
    return FBlobFile.GetBlock(DataCursor, BlockNum, ReadAhead, Block);
  }
  void UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                        bool NewEncrypted, const AnsiString& NewPassword, const AnsiString& NewDescription,
                        int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);

  // ---- State -----------------------------------------------------------------------

  TDataDirectory& DataDirectory() const { return FDataDirectory.Database(); }
  TDataSession& DataSession() const;
  TDataFile& DataFile() { return FDataFile; }
  TIndexFile& IndexFile() { return FIndexFile; }
  TBlobFile& BlobFile() { return FBlobFile; }
  TDataTableLocks* DataTableLocksEntry() const { return FDataTableLocks; }
  // The logical field lists the table's cursors share (see sharedfieldlist.h).
  TSharedFieldLists& SharedFieldLists() { return FSharedFieldLists; }
  TTablePassword& Password() { return FPassword; }
  // Small BLOB values of a canned result held beside its rows (see
  // keptblobvalues.h); empty for every other table.
  TKeptBlobValues& KeptBlobValues() { return FKeptBlobValues; }
  // What readers keep of their reads while the files stay open (nullptr:
  // nothing yet); see TTableReadMemo.
  std::unique_ptr<TTableReadMemo>& ReadMemo() { return FReadMemo; }
  int32_t ClientUseCount() const { return FClientUseCount; }
  // This table object among every one the process made, never given to
  // another: what is known of one object's definitions by their version
  // counters (which start again in a new object) is known by this beside them.
  uint64_t Serial() const { return FSerial; }
  bool IsOpen() const { return FIsOpen; }
  bool ReadOnly() const { return FReadOnly; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  bool MissingIndex() const { return FMissingIndex; }
  bool WrittenTo() const { return FWrittenTo; }
  bool HasBlobFields() const { return FDataFile.IsOpen() && FDataFile.BlobFieldCount() > 0; }
  bool Encrypted() const { return FDataFile.IsOpen() && FDataFile.Encrypted(); }
  TErrorContext TableErrorContext() const;

  // ---- Header values and statistics (0 for the BLOB file without BLOB fields) ----------

  int32_t LastDataUpdateStamp() const { return FDataFile.LastUpdateStamp(); }
  int32_t LastIndexUpdateStamp() const { return FIndexFile.LastUpdateStamp(); }
  int32_t LastBlobUpdateStamp() const { return HasBlobFields() ? FBlobFile.LastUpdateStamp() : 0; }
  int32_t PhysicalRecordsUsed() const { return FDataFile.IOBlocksUsed(); }
  int32_t PhysicalPagesUsed() const { return FIndexFile.IOBlocksUsed(); }
  int32_t PhysicalBlocksUsed() const { return HasBlobFields() ? FBlobFile.IOBlocksUsed() : 0; }
  int64_t DataFileSize() const { return FDataFile.FileSize(); }
  int64_t IndexFileSize() const { return FIndexFile.FileSize(); }
  int64_t BlobFileSize() const { return HasBlobFields() ? FBlobFile.FileSize() : 0; }
  int32_t RecordSize() const { return FDataFile.IOBlockSize(); }
  int32_t RecordBufferSize() const { return FDataFile.BufferSize(); }
  int32_t BlobBlockSize() const { return FDataFile.BlobBlockSize(); }
  int32_t BlobBlockBufferSize() const { return HasBlobFields() ? FBlobFile.BufferSize() : 0; }
  int32_t IndexPageSize() const { return FDataFile.IndexPageSize(); }
  int32_t IndexPageBufferSize() const { return FIndexFile.IsOpen() ? FIndexFile.BufferSize() : 0; }
  int32_t DataCacheHits() const { return FDataFile.CacheHits(); }
  int32_t DataCacheMisses() const { return FDataFile.CacheMisses(); }
  int32_t DataReads() const { return FDataFile.Reads(); }
  int32_t DataWrites() const { return FDataFile.Writes(); }
  int32_t IndexCacheHits() const { return FIndexFile.CacheHits(); }
  int32_t IndexCacheMisses() const { return FIndexFile.CacheMisses(); }
  int32_t IndexReads() const { return FIndexFile.Reads(); }
  int32_t IndexWrites() const { return FIndexFile.Writes(); }
  int32_t BlobCacheHits() const { return FBlobFile.CacheHits(); }
  int32_t BlobCacheMisses() const { return FBlobFile.CacheMisses(); }
  int32_t BlobReads() const { return FBlobFile.Reads(); }
  int32_t BlobWrites() const { return FBlobFile.Writes(); }
  // Copies of the headers; the BLOB header only with BLOB fields (false without).
  void GetDataHeader(TDataHeader& Header) const { FDataFile.GetHeader(Header); }
  void GetIndexHeader(TIndexHeader& Header) const { FIndexFile.GetHeader(Header); }
  bool GetBlobHeader(TBlobHeader& Header) const {
    if (!HasBlobFields()) return false;
    FBlobFile.GetHeader(Header);
    return true;
  }
  // Free-standing buffers, initialised: a record of the data file, a page of
  // the index in slot IndexPos (without entry memory until it holds entries).
  std::unique_ptr<TRecord> CreateRecord();
  std::unique_ptr<TPage> CreatePage(uint8_t IndexPos);

  // ---- TTableCore / TTableLockSite ----------------------------------------------------

  TBufferedFile* DataCache() override;
  TBufferedFile* IndexCache() override;
  TBufferedFile* BlobCache() override;
  bool WriteFieldDefinitions(bool Force) override;
  bool WriteIndexDefinitions(bool Force) override;
  void ReadIndexDefinitions() override;
  bool TableReadOnly() const override { return FReadOnly; }
  bool TableExclusive() const override { return FExclusive; }
  bool RestrictedTransaction() const override { return FDataDirectory.RestrictedTransaction(); }
  bool SessionForceBufferFlush() const override;
  // A table on disk (not temporary, not read-only) commits under a journal
  // in its database's folder.
  TJournalSite JournalSite() override;
  void ResolveJournal() override;
  TDataEngine& LockEngine() const override;
  // The open data file's byte locks here; on a server's table every record
  // and table lock the server granted is noted without a call.
  TTableByteLocks* ByteLocks() override;
  TDataTableLocks* DataTableLocks() const override { return FDataTableLocks; }
  uint8_t LockRetries() const override;
  uint16_t LockWait() const override;
  bool StrictChangeDetection() const override;
  TErrorContext LockErrorContext() const override { return TableErrorContext(); }

 private:
  // The file kinds' views of their table (their interfaces share names).
  class TDataSide;
  class TIndexSide;
  class TBlobSide;
  // What the table does one way when its files are here and another way when
  // they are the server's; chosen as the table is made.
  class TTableRoad;
  class TLocalTable;
  class TRemoteTable;

  // The files here: OpenFiles after the table was marked open (a failure is
  // undone by OpenTable), CreateFiles after the use was counted,
  // CloseUnused when the last use went outside a transaction (written and
  // closed, or kept open for the database).
  void OpenFiles(bool DoHeaderChecks);
  void CreateFiles(const TTableCreateParams& Params);
  void CloseUnused(bool FreeIfTemporary, bool SystemOpen);
  // Opens the index file, making it again empty when it is missing or too
  // short to hold its header and the table is held exclusively.
  void OpenIndexFile();
  void CloseFiles();
  // Where the rebuild under way keeps its index copy.
  AnsiString IndexBackupName() const;
  // Deletes the index copy when it exists.
  void DeleteIndexBackup();

  // The database, as far as the table needs it.
  TTableSite& FDataDirectory;
  const uint64_t FSerial;
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FRequestedReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FMissingIndex = false;
  bool FWrittenTo = false;
  TDataTableLocks* FDataTableLocks = nullptr;
  TTablePassword FPassword;
  std::unique_ptr<TDataSide> FDataSide;
  std::unique_ptr<TIndexSide> FIndexSide;
  std::unique_ptr<TBlobSide> FBlobSide;
  std::unique_ptr<TTableRoad> FRoad;
  TDataFile FDataFile;
  TIndexFile FIndexFile;
  TBlobFile FBlobFile;
  std::unique_ptr<TDataFileLocks> FDataFileLocks;
  TSharedFieldLists FSharedFieldLists;
  TKeptBlobValues FKeptBlobValues;
  std::unique_ptr<TTableReadMemo> FReadMemo;
  // The journal held while an index rebuild runs (see InternalBackupIndex),
  // and where that rebuild keeps its copy.
  std::unique_ptr<TFileMoves> FIndexBackup;
  TIndexCopyPlace FIndexCopyPlace = TIndexCopyPlace::Backup;
};

}  // namespace kelvor
