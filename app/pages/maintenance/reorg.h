// TfrmReorg: the dialog that reorganises every table of the data folder:
// each table is rebuilt with its indexes and then rewritten in the order of
// its primary index, keeping its header settings, its encryption with its
// password, its description and its full-text index. The engine keeps
// backup copies of the old files; the run offers to delete them at the end.
#pragma once

#include <memory>

#include <QString>

#include "app/pages/maintenance/maintenancedialog.h"

namespace quib {

class TMPVTable;
class TDatabaseOffline;

class TfrmReorg : public TMaintenanceDialog {
 public:
  explicit TfrmReorg(QWidget* Parent = nullptr);
  ~TfrmReorg() override;

  void btnReorgClick();
  // Rebuilds and reorders one table of the data folder (its file name).
  void ReorganizeTable(const QString& Name);
  // Asks whether the backup copies go, and deletes them on Yes.
  void AskDeleteBackups();
  void TableOptimizeProgress(QObject* Sender, uint16_t PercentDone);

  QPushButton* btnReorg;
  QPlainTextEdit* Memo;
  std::unique_ptr<TMPVTable> Table;
};

// The reorganisation dialog while it shows.
extern TfrmReorg* frmReorg;

}  // namespace quib
