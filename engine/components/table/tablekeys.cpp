// The table component's searches by key of the active index, its key
// ranges and its master-detail link. Keys live in the dataset's key buffers
// (recordbuffer.h): a record whose leading index fields hold the values and
// the count of fields that take part. A range is given to the cursor only
// when its buffers differ from those given last, so applying the same range
// again does not move the dataset. A detail table's range is the master's
// current values of MasterFields over the leading fields of its active
// index, applied again whenever the master's record changes.
#include <cstring>
#include <functional>

#include "components/base/engineerror.h"
#include "components/dataset/datasettexts.h"
#include "components/table/table.h"
#include "components/table/tabletexts.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::components {

using platform::DatabaseError;
using platform::TDataSetState;
using platform::TField;
using platform::TResyncMode;
using platform::TResyncModeFlag;
using platform::TVariant;

namespace {

// Runs Resync; a record gone meanwhile (KELVOR_NOCURRREC) answers false.
bool ResyncFound(const std::function<void()>& Resync) {
  // Only KELVOR_NOCURRREC is turned into an answer. Every other engine error is thrown on
  // unchanged, so a real failure is never reported as a key that was not found.
  try {
    Resync();
  } catch (const EKELVOREngineError& E) {
    if (E.ErrorCode() != KELVOR_NOCURRREC) throw;
    return false;
  }
  return true;
}

}  // namespace

// ---- Key buffers -------------------------------------------------------------------------------------

int TKELVORTable::KeyFieldCount() const {
  // The count belongs to whichever key buffer is being edited, so it has a meaning only in
  // dsSetKey; in any other state the call raises.
  if (State() != TDataSetState::dsSetKey) DatabaseError(QString::fromUtf8(SNotEditingTable), this);
  return KeyBuffer(EditedKeyBuffer())->FieldCount;
}

void TKELVORTable::SetKeyFieldCount(int Value) {
  if (State() != TDataSetState::dsSetKey) DatabaseError(QString::fromUtf8(SNotEditingTable), this);
  KeyBuffer(EditedKeyBuffer())->FieldCount = Value;
}

// Fills key buffer Index from Values without leaving the dataset in key editing. The fields write
// through the dataset's state, edited buffer and modified flag, so all three are borrowed here and
// put back. Two values give a FieldCount of 2; an empty list gives FieldCount 0 and Modified 0,
// which SetCursorRange hands on as a null key.
void TKELVORTable::SetKeyFields(int Index, const std::vector<TVariant>& Values) {
  if (IndexFieldCount() == 0) DatabaseError(QString::fromUtf8(SNoIndexFields), this);
  const int edited = EditedKeyBuffer();
  const bool modified = Modified();
  TTempStateScope state(*this, TDataSetState::dsSetKey);
  ClearKeyBuffer(Index);
  SetEditedKeyBuffer(Index);
  // A key without values leaves its end of a range open.
  SetModified(false);
  {
    // A value that its field refuses throws out of the loop below. The caller's modified flag and
    // edited buffer are then put back here; Done() ends this guard once all the values are in.
    TUndoOnError restore([&] {
      SetModified(modified);
      SetEditedKeyBuffer(edited);
    });
    for (size_t i = 0; i < Values.size(); ++i) {
      TField* field = GetIndexField(static_cast<int>(i));
      const TVariant& value = Values[i];
      // A 64-bit value meant for a 64-bit field is handed over as an integer; all other pairs go
      // through the field's general variant assignment.
      if (dynamic_cast<platform::TLargeintField*>(field) != nullptr && value.Type() == platform::TVarType::varInt64)
        field->SetAsLargeInt(value.AsInt64());
      else
        field->SetValue(value);
    }
    restore.Done();
  }
  // The buffer's header is written only after every value was stored, and Modified() has to be
  // read before the next lines give the dataset its own flag back.
  KeyBuffer(Index)->FieldCount = static_cast<int32_t>(Values.size());
  KeyBuffer(Index)->Modified = Modified() ? 1 : 0;
  SetModified(modified);
  SetEditedKeyBuffer(edited);
}

// ---- Key search --------------------------------------------------------------------------------------

bool TKELVORTable::FindByKey(bool Nearest) {
  // Shared by the exact and the nearest search; the key must already be in the kiLookup buffer.
  // With no cursor nothing is searched and found stays false.
  CheckBrowseMode();
  if (!Nearest) DoBeforeScroll();
  TakeInStoredChanges();
  CursorPosChanged();
  bool found = false;
  if (FHandle != nullptr)
    found = FHandle->Find(false, KeyRecord(kiLookup), KeyBuffer(kiLookup)->FieldCount, Nearest, 0, nullptr);
  // A nearest search has a place to stand whether or not the key exists, so it always resyncs. An
  // exact one resyncs only on a hit, and with rmExact, so a record that vanished between Find and
  // Resync makes the answer false instead of showing a neighbour.
  if (Nearest)
    Resync({TResyncModeFlag::rmCenter});
  else if (found)
    found = ResyncFound([this] { Resync({TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter}); });
  DoAfterScroll();
  return found;
}

bool TKELVORTable::GotoKey() { return FindByKey(false); }

void TKELVORTable::GotoNearest() { FindByKey(true); }

