// Optimising and copying a table: a second cursor on a new table built under
// a temporary name, the records copied one by one with their record IDs and
// hashes (BLOB values read whole), and the new files swapped in whole at the
// end, so a failure at any step leaves the table as it was.
#include <cstring>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/maintenance/cursormaintenance.h"
#include "cursor/maintenance/copydefinitions.h"
#include "cursor/maintenance/copyprogress.h"
#include "cursor/maintenance/stagedtable.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/text/stringroutines.h"

namespace kelvor {
namespace {

// The database a copy goes to, opened for the copy and closed after it.
class TCopyTarget {
 public:
  // Settles which database receives the copy. On a server the requested text is a database name,
  // and an empty one means the source's own database. Locally an empty name borrows the source's
  // directory, a memory name opens the memory database, and anything else is a folder path that
  // serves as both name and path.
  TCopyTarget(TDataDirectory& Own, const AnsiString& Requested) : FSession(Own.DataSession()) {
    AnsiString name = StripTrailingBackslashes(Requested);
    if (FSession.IsServer()) {
      // A server names databases, never folders, and grants creating tables.
      name = name.empty() ? Own.Name() : StripLeadingBackslashes(name);
      AnsiString path;
      FSession.DoGetPath(name, path);
      Open(name, path, true);
      // The rights are fetched and stored on the directory first, because the check for the create
      // right is made against that same directory object.
      int32_t rights = 0;
      FSession.DoGetRights(name, rights);
      FDatabase->SetServerRights(rights);
      FSession.DoCheckRights(*FDatabase, drCreate);
    } else if (name.empty()) {
      // Borrowed, not opened: FOpened stays false, so the destructor leaves the source's own
      // directory alone.
      FDatabase = &Own;
    } else if (IsMemoryDatabaseName(name)) {
      AnsiString path;
      FSession.DoGetPath("Memory", path);
      Open("Memory", path, true);
    } else {
      Open(name, name, false);
    }
  }
  ~TCopyTarget() {
    if (FOpened) FSession.CloseDataDirectory(FDatabase, false);
  }
  TCopyTarget(const TCopyTarget&) = delete;
  TCopyTarget& operator=(const TCopyTarget&) = delete;

  TDataDirectory& Database() const { return *FDatabase; }

 private:
  void Open(const AnsiString& Name, const AnsiString& Path, bool CompareNames) {
    // FOpened is set only after this call returns, so a failed open never leads to a close.
    FDatabase = &FSession.OpenDataDirectory(Name, Path, {.CompareNames = CompareNames});
    FOpened = true;
  }

