// The one question a data-aware control asks before it deletes a record
// ("Datensatz löschen?"), as every question of the program is asked: Ja and
// Nein, with Nein as the default.
#pragma once

class QWidget;

namespace kelvor::platform {

// Asks over Over's window; true only for Ja.
bool ConfirmRecordDelete(QWidget* Over);

}  // namespace kelvor::platform
