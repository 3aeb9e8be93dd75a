// The users page: its edits, menu, columns and the one-time password, on the
// frame it shares with the resources page.
#include "app/pages/users/user.h"

#include <QAction>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/controls/myrxdbgrid.h"
#include "app/data/datafolder.h"
#include "app/data/datamodule.h"
#include "app/pages/users/onetimepassword.h"
#include "app/shell/mainform.h"
#include "app/shell/pagefactory.h"
#include "platform/data/core/exceptions.h"
#include "platform/dbcontrols/controls/dbcombobox.h"
#include "platform/dbcontrols/controls/dbedit.h"

namespace quib {

namespace kp = kelvor::platform;

// Sets up the users page on top of TListPage, which is given the user table as master and the
// bookings as history, and carries out its menu commands on the data module's tables. Commands
// that change data run inside RunGuarded, and deleting or giving a password asks for confirmation
// first. A one-time password goes from the dialog to SetOneTimePassword, which stores its digest
// twice: in the user's Hash and as a mark in the control table. This pointer is set when a page is
// built and cleared by its destructor.
TfrmUser* frmUser = nullptr;

namespace {

const QString kAdministrator = QStringLiteral("Administrator");
const QString kStandardUser = QStringLiteral("Standardnutzer");

// No is the default button, and any result other than Yes counts as a refusal.
bool ConfirmUserChange(const QString& Question) {
  return CenteredMessageDlg(Question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                            TMsgDlgBtn::mbNo) == kp::mrYes;
}

}  // namespace

// The built-in groups come first and are there even when the file yields nothing. A group the file
// names again appears twice.
QStringList UserGroups(const QString& ListFile) { return QStringList{kAdministrator, kStandardUser} + ReadListFile(ListFile); }

// Writes two tables without a transaction of its own, so it undoes the first write by hand if the
// second fails. Raises an exception on failure; the caller has to catch it.
void SetOneTimePassword(kp::TDataSet& Users, kp::TDataSet& ControlTable, const QString& Password) {
  // Checked before anything is written, so a closed control table leaves the user's old password
  // in force.
  if (!ControlTable.Active()) kp::DatabaseError(QStringLiteral("Die Steuerdatei ist nicht geöffnet."));
  const QString digest = PasswordDigest(Password);
  // The mark first: a user whose new Hash is stored is never without it.
  ControlTable.Append();
  ControlTable.FieldByName(QStringLiteral("Eintrag"))->SetAsString(QString::fromLatin1(kOneTimePasswordEntry));
  ControlTable.FieldByName(QStringLiteral("Wert"))->SetAsString(digest);
  ControlTable.Post();
  // Remembers the mark just posted, so that the undo below deletes this row and no other.
  const kp::TBookmark mark = ControlTable.GetBookmark();
  try {
    Users.Edit();
    Users.FieldByName(QStringLiteral("Hash"))->SetAsString(digest);
    Users.Post();
  } catch (...) {
    // A failed Post can leave the record in edit state, which must be dropped; if Edit itself
    // failed, the table is still browsing and there is nothing to cancel.
    if (Users.State() != kp::TDataSetState::dsBrowse) Users.Cancel();
    // A second failure is swallowed here so that the caller gets the first one, the reason the
    // password was not stored.
    try {
      ControlTable.GotoBookmark(mark);
      ControlTable.Delete();
    } catch (...) {
      // The user's Hash was not changed: a mark nobody's Hash matches does no harm.
    }
    throw;
  }
}

TfrmUser::TfrmUser(QWidget* Parent)
    : TListPage({.Name = kPageUser,
                 .Caption = QStringLiteral("Benutzer"),
                 .StorageSection = QStringLiteral("Benutzer"),
                 .MasterGrid = QStringLiteral("gdUser"),
                 .Master = &dm->tblBenutzer,
                 .MasterSource = &dm->dsBenutzer,
                 .History = &dm->qryUserBuchungen,
                 .HistorySource = &dm->dsUserBuchungen,
                 .MasterFinder = &AppGlobals.QFinder.UserUser,
                 .HistoryFinder = &AppGlobals.QFinder.UserHisto,
                 .MasterFinderField = QStringLiteral("Name"),
                 .MenuShift = 200},
                Parent) {
  gdUser = gdMaster;
  AddColumns(gdUser, {{"Name", 180}, {"Nutzergruppe"}});
  AddColumns(gdBuchungen, {{"Start"},
                           {"Ende"},
                           {"Titel", 200},
                           {"Notiz"},
                           {"Bezeichnung", 200, "Bezeichnung Ressource"},
                           {"Kategorie", -1, "R-Kategorie"},
                           {"Beschreibung", 120}});

  edName = AddEdit<kp::TDBEdit>("edName", "Name", QStringLiteral("Name"));
  edEMail = AddEdit<kp::TDBEdit>("edEMail", "E-Mail", QStringLiteral("E-Mail"));
  edLoginName = AddEdit<kp::TDBEdit>("edLoginName", "LoginName", QStringLiteral("Login Name"));
  cbxNutzergruppe = AddEdit<kp::TDBComboBox>("cbxNutzergruppe", "Nutzergruppe", QStringLiteral("Nutzergruppe"),
                                             kp::TComboBoxStyle::csDropDownList);
  // A starting list, replaced from the list file whenever the box drops down.
  cbxNutzergruppe->SetItems({kAdministrator, kStandardUser});
  connect(cbxNutzergruppe, &kp::TDBComboBox::dropDown, this, [this] { cbxNutzergruppeDropDown(); });
  FFirstEdit = edName;

  mnuUserAdd = AddMenuItem("mnuUserAdd", QStringLiteral("Benutzer hinzufügen"), [this] { mnuUserAddClick(); });
  mnuUserDel = AddMenuItem("mnuUserDel", QStringLiteral("Benutzer löschen"), [this] { mnuUserDelClick(); });
  mnuPasswordSet =
      AddMenuItem("mnuPasswordSet", QStringLiteral("Einmal-Passwort vergeben"), [this] { mnuPasswordSetClick(); });

  FinishCreate();
  frmUser = this;
}

TfrmUser::~TfrmUser() {
  // A newer page may already have put itself here; its pointer must not be cleared by an older one
  // going away.
  if (frmUser == this) frmUser = nullptr;
}

void TfrmUser::cbxNutzergruppeDropDown() { cbxNutzergruppe->SetItems(UserGroups(AppGlobals.Folders.CbxDir + kGroupListFile)); }

void TfrmUser::mnuUserAddClick() {
  edName->setFocus();
  // Append only opens a new record; it reaches the table when it is posted, and cancelling drops
  // it.
  kp::RunGuarded([] { dm->tblBenutzer.Append(); });
}

void TfrmUser::mnuUserDelClick() {
  if (!ConfirmUserChange(QStringLiteral("Benutzer löschen?"))) return;
  // The question about the bookings and the refusal for the administrator are not asked here; they
  // come up while Delete runs.
  kp::RunGuarded([] { dm->tblBenutzer.Delete(); });
}

void TfrmUser::mnuPasswordSetClick() {
  TMPVTable& users = dm->tblBenutzer;
  // Without a current record there is no user to give a password to.
  if (!users.Active() || users.IsEmpty()) return;
  if (!ConfirmUserChange(
          QStringLiteral("Dem Benutzer ein Einmal-Passwort geben? Sein bisheriges Passwort gilt danach nicht "
                         "mehr.")))
    return;
  TfrmOneTimePassword dialog(users.FieldByName(QStringLiteral("Name"))->AsString(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The user table's cursor still has to stand on the user named in the dialog, since
  // SetOneTimePassword edits the current record.
  const bool done = kp::RunGuarded([&] { SetOneTimePassword(users, dm->tblSys, dialog.Password); });
  if (done)
    CenteredMessageDlg(QStringLiteral("Das Einmal-Passwort wurde vergeben. Der Benutzer muss bei der nächsten "
                                      "Anmeldung ein eigenes Passwort wählen."),
                       TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void RegisterUserPage() {
  RegisterPage(kPageUser, [] { return new TfrmUser; });
}

}  // namespace quib