// Overwrites the lookup buffer, so a key prepared there before is lost. Pending edits are settled
// first, because SetKeyFields switches the dataset's state for a while.
bool TKELVORTable::FindKey(const std::vector<TVariant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

void TKELVORTable::FindNearest(const std::vector<TVariant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

// ---- Ranges ------------------------------------------------------------------------------------------

bool TKELVORTable::SetCursorRange() {
  // The answer is true only when the cursor was really given a new range; callers use it to decide
  // whether the dataset has to move.
  if (FHandle == nullptr) return false;
  // Header and record are compared together, so a range with the same values but another
  // FieldCount or Modified flag counts as different.
  const size_t size = sizeof(TKeyBufferHeader) + static_cast<size_t>(Layout().RecordSize);
  if (std::memcmp(KeyBuffer(kiRangeStart), KeyBuffer(kiCurRangeStart), size) == 0 &&
      std::memcmp(KeyBuffer(kiRangeEnd), KeyBuffer(kiCurRangeEnd), size) == 0)
    return false;
  const TKeyBufferHeader* start = KeyBuffer(kiRangeStart);
  const TKeyBufferHeader* end = KeyBuffer(kiRangeEnd);
  TakeInStoredChanges();
  // An end whose buffer is not marked modified is passed as null and so stays open: start {10}
  // with an empty end list means from 10 onwards.
  FHandle->SetRange(false, start->Modified != 0 ? KeyRecord(kiRangeStart) : nullptr, start->FieldCount,
                    end->Modified != 0 ? KeyRecord(kiRangeEnd) : nullptr, end->FieldCount);
  // Remembered only after the cursor took the range. Had SetRange thrown, the old copies would
  // still differ and the next call would try again.
  std::memcpy(KeyBuffer(kiCurRangeStart), KeyBuffer(kiRangeStart), size);
  std::memcpy(KeyBuffer(kiCurRangeEnd), KeyBuffer(kiRangeEnd), size);
  return true;
}

void TKELVORTable::SetRange(const std::vector<TVariant>& StartValues, const std::vector<TVariant>& EndValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

void TKELVORTable::ApplyRange() {
  CheckBrowseMode();
  // The dataset goes to its first record only when the range changed; applying an equal one keeps
  // the current record.
  if (SetCursorRange()) First();
}

void TKELVORTable::CancelRange() {
  CheckBrowseMode();
  // Brings the cursor to the current record before the range goes, so that the resync starts from
  // that record and the user keeps their place.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

bool TKELVORTable::Ranged() const { return FHandle != nullptr && FHandle->RangeInEffect(); }

// ---- Master-detail -----------------------------------------------------------------------------------

void TKELVORTable::SetMasterSource(platform::TDataSource* Value) {
  // Refuses a source that already depends on this table, as each change would otherwise trigger
  // the next without end.
  if (Value != nullptr && IsLinkedTo(Value)) DatabaseError(QString::fromUtf8(SCircularDataLink), this);
  FMasterLink->SetDataSource(Value);
}

// Builds a range that matches the master's values exactly: a master key of 7 gives 7 as both start
// and end, with FieldCount 1. The i-th master field goes to the i-th field of the active index, so
// MasterFields must be listed in the order of the index.
void TKELVORTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  const int edited = EditedKeyBuffer();
  {
    TTempStateScope state(*this, TDataSetState::dsSetKey);
    ClearKeyBuffer(kiRangeStart);
    SetEditedKeyBuffer(kiRangeStart);
    KeyBuffer(kiRangeStart)->Modified = 1;
    TUndoOnError restore([&] { SetEditedKeyBuffer(edited); });
    for (size_t i = 0; i < MasterFields.size(); ++i) SetIndexFieldValue(static_cast<int>(i), MasterFields[i]);
    restore.Done();
    KeyBuffer(kiRangeStart)->FieldCount = static_cast<int32_t>(MasterFields.size());
  }
  SetEditedKeyBuffer(edited);
  // The copy takes the header along, so both ends have the same FieldCount and Modified flag.
  std::memcpy(KeyBuffer(kiRangeEnd), KeyBuffer(kiRangeStart),
              sizeof(TKeyBufferHeader) + static_cast<size_t>(Layout().RecordSize));
}

// Unlike MasterChanged, this sets the cursor's range without moving to the first record, and does
// nothing when there is no active link.
void TKELVORTable::ApplyMasterRange() {
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  SetLinkRanges(FMasterLink->Fields());
  SetCursorRange();
}

void TKELVORTable::MasterChanged(platform::TMasterDataLink& Link) {
  // Settles a pending edit of the detail while the range of the old master record is still in
  // force.
  CheckBrowseMode();
  SetLinkRanges(Link.Fields());
  ApplyRange();
}

void TKELVORTable::MasterDisabled(platform::TMasterDataLink&) { CancelRange(); }

void TKELVORTable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  platform::TDataSource* source = FMasterLink->DataSource();
  if (source == nullptr || source->DataSet() == nullptr || FMasterLink->FieldNames().isEmpty()) return;
  source->DataSet()->GetFieldList(MasterFields, FMasterLink->FieldNames());
  // The index is looked for by name, then by its field list, then as the primary one. The last
  // step also serves when a given name or list matched nothing; with no index at all DetailFields
  // stays empty.
  FIndexDefs->Update();
  const TKELVORIndexDef* index = nullptr;
  if (!IndexName().isEmpty()) index = FIndexDefs->FindDef(IndexName());
  else if (!IndexFieldNames().isEmpty()) index = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  for (int i = 0; index == nullptr && i < FIndexDefs->Count(); ++i)
    if (FIndexDefs->Items(i)->Options().Contains(platform::TIndexOption::ixPrimary)) index = FIndexDefs->Items(i);
  if (index != nullptr) GetFieldList(DetailFields, index->Fields());
}

void TKELVORTable::InitMasterFieldValues() {
  // A new detail record starts with its master's key.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<TField*>& fields = FMasterLink->Fields();
    // The same pairing by position as in SetLinkRanges, so the new record falls within the range
    // the detail shows.
    for (size_t i = 0; i < fields.size(); ++i) SetIndexFieldValue(static_cast<int>(i), fields[i]);
  }
}

}  // namespace kelvor::components
