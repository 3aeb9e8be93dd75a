// TfrmResso: the resources page. An administrator lists, searches, adds,
// edits and deletes the bookable resources and sees each resource's booking
// history. It works on the data module's tblResso and qryRessoBuchungen;
// deleting a resource takes its bookings with it in one transaction (the
// data module asks first). The categories offered come from the list file
// "Ressourcenkategorie.cbx".
#pragma once

#include <QString>

#include "app/pages/resources/listpage.h"

class QAction;

namespace kelvor::platform {
class TDBComboBox;
class TDBEdit;
class TDBMemo;
}  // namespace kelvor::platform

namespace quib {

class TfrmResso : public TListPage {

 public:
  explicit TfrmResso(QWidget* Parent = nullptr);
  ~TfrmResso() override;

  void mnuRessoAddClick();
  void mnuRessorDelClick();

  TMyRXDBGrid* gdResso;
  kelvor::platform::TDBEdit* edBezeichnung;
  kelvor::platform::TDBEdit* edOrt;
  kelvor::platform::TDBComboBox* cbxKategorie;
  kelvor::platform::TDBMemo* mmBeschreibung;
  QAction* mnuRessoAdd;
  QAction* mnuRessorDel;
};

// The resources page while it exists.
extern TfrmResso* frmResso;

// The list file of the resource categories.
inline const QString kCategoryListFile = QStringLiteral("Ressourcenkategorie.cbx");
// The category box's hint: the categories are kept on the options page.
inline const QString kCategoryHint = QStringLiteral(
    "Die Kategorien kommen von der Seite \"Optionen\"|"
    "Die Kategorien werden auf der Seite \"Optionen\" unter \"Ressourcen Kategorien\" angelegt.");

void RegisterResourcePage();

}  // namespace quib
