// TDBDaySource: the item source that binds a planner to a dataset. Each row
// whose time span touches the shown days becomes an item: start and end from
// two date-time fields, the key from the key field (new items get a new GUID
// in its 38-character braced upper-case form), the caption from the subject
// field, the text from the notes field and, in multi-resource mode, the
// column from the resource field, matched against the rows of a second
// dataset (the resources: id and name). The item-to-fields and
// fields-to-item events carry what the mapping does not (colours, owners).
//
// Writing: a changed item is written into its row, found by key, which is
// the dataset's current row afterwards; a write the dataset refuses leaves
// the item as its row is and reloads the items once the program is idle
// (what refused it may be another workstation's row not shown yet); a new
// item is appended (or handed to OnInsertItem, which writes it itself); a
// freed item's row is deleted. OnBeforeItemWrite may refuse any write of an
// existing item before its row is looked for.
// Reading: of a dataset that can narrow itself to a span (TSpanNarrowing)
// only the rows that touch the shown days are read, through its indexes,
// however long before the first shown day a row began; other datasets are
// walked whole. The items are rebuilt from the data when the days, the mode
// or the resources change (at once), and when the dataset or the resources
// change behind the planner's back (once the program is idle again, so a
// run of changes reloads once). Items of rows that stay keep their identity.
// A source whose planner is out of sight (SetShown(false): its tab is not
// shown) reads nothing: a reload only marks it stale, and a stale source
// shown again reloads once the program is idle (or at once when asked to).
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "platform/data/core/component.h"
#include "platform/data/db/field.h"
#include "platform/planner/model/itemsource.h"
#include "platform/planner/model/plannermodel.h"

class QTimer;

namespace kelvor::platform {

class TDataSet;
class TDataSource;

enum class TDaySourceMode { dmMultiDay, dmMultiResource };

class TDBDaySource;
using TDaySourceItemEvent = std::function<void(TDBDaySource& Sender, TFields& Fields, TPlannerItem& Item)>;
using TDaySourceInsertEvent = std::function<void(TDBDaySource& Sender, TPlannerItem& Item)>;
using TDaySourceNotifyEvent = std::function<void(TDBDaySource& Sender)>;

class TDBDaySource : public TComponent, public TPlannerItemSource {
 public:
  explicit TDBDaySource(TComponent* AOwner);
  ~TDBDaySource() override;

  TPlannerModel* Planner() const { return FPlanner; }
  void SetPlanner(TPlannerModel* Value);
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const;

  // --- The shown days ---
  TDaySourceMode Mode() const { return FMode; }
  void SetMode(TDaySourceMode Value);
  // The first day shown (multi-day) or the day (multi-resource).
  double Day() const { return FDay; }
  void SetDay(double Value);
  int NumberOfDays() const { return FNumberOfDays; }
  void SetNumberOfDays(int Value);
  // Days the navigator moves by.
  int DayIncrement() const { return FDayIncrement; }
  void SetDayIncrement(int Value) { FDayIncrement = Value; }
  // Columns in multi-resource mode (at most one per resource row).
  int NumberOfResources() const { return FNumberOfResources; }
  void SetNumberOfResources(int Value);

  // --- Field mapping ---
  QString StartTimeField;
  QString EndTimeField;
  QString KeyField;
  QString SubjectField;
  QString NotesField;
  QString ResourceField;  // multi-resource mode: the row's resource id
  TDataSource* ResourceDataSource() const;
  void SetResourceDataSource(TDataSource* Value);
  QString ResourceIDField;
  QString ResourceNameField;
  // Headers from the days (day name and this date format) or the resource
  // names, set when the days or the resources change.
  QString DateFormat = QStringLiteral("dd.mm.yyyy");
  bool AutoHeaderUpdate = true;

  // Rebuilds the planner's items from the data now; out of sight, marks
  // them stale instead.
  void Reload() override;
  // Whether the planner is in sight (true by default). Shown again, a stale
  // source reloads once the program is idle, unless reloaded before.
  bool Shown() const { return FShown; }
  void SetShown(bool Value);
  // A reload was asked for while out of sight.
  bool Stale() const { return FStale; }

  TDaySourceItemEvent OnFieldsToItem;
  TDaySourceItemEvent OnItemToFields;
  // Writes a new item instead of the source (which then appends nothing).
  TDaySourceInsertEvent OnInsertItem;
  // Before a changed item's row is looked for and written, and before a
  // freed item's row is deleted: raising refuses the write (nothing is
  // written, the items are read anew).
  TDaySourceInsertEvent OnBeforeItemWrite;
  // The resources changed (before the items reload).
  TDaySourceNotifyEvent OnResourceChange;

  // --- The planner's requests ---
  QString CreateKey() override;
  void InsertItem(TPlannerItem& Item) override;
  void UpdateItem(TPlannerItem& Item) override;
  void DeleteItem(TPlannerItem& Item) override;
  void SelectItem(TPlannerItem& Item) override;
  void Navigate(int Direction) override;
  void PlannerDetached(TPlannerModel& Planner) override;

 private:
  class TFollowLink;
  // Holds the dataset's events away from this source while it moves the
  // dataset itself.
  class TBusy;

  void DataChanged();
  void ResourcesChanged();
  void ScheduleReload();
  // Mode, day, columns, resources and headers into the planner.
  void ApplyDays();
  void LoadResources();
  bool LocateKey(const QString& Key);
  // The mapped fields of the dataset, looked up once for a whole reload or
  // write; the resource only in the multi-resource mode, subject and notes
  // only when mapped.
  struct TRowFields {
    TField* Start;
    TField* End;
    TField* Key;
    TField* Resource;
    TField* Subject;
    TField* Notes;
  };
  TRowFields RowFields() const;
  void ReadRow(const TRowFields& Fields, TPlannerItem& Item);
  void WriteFields(const TRowFields& Fields, TPlannerItem& Item, bool NewRow);
  TField* OptionalField(const QString& Name) const;

  TPlannerModel* FPlanner = nullptr;
  std::unique_ptr<TFollowLink> FLink;          // the items' rows
  std::unique_ptr<TFollowLink> FResourceLink;  // the resources
  std::unique_ptr<QTimer> FReloadTimer;
  TDaySourceMode FMode = TDaySourceMode::dmMultiDay;
  double FDay = 0;
  int FNumberOfDays = 1;
  int FDayIncrement = 1;
  int FNumberOfResources = 1;
  std::vector<TPlannerResource> FResources;
  QString FHeaderKey;  // what the headers were last made from
  int FBusy = 0;
  bool FShown = true;
  bool FStale = false;
};

}  // namespace kelvor::platform
