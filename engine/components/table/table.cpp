// The table component: definitions, opening, the active index, index
// maintenance, the table's identity and header properties, and locks.
#include "components/table/table.h"

#include <utility>

#include <QScopedValueRollback>

#include "components/dataset/datasettexts.h"
#include "components/dataset/reportadapters.h"
#include "components/defs/descriptors.h"
#include "components/engine/engineinstance.h"
#include "components/session/database.h"
#include "components/table/tabletexts.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::DatabaseError;
using platform::FromAnsi;
using platform::TDataSetState;
using platform::ToAnsi;

// Both link handlers capture this, so the link must not call back once the table is going; the
// destructor clears them for that reason. The definition collections also get this table as owner,
// and their changes come back through DefChanged.
TKELVORTable::TKELVORTable(platform::TComponent* AOwner)
    : TKELVORDBDataSet(AOwner),
      FFieldDefs(std::make_unique<TKELVORFieldDefs>(this)),
      FIndexDefs(std::make_unique<TKELVORIndexDefs>(this)),
      FMasterLink(std::make_unique<platform::TMasterDataLink>(this)),
      FTempStopWords(std::make_unique<platform::TStringList>()) {
  FMasterLink->OnMasterChange = [this](platform::TMasterDataLink& Link) { MasterChanged(Link); };
  FMasterLink->OnMasterDisable = [this](platform::TMasterDataLink& Link) { MasterDisabled(Link); };
}

