// Taking the program's database offline and bringing it back.
#include "app/pages/maintenance/offline.h"

#include <exception>
#include <utility>

#include "app/data/datamodule.h"

namespace quib {

TDatabaseOffline::TDatabaseOffline(Tdm& Module) : FModule(Module), FControlTableOpen(Module.tblSys.Active()) {
  kelvor::components::TKELVORDatabase& database = FModule.KELVORDatabase1;
  if (database.BeforeDisconnect) database.BeforeDisconnect(nullptr);
  FAfterConnect = std::exchange(database.AfterConnect, nullptr);
  FModule.KELVORSession1.SetActive(false);
}

TDatabaseOffline::~TDatabaseOffline() {
  if (FBack) return;
  try {
    BringBack();
  } catch (const std::exception&) {
    // The failure that ended the work is already on its way.
  }
}

void TDatabaseOffline::StartSession() {
  FModule.KELVORSession1.SetActive(true);
  FModule.KELVORSession1.AddPassword(Tdm::TablePassword());
}

void TDatabaseOffline::BringBack() {
  FBack = true;
  kelvor::components::TKELVORDatabase& database = FModule.KELVORDatabase1;
  database.AfterConnect = std::move(FAfterConnect);
  StartSession();
  // Connecting runs the handler; a database the work left connected gets it
  // run directly.
  if (!database.Connected())
    database.Open();
  else if (database.AfterConnect)
    database.AfterConnect(nullptr);
  // The control table went with the session; the login reads its marks.
  if (FControlTableOpen) FModule.tblSys.Open();
}

}  // namespace quib
