// Table verify and repair: the cursor's entry, which opens the table for the
// run and closes it after, the host through which the run (cursor/repair)
// uses the cursor's keys, words, hash and callbacks, and the repair an
// exclusive writer runs by itself when it finds that a writer died during a
// flush of the table.
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/maintenance/cursormaintenance.h"
#include "cursor/maintenance/stagedtable.h"
#include "cursor/repair/repairhost.h"
#include "cursor/repair/storedrecord.h"
#include "cursor/repair/tablerepair.h"
#include "cursor/transfer/textvalues.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/keptblobvalues.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/textwords.h"
#include "foundation/os/os.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

class TCursorRepairHost final : public TRepairHost {
 public:
  // TakeDefinitions has the cursor take the table's definitions and locale
  // as they now stand.
  TCursorRepairHost(TLocalCursor& Cursor, std::function<void()> TakeDefinitions)
      : FCursor(Cursor), FTakeDefinitions(std::move(TakeDefinitions)) {}

  TTableAccess& Access() override { return FCursor.Access(); }
  AnsiString TableName() const override { return FCursor.ProperTableName(); }
  void TakeRepairedHeaders() override { FTakeDefinitions(); }

  void Log(const AnsiString& Line) override { FCursor.DoLog(Line); }
  void SteppedProgress(const AnsiString& Step, uint16_t PercentDone) override {
    FCursor.DoSteppedProgress(Step, PercentDone);
  }
  uint16_t ProgressPercent() const override { return FCursor.ProgressPercent(); }
  AnsiString NowText() const override {
    TLocaleSettings locale;
    FCursor.DataDirectory().DataEngine().GetLocaleSettings(locale);
    // The short date, a blank, the long time.
    return FormatDateTimeText("ddddd tt", LocalNow(), locale);
  }

  TMD5Digest RecordHash(const uint8_t* Record) const override { return FCursor.CalcRecordHash(Record); }
  AnsiString RecordValuesText(const uint8_t* Record) const override {
    const TTextFileFormats formats{',', "yyyy-mm-dd", "hh:nn:ss", '.'};
    const size_t recordSize = FCursor.PhysicalRecordSize();
    AnsiString text;
    for (uint16_t position = 1; position <= FCursor.PhysicalFieldCount(); ++position) {
      const TFieldDefinition* field = FCursor.GetPhysicalFieldDefinition(position);
      if (field == nullptr || field->DataType == fldBlob || field->ExpressionField) continue;
      AnsiString value = "NULL";
      // Only a value that lies inside the record is read.
      if (size_t{field->Offset} + field->DataSize + 1 > recordSize) {
        value = "?";
      } else if (Record[field->Offset] != 0 &&
                 !FieldValueToText(*field, Record + field->Offset + 1, formats, value)) {
        value = "?";
      }
      if (!text.empty()) text += ", ";
      text += field->FieldName.Get() + " = " + value;
    }
    return text;
  }
  std::optional<bool> BlobValueUnpacks(uint16_t FieldNum, const uint8_t* Record) override {
    std::vector<uint8_t> value;
    try {
      FCursor.ReadBlobValue(FieldNum, Record, value, true);
    } catch (const EKELVOREngineError& error) {
      if (error.ErrorCode() == KELVOR_UNCOMPRESS) return false;
      return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (value.empty()) return std::nullopt;
    return true;
  }
  void EmptyRecordBlobs(int32_t Number) override {
    if (FCursor.BlobFieldCount() == 0) return;
    TPinnedRecord record;
    FetchStoredRecord(FCursor.Access(), Number, record);
    TUndoOnError undo([&] { FCursor.FreeAllBlobs(true, true); });
    FCursor.DeleteAllBlobs(record->Buffer());
    FCursor.WriteRecordBlobs(record->Buffer(), true);
    undo.Done();
    record->SetIsDirty(true);
    record.Release();
    FCursor.FreeAllBlobs(false, true);
  }

  int32_t IndexCount() const override { return FCursor.IndexCount(); }
  void SelectSlot(uint8_t Slot) override { FCursor.SwitchIndexPos(Slot); }
  bool SlotIsUnique() const override { return FCursor.KeyUnique(); }
  void RecordKey(const uint8_t* Record, uint8_t* Key) override { FCursor.GetKeyValues(Record, Key); }
  bool HasKeyForRecord(const uint8_t* Key, int32_t Number) override { return FCursor.FindKeyForRecord(Key, Number); }
  bool HasKey(const uint8_t* Key) override { return FCursor.IndexKeyExists(Key); }
  void AddKey(const uint8_t* Key, int32_t Number) override { FCursor.InsertKey(Key, Number); }
  bool VerifyTree(int64_t LiveCount) override {
    const int32_t root = FCursor.ActiveRootPage();
    // Live records whose texts hold no word leave the full-text index empty
    // (a record's missing words are the record walk's finding).
    if (root == 0) return LiveCount == 0 || FCursor.IndexPos() == kTextIndexSlot;
    return FCursor.VerifyIndexPage(root, nullptr, LiveCount);
  }

  void ReadTextParams() override { FCursor.ReadTextIndexParams(); }
  void UseDefaultTextParams() override {
    TLocaleStringList stopWords;
    TCharSet spaceChars{};
    TCharSet includeChars{};
    GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    FCursor.SetTextIndexParams(&stopWords, spaceChars, includeChars);
  }
  void RewriteTextParams() override {
    // A copy: setting the parameters empties the list they are taken from.
    TLocaleStringList stopWords;
    const TLocaleStringList& current = FCursor.TextStopWords();
    for (size_t i = 0; i < current.Count(); ++i) stopWords.Add(current.Strings(i));
    FCursor.SetTextIndexParams(&stopWords, FCursor.TextSpaceChars(), FCursor.TextIncludeChars());
    FCursor.WriteTextIndexParams();
  }
  bool TextWordsPresent(const uint8_t* Record, int32_t Number) override {
    return FCursor.VerifyRecordTextWords(Record, Number);
  }
  void AddTextWords(const uint8_t* Record, int32_t Number) override {
    FCursor.RebuildRecordTextWords(Record, Number);
  }

  void Flush() override {
    FCursor.DataTable()->FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true, .ForceOSFlush = true});
    FCursor.SynchLastUpdateStamps();
  }

 private:
  TLocalCursor& FCursor;
  std::function<void()> FTakeDefinitions;
};

