// TfrmRepair: the dialog that repairs table files of the data folder an
// administrator picks. The database goes offline for the run; each chosen
// table is first opened alone to make sure no one else uses it, then
// checked and mended by the engine; the log says which tables were done.
#pragma once

#include <memory>

#include "app/pages/maintenance/maintenancedialog.h"

namespace kelvor::components {
class TKELVORTable;
}

namespace quib {

class TfrmRepair : public TMaintenanceDialog {
 public:
  explicit TfrmRepair(QWidget* Parent = nullptr);
  ~TfrmRepair() override;

  void btnRepairClick();

  QPushButton* btnRepair;
  QPlainTextEdit* Memo1;
  std::unique_ptr<kelvor::components::TKELVORTable> Table;
};

// The repair dialog while it shows.
extern TfrmRepair* frmRepair;

}  // namespace quib
