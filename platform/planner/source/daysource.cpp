// The day source: a planner's items from and to a dataset.
#include "platform/planner/source/daysource.h"

#include <QTimer>

#include "foundation/os/os.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/datasource.h"
#include "platform/data/db/spannarrowing.h"
#include "platform/planner/model/plannertime.h"

namespace kelvor::platform {

// Follows a dataset of the source: a new, changed or deleted row, a
// refresh, a filter, a new master record or the dataset opening or closing
// tells the source; a scroll does not.
class TDBDaySource::TFollowLink final : public TDataLink {
 public:
  TFollowLink(TDBDaySource& Owner, void (TDBDaySource::*Changed)()) : FOwner(Owner), FChanged(Changed) {}

 protected:
  void ActiveChanged() override { (FOwner.*FChanged)(); }
  void DataSetChanged() override { (FOwner.*FChanged)(); }
  void DataSetScrolled(int) override {}
  void LayoutChanged() override { (FOwner.*FChanged)(); }

 private:
  TDBDaySource& FOwner;
  void (TDBDaySource::*FChanged)();
};

class TDBDaySource::TBusy {
 public:
  explicit TBusy(TDBDaySource& Owner) : FOwner(Owner) { ++FOwner.FBusy; }
  ~TBusy() { --FOwner.FBusy; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  TDBDaySource& FOwner;
};

namespace {

// Walks a dataset with its controls held still and puts the cursor back on
// the row it stood on.
class TDataSetWalk {
 public:
  explicit TDataSetWalk(TDataSet& DataSet) : FDataSet(DataSet), FBookmark(DataSet.GetBookmark()) {
    FDataSet.DisableControls();
  }
  ~TDataSetWalk() {
    try {
      if (!FBookmark.isEmpty() && FDataSet.BookmarkValid(FBookmark)) FDataSet.GotoBookmark(FBookmark);
    } catch (...) {
      // The walk's own error, if any, is the one that counts.
    }
    FDataSet.EnableControls();
  }
  TDataSetWalk(const TDataSetWalk&) = delete;
  TDataSetWalk& operator=(const TDataSetWalk&) = delete;

 private:
  TDataSet& FDataSet;
  TBookmark FBookmark;
};

// Narrows a dataset to the rows whose span touches the shown days for the
// length of a reload's walk, where the dataset can (see TSpanNarrowing).
class TSpanScope {
 public:
  TSpanScope(TDataSet& DataSet, const QString& StartField, const QString& EndField, double From, double To)
      : FNarrowing(DataSet.State() == TDataSetState::dsBrowse ? dynamic_cast<TSpanNarrowing*>(&DataSet) : nullptr) {
    if (FNarrowing == nullptr) return;
    try {
      if (!FNarrowing->NarrowToSpan(StartField, EndField, From, To)) FNarrowing = nullptr;
    } catch (...) {
      // A dataset that cannot narrow after all is walked whole.
      FNarrowing = nullptr;
    }
  }
  ~TSpanScope() {
    try {
      if (FNarrowing != nullptr) FNarrowing->EndSpanNarrowing();
    } catch (...) {
      // The walk's own error, if any, is the one that counts.
    }
  }
  TSpanScope(const TSpanScope&) = delete;
  TSpanScope& operator=(const TSpanScope&) = delete;