  TDataSession& FSession;
  TDataDirectory* FDatabase = nullptr;
  bool FOpened = false;
};

}  // namespace

// ---- The pieces both share ---------------------------------------------------------------------

void TCursorMaintenance::CreateLike(TLocalCursor& Target, std::span<const TFieldDefinition> Fields,
                                    int32_t IndexCount,
                                    std::span<const TIndexDefinition, kIndexSlotCount> Indexes) {
  // Has to come before FTextParams is read further down. The request holds only a pointer to the
  // stop words, so they must stay in place until the table has been created.
  FCursor.GetTextIndexParams();
  TCreateTableRequest request;
  TTableCreateParams& table = request.Table;
  table.LocaleID = FCursor.FLocaleID;
  table.UserMajorVersion = FCursor.UserMajorVersion();
  table.UserMinorVersion = FCursor.UserMinorVersion();
  table.Encrypted = FCursor.Encrypted();
  table.Password = FCursor.FDataTable->Password().Password();
  table.Description = FCursor.Description();
  table.IndexPageSize = FCursor.IndexPageSize();
  table.BlobBlockSize = FCursor.BlobBlockSize();
  table.LastAutoIncID = FCursor.LastAutoIncID();
  table.FieldDefinitions.assign(Fields.begin(), Fields.end());
  table.IndexCount = IndexCount;
  // The whole slot array goes in, not just the first IndexCount entries, because the text index
  // sits in a slot of its own.
  table.IndexDefinitions.assign(Indexes.begin(), Indexes.end());
  request.TextStopWords = &FCursor.FTextParams.StopWords;
  request.TextSpaceChars = FCursor.FTextParams.SpaceChars;
  request.TextIncludeChars = FCursor.FTextParams.IncludeChars;
  // Both callers pass a target that carries a staged name, so what may be overwritten is a
  // leftover under that temporary name, not the real table.
  request.Overwrite = true;
  CreateForCopy(Target, request);
}

// Works on its own copy of the request so that opening can be held back: the table is created
// closed, the suppress switches are set, and only then is it opened. AppendCopy relies on this
// state.
void TCursorMaintenance::CreateForCopy(TLocalCursor& Target, const TCreateTableRequest& Request) {
  TCreateTableRequest request = Request;
  request.OpenAfterCreate = false;
  Target.CreateTable(request);
  // New records keep the record IDs they carry; the records go in as they are.
  Target.SetSuppressRecordIDs(true);
  Target.SetSuppressTriggers(true);
  Target.OpenCursor();
  Target.SetIndexPos(kNoIndexSlot);
}

// Holds the whole value in memory between reading and writing. The target BLOB is left open on
// return, since it belongs to a record that AppendCopy has yet to append.
void TCursorMaintenance::CopyBlobValue(TLocalCursor& Target, uint8_t* SourceBuffer, uint16_t From,
                                       uint8_t* TargetBuffer, uint16_t To) {
  std::vector<uint8_t> value;
  int32_t size = 0;
  FCursor.OpenBlob(From, SourceBuffer, bmRead, size, {.SystemBlob = true});
  TScopedRelease free([&] { FCursor.FreeBlob(From, SourceBuffer, {.SystemBlob = true}); });
  value.resize(static_cast<size_t>(size));
  int32_t read = 0;
  // A value of size zero skips both the read and the write but still passes through the truncate,
  // so an empty BLOB arrives as empty and not as blank.
  if (size > 0) FCursor.GetBlob(From, SourceBuffer, 0, value.data(), size, read, false);
  free.Release();
  int32_t targetSize = 0;
  Target.OpenBlob(To, TargetBuffer, bmReadWrite, targetSize, {.SystemBlob = true});
  Target.TruncateBlob(To, TargetBuffer, 0, false);
  if (read > 0) Target.PutBlob(To, TargetBuffer, 0, value.data(), read, false);
}

void TCursorMaintenance::AppendCopy(TLocalCursor& Target, uint8_t* SourceBuffer,
                                    std::span<const uint16_t> SourcePositions) {
  std::vector<uint8_t> record(Target.RecordSize());
  Target.InitRecord(record.data());
  std::vector<uint8_t> value;
  for (size_t i = 0; i < SourcePositions.size(); ++i) {
    const uint16_t from = SourcePositions[i];
    // Field positions count from 1 and the target has no gaps: with source positions 1, 3, 4,
    // source field 3 is read at i = 1 and lands in target field 2.
    const auto to = static_cast<uint16_t>(i + 1);
    const TFieldDefinition& field = FCursor.GetFieldDefinitionByPos(from);
    bool blank = false;
    // Without a buffer this call only answers whether the field is blank. Blank fields are stored
    // through a null pointer, and BLOBs branch off before any value buffer is sized.
    FCursor.GetField(from, SourceBuffer, nullptr, blank);
    if (blank) {
      Target.PutField(to, record.data(), nullptr);
      continue;
    }
    if (field.DataType == fldBlob) {
      CopyBlobValue(Target, SourceBuffer, from, record.data(), to);
      continue;
    }
    value.resize(field.DataSize);
    FCursor.GetField(from, SourceBuffer, value.data(), blank);
    Target.PutField(to, record.data(), value.data(), true);
  }
  // The ID and hash are taken from the source record. AppendRecord is told not to set the hash,
  // and the target was opened with its own record IDs suppressed, so both values survive the
  // append.
  PutRecordID(record.data(), GetRecordID(SourceBuffer));
  PutRecordHash(record.data(), FCursor.RecordHash(SourceBuffer));
  // If the append throws, the BLOBs opened on the target for this record are freed; Done cancels
  // that once the record is in.
  TUndoOnError undo([&] { Target.FreeAllBlobs(true); });
  Target.AppendRecord(
      record.data(),
      {.RefreshFilter = false, .SetRecordHash = false, .SkipKeyChecks = true, .SkipAutoInc = true});
  undo.Done();
}

int32_t TCursorMaintenance::CopyRecords(TLocalCursor& Target, std::span<const uint16_t> SourcePositions,
                                        bool SkipDeleted, TCopyProgress& Progress) {
  std::vector<uint8_t> record(FCursor.FFields.RecordSize());
  int32_t written = 0;
  FCursor.SetToBegin();
  while (FCursor.GetNextRecord(record.data()) == 0) {
    // Skipped records do not count: ten records read with two of them deleted give a result of 8,
    // and progress is reported as 1 to 8.
    if (SkipDeleted && GetRecordStatus(record.data()) == rsDeleted) continue;
    // Expression fields are worked out in the buffer first, because AppendCopy reads them from
    // there like other fields.
    if (FCursor.FFields.HasExpressionFields()) FCursor.CalculateExpressionFields(record.data());
    AppendCopy(Target, record.data(), SourcePositions);
    Progress.RecordCopied(++written);
  }
  // The counters come from the source, not from the rows copied. If the source's counter stands at
  // 120 while its highest remaining row is 97, the copy also carries on from 120.
  Target.SetLastAutoIncID(FCursor.LastAutoIncID());
  Target.SetLastRecordID(FCursor.LastRecordID());
  return written;
}

// ---- Optimise ----------------------------------------------------------------------------------

int32_t TCursorMaintenance::OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups,
                                          bool SendProgress) {
  (void)SendProgress;  // the local path always reports
  // All four checks run before anything is opened or created, so a refusal leaves nothing to undo.
  // The cursor must arrive closed; the scope below opens it for the duration of the work.
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  // Closing clears the callbacks: the last report comes after the swap.
  const TReportCallbacks callbacks = FCursor.FCallbacks;
  TLocalCursor::TOpenScope open(FCursor);
  // CopyRecords walks the cursor in its current order, so the index chosen here decides the order
  // in which records are written to the new table.
  FCursor.SetIndexName(OptimizeIndexName);
  // Declared outside the inner block, so the target cursor is closed and destroyed before the
  // staged files are swapped in or given up.
  TStagedTable staged(FCursor.FDataDirectory, FCursor.FTableName);
  TCopyProgress progress(callbacks, FCursor.ProgressPercent(), FCursor.FAccess.TotalRecordCount());
  int32_t written = 0;
  {
    std::vector<TFieldDefinition> fields;
    std::vector<uint16_t> positions;
    // Fields are taken in physical order and each position maps to itself, so the new table keeps
    // the same physical layout.
    for (uint16_t position = 1; position <= FCursor.PhysicalFieldCount(); ++position) {
      fields.push_back(FCursor.GetPhysicalFieldDefinitionByPos(position));
      positions.push_back(position);
    }
    std::array<TIndexDefinition, kIndexSlotCount> indexes{};
    const TIndexFile& file = FCursor.FDataTable->IndexFile();
    // The bound is inclusive because slot 0 is used besides the counted indexes: an IndexCount of
    // 2 copies slots 0, 1 and 2. The text index is fetched separately.
    for (int32_t slot = 0; slot <= file.IndexCount(); ++slot)
      indexes[static_cast<size_t>(slot)] = file.GetIndexDefinition(static_cast<uint8_t>(slot));
    indexes[kTextIndexSlot] = file.GetIndexDefinition(kTextIndexSlot);

    TLocalCursor target(FCursor.FDataDirectory);
    target.SetTableName(staged.Name());
    // Errors raised while copying then name the real table instead of the temporary one.
    target.SetErrorTableName(FCursor.FTableName);
    target.SetExclusive(true);
    CreateLike(target, fields, file.IndexCount(), indexes);
    written = CopyRecords(target, positions, false, progress);
    target.CloseCursor();
  }
  // The source has to let go of its files before the swap replaces them.
  open.Close();
  staged.SwapIn(FCursor.FTableName, !SuppressBackups);
  progress.Finish();
  return written;
}

