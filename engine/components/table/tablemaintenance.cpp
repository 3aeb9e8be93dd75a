// The table component's operations on the table as a whole: creating and
// restructuring it from the component's field and index definitions,
// deleting, renaming, emptying, copying, optimising, verifying, repairing
// and upgrading it, and its entry points of the dataset's transfers. The
// work is the engine cursor's; here each operation holds the database for
// its length, picks its cursor (the open table's own, or a temporary one on
// the table's files that goes when the operation ends) and routes the
// cursor's reports to the table's events.
#include <memory>
#include <optional>

#include "components/dataset/datasettexts.h"
#include "components/dataset/reportadapters.h"
#include "components/defs/descriptors.h"
#include "components/table/table.h"
#include "cursor/facade/datacursor.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/restructure/alterrequest.h"
#include "foundation/text/localestringlist.h"
#include "foundation/text/stringroutines.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// The engine's form of the properties shared by creation and alteration;
// Words keeps the stop words the request points to.
void FillTableRequest(const TKELVORTable::TTableProperties& Properties, TTableCreateParams& Table,
                      std::optional<TLocaleStringList>& Words, TCharSet& SpaceChars, TCharSet& IncludeChars) {
  Table.LocaleID = Properties.LocaleID;
  Table.UserMajorVersion = Properties.UserMajorVersion;
  Table.UserMinorVersion = Properties.UserMinorVersion;
  Table.Encrypted = Properties.Encrypted;
  Table.Password = ToAnsi(Properties.Password);
  Table.Description = ToAnsi(Properties.Description);
  Table.IndexPageSize = Properties.IndexPageSize;
  Table.BlobBlockSize = Properties.BlobBlockSize;
  Table.LastAutoIncID = Properties.LastAutoIncValue;
  // Without a list Words stays empty, and the callers then leave the request's stop words
  // untouched.
  if (Properties.TextIndexStopWords != nullptr) {
    Words.emplace();
    for (int i = 0; i < Properties.TextIndexStopWords->Count(); ++i)
      Words->Add(ToAnsi((*Properties.TextIndexStopWords)[i]));
  }
  SpaceChars = StringToCharSet(ToAnsi(Properties.TextIndexSpaceChars));
  IncludeChars = StringToCharSet(ToAnsi(Properties.TextIndexIncludeChars));
}

}  // namespace

// ---- Creation and alteration ---------------------------------------------------------------------------

