// TKELVORDataSetUpdateObject: the base of the components that write a
// dataset's changes in its stead (an SQL update object). A dataset attaches
// one through its UpdateObject property.
#pragma once

#include "platform/data/core/component.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::components {

class TKELVORDataSet;

class TKELVORDataSetUpdateObject : public platform::TComponent {
 public:
  using platform::TComponent::TComponent;

  // The dataset the object is attached to (nullptr: none).
  virtual TKELVORDataSet* GetDataSet() const = 0;
  virtual void SetDataSet(TKELVORDataSet* ADataSet) = 0;
  // Writes the dataset's current change of the given kind (the provider's
  // update step calls it).
  virtual void Apply(platform::TUpdateKind UpdateKind) = 0;
};

}  // namespace kelvor::components