// Close runs here because the overrides of this class still answer; in a base destructor virtual
// calls would reach the base versions only.
TKELVORTable::~TKELVORTable() {
  Destroying();
  // A C++ destructor must not let an exception out, or the program terminates. An error while
  // closing is therefore handed to the application's handler and the teardown goes on.
  try {
    Close();
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
  // The link goes before the definitions: its notices reach this table.
  FMasterLink->OnMasterChange = nullptr;
  FMasterLink->OnMasterDisable = nullptr;
  // Detached only after both handlers are empty, so nothing the link reports while it lets go of
  // its source can call MasterChanged or MasterDisabled on a half-destroyed table.
  FMasterLink->SetDataSource(nullptr);
}

// ---- Definitions ----------------------------------------------------------------------------------

void TKELVORTable::ClearFieldDefinitions() {
  // While this flag is set DefChanged ignores the notices, so emptying the collections does not
  // count as an edit that sets FStoreDefs. The rollback restores the earlier value even when a
  // call throws.
  QScopedValueRollback clearing(FClearingTableDef, true);
  TKELVORDataSet::ClearFieldDefinitions();
  FFieldDefs->Clear();
}

// Tells edits from loading by the two flags: a definition added by a program sets FStoreDefs, the
// same Add made inside LoadTableFieldDefinitions does not. New code that fills the collections
// from the table must raise FAddingTableDef first.
void TKELVORTable::DefChanged(platform::TObject* Sender) {
  if ((Sender == FFieldDefs.get() || Sender == FIndexDefs.get()) && !FAddingTableDef && !FClearingTableDef)
    FStoreDefs = true;
  TKELVORDBDataSet::DefChanged(Sender);
}

// A property change, such as the one SetTableName sends, may mean a different table, so all three
// collections are marked out of date. Nothing is read here; their contents stay until the next
// update.
void TKELVORTable::DataEvent(platform::TDataEvent Event, intptr_t Info) {
  if (Event == platform::TDataEvent::dePropertyChange) {
    platform::TDataSet::FieldDefs().SetUpdated(false);
    FFieldDefs->SetUpdated(false);
    FIndexDefs->SetUpdated(false);
  }
  TKELVORDBDataSet::DataEvent(Event, Info);
}

void TKELVORTable::LoadTableFieldDefinitions() {
  THoldScope hold(*this, TDatabaseHold::dhFieldDefs);
  if (FTableName.isEmpty()) DatabaseError(QString::fromUtf8(SMissingTableName), this);
  // The cursor is obtained before anything is cleared, so a table that cannot be opened leaves the
  // existing definitions as they were.
  TOperationCursor cursor(*this, true, false);
  QScopedValueRollback adding(FAddingTableDef, true);
  ClearFieldDefinitions();
  // The same definitions in the dataset's collection and in the table's own.
  for (const TEngineFieldAttributes& attributes : ShownFieldAttributes(*cursor, false)) {
    platform::TDataSet::FieldDefs()
        .Add(attributes.Name, attributes.DataType, attributes.Size, attributes.Required)
        ->SetFieldNo(attributes.FieldNo);
    FFieldDefs->Add(attributes.FieldNo, attributes.Name, attributes.DataType, attributes.Size, attributes.Required,
                    attributes.Details);
  }
  // Set only after the last field is in. RefreshIndexDefinitions looks at this flag to decide
  // whether it must load the fields before the indexes.
  FFieldDefs->SetUpdated(true);
}

void TKELVORTable::RefreshIndexDefinitions() {
  if (FIndexDefs->Updated()) return;
  THoldScope hold(*this, TDatabaseHold::dhIndexes);
  // The key fields are named from the field definitions, read here from the
  // table itself: the dataset's own update would open the dataset for them,
  // and at open that chooses the active index while these definitions are
  // still being read (so IndexFieldNames set before open found no index).
  if (!FFieldDefs->Updated()) LoadTableFieldDefinitions();
  TOperationCursor cursor(*this, true, false);
  QScopedValueRollback adding(FAddingTableDef, true);
  LoadIndexDefs(*cursor, *FFieldDefs, *FIndexDefs);
  // Set last: if reading fails earlier, the definitions still count as out of date and the next
  // update tries again.
  FIndexDefs->SetUpdated(true);
}

void TKELVORTable::GetIndexNames(platform::TStrings& List) {
  FIndexDefs->Update();
  FIndexDefs->GetItemNames(List);
}

// ---- Cursors ---------------------------------------------------------------------------------------

std::unique_ptr<TDataCursor> TKELVORTable::OpenTemporaryCursor(bool Open, bool Exclusive) {
  if (DBHandle() == nullptr) DatabaseError(QString::fromUtf8(SHandleError), this);
  auto cursor = NewDataCursor(*DBHandle());
  cursor->SetTableName(ToAnsi(FTableName));
  cursor->SetExclusive(Exclusive);
  cursor->SetReadOnly(FReadOnly);
  if (Open) cursor->OpenCursor();
  return cursor;
}

// Looks for a cursor in a fixed order: the dataset's own, then the one being opened, then a new
// temporary one. Open and Exclusive matter only in the last case; an existing cursor is used in
// the mode it was opened with.
TKELVORTable::TOperationCursor::TOperationCursor(TKELVORTable& Table, bool Open, bool Exclusive) {
  FCursor = Table.FHandle != nullptr ? Table.FHandle : Table.FOpeningCursor;
  if (FCursor != nullptr) return;
  FTemporary = Table.OpenTemporaryCursor(Open, Exclusive);
  FCursor = FTemporary.get();
}

// ---- Opening ---------------------------------------------------------------------------------------

TDataCursor* TKELVORTable::CreateCursorHandle() {
  if (FTableName.isEmpty()) DatabaseError(QString::fromUtf8(SMissingTableName), this);
  // Forces the index definitions to be read anew at each open, since they may have changed while
  // the table was closed.
  FIndexDefs->SetUpdated(false);
  std::unique_ptr<TDataCursor> cursor = OpenTemporaryCursor(false, FExclusive);
  cursor->OpenCursor();
  // What the engine could give: a table it opened read-only shows ReadOnly.
  FReadOnly = cursor->ReadOnly();
  // The index definitions are read through this cursor while it is made.
  FOpeningCursor = cursor.get();
  // Declared after cursor, so if choosing the index throws, FOpeningCursor is cleared before the
  // cursor it points to is freed.
  TScopedRelease opened([&] { FOpeningCursor = nullptr; });
  const QString index = FindActiveIndexName(FIndexName, FFieldsIndex);
  // An empty name stands for the primary index and needs no call.
  if (!index.isEmpty()) cursor->SetIndexName(ToAnsi(index));
  opened.Release();
  return cursor.release();
}

// The index name found here is not used, since CreateCursorHandle has already given it to the
// cursor. The master range comes last because it is expressed in the leading fields of the active
// index.
void TKELVORTable::PrepareOpenedCursor() {
  // Fields no index serves fail at open.
  FindActiveIndexName(FIndexName, FFieldsIndex);
  ApplyMasterRange();
}

// ---- The active index --------------------------------------------------------------------------------

QString TKELVORTable::FindActiveIndexName(const QString& Value, bool FieldsIndex) {
  if (Value.isEmpty()) return {};
  FIndexDefs->Update();
  if (FieldsIndex) return FIndexDefs->FindIndexForFields(Value)->Name();
  // The primary index shows as "<Primary>" when it has no name.
  if (FIndexDefs->FindDef(Value) == nullptr) {
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
      const TKELVORIndexDef* def = FIndexDefs->Items(i);
      if (def->Name().isEmpty() && def->DisplayName().compare(Value, Qt::CaseInsensitive) == 0) return {};
    }
  }
  return Value;
}

