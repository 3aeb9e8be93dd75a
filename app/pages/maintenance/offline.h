// TDatabaseOffline: the program's database taken offline for whole-table
// work and brought back. Taking it offline posts pending edits and closes
// the data module's queries and tables, sets its after-connect handler aside
// and stops the session, so the work's own exclusive table opens the database
// without reopening the program's tables. BringBack reconnects the database
// and reopens the tables and the control table; a scope left by a failure does the same, quietly,
// so the failure that ended the work is the one reported.
#pragma once

#include "platform/data/core/object.h"

namespace quib {

class Tdm;

class TDatabaseOffline {
 public:
  explicit TDatabaseOffline(Tdm& Module);
  ~TDatabaseOffline();
  TDatabaseOffline(const TDatabaseOffline&) = delete;
  TDatabaseOffline& operator=(const TDatabaseOffline&) = delete;

  // Starts the session for the work's own tables. A stopped session forgets
  // its table passwords, so the program's is given again: enciphered tables
  // open without asking.
  void StartSession();
  // The database connected again with its tables open; failures propagate.
  void BringBack();

 private:
  Tdm& FModule;
  kelvor::platform::TNotifyEvent FAfterConnect;
  bool FControlTableOpen;
  bool FBack = false;
};

}  // namespace quib
