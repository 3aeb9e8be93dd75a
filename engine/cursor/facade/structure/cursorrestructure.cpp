// Altering a closed table's structure: the checks, the decision between a
// restructure, an index rebuild and a header rewrite (cursor/restructure),
// and the three kinds of work on this cursor's table.
//
// A restructure writes every record into a new table built under a temporary
// name beside the live one and swaps it in whole through the database's
// journalled swap, so a failure or a kill at any step leaves the table all
// old or all new. An index rebuild works in place behind the journalled copy
// of the index file; records that no longer fit a unique index leave the
// table only once every index is complete and the copy has ended. A stopped
// alteration (Continue answered false) leaves the table as it was.
#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/maintenance/cursormaintenance.h"
#include "cursor/facade/structure/cursorstructure.h"
#include "cursor/maintenance/copyprogress.h"
#include "cursor/maintenance/stagedtable.h"
#include "cursor/restructure/datalossasker.h"
#include "cursor/restructure/definitionchanges.h"
#include "cursor/restructure/fieldcarry.h"
#include "cursor/restructure/fieldrenumber.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/memory.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"

namespace kelvor {
namespace {

using TIndexSlots = std::array<TIndexDefinition, kIndexSlotCount>;

// A password the session lacks, held for the length of the alteration so
// that the new enciphered table can be opened.
class TSessionPasswordScope {
 public:
  TSessionPasswordScope(TDataSession& Session, const AnsiString& Password) : FSession(Session) {
    if (Password.empty() || Session.CheckForPassword(Password)) return;
    Session.AddPassword(Password);
    FAdded = Password;
  }
  ~TSessionPasswordScope() {
    try {
      if (!FAdded.empty()) FSession.DeletePassword(FAdded);
    } catch (...) {
    }
  }
  TSessionPasswordScope(const TSessionPasswordScope&) = delete;
  TSessionPasswordScope& operator=(const TSessionPasswordScope&) = delete;

 private:
  TDataSession& FSession;
  AnsiString FAdded;
};

uint8_t AppendFailureCause(uint16_t ErrorCode) {
  if (ErrorCode == KELVOR_KEYVIOL) return dlKeyViolation;
  if (ErrorCode == KELVOR_MINVALERR || ErrorCode == KELVOR_MAXVALERR || ErrorCode == KELVOR_REQDERR)
    return dlValidityCheckFail;
  return dlUnknown;
}

}  // namespace

// One alteration of the table of an open, exclusive cursor.
class TTableAlteration {
 public:
  TTableAlteration(TLocalCursor& Cursor, const TAlterTableRequest& Request, const TTableCreateParams& Wanted,
                   const TIndexSlots& Indexes, const TReportCallbacks& Callbacks)
      : FCursor(Cursor), FRequest(Request), FWanted(Wanted), FIndexes(Indexes), FCallbacks(Callbacks) {}

  void Run(TLocalCursor::TOpenScope& Open);

 private:
  void Restructure(TLocalCursor::TOpenScope& Open);
  // False when stopped.
  bool CarryRecords(TLocalCursor& Target, const std::vector<TFieldCarry>& Carries, TCopyProgress& Progress);
  // False when a loss stopped the record (the walk ends).
  bool CarryValues(TLocalCursor& Target, const std::vector<TFieldCarry>& Carries, uint8_t* Old,
                   uint8_t* Record, TDataLossAsker& Asker);
  // An index rebuild in place; when records must leave the table, a
  // restructure instead.
  void RebuildIndexes(const TAlterPlan& Plan, TLocalCursor::TOpenScope& Open);
  void ClearTrees(const TAlterPlan& Plan);
  // False when stopped; DropsRecords: a record violated a unique index and
  // the callback let it go.
  bool FillChangedIndexes(const TAlterPlan& Plan, bool& DropsRecords);
  void RewriteDefinitions();
  bool KeepBackups() const { return !FRequest.SuppressBackups && !FCursor.FDataDirectory.InMemory(); }

