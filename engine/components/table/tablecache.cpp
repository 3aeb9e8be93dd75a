// The table component's part of the view that cached updates put aside: the
// master link. While the changes are cached the detail shows the copy of
// the records it showed when caching began; afterwards the link comes back
// and the detail follows its master again.
#include "components/table/table.h"

namespace kelvor::components {

void TKELVORTable::SaveViewState() {
  TKELVORDBDataSet::SaveViewState();
  FSavedMasterFields = FMasterLink->FieldNames();
  FSavedMasterSource = FMasterLink->DataSource();
  FMasterLink->SetFieldNames({});
  FMasterLink->SetDataSource(nullptr);
}

void TKELVORTable::RestoreViewState() {
  TKELVORDBDataSet::RestoreViewState();
  FMasterLink->SetDataSource(FSavedMasterSource);
  FMasterLink->SetFieldNames(FSavedMasterFields);
  FSavedMasterSource = nullptr;
  FSavedMasterFields.clear();
}

}  // namespace kelvor::components