 private:
  TSpanNarrowing* FNarrowing;
};

}  // namespace

TDBDaySource::TDBDaySource(TComponent* AOwner)
    : TComponent(AOwner),
      FLink(std::make_unique<TFollowLink>(*this, &TDBDaySource::DataChanged)),
      FResourceLink(std::make_unique<TFollowLink>(*this, &TDBDaySource::ResourcesChanged)),
      FReloadTimer(std::make_unique<QTimer>()) {
  FReloadTimer->setSingleShot(true);
  FReloadTimer->setInterval(0);
  QObject::connect(FReloadTimer.get(), &QTimer::timeout, [this] { RunGuarded([this] { Reload(); }); });
}

TDBDaySource::~TDBDaySource() {
  Destroying();
  FReloadTimer->stop();
  FLink->SetDataSource(nullptr);
  FResourceLink->SetDataSource(nullptr);
  SetPlanner(nullptr);
}

void TDBDaySource::SetPlanner(TPlannerModel* Value) {
  if (Value == FPlanner) return;
  if (FPlanner != nullptr) {
    TPlannerModel* previous = FPlanner;
    FPlanner = nullptr;
    previous->SetItemSource(nullptr);
  }
  FPlanner = Value;
  FHeaderKey.clear();
  if (FPlanner == nullptr) return;
  FPlanner->SetItemSource(this);
  Reload();
}

void TDBDaySource::PlannerDetached(TPlannerModel& Planner) {
  if (FPlanner == &Planner) FPlanner = nullptr;
}

TDataSource* TDBDaySource::DataSource() const { return FLink->DataSource(); }

void TDBDaySource::SetDataSource(TDataSource* Value) { FLink->SetDataSource(Value); }

TDataSet* TDBDaySource::DataSet() const { return FLink->DataSet(); }

TDataSource* TDBDaySource::ResourceDataSource() const { return FResourceLink->DataSource(); }

void TDBDaySource::SetResourceDataSource(TDataSource* Value) { FResourceLink->SetDataSource(Value); }

// --- The shown days ---------------------------------------------------------------

void TDBDaySource::SetMode(TDaySourceMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  Reload();
}

void TDBDaySource::SetDay(double Value) {
  const double day = DayOf(Value);
  if (day == FDay) return;
  FDay = day;
  Reload();
}

void TDBDaySource::SetNumberOfDays(int Value) {
  Value = std::max(1, Value);
  if (Value == FNumberOfDays) return;
  FNumberOfDays = Value;
  Reload();
}

void TDBDaySource::SetNumberOfResources(int Value) {
  Value = std::max(0, Value);
  if (Value == FNumberOfResources) return;
  FNumberOfResources = Value;
  Reload();
}

void TDBDaySource::Navigate(int Direction) { SetDay(FDay + Direction * FDayIncrement); }

void TDBDaySource::LoadResources() {
  FResources.clear();
  TDataSet* resources = FResourceLink->DataSet();
  if (FMode != TDaySourceMode::dmMultiResource || resources == nullptr || !resources->Active()) return;
  TBusy busy(*this);
  TDataSetWalk walk(*resources);
  TField* id = resources->FieldByName(ResourceIDField);
  TField* name = ResourceNameField.isEmpty() ? nullptr : resources->FieldByName(ResourceNameField);
  for (resources->First(); !resources->Eof(); resources->Next())
    FResources.push_back(TPlannerResource{id->Value(), name != nullptr ? name->AsString() : id->AsString()});
}

void TDBDaySource::ApplyDays() {
  const bool multiDay = FMode == TDaySourceMode::dmMultiDay;
  const int positions = multiDay ? FNumberOfDays : std::min<int>(FNumberOfResources, static_cast<int>(FResources.size()));
  const TUpdateScope update(*FPlanner);
  FPlanner->SetMode(multiDay ? TPlannerMode::pmMultiDay : TPlannerMode::pmMultiResource);
  FPlanner->SetDay(FDay);
  FPlanner->SetResources(FResources);
  FPlanner->SetPositions(positions);
  if (AutoHeaderUpdate) {
    QStringList captions{QString()};
    for (int p = 0; p < positions; ++p) {
      if (multiDay) {
        QString date;
        TryFormatDateTime(DateFormat, FDay + p, date);
        // 1 = Sunday; 0 for a day outside the calendar, which has no name.
        const int weekday = DayOfWeek(FDay + p);
        captions << (weekday > 0 ? FPlanner->DayNames()[static_cast<size_t>(weekday - 1)] + QLatin1Char(' ') + date
                                 : date);
      } else {
        captions << FResources[static_cast<size_t>(p)].Name;
      }
    }
    // Only a change of the days or resources remakes the headers, so headers
    // the program set itself stay while the items reload.
    const QString key = captions.join(QChar(0x1F));
    if (key != FHeaderKey) {
      FHeaderKey = key;
      FPlanner->SetHeaderCaptions(captions);
    }
  }
}

// --- Reading ----------------------------------------------------------------------

void TDBDaySource::DataChanged() {
  if (FBusy == 0) ScheduleReload();
}

void TDBDaySource::ResourcesChanged() {
  // Letting go of the resources as the source is destroyed is no change: the
  // handler's owner may already be gone.
  if (FBusy > 0 || IsDestroying() || FMode != TDaySourceMode::dmMultiResource) return;
  if (OnResourceChange) OnResourceChange(*this);
  ScheduleReload();
}

void TDBDaySource::ScheduleReload() {
  if (FPlanner == nullptr || IsDestroying()) return;
  if (FShown)
    FReloadTimer->start();
  else
    FStale = true;
}

void TDBDaySource::SetShown(bool Value) {
  if (Value == FShown) return;
  FShown = Value;
  if (FShown && FStale) ScheduleReload();
}

TField* TDBDaySource::OptionalField(const QString& Name) const {
  return Name.isEmpty() ? nullptr : DataSet()->FieldByName(Name);
}

TDBDaySource::TRowFields TDBDaySource::RowFields() const {
  TDataSet& data = *DataSet();
  return TRowFields{data.FieldByName(StartTimeField),
                    data.FieldByName(EndTimeField),
                    data.FieldByName(KeyField),
                    FMode == TDaySourceMode::dmMultiResource ? data.FieldByName(ResourceField) : nullptr,
                    OptionalField(SubjectField),
                    OptionalField(NotesField)};
}

void TDBDaySource::Reload() {
  FReloadTimer->stop();
  if (FPlanner == nullptr) return;
  if (!FShown) {
    FStale = true;
    return;
  }
  FStale = false;
  LoadResources();
  ApplyDays();
  TDataSet* data = DataSet();
  FPlanner->BeginReload();
  struct TEndReload {
    TPlannerModel* Planner;
    ~TEndReload() { Planner->EndReload(); }
  } endReload{FPlanner};
  if (data == nullptr || !data->Active()) return;
  TBusy busy(*this);
  TDataSetWalk walk(*data);
  const TRowFields fields = RowFields();
  const bool multiDay = FMode == TDaySourceMode::dmMultiDay;
  const int64_t periodStart = DateTimeToMs(FDay);
  const int64_t periodEnd = periodStart + (multiDay ? FNumberOfDays : 1) * kMsPerDay;
  // Only the rows that touch the shown days are read, through indexes where
  // the dataset has them; the check below stays for a dataset walked whole.
  const TSpanScope span(*data, StartTimeField, EndTimeField, FDay, MsToDateTime(periodEnd));
  for (data->First(); !data->Eof(); data->Next()) {
    if (fields.Start->IsNull()) continue;
    const int64_t from = DateTimeToMs(fields.Start->AsDateTime());
    const int64_t to = std::max(fields.End->IsNull() ? from : DateTimeToMs(fields.End->AsDateTime()), from + 1);
    if (from >= periodEnd || to <= periodStart) continue;
    if (fields.Resource != nullptr && FPlanner->PositionOfResource(fields.Resource->Value()) < 0) continue;
    ReadRow(fields, FPlanner->ReloadItem(fields.Key->AsString()));
  }
}

void TDBDaySource::ReadRow(const TRowFields& Fields, TPlannerItem& Item) {
  // One repaint for the whole row.
  const TUpdateScope update(*FPlanner);
  TItemPlace place;
  place.Start = Fields.Start->AsDateTime();
  place.End = Fields.End->IsNull() ? place.Start : Fields.End->AsDateTime();
  if (Fields.Resource != nullptr) place.Resource = Fields.Resource->Value();
  Item.SetPlace(place);
  if (Fields.Subject != nullptr) Item.SetCaptionText(Fields.Subject->AsString());
  if (Fields.Notes != nullptr) Item.SetText(Fields.Notes->AsString());
  if (OnFieldsToItem) OnFieldsToItem(*this, DataSet()->Fields(), Item);
  Item.SetModified(false);
}

// --- Writing ------------------------------------------------------------------------

QString TDBDaySource::CreateKey() { return FromAnsi(NewGUIDText()); }

bool TDBDaySource::LocateKey(const QString& Key) {
  return !Key.isEmpty() && DataSet()->Locate(KeyField, TVariant(Key), TLocateOptions{});
}

void TDBDaySource::WriteFields(const TRowFields& Fields, TPlannerItem& Item, bool NewRow) {
  if (NewRow) Fields.Key->SetAsString(Item.DBKey());
  Fields.Start->SetAsDateTime(Item.ItemStartTime());
  Fields.End->SetAsDateTime(Item.ItemEndTime());
  if (Fields.Resource != nullptr) Fields.Resource->SetValue(Item.Resource());
  if (Fields.Subject != nullptr) Fields.Subject->SetAsString(Item.CaptionText());
  if (Fields.Notes != nullptr) Fields.Notes->SetAsString(Item.Text());
  if (OnItemToFields) OnItemToFields(*this, DataSet()->Fields(), Item);
}

void TDBDaySource::InsertItem(TPlannerItem& Item) {
  if (OnInsertItem) {
    OnInsertItem(*this, Item);
    return;
  }
  TDataSet* data = DataSet();
  if (data == nullptr) DatabaseError(SDataSetClosed, this);
  data->CheckActive();
  const TRowFields fields = RowFields();
  TBusy busy(*this);
  data->Append();
  try {
    WriteFields(fields, Item, true);
    data->Post();
  } catch (...) {
    if (IsEditState(data->State())) data->Cancel();
    throw;
  }
  LocateKey(Item.DBKey());
  Item.SetModified(false);
}

void TDBDaySource::UpdateItem(TPlannerItem& Item) {
  TDataSet* data = DataSet();
  if (data == nullptr) DatabaseError(SDataSetClosed, this);
  data->CheckActive();
  TBusy busy(*this);
  if (OnBeforeItemWrite) {
    try {
      OnBeforeItemWrite(*this, Item);
    } catch (...) {
      ScheduleReload();
      throw;
    }
  }
  if (!LocateKey(Item.DBKey())) {
    // Gone under the planner (another workstation deleted it): the reload
    // drops the item.
    ScheduleReload();
    DatabaseError(SRecordNotFound, this);
  }
  const TRowFields fields = RowFields();
  try {
    data->Edit();
    // An edit that finds its row changed meanwhile reads the data anew and
    // tries again on the row then current; when that is no longer the
    // item's (another workstation deleted it), nothing goes into it.
    if (data->FieldByName(KeyField)->AsString() != Item.DBKey()) DatabaseError(SRecordNotFound, this);
    WriteFields(fields, Item, false);
    data->Post();
  } catch (...) {
    // Nothing was written: the item shows its row as it is. What refused the
    // write (another workstation's booking in the way, a changed or locked
    // row) is data the planner may not show yet: the items are read anew.
    try {
      if (IsEditState(data->State())) data->Cancel();
      if (LocateKey(Item.DBKey())) ReadRow(fields, Item);
    } catch (...) {
      // The write's error is the one reported.
    }
    ScheduleReload();
    throw;
  }
  // The row may have moved in the dataset's order: it is found again, left
  // current, and read back, so the item shows what was stored.
  if (LocateKey(Item.DBKey())) ReadRow(fields, Item);
}

void TDBDaySource::DeleteItem(TPlannerItem& Item) {
  TDataSet* data = DataSet();
  if (data == nullptr || !data->Active()) return;
  TBusy busy(*this);
  if (OnBeforeItemWrite) OnBeforeItemWrite(*this, Item);
  if (LocateKey(Item.DBKey())) data->Delete();
}

void TDBDaySource::SelectItem(TPlannerItem& Item) {
  TDataSet* data = DataSet();
  if (data == nullptr || !data->Active()) return;
  TBusy busy(*this);
  LocateKey(Item.DBKey());
}

}  // namespace kelvor::platform
