// Data sources and data links: how data-aware controls and detail datasets
// follow a dataset. A TDataSource sits between one dataset and any number of
// links; it passes the dataset's data events on to its links and raises its
// own state, data-change and update events. A TDataLink is one follower: it
// sees the dataset through a window of BufferCount records of the dataset's
// buffer ring and is told when the dataset opens or closes, scrolls, changes
// its record or layout, starts or ends editing, and must hand in pending
// control values or end a pending change. TMasterDataLink is the follower of
// a detail dataset: it keeps the master's fields named in a ";"-separated
// list and tells the detail when the master record changed or the link went
// away.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "platform/data/core/component.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {

class TDataSet;
class TDataLink;
class TField;

using TDataChangeEvent = std::function<void(QObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // "Zirkuläre Datenverknüpfungen sind nicht erlaubt" when ADataSet follows
  // this source (directly or through its masters).
  void SetDataSet(TDataSet* ADataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Controls may put the dataset into edit state by themselves.
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state as the links see it (inactive while disabled).
  TDataSetState State() const { return FState; }
  // Puts a browsing dataset into edit state when AutoEdit is on.
  void Edit();
  // Whether ADataSet leads, through master sources, to this source.
  bool IsLinkedTo(const TDataSet* ADataSet) const;
  int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void AddDataLink(TDataLink* DataLink);
  void RemoveDataLink(TDataLink* DataLink);
  void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void SetState(TDataSetState Value);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = TDataSetState::dsInactive;
};

class TDataLink : public TPersistent {
 public:
  TDataLink();
  ~TDataLink() override;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* ADataSource);
  TDataSet* DataSet() const;
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);

  // The link's window on the dataset's buffer ring: how many records it shows,
  // how many it shows now, and which of them is current (settable, so a grid
  // can read each of its rows and go back).
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int Value);
  int RecordCount() const;
  int ActiveRecord() const;
  void SetActiveRecord(int Value);

  // Asks the source to edit; whether the link is editing now.
  bool Edit();
  // Has the link hand in its pending values (UpdateData).
  void UpdateRecord();

 protected:
  // What a follower does on each notice; the defaults do nothing or pass on
  // (a scroll is a change, a change is a record change with no field).
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged();
  virtual void DataSetScrolled(int Distance);
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** Field);
  virtual void LayoutChanged();
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void SetActive(bool Value);
  void SetEditing(bool Value);
  void UpdateRange(int Rotated);

  TDataSource* FDataSource = nullptr;
  int FFirstRecord = 0;
  int FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// A link whose follower is a dataset (a detail of the source's dataset).
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

using TMasterLinkEvent = std::function<void(class TMasterDataLink& Link)>;

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* ADataSet) : FDataSet(ADataSet) {}

  TDataSet* GetDetailDataSet() const override { return FDataSet; }
  // The master's fields named by FieldNames, while the link is active.
  const std::vector<TField*>& Fields() const { return FFields; }
  const QString& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const QString& Value);

  // The master record changed (or the link became active with fields).
  TMasterLinkEvent OnMasterChange;
  // The link lost its master or its fields.
  TMasterLinkEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDataSet;
  QString FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace kelvor::platform