void TKELVORTable::SetIndex(const QString& Value, bool FieldsIndex) {
  // Comes before the comparison, so an open table leaves edit or key state even when the index
  // turns out to be unchanged.
  if (Active()) CheckBrowseMode();
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    // The lookup and the switch run before the fields are assigned: if no index serves the fields,
    // the error leaves FIndexName and FFieldsIndex at the old choice. On a closed table the choice
    // is only stored and is resolved at open.
    SwitchToIndex(FindActiveIndexName(Value, FieldsIndex));
    ApplyMasterRange();
  }
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  // The buffered records are still in the old index's order and have to be fetched again.
  if (Active()) Resync({});
}

// ---- Index maintenance --------------------------------------------------------------------------------

void TKELVORTable::AddIndex(const QString& Name, const QString& Fields, platform::TIndexOptions Options,
                            const QString& DescFields, TIndexCompression Compression, bool NoKeyStatistics) {
  THoldScope hold(*this, TDatabaseHold::dhIndexes);
  if (Active()) CheckBrowseMode();
  FFieldDefs->Update();
  QString descending = DescFields;
  // A descending index without a list of its own is descending in every field: Fields "A;B" with
  // an empty DescFields gives "A;B" for both.
  if (Options.Contains(platform::TIndexOption::ixDescending) && descending.isEmpty()) descending = Fields;
  // Built before the cursor is obtained, so a definition that cannot be built fails without the
  // closed table having been opened exclusively.
  TIndexDefinition descriptor =
      BuildIndexDescriptor({Name, Fields, Options, descending, Compression, NoKeyStatistics}, *FFieldDefs);
  TOperationCursor cursor(*this, true, true);
  // The work runs on the dataset's own cursor and may move it, so the dataset must no longer
  // assume that the cursor stands on its current record.
  if (!cursor.Temporary()) CursorPosChanged();
  const bool progress = RouteProgress<&TKELVORDataSet::OnIndexProgress>(*cursor, *this);
  const bool dataLost = RouteDataLost(*cursor, *this);
  if (Options.Contains(platform::TIndexOption::ixPrimary))
    cursor->AddPrimaryIndex(descriptor, {.SendProgress = progress, .SendDataLost = dataLost});
  else
    cursor->AddSecondaryIndex(descriptor, {.SendProgress = progress, .SendDataLost = dataLost});
  FIndexDefs->SetUpdated(false);
}

void TKELVORTable::DeleteIndex(const QString& Name) {
  THoldScope hold(*this, TDatabaseHold::dhIndexes);
  if (Active()) CheckBrowseMode();
  TOperationCursor cursor(*this, true, true);
  cursor->DeleteIndex(ToAnsi(Name));
  FIndexDefs->SetUpdated(false);
  // The comparison ignores letter case: deleting "byname" while IndexName is "ByName" switches the
  // open table to the primary index. The empty name is resolved without the definitions just
  // marked out of date.
  if (!cursor.Temporary() && !FFieldsIndex && FIndexName.compare(Name, Qt::CaseInsensitive) == 0) SetIndexName({});
}

void TKELVORTable::DeleteAllIndexes() {
  THoldScope hold(*this, TDatabaseHold::dhIndexes);
  if (Active()) CheckBrowseMode();
  TOperationCursor cursor(*this, true, true);
  cursor->DeleteAllIndexes();
  FIndexDefs->SetUpdated(false);
  // This also ends a choice by field names, because SetIndexName stores FFieldsIndex as false.
  // With the primary index already chosen by the empty name, SetIndex finds no change and returns.
  if (!cursor.Temporary()) SetIndexName({});
}

// ---- Identity ----------------------------------------------------------------------------------------

