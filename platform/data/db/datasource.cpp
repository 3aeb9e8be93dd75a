// Data sources, data links and the master link of detail datasets.
#include "platform/data/db/datasource.h"

#include <algorithm>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/dataset.h"

namespace kelvor::platform {

// --- TDataSource --------------------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

// The handlers are cleared first because SetDataSet(nullptr) runs UpdateState, which would
// otherwise call OnStateChange on a source being destroyed. The last loop ends because each
// SetDataSource(nullptr) takes its link out of FDataLinks through RemoveDataLink.
TDataSource::~TDataSource() {
  Destroying();
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  OnUpdateData = nullptr;
  SetDataSet(nullptr);
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
}

// Climbs from ADataSet to its master source, then to that source's dataset, until it meets this
// source or runs out of masters. A null dataset gives false, so detaching passes the check in
// SetDataSet.
bool TDataSource::IsLinkedTo(const TDataSet* ADataSet) const {
  while (ADataSet != nullptr) {
    const TDataSource* source = ADataSet->GetDataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    ADataSet = source->FDataSet;
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  // Checked before anything is changed, so a refused dataset leaves the old one attached.
  if (IsLinkedTo(ADataSet)) DatabaseError(SCircularDataLink, this);
  if (FDataSet != nullptr) {
    FDataSet->RemoveFreeNotification(this);
    FDataSet->RemoveDataSource(this);
  }
  FDataSet = ADataSet;
  if (FDataSet != nullptr) {
    FDataSet->FreeNotification(this);
    FDataSet->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateState();
}

// A disabled source reports dsInactive, so it never starts an edit; a dataset already in an edit
// state is left alone.
void TDataSource::Edit() {
  if (FAutoEdit && FState == TDataSetState::dsBrowse && FDataSet != nullptr) FDataSet->Edit();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The dataset detaches its sources itself; this only forgets the pointer
  // of a dataset that is going.
  if (Operation == TOperation::opRemove && AComponent == FDataSet) {
    FDataSet = nullptr;
    // With FDataSet null this yields dsInactive, which deactivates the links.
    UpdateState();
  }
}

void TDataSource::AddDataLink(TDataLink* DataLink) {
  FDataLinks.push_back(DataLink);
  DataLink->FDataSource = this;
  // The buffers are recounted before UpdateState, because activating the link places its window
  // from the dataset's record count.
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
  DataLink->UpdateState();
}

// Does not tell the link that it became inactive. SetDataSource does that afterwards, while the
// link's destructor leaves it out.
void TDataSource::RemoveDataLink(TDataLink* DataLink) {
  const auto it = std::find(FDataLinks.begin(), FDataLinks.end(), DataLink);
  if (it == FDataLinks.end()) return;
  FDataLinks.erase(it);
  DataLink->FDataSource = nullptr;
  if (FDataSet != nullptr && !FDataSet->IsDestroying()) FDataSet->UpdateBufferCount();
}

void TDataSource::UpdateState() {
  SetState(FEnabled && FDataSet != nullptr ? FDataSet->State() : TDataSetState::dsInactive);
}

void TDataSource::SetState(TDataSetState Value) {
  if (Value == FState) return;
  // Stored before anyone is told: the links read FState back in their own UpdateState, and a
  // nested call with the same value ends at once.
  FState = Value;
  // Works on a copy, since a link's reaction may attach or detach links. The search in FDataLinks
  // compares pointers only, so a link that has gone is skipped without being touched.
  const std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) link->UpdateState();
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  // Handled before the inactive check, as this event is what brings a source out of dsInactive. It
  // is not forwarded as such; links hear of it through SetState, and only when the state differs.
  if (Event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == TDataSetState::dsInactive) return;
  // A copy: a link may leave while it is told.
  const std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) link->DataEvent(Event, Info);
  // The links come first, then the source's own handlers. Info is a field only for deFieldChange,
  // so the other changes pass nullptr to OnDataChange.
  switch (Event) {
    case TDataEvent::deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default: break;
  }
}

// --- TDataLink ------------------------------------------------------------------------

TDataLink::TDataLink() = default;

// Detaches without UpdateState, so no ActiveChanged or EditingChanged is raised during
// destruction.
TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return FDataSource != nullptr ? FDataSource->FDataSet : nullptr; }

// A move between two active sources passes through the inactive state: UpdateState runs with no
// source, then AddDataLink activates the link again. The follower therefore gets ActiveChanged
// twice, and its window starts afresh.
void TDataLink::SetDataSource(TDataSource* ADataSource) {
  if (ADataSource == FDataSource) return;
  if (FDataSource != nullptr) {
    FDataSource->RemoveDataLink(this);
    UpdateState();
  }
  if (ADataSource != nullptr) ADataSource->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
  // UpdateRange needs at least one record in the window, or the lower bound of its clamp could
  // exceed the upper one.
  if (Value < 1) Value = 1;
  if (Value == FBufferCount) return;
  FBufferCount = Value;
  if (TDataSet* ds = DataSet(); ds != nullptr) {
    ds->UpdateBufferCount();
    if (FActive) UpdateRange(0);
  }
}