  TLocalCursor& FCursor;
  const TAlterTableRequest& FRequest;
  const TTableCreateParams& FWanted;
  const TIndexSlots& FIndexes;
  const TReportCallbacks& FCallbacks;
  // The full-text parameters and counter the table will have.
  TLocaleStringList FStopWords;
  TCharSet FSpaceChars{};
  TCharSet FIncludeChars{};
  int32_t FLastAutoInc = 0;
  // The losses a restructure meets were reported already (by the rebuild
  // that turned into it): it leaves them out without asking again.
  bool FAnswered = false;
};

void TCursorStructure::AlterTable(const TAlterTableRequest& Request) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  FCursor.CheckNotReadOnly();
  TTableCreateParams wanted = Request.Table;
  wanted.IndexPageSize = RoundUpToMultiple(wanted.IndexPageSize, 8);
  wanted.BlobBlockSize = RoundUpToMultiple(wanted.BlobBlockSize, 8);
  TIndexSlots indexes{};
  std::copy_n(wanted.IndexDefinitions.begin(), std::min(wanted.IndexDefinitions.size(), indexes.size()),
              indexes.begin());
  if (wanted.IndexDefinitions.size() <= kTextIndexSlot) MakeEmptyTextIndex(indexes[kTextIndexSlot]);
  FCursor.ValidateDefinitions(wanted.LocaleID, wanted.Encrypted, wanted.Password, wanted.IndexPageSize,
                              wanted.BlobBlockSize, wanted.FieldDefinitions, wanted.IndexCount, indexes,
                              false);
  // Closing clears the callbacks: the last report comes after the swap.
  const TReportCallbacks callbacks = FCursor.FCallbacks;
  TLocalCursor::TOpenScope open(FCursor);
  FCursor.SetIndexPos(kNoIndexSlot);
  TTableAlteration(FCursor, Request, wanted, indexes, callbacks).Run(open);
}

void TTableAlteration::Run(TLocalCursor::TOpenScope& Open) {
  TLocalCursor& cursor = FCursor;
  cursor.GetTextIndexParams();
  const TTextIndexParams& current = cursor.FTextParams;
  FStopWords.SetLocaleID(FWanted.LocaleID);
  const TLocaleStringList& words = FRequest.TextStopWords != nullptr ? *FRequest.TextStopWords : current.StopWords;
  for (size_t i = 0; i < words.Count(); ++i) FStopWords.Add(words.Strings(i));
  const TCharSet none{};
  FSpaceChars = FRequest.TextSpaceChars != none ? FRequest.TextSpaceChars : current.SpaceChars;
  FIncludeChars = FRequest.TextIncludeChars != none ? FRequest.TextIncludeChars : current.IncludeChars;
  FLastAutoInc = FWanted.LastAutoIncID == -1 ? cursor.LastAutoIncID() : FWanted.LastAutoIncID;

  std::vector<TFieldDefinition> fields;
  for (uint16_t position = 1; position <= cursor.PhysicalFieldCount(); ++position)
    fields.push_back(cursor.GetPhysicalFieldDefinitionByPos(position));
  const TIndexFile& file = cursor.FDataTable->IndexFile();
  TIndexSlots indexes{};
  for (int32_t slot = 0; slot < kIndexSlotCount; ++slot)
    indexes[static_cast<size_t>(slot)] = file.GetIndexDefinition(static_cast<uint8_t>(slot));
  const bool encrypted = cursor.Encrypted();
  const TTableShape table{.LocaleID = cursor.LocaleID(),
                          .Encrypted = encrypted,
                          .Password = encrypted ? cursor.FDataTable->Password().Password() : AnsiString(),
                          .IndexPageSize = cursor.IndexPageSize(),
                          .BlobBlockSize = cursor.BlobBlockSize(),
                          .Fields = fields,
                          .IndexCount = file.IndexCount(),
                          .Indexes = indexes,
                          .StopWords = &current.StopWords,
                          .SpaceChars = current.SpaceChars,
                          .IncludeChars = current.IncludeChars};
  const TTableShape wanted{.LocaleID = FWanted.LocaleID,
                           .Encrypted = FWanted.Encrypted,
                           .Password = FWanted.Encrypted ? FWanted.Password : AnsiString(),
                           .IndexPageSize = FWanted.IndexPageSize,
                           .BlobBlockSize = FWanted.BlobBlockSize,
                           .Fields = FWanted.FieldDefinitions,
                           .IndexCount = FWanted.IndexCount,
                           .Indexes = FIndexes,
                           .StopWords = &FStopWords,
                           .SpaceChars = FSpaceChars,
                           .IncludeChars = FIncludeChars};
  const TAlterPlan plan = PlanAlteration(table, wanted);
  switch (plan.Work) {
    case TAlterWork::Restructure:
      Restructure(Open);
      break;
    case TAlterWork::IndexRebuild:
      RebuildIndexes(plan, Open);
      break;
    case TAlterWork::HeaderOnly:
      RewriteDefinitions();
      break;
  }
  Open.Close();
}