// ---- Copy ----------------------------------------------------------------------------------------

void TCursorMaintenance::CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName,
                                   bool CopyIndexes, bool SendProgress) {
  (void)SendProgress;
  FCursor.CheckTransaction();
  // Unlike OptimizeTable, this accepts a cursor that is already open; the scope remembers whether
  // it did the opening.
  TLocalCursor::TOpenScope open(FCursor);
  // Other sessions may read meanwhile, but none writes.
  FCursor.ReadLockTable();
  TScopedRelease unlock([this] { FCursor.ReadUnlockTable(); });
  TCopyTarget target(FCursor.FDataDirectory, NewDataDirectoryName);
  const AnsiString newName = target.Database().ValidTableName(NewTableName);
  // On a server a link in the target's folder must not lead the copy
  // elsewhere: refused before the records are copied.
  target.Database().CheckTableFilesInside(newName);
  // Replacing a table drops it: on a server that takes the drop right too.
  if (FCursor.DataSession().IsServer() && target.Database().DataTableExists(newName, false, false))
    FCursor.DataSession().DoCheckRights(target.Database(), drDrop);

  std::array<TIndexDefinition, kIndexSlotCount> indexes{};
  const TIndexFile& file = FCursor.FDataTable->IndexFile();
  for (int32_t slot = 0; slot <= file.IndexCount(); ++slot)
    indexes[static_cast<size_t>(slot)] = file.GetIndexDefinition(static_cast<uint8_t>(slot));
  indexes[kTextIndexSlot] = file.GetIndexDefinition(kTextIndexSlot);
  // Yields the new field list together with the source position of each new field, which is what
  // lets AppendCopy renumber them.
  const TCopyDefinitions definitions =
      MakeCopyDefinitions(FCursor.FFields.Definitions(), indexes, file.IndexCount(), CopyIndexes);

  // A cursor that was open before finds its record again afterwards.
  const bool wasOpen = !open.Opened();
  std::vector<uint8_t> mark(FCursor.BookmarkSize());
  FCursor.GetBookmark(mark.data());
  // Staged in the target database, so the swap takes place there and not in the source's folder.
  TStagedTable staged(target.Database(), newName);
  {
    TLocalCursor copy(target.Database());
    copy.SetTableName(staged.Name());
    copy.SetErrorTableName(FCursor.FTableName);
    copy.SetExclusive(true);
    CreateLike(copy, definitions.Fields, definitions.IndexCount, definitions.Indexes);
    TCopyProgress progress(FCursor.FCallbacks, FCursor.ProgressPercent(), FCursor.RecordCount());
    CopyRecords(copy, definitions.SourcePositions, true, progress);
    progress.Finish();
    copy.CloseCursor();
  }
  staged.SwapIn(newName, false);
  // The copy loop left the cursor at the end, so the bookmark is restored while the read lock is
  // still held.
  if (wasOpen) FCursor.SetToBookmark(mark.data(), true, false);
  // The lock goes before the cursor closes, the same order the destructors would follow after an
  // error.
  unlock.Release();
  open.Close();
}

}  // namespace kelvor
