// The table component's part of the view that cached updates put aside: the
// master link. While the changes are cached the detail shows the copy of
// the records it showed when caching began; afterwards the link comes back
// and the detail follows its master again, unless the master's source was
// freed meanwhile: then the detail keeps its master fields without a source,
// as one whose source goes while linked.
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
  FMasterLink->SetDataSource(FSavedMasterSource.data());
  FMasterLink->SetFieldNames(FSavedMasterFields);
  FSavedMasterSource = nullptr;
  FSavedMasterFields.clear();
}

}  // namespace kelvor::components