// ---- Restructure ---------------------------------------------------------------------------------

void TTableAlteration::Restructure(TLocalCursor::TOpenScope& Open) {
  TLocalCursor& cursor = FCursor;
  std::vector<TFieldDefinition> oldFields;
  for (uint16_t position = 1; position <= cursor.PhysicalFieldCount(); ++position)
    oldFields.push_back(cursor.GetPhysicalFieldDefinitionByPos(position));
  const std::vector<TFieldCarry> carries = PlanFieldCarries(oldFields, FWanted.FieldDefinitions);
  // The new table's fields are numbered by position from the start, and its
  // keys name those positions.
  TCreateTableRequest create;
  create.Table = FWanted;
  create.Table.LastAutoIncID = 0;
  TIndexSlots indexes = FIndexes;
  RenumberFields(create.Table.FieldDefinitions, indexes);
  create.Table.IndexDefinitions.assign(indexes.begin(), indexes.end());
  create.TextStopWords = &FStopWords;
  create.TextSpaceChars = FSpaceChars;
  create.TextIncludeChars = FIncludeChars;
  create.Overwrite = true;

  TDataDirectory& database = cursor.FDataDirectory;
  TStagedTable staged(database, cursor.FTableName);
  TCopyProgress progress(FCallbacks, cursor.ProgressPercent(), cursor.PhysicalRecordsUsed());
  bool complete = false;
  {
    TSessionPasswordScope password(cursor.DataSession(), FWanted.Encrypted ? FWanted.Password : AnsiString());
    TLocalCursor target(database);
    target.SetTableName(staged.Name());
    target.SetErrorTableName(cursor.FTableName);
    target.SetExclusive(true);
    TCursorMaintenance::CreateForCopy(target, create);
    complete = CarryRecords(target, carries, progress);
    if (complete) {
      target.SetLastAutoIncID(std::max(target.LastAutoIncID(), FLastAutoInc));
      target.SetLastRecordID(cursor.LastRecordID());
    }
    target.CloseCursor();
  }
  Open.Close();
  // Stopped: the staged table goes with its object, this one stays as it was.
  if (!complete) return;
  staged.SwapIn(cursor.FTableName, KeepBackups());
  progress.Finish();
}

bool TTableAlteration::CarryRecords(TLocalCursor& Target, const std::vector<TFieldCarry>& Carries,
                                    TCopyProgress& Progress) {
  TLocalCursor& cursor = FCursor;
  TDataLossAsker asker(FCallbacks, FAnswered);
  std::vector<uint8_t> old(cursor.RecordSize());
  std::vector<uint8_t> record(Target.RecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(old.data()) == 0) {
    if (!IsLiveRecordStatus(GetRecordStatus(old.data()))) continue;
    Target.InitRecord(record.data());
    const bool carried = CarryValues(Target, Carries, old.data(), record.data(), asker);
    if (!carried) {
      Target.FreeAllBlobs(true);
      return false;
    }
    PutRecordID(record.data(), GetRecordID(old.data()));
    try {
      Target.AppendRecord(record.data(), {.RefreshFilter = false});
    } catch (const EKELVOREngineError& error) {
      Target.FreeAllBlobs(true);
      // Without a callback no record is left out silently.
      if (!asker.Asking()) throw;
      const uint8_t cause = AppendFailureCause(error.ErrorCode());
      const AnsiString context = cause == dlKeyViolation        ? error.ErrorIndexName()
                                 : cause == dlValidityCheckFail ? error.ErrorFieldName()
                                                                : AnsiString();
      if (!asker.Report(cause, context)) return false;
    } catch (const std::exception&) {
      Target.FreeAllBlobs(true);
      if (!asker.Asking()) throw;
      if (!asker.Report(dlUnknown, AnsiString())) return false;
    }
    Progress.RecordCopied(cursor.PhysicalRecordNumber());
  }
  return true;
}