void TKELVORTable::DefinitionsFromFields() {
  // Definitions already present are left alone. Otherwise they come from the persistent fields,
  // and failing that from the dataset's own field definitions.
  if (FFieldDefs->Count() == 0 && !DefaultFields()) {
    for (const platform::TField* field : Fields()) {
      // Calculated and lookup fields have no column in the table: of three persistent fields with
      // one calculated, two definitions are made.
      if (field->FieldKind() != platform::TFieldKind::fkData) continue;
      FFieldDefs->Add(field->FieldNo(), field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
  }
  if (FFieldDefs->Count() == 0) {
    // The qualified call reaches the base dataset's list, which is separate from FFieldDefs.
    const platform::TFieldDefs& defs = platform::TDataSet::FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) {
      const platform::TFieldDef& def = *defs.Items(i);
      FFieldDefs->Add(def.FieldNo(), def.Name(), def.DataType(), def.Size(), def.Required());
    }
  }
}

// Marks the base's field list and the component's own field and index lists as stale, so that
// their next Update reads the table again.
void TKELVORTable::DefinitionsOutOfDate() {
  platform::TDataSet::FieldDefs().SetUpdated(false);
  FFieldDefs->SetUpdated(false);
  FIndexDefs->SetUpdated(false);
}

// Creation and alteration share the checks, the definitions and the cursor, and differ only in the
// request. The table must be closed; if the engine throws, the definitions are not marked stale.
void TKELVORTable::MakeTable(const TTableProperties& Properties, bool Alter, bool SuppressBackups) {
  CheckInactive();
  DefinitionsFromFields();
  THoldScope hold(*this, TDatabaseHold::dhTable);
  // The cursor is made from a reference to the handle, so a null one has to be refused here.
  if (DBHandle() == nullptr) platform::DatabaseError(QString::fromUtf8(SHandleError), this);
  auto cursor = NewDataCursor(*DBHandle());
  cursor->SetTableName(ToAnsi(TableName()));
  cursor->SetExclusive(true);
  // Declared outside both branches because the request holds a pointer into it; it must live until
  // the engine call has returned.
  std::optional<TLocaleStringList> words;
  if (!Alter) {
    cursor->SetReadOnly(false);
    TCreateTableRequest request;
    // A new table numbers its fields by their position in the list. Altering, below, keeps the
    // numbers the definitions carry, which DefinitionsFromFields copies along with each field.
    BuildTableDescriptors(*FFieldDefs, *FIndexDefs, Properties.TextIndexFields, TFieldNumbering::fnByPosition,
                          request.Table);
    FillTableRequest(Properties, request.Table, words, request.TextSpaceChars, request.TextIncludeChars);
    if (words) request.TextStopWords = &*words;
    cursor->CreateTable(request);
  } else {
    TAlterTableRequest request;
    BuildTableDescriptors(*FFieldDefs, *FIndexDefs, Properties.TextIndexFields, TFieldNumbering::fnKeepExisting,
                          request.Table);
    FillTableRequest(Properties, request.Table, words, request.TextSpaceChars, request.TextIncludeChars);
    if (words) request.TextStopWords = &*words;
    request.SuppressBackups = SuppressBackups;
    // The cursor's reports are connected before the work starts, and the answers become the
    // request's flags.
    request.SendProgress = RouteProgress<&TKELVORDataSet::OnAlterProgress>(*cursor, *this);
    request.SendDataLost = RouteDataLost(*cursor, *this);
    cursor->AlterTable(request);
  }
  DefinitionsOutOfDate();
}

// SuppressBackups has no part in creation; MakeTable reads it only when altering.
void TKELVORTable::CreateTable(const TTableProperties& Properties) { MakeTable(Properties, false, false); }

void TKELVORTable::AlterTable(const TTableProperties& Properties, bool SuppressBackups) {
  MakeTable(Properties, true, SuppressBackups);
}

// ---- Maintenance of the closed table ---------------------------------------------------------------------

std::unique_ptr<TDataCursor> TKELVORTable::ExclusiveClosedCursor() {
  // Repeats the check its callers make before they hold the database, so the helper also keeps the
  // rule when called alone.
  CheckInactive();
  return OpenTemporaryCursor(false, true);
}

void TKELVORTable::DeleteTable() {
  CheckInactive();
  THoldScope hold(*this, TDatabaseHold::dhTable);
  // The temporary cursor is released at the end of this statement, before the definitions are
  // marked stale.
  ExclusiveClosedCursor()->DeleteTable();
  DefinitionsOutOfDate();
}

void TKELVORTable::RenameTable(const QString& NewTableName) {
  CheckInactive();
  // Declared before the cursor and so destroyed after it: the temporary cursor is gone before the
  // hold on the database ends, also when an exception leaves the method. The other operations rely
  // on the same order.
  THoldScope hold(*this, TDatabaseHold::dhTable);
  const std::unique_ptr<TDataCursor> cursor = ExclusiveClosedCursor();
  // If this throws, the component keeps its old name, since TableName is set only at the end.
  cursor->RenameTable(ToAnsi(NewTableName));
  // The name as the engine keeps it (folder and extension dropped, cut to
  // its length): the closed cursor takes the new name the same way.
  cursor->SetTableName(ToAnsi(NewTableName));
  SetTableName(FromAnsi(cursor->TableName()));
}

void TKELVORTable::OptimizeTable(const QString& OptimizeIndexName, bool SuppressBackups) {
  CheckInactive();
  THoldScope hold(*this, TDatabaseHold::dhTable);
  const std::unique_ptr<TDataCursor> cursor = ExclusiveClosedCursor();
  // Routing has to precede the call, as the cursor reports while it works.
  const bool progress = RouteProgress<&TKELVORDataSet::OnOptimizeProgress>(*cursor, *this);
  cursor->OptimizeTable(ToAnsi(OptimizeIndexName), SuppressBackups, progress);
}

bool TKELVORTable::VerifyTable() {
  CheckInactive();
  THoldScope hold(*this, TDatabaseHold::dhTable);
  const std::unique_ptr<TDataCursor> cursor = ExclusiveClosedCursor();
  const bool progress = RouteSteppedProgress<&TKELVORDataSet::OnVerifyProgress>(*cursor, *this);
  const bool log = RouteLog<&TKELVORDataSet::OnVerifyLog>(*cursor, *this);
  // Verifying runs the same engine operation as repairing. VerifyOnly is left at its default here,
  // while RepairTable sets it to false explicitly.
  return cursor->RepairTable({.SendProgress = progress, .SendLog = log});
}

bool TKELVORTable::RepairTable(bool ForceIndexRebuild) {
  CheckInactive();
  THoldScope hold(*this, TDatabaseHold::dhTable);
  const std::unique_ptr<TDataCursor> cursor = ExclusiveClosedCursor();
  const bool progress = RouteSteppedProgress<&TKELVORDataSet::OnRepairProgress>(*cursor, *this);
  const bool log = RouteLog<&TKELVORDataSet::OnRepairLog>(*cursor, *this);
  // The engine's own result is passed back to the caller; failures that throw pass through
  // unchanged.
  return cursor->RepairTable({.VerifyOnly = false,
                              .SendProgress = progress,
                              .SendLog = log,
                              .ForceIndexRebuild = ForceIndexRebuild});
}

void TKELVORTable::UpgradeTable() {
  CheckInactive();
  THoldScope hold(*this, TDatabaseHold::dhTable);
  const std::unique_ptr<TDataCursor> cursor = ExclusiveClosedCursor();
  const bool progress = RouteSteppedProgress<&TKELVORDataSet::OnUpgradeProgress>(*cursor, *this);
  const bool log = RouteLog<&TKELVORDataSet::OnUpgradeLog>(*cursor, *this);
  cursor->UpgradeTable(progress, log);
  // Field and index definitions read before the upgrade may no longer describe the table, so they
  // are fetched anew at next use.
  DefinitionsOutOfDate();
}

// ---- Operations on the open or the closed table ----------------------------------------------------------

void TKELVORTable::EmptyTable() {
  // Works on an open table as well as a closed one, so there is no CheckInactive. When open, a
  // pending edit is settled before the rows go.
  THoldScope hold(*this, TDatabaseHold::dhTable);
  if (Active()) CheckBrowseMode();
  TOperationCursor cursor(*this, true, true);
  cursor->EmptyTable();
  // A closed table has no record buffers and nothing to show. An open one must drop its buffered
  // rows first and only then announce the change, or attached controls would redraw records that
  // no longer exist.
  if (!Active()) return;
  ClearBuffers();
  DataEvent(platform::TDataEvent::deDataSetChange, 0);
}

void TKELVORTable::CopyTable(const QString& NewDatabaseName, const QString& NewTableName) {
  THoldScope hold(*this, TDatabaseHold::dhTable);
  // Uses the open table's own cursor or a temporary one, so a table can be copied without closing
  // it.
  TOperationCursor cursor(*this, true, false);
  const bool progress = RouteProgress<&TKELVORDataSet::OnCopyProgress>(*cursor, *this);
  cursor->CopyTable(ToAnsi(NewDatabaseName), ToAnsi(NewTableName), true, progress);
}

void TKELVORTable::ImportTable(const QString& FileToImport, QChar Delimiter, bool ReadHeaders,
                               const platform::TStrings* FieldsToImport, const QString& DateFormat,
                               const QString& TimeFormat, QChar DecSeparator) {
  THoldScope hold(*this, TDatabaseHold::dhTable);
  // Only the choice of cursor and the hold are done here; reading the file is left to
  // ImportFromFile, which is given that cursor.
  TOperationCursor cursor(*this, true, false);
  ImportFromFile(*cursor, FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat, TimeFormat,
                 DecSeparator);
}

void TKELVORTable::ExportTable(const QString& FileName, QChar Delimiter, bool WriteHeaders,
                               const platform::TStrings* FieldsToExport, const QString& DateFormat,
                               const QString& TimeFormat, QChar DecSeparator) {
  THoldScope hold(*this, TDatabaseHold::dhTable);
  // The counterpart of ImportTable, with the same hold and the same choice of cursor.
  TOperationCursor cursor(*this, true, false);
  ExportToFile(*cursor, FileName, Delimiter, WriteHeaders, FieldsToExport, DateFormat, TimeFormat,
               DecSeparator);
}

void TKELVORTable::LoadFromStream(platform::TStream& SourceStream) {
  THoldScope hold(*this, TDatabaseHold::dhTable);
  // The cursor must outlive the transfer, which works on it by reference; it goes when the method
  // ends, and the hold after it.
  TOperationCursor cursor(*this, true, false);
  LoadFromStreamCursor(*cursor, SourceStream);
}

void TKELVORTable::SaveToStream(platform::TStream& DestStream) {
  THoldScope hold(*this, TDatabaseHold::dhTable);
  TOperationCursor cursor(*this, true, false);
  SaveToStreamCursor(*cursor, DestStream);
}

}  // namespace kelvor::components