// Counts the rows of the window that hold records: with 3 records in the buffers, a window of 5
// starting at 0 shows 3. While a search key is being entered there is one row, the key itself.
int TDataLink::RecordCount() const {
  const TDataSet* ds = DataSet();
  if (ds == nullptr || !FActive) return 0;
  if (FDataSource->FState == TDataSetState::dsSetKey) return 1;
  return std::clamp(ds->FRecordCount - FFirstRecord, 0, FBufferCount);
}

// Converts the dataset's buffer index to a row of this window: active record 6 with FFirstRecord 4
// is row 2.
int TDataLink::ActiveRecord() const {
  const TDataSet* ds = DataSet();
  if (ds == nullptr || !FActive || FDataSource->FState == TDataSetState::dsSetKey) return 0;
  return ds->FActiveRecord - FFirstRecord;
}

// Moves the dataset's active record without raising an event, so a caller that reads other rows
// must put the old value back. An index outside the buffers is ignored; index 0 is accepted even
// when there are no records.
void TDataLink::SetActiveRecord(int Value) {
  TDataSet* ds = DataSet();
  if (ds == nullptr || !FActive || FDataSource->FState == TDataSetState::dsSetKey) return;
  const int index = Value + FFirstRecord;
  if (index >= 0 && index < std::max(ds->FRecordCount, 1)) ds->FActiveRecord = index;
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  // FEditing changes only when the dataset's new state comes back through the source, so this
  // tells whether editing really began.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent holds back RecordChanged, so the values a follower writes in UpdateData
  // do not come back to it as changes. It must be reset on an exception too, or the link would
  // stay deaf to record changes.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataSetChanged() { RecordChanged(nullptr); }
void TDataLink::DataSetScrolled(int) { DataSetChanged(); }
void TDataLink::FocusControl(TField**) {}
void TDataLink::LayoutChanged() { DataSetChanged(); }

// Active is settled before editing, so on opening a follower hears ActiveChanged before
// EditingChanged. A read-only link never counts as editing.
void TDataLink::UpdateState() {
  SetActive(FDataSource != nullptr && FDataSource->FState != TDataSetState::dsInactive);
  SetEditing(FDataSource != nullptr && IsEditState(FDataSource->FState) && !FReadOnly);
}

void TDataLink::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  // The window is placed before ActiveChanged, so an override already reads valid rows.
  if (Value) UpdateRange(0);
  else FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (Value == FEditing) return;
  FEditing = Value;
  EditingChanged();
}

void TDataLink::UpdateRange(int Rotated) {
  const TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  // Rotated is how far the buffers moved; shifting the start back by it keeps the window on the
  // same records. Then the limits apply: with 20 records, a window of 5, start 0 and active record
  // 12, the clamp to 8..12 gives 8, so rows 8 to 12 show.
  FFirstRecord -= Rotated;
  const int active = ds->FActiveRecord;
  // The window holds the active record and, where it can, is full.
  if (FFirstRecord + FBufferCount > ds->FRecordCount) FFirstRecord = ds->FRecordCount - FBufferCount;
  FFirstRecord = std::clamp(FFirstRecord, std::max(0, active - FBufferCount + 1), std::max(0, active));
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
      // The distance passed to DataSetScrolled counts records, not buffer slots. With a window of
      // 5 starting at 4 and a rotation of 1, UpdateRange tries 3. If active record 7 lets it stay
      // there, the distance is 3 - 4 + 1 = 0; if active record 8 forces it back to 4, the distance
      // is 1.
      const int before = FFirstRecord;
      const int rotated = Event == TDataEvent::deDataSetScroll ? static_cast<int>(Info) : 0;
      if (FDataSource->FState != TDataSetState::dsSetKey) UpdateRange(rotated);
      if (Event == TDataEvent::deDataSetChange) DataSetChanged();
      else if (Event == TDataEvent::deDataSetScroll) DataSetScrolled(FFirstRecord - before + rotated);
      else LayoutChanged();
      break;
    }
    case TDataEvent::deUpdateRecord: UpdateRecord(); break;
    case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
    case TDataEvent::deFocusControl: FocusControl(reinterpret_cast<TField**>(Info)); break;
    default: break;
  }
}

// --- TMasterDataLink ---------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const QString& Value) {
  if (Value == FFieldNames) return;
  FFieldNames = Value;
  ActiveChanged();
}

// Also runs on layout changes and new field names, so FFields is looked up afresh each time. A
// failed lookup leaves the list empty rather than half filled. The detail is told only while it is
// open, and an empty list counts as having no master.
void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  if (FDataSet->Active() && !FDataSet->IsDestroying()) {
    if (Active() && !FFields.empty()) {
      if (OnMasterChange) OnMasterChange(*this);
    } else if (OnMasterDisable) {
      OnMasterDisable(*this);
    }
  }
}

// Passes the master's request on, so that the detail settles its own pending change as well.
void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

// A null Field means the whole record may have changed. A single field matters only if it is one
// of the linking fields, so editing any other master field does not disturb the detail.
void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() == TDataSetState::dsSetKey || !FDataSet->Active() || FFields.empty()) return;
  if (Field != nullptr && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

}  // namespace kelvor::platform