bool TTableAlteration::CarryValues(TLocalCursor& Target, const std::vector<TFieldCarry>& Carries,
                                   uint8_t* Old, uint8_t* Record, TDataLossAsker& Asker) {
  TLocalCursor& cursor = FCursor;
  std::vector<uint8_t> value;
  for (const TFieldCarry& carry : Carries) {
    const TFieldDefinition& from = cursor.GetFieldDefinitionByPos(carry.OldPosition);
    const AnsiString name = from.FieldName.Get();
    if (carry.Kind == TCarryKind::Dropped) {
      if (!Asker.Report(dlFieldDeletion, name)) return false;
      continue;
    }
    bool blank = false;
    cursor.GetField(carry.OldPosition, Old, nullptr, blank);
    if (blank) {
      Target.PutField(carry.NewPosition, Record, nullptr);
      continue;
    }
    switch (carry.Kind) {
      case TCarryKind::Blob:
        cursor.FMaintenance.CopyBlobValue(Target, Old, carry.OldPosition, Record, carry.NewPosition);
        break;
      case TCarryKind::Lost:
        if (!Asker.Report(dlFieldConversion, name)) return false;
        break;
      default: {
        value.resize(from.DataSize);
        cursor.GetField(carry.OldPosition, Old, value.data(), blank);
        const TFieldDefinition& to = Target.GetFieldDefinitionByPos(carry.NewPosition);
        const TCarryResult result = ConvertCarriedValue(from, to, value);
        if (result != TCarryResult::Failed) Target.PutField(carry.NewPosition, Record, value.data(), true);
        if (result != TCarryResult::Whole && !Asker.Report(dlFieldConversion, name)) return false;
        break;
      }
    }
  }
  return true;
}

// ---- Index rebuild ---------------------------------------------------------------------------------

void TTableAlteration::RebuildIndexes(const TAlterPlan& Plan, TLocalCursor::TOpenScope& Open) {
  TLocalCursor& cursor = FCursor;
  TDataDirectory& database = cursor.FDataDirectory;
  TDataTable& table = *cursor.FDataTable;
  table.InternalBackupIndex(database);
  // The index file back as it was, read again; the full-text parameters of
  // the cursor with it (they must not be written when it closes).
  const auto restore = [&] {
    table.InternalRestoreIndex(database, false, true);
    cursor.FTextParamsDirty = false;
    cursor.FTextParamsRead = false;
    cursor.FreeBuffers({.ReadHeaders = true, .ReadIndexes = true});
    cursor.SwitchIndexPos(kNoIndexSlot);
  };
  bool complete = false;
  bool dropsRecords = false;
  TUndoOnError undo([&] { restore(); });
  ClearTrees(Plan);
  complete = FillChangedIndexes(Plan, dropsRecords);
  if (complete && !dropsRecords) {
    // The complete indexes reach the disk before the copy ends.
    cursor.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    table.InternalRestoreIndex(database, true, !KeepBackups());
  }
  undo.Done();
  if (!complete || dropsRecords) restore();
  if (!complete) return;
  if (dropsRecords) {
    // Records that must leave would leave a rebuilt table in place one by
    // one, where a death half-way could not be told from a whole table: the
    // table is rewritten without them instead and swapped in whole. The
    // questions about them were answered during the rebuild.
    FAnswered = true;
    Restructure(Open);
    return;
  }
  RewriteDefinitions();
}

void TTableAlteration::ClearTrees(const TAlterPlan& Plan) {
  TLocalCursor& cursor = FCursor;
  TIndexFile& file = cursor.FDataTable->IndexFile();
  const int32_t before = file.IndexCount();
  for (int32_t slot = before; slot > FWanted.IndexCount; --slot)
    cursor.DeleteIndexByPos(static_cast<uint8_t>(slot), false, true);
  if (before < FWanted.IndexCount) file.SetIndexCount(static_cast<uint8_t>(FWanted.IndexCount));
  const auto clear = [&](uint8_t Slot) {
    // A new slot has no tree yet (and no definition to switch to).
    if (Slot == kTextIndexSlot || Slot <= before) {
      TLocalCursor::TSlotScope active(cursor, Slot);
      if (cursor.ActiveRootPage() > 0) {
        cursor.FreeIndexTree(cursor.ActiveRootPage());
        cursor.StoreRootPage(0);
      }
    }
    cursor.StoreIndexDefinition(Slot, FIndexes[Slot]);
  };
  for (int32_t slot = FWanted.IndexCount; slot >= 0; --slot)
    if (Plan.Rebuild[static_cast<size_t>(slot)]) clear(static_cast<uint8_t>(slot));
  if (Plan.Rebuild[kTextIndexSlot]) {
    clear(kTextIndexSlot);
    cursor.SetTextIndexParams(&FStopWords, FSpaceChars, FIncludeChars);
    cursor.WriteTextIndexParams();
  }
}

