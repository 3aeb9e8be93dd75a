// Update objects: components a dataset hands its changes to, so that they are
// written by statements of the object's own rather than by the dataset.
// TDataSetUpdateObject is their base, attached to one dataset at a time;
// TUpdateSQL holds one SQL statement per kind of change, whose parameters
// ("OLD_" and a field name for a field's old value, a field name for its new
// value) the dataset fills from the change when it runs them.
#pragma once

#include <array>
#include <cstddef>

#include "platform/data/core/component.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {

class TDataSet;

class TDataSetUpdateObject : public TComponent {
 public:
  using TComponent::TComponent;

  // The dataset the object is attached to (nullptr: none). The dataset sets
  // it when it takes the object as its update object.
  virtual TDataSet* GetDataSet() const = 0;
  virtual void SetDataSet(TDataSet* ADataSet) = 0;
};

class TUpdateSQL : public TDataSetUpdateObject {
 public:
  using TDataSetUpdateObject::TDataSetUpdateObject;

  TDataSet* GetDataSet() const override { return FDataSet; }
  void SetDataSet(TDataSet* ADataSet) override { FDataSet = ADataSet; }

  // The statement for one kind of change (empty: that kind is not written).
  TStrings& SQL(TUpdateKind UpdateKind) { return FSQL[Slot(UpdateKind)]; }
  const TStrings& SQL(TUpdateKind UpdateKind) const { return FSQL[Slot(UpdateKind)]; }
  TStrings& ModifySQL() { return SQL(TUpdateKind::ukModify); }
  TStrings& InsertSQL() { return SQL(TUpdateKind::ukInsert); }
  TStrings& DeleteSQL() { return SQL(TUpdateKind::ukDelete); }

 private:
  static size_t Slot(TUpdateKind UpdateKind) { return static_cast<size_t>(UpdateKind); }

  TDataSet* FDataSet = nullptr;
  std::array<TStringList, 3> FSQL;
};

}  // namespace kelvor::platform