void TKELVORTable::SetTableName(const QString& Value) {
  // While the component is being loaded the value is kept exactly as stored: no path is split off,
  // DatabaseName is not touched and no change is announced.
  if (IsReading()) {
    FTableName = Value;
    return;
  }
  QString name = TKELVORDatabase::NormalPath(Value);
  if (name == FTableName) return;
  CheckInactive();
  const AnsiString ansi = ToAnsi(name);
  if (IsPathName(ansi)) {
    // "C:\data\orders" has become "C:/data/orders" by now; the split passes "C:/data/", with its
    // final slash, to DatabaseName and keeps "orders" as the table name.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    SetDatabaseName(name.left(slash + 1));
    name = name.mid(slash + 1);
  }
  FTableName = name;
  // Reaches this class's DataEvent, which marks the field and index definitions of the previous
  // table out of date.
  DataEvent(platform::TDataEvent::dePropertyChange, 0);
}

void TKELVORTable::SetExclusive(bool Value) {
  // Setting the present value again is allowed on an open table; only a real change requires it to
  // be closed.
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

void TKELVORTable::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

bool TKELVORTable::Exists() {
  if (Active()) return true;
  if (FTableName.isEmpty()) return false;
  THoldScope hold(*this, TDatabaseHold::dhTable);
  TDataDirectory* directory = DBHandle();
  // Without a database handle the answer is false, whereas OpenTemporaryCursor raises an error in
  // the same situation.
  return directory != nullptr && directory->DataTableExists(ToAnsi(FTableName), false, false);
}

QString TKELVORTable::FullTableName() const {
  CheckActive();
  const QString folder = FHandle->IsRemote() ? Database()->RemoteDatabase() : FromAnsi(DBHandle()->Directory());
  return FromAnsi(AppendBackslash(ToAnsi(folder))) + FTableName;
}

int64_t TKELVORTable::TableSize() const {
  CheckActive();
  return FHandle->TableSize();
}

int TKELVORTable::PhysicalRecordCount() const {
  CheckActive();
  return FHandle != nullptr ? FHandle->TotalRecordCount() : 0;
}

void TKELVORTable::GotoCurrent(TKELVORTable& Table) {
  CheckBrowseMode();
  Table.CheckBrowseMode();
  CheckActive();
  Table.CheckActive();
  const AnsiString extension = GetDataEngine().DataExtension();
  // Both names are brought to the engine's data extension first, so that one given with the
  // extension and one given without it can still match.
  const AnsiString ownTable = ForceFileExtension(ToAnsi(FTableName), extension, extension);
  const AnsiString otherTable = ForceFileExtension(ToAnsi(Table.FTableName), extension, extension);
  const AnsiString ownBase = ToAnsi(DatabaseName());
  const AnsiString otherBase = ToAnsi(Table.DatabaseName());
  // A folder compares in the user's locale, a database name without letter case.
  const bool folder = IsPathName(ownBase) && !IsMemoryDatabaseName(ownBase);
  const bool same = folder ? CompareTextAnsi(ownBase, otherBase) == 0 && CompareTextAnsi(ownTable, otherTable) == 0
                           : DatabaseName().compare(Table.DatabaseName(), Qt::CaseInsensitive) == 0 &&
                                 FromAnsi(ownTable).compare(FromAnsi(otherTable), Qt::CaseInsensitive) == 0;
  if (!same) DatabaseError(QString::fromUtf8(SIncompatibleTables), this);
  // The other dataset's cursor may stand on a different record than the one it shows, so it is put
  // on the current record before its position is taken over.
  Table.UpdateCursorPos();
  FHandle->SetToDataCursor(*Table.FHandle);
  DoBeforeScroll();
  // rmExact demands the very record instead of settling for a neighbour; rmCenter asks for it in
  // the middle of the buffered rows.
  Resync({platform::TResyncModeFlag::rmExact, platform::TResyncModeFlag::rmCenter});
  DoAfterScroll();
}

QString TKELVORTable::EngineVersion() const { return TKELVOREngineInstance::EngineVersion(); }

// ---- Header properties -------------------------------------------------------------------------------

template <class TRead>
auto TKELVORTable::ReadHeader(TRead Read) {
  // A closed table is read through a cursor that is not opened. That cursor is gone on return, so
  // Read has to hand back a value of its own; the text getters convert to QString inside their
  // lambdas for this reason. The deduced return type requires this definition to stand before its
  // uses.
  THoldScope hold(*this, TDatabaseHold::dhTable);
  TOperationCursor cursor(*this, false, false);
  return Read(*cursor);
}

template <class TRead>
auto TKELVORTable::ReadTextIndex(TRead Read) {
  THoldScope hold(*this, TDatabaseHold::dhTable);
  // Unlike ReadHeader this asks for an opened cursor, so on a closed table each full-text getter
  // opens the table, shared, for the length of the call.
  TOperationCursor cursor(*this, true, false);
  return Read(*cursor);
}

QString TKELVORTable::VersionNum() {
  return ReadHeader([](TDataCursor& C) { return FromAnsi(C.VersionNum()); });
}
uint16_t TKELVORTable::UserMajorVersion() {
  return ReadHeader([](TDataCursor& C) { return C.UserMajorVersion(); });
}
uint16_t TKELVORTable::UserMinorVersion() {
  return ReadHeader([](TDataCursor& C) { return C.UserMinorVersion(); });
}
int32_t TKELVORTable::LocaleID() {
  return ReadHeader([](TDataCursor& C) { return C.LocaleID(); });
}
QString TKELVORTable::Description() {
  return ReadHeader([](TDataCursor& C) { return FromAnsi(C.Description()); });
}
double TKELVORTable::LastUpdated() {
  return ReadHeader([](TDataCursor& C) { return C.LastUpdated(); });
}
int32_t TKELVORTable::IndexPageSize() {
  return ReadHeader([](TDataCursor& C) { return C.IndexPageSize(); });
}
int32_t TKELVORTable::BlobBlockSize() {
  return ReadHeader([](TDataCursor& C) { return C.BlobBlockSize(); });
}
int32_t TKELVORTable::LastAutoIncValue() {
  return ReadHeader([](TDataCursor& C) { return C.LastAutoIncID(); });
}

// While cached updates are on, the table itself is the cursor kept aside.
bool TKELVORTable::Encrypted() {
  if (FCachedHandle != nullptr) return FCachedHandle->Encrypted();
  return ReadHeader([](TDataCursor& C) { return C.Encrypted(); });
}
QString TKELVORTable::Password() {
  if (FCachedHandle != nullptr) return FromAnsi(FCachedHandle->Password());
  return ReadHeader([](TDataCursor& C) { return FromAnsi(C.Password()); });
}

QString TKELVORTable::TextIndexFields() {
  // The field names are taken from the definitions, so these are brought up to date before the
  // cursor for the text settings is obtained.
  FFieldDefs->Update();
  return ReadTextIndex([this](TDataCursor& C) { return TextIndexFieldsOf(C, *FFieldDefs); });
}

platform::TStrings& TKELVORTable::TextIndexStopWords() {
  ReadTextIndex([this](TDataCursor& C) {
    // The list belongs to the cursor, which may be a temporary one, so the words are copied before
    // the lambda ends.
    const TLocaleStringList& words = C.TextStopWords();
    platform::TUpdateScope<platform::TStrings> update(*FTempStopWords);
    FTempStopWords->Clear();
    for (size_t i = 0; i < words.Count(); ++i) FTempStopWords->Add(FromAnsi(words.Strings(i)));
    return 0;
  });
  return *FTempStopWords;
}

QString TKELVORTable::TextIndexSpaceChars() {
  return ReadTextIndex([](TDataCursor& C) { return FromAnsi(CharSetToString(C.TextSpaceChars())); });
}
QString TKELVORTable::TextIndexIncludeChars() {
  return ReadTextIndex([](TDataCursor& C) { return FromAnsi(CharSetToString(C.TextIncludeChars())); });
}

// ---- Locks ----------------------------------------------------------------------------------------------

void TKELVORTable::LockTable() {
  CheckActive();
  if (FHandle != nullptr) FHandle->LockTable();
}

void TKELVORTable::UnlockTable() {
  CheckActive();
  if (FHandle != nullptr) FHandle->UnlockTable();
}

bool TKELVORTable::RecordIsLocked() {
  CheckActive();
  if (FHandle == nullptr) return false;
  // The cursor can be away from the record the dataset shows; without this step the answer could
  // concern another record.
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

bool TKELVORTable::TableIsLocked() const {
  CheckActive();
  return FHandle != nullptr && FHandle->TableIsLocked();
}

// The number is not checked here: the cursor judges it and its answer is passed on. A closed table
// raises an error instead of answering false.
bool TKELVORTable::LockSemaphore(int32_t Value) {
  CheckActive();
  return FHandle != nullptr && FHandle->LockSemaphore(Value);
}

bool TKELVORTable::UnlockSemaphore(int32_t Value) {
  CheckActive();
  return FHandle != nullptr && FHandle->UnlockSemaphore(Value);
}

}  // namespace kelvor::components