bool TTableAlteration::FillChangedIndexes(const TAlterPlan& Plan, bool& DropsRecords) {
  TLocalCursor& cursor = FCursor;
  std::vector<uint8_t> slots;
  std::vector<uint8_t> uniqueSlots;
  for (int32_t slot = 0; slot <= FWanted.IndexCount; ++slot) {
    if (!Plan.Rebuild[static_cast<size_t>(slot)]) continue;
    slots.push_back(static_cast<uint8_t>(slot));
    if (cursor.IndexIsUnique(static_cast<uint8_t>(slot))) uniqueSlots.push_back(static_cast<uint8_t>(slot));
  }
  const bool words = Plan.Rebuild[kTextIndexSlot];
  TDataLossAsker asker(FCallbacks);
  const int32_t used = cursor.PhysicalRecordsUsed();
  TCopyProgress progress(FCallbacks, cursor.ProgressPercent(), used);
  std::vector<uint8_t> record(cursor.PhysicalRecordSize());
  TKeyBuffer key{};
  for (int32_t number = 1; number <= used && asker.Continue(); ++number) {
    bool live = false;
    {
      TPinnedRecord pinned;
      if (!cursor.FAccess.FetchRecord(number, pinned,
                                      {.CachedUpdates = cursor.FCachedUpdates, .Reading = false}))
        cursor.FAccess.RaiseError(KELVOR_FILECORRUPT);
      live = IsLiveRecordStatus(pinned->Status());
      if (live) std::copy_n(pinned->Buffer(), record.size(), record.begin());
    }
    if (live) {
      PutRecordNo(record.data(), number);
      try {
        // Every unique key is checked before any key goes in, so a record
        // left out holds no key of a rebuilt index.
        for (uint8_t slot : uniqueSlots) {
          TLocalCursor::TSlotScope active(cursor, slot);
          cursor.GetKeyValues(record.data(), key.data());
          if (cursor.IndexKeyExists(key.data())) cursor.RaiseKeyViolation();
        }
        for (uint8_t slot : slots) {
          TLocalCursor::TSlotScope active(cursor, slot);
          cursor.GetKeyValues(record.data(), key.data());
          cursor.InsertKey(key.data(), number);
        }
        if (words) cursor.RebuildRecordTextWords(record.data(), number);
      } catch (const EKELVOREngineError& error) {
        // Without a callback nothing is dropped silently: the failure ends
        // the rebuild and the index file is put back.
        if (!asker.Asking() || error.ErrorCode() != KELVOR_KEYVIOL) throw;
        if (asker.Report(dlKeyViolation, error.ErrorIndexName())) DropsRecords = true;
      }
    }
    if (!DropsRecords) progress.RecordCopied(number);
  }
  if (asker.Continue() && !DropsRecords) progress.Finish();
  return asker.Continue();
}

// ---- Definitions and header ------------------------------------------------------------------------

void TTableAlteration::RewriteDefinitions() {
  TLocalCursor& cursor = FCursor;
  for (size_t i = 0; i < FWanted.FieldDefinitions.size(); ++i)
    cursor.UpdatePhysicalFieldDefinitionByPos(static_cast<int32_t>(i + 1), FWanted.FieldDefinitions[i]);
  for (int32_t slot = 0; slot <= FWanted.IndexCount; ++slot)
    cursor.ReplaceIndexDefinition(static_cast<uint8_t>(slot), FIndexes[static_cast<size_t>(slot)]);
  cursor.FDataTable->UpdateDataHeader(FWanted.LocaleID, FWanted.UserMajorVersion, FWanted.UserMinorVersion,
                                      FWanted.Encrypted, FWanted.Password, FWanted.Description,
                                      FWanted.IndexPageSize, FWanted.BlobBlockSize, FLastAutoInc);
  cursor.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
}

}  // namespace kelvor
