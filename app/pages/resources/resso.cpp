// The resources page: its edits, menu and columns on the frame it shares
// with the users page.
#include "app/pages/resources/resso.h"

#include <QAction>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/controls/myrxdbgrid.h"
#include "app/data/datamodule.h"
#include "app/shell/mainform.h"
#include "app/shell/pagefactory.h"
#include "platform/base/controls.h"
#include "platform/data/core/exceptions.h"
#include "platform/dbcontrols/controls/dbcombobox.h"
#include "platform/dbcontrols/controls/dbedit.h"
#include "platform/dbcontrols/controls/dbmemo.h"

namespace quib {

namespace kp = kelvor::platform;

// Builds the resources page on TListPage: the constructor hands the base the data module's
// datasets, adds its own columns, edits and menu entries, then calls FinishCreate. The menu
// handlers change dm->tblResso through RunGuarded. This pointer is set last in the constructor and
// cleared by the destructor.
TfrmResso* frmResso = nullptr;

// Addresses of dm's members are taken here, so the data module must exist before the page is made.
TfrmResso::TfrmResso(QWidget* Parent)
    : TListPage({.Name = kPageResso,
                 .Caption = QStringLiteral("Ressourcen"),
                 .StorageSection = QStringLiteral("Resso"),
                 .MasterGrid = QStringLiteral("gdResso"),
                 .Master = &dm->tblResso,
                 .MasterSource = &dm->dsResso,
                 .History = &dm->qryRessoBuchungen,
                 .HistorySource = &dm->dsRessoBuchungen,
                 .MasterFinder = &AppGlobals.QFinder.RessoResso,
                 .HistoryFinder = &AppGlobals.QFinder.RessoHisto,
                 .MasterFinderField = QStringLiteral("Bezeichnung"),
                 .MenuShift = 150},
                Parent) {
  // A second name for the base's master grid, not another grid.
  gdResso = gdMaster;
  // The history's layout has its own section in the grid layout file, apart
  // from the users page's history.
  Panel3->setObjectName(QStringLiteral("Panel3R"));
  AddColumns(gdResso, {{"Bezeichnung", 160}, {"Kategorie", 120}});
  AddColumns(gdBuchungen, {{"Start"}, {"Ende"}, {"Titel", 200}, {"Notiz", 150}, {"Name", 200}, {"Nutzergruppe"},
                           {"E-Mail"}});

  edBezeichnung = AddEdit<kp::TDBEdit>("edBezeichnung", "Bezeichnung", QStringLiteral("Bezeichnung"));
  edOrt = AddEdit<kp::TDBEdit>("edOrt", "Ort", QStringLiteral("Ort"));
  cbxKategorie = AddEdit<kp::TDBComboBox>("cbxKategorie", "Kategorie", QStringLiteral("Kategorie"),
                                          kp::TComboBoxStyle::csDropDownList);
  // A list file with Technik, Räume, Drucker is offered as Drucker, Räume, Technik.
  cbxKategorie->SetSorted(true);
  mmBeschreibung = AddEdit<kp::TDBMemo>("mmBeschreibung", "Beschreibung", QStringLiteral("Beschreibung"));
  mmBeschreibung->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FFirstEdit = edBezeichnung;

  mnuRessoAdd = AddMenuItem("mnuRessoAdd", QStringLiteral("Ressource hinzufügen"), [this] { mnuRessoAddClick(); });
  mnuRessorDel = AddMenuItem("mnuRessorDel", QStringLiteral("Ressource löschen"), [this] { mnuRessorDelClick(); });

  // A missing list file gives an empty box, and the page is still built whole.
  cbxKategorie->SetItems(ReadListFile(AppGlobals.Folders.CbxDir + kCategoryListFile));
  // Where the categories come from, for an administrator who finds none.
  kp::SetHint(cbxKategorie, kCategoryHint);
  if (cbxKategorie->count() == 0) cbxKategorie->setPlaceholderText(QStringLiteral("Keine Kategorien: siehe Optionen"));
  FinishCreate();
  // Set only once construction has succeeded: a constructor that throws runs no destructor of this
  // class to clear the pointer.
  frmResso = this;
}

TfrmResso::~TfrmResso() {
  // A newer page may already have taken the pointer over; its entry must survive this one's end.
  if (frmResso == this) frmResso = nullptr;
}

void TfrmResso::mnuRessoAddClick() {
  // The focus moves before the guarded call, so it has moved even if Append fails.
  edBezeichnung->setFocus();
  kp::RunGuarded([] { dm->tblResso.Append(); });
}

void TfrmResso::mnuRessorDelClick() {
  // Any answer but Yes ends here. Yes only leads on to Delete, where the data module's own
  // question can still stop the deletion.
  if (CenteredMessageDlg(QStringLiteral("Ressource löschen?"), TMsgDlgType::mtConfirmation,
                         {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo) != kp::mrYes)
    return;
  kp::RunGuarded([] { dm->tblResso.Delete(); });
}

void RegisterResourcePage() {
  // Each call makes a new page without a parent.
  RegisterPage(kPageResso, [] { return new TfrmResso; });
}

}  // namespace quib