namespace {

// Copies the table's files, as they stand on disk, as the files of the table
// CopyName beside it: the open ones through the table, a BLOB file the open
// left closed (its field count damaged) by its name.
void CopyTableFiles(TDataTable& Table, const AnsiString& CopyName) {
  TDataDirectory& database = Table.DataDirectory();
  const TDataEngine& engine = database.DataEngine();
  Table.FlushBuffers();
  const std::pair<TEngineFile*, const AnsiString*> files[] = {{&Table.DataFile(), &engine.DataExtension()},
                                                              {&Table.IndexFile(), &engine.IndexExtension()},
                                                              {&Table.BlobFile(), &engine.BlobExtension()}};
  for (const auto& [file, extension] : files) {
    const AnsiString target = database.TableFileName(CopyName, *extension);
    if (file->IsOpen()) {
      file->CopyToFile(target, 0, nullptr, nullptr, 0);
      continue;
    }
    TEngineFile closed(database.DataEngine());
    closed.SetFileName(file->FileName());
    closed.SetInMemory(database.InMemory());
    if (!closed.Exists()) continue;
    closed.SetReadOnly(true);
    closed.OpenFile();
    closed.CopyToFile(target, 0, nullptr, nullptr, 0);
  }
}

}  // namespace

bool TCursorMaintenance::RepairTable(const TRepairOptions& Options) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  if (!Options.VerifyOnly) FCursor.CheckNotReadOnly();
  FRepairing = true;
  // The files as the repair found them, complete: a repair that fails puts
  // them back, so that it leaves the table as it was (a full disk part-way
  // would otherwise leave it marked as unfinished, its indexes invalid).
  std::optional<TStagedTable> found;
  bool foundComplete = false;
  TUndoOnError undo([&] {
    try {
      FCursor.CloseCursor();
    } catch (...) {
    }
    FRepairing = false;
    if (foundComplete) found->SwapIn(FCursor.FTableName, false);
  });
  FCursor.OpenCursor();
  // A table the system could only open for reading is not repaired either.
  if (!Options.VerifyOnly) FCursor.CheckNotReadOnly();
  // A repair writes records past the record changes: no value kept beside
  // a result's rows is known to lie where it was.
  if (FCursor.FDataTable != nullptr) FCursor.FDataTable->KeptBlobValues().RetireAll();
  if (!Options.VerifyOnly && FCursor.FDataTable != nullptr) {
    found.emplace(FCursor.FDataDirectory, FCursor.FTableName);
    CopyTableFiles(*FCursor.FDataTable, found->Name());
    foundComplete = true;
  }
  TCursorRepairHost host(FCursor, [this] { FCursor.TakeTableDefinitions(); });
  const bool sound = TTableRepair(host, Options).Run();
  FCursor.CloseCursor();
  FRepairing = false;
  undo.Done();
  return sound;
}

bool TCursorMaintenance::RepairUnfinishedFlush() {
  TDataTable* table = FCursor.FDataTable;
  // Only a writer that holds the table alone repairs it; everyone else keeps
  // refusing to write until a repair ran.
  const bool alone = FCursor.FExclusive && !FCursor.FReadOnly && !FRepairing && !FCursor.FAlteringStructure &&
                     !FCursor.FTemporary && !FCursor.FResultSet && !FCursor.FDataDirectory.InTransaction() &&
                     table != nullptr && !table->ReadOnly() && table->UseCount() == 1;
  if (!alone || !table->DataFile().FlushMarked()) return false;
  FCursor.FDataTable = nullptr;
  FCursor.FDataDirectory.CloseDataTable(table, {.FreeIfTemporary = true,
                                                .IsResultSet = FCursor.FResultSet,
                                                .IsSourceTable = FCursor.FSourceTable,
                                                .IsSystemOpen = FCursor.FSystemOpen});
  // The run's close clears the callbacks the caller set for this open.
  const TReportCallbacks callbacks = FCursor.FCallbacks;
  RepairTable({.VerifyOnly = false});
  FCursor.FCallbacks = callbacks;
  return true;
}

}  // namespace kelvor
