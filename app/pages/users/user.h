// TfrmUser: the users page. An administrator lists, searches, adds, edits
// and deletes users, gives a user a one-time password, and sees each user's
// booking history. It works on the data module's tblBenutzer and
// qryUserBuchungen, whose handlers protect the built-in administrator and
// delete a user with the bookings in one transaction. The groups offered are
// "Administrator", "Standardnutzer" and those of the list file
// "Nutzergruppen.cbx".
//
// Passwords: the page never clears a password (an account without one
// could be claimed by anybody). It gives the user a one-time password: its
// digest becomes the user's Hash and is marked in the control table, so the
// login makes the user choose an own password before going on.
#pragma once

#include <QString>
#include <QStringList>

#include "app/pages/resources/listpage.h"

class QAction;

namespace kelvor::platform {
class TDataSet;
class TDBComboBox;
class TDBEdit;
}  // namespace kelvor::platform

namespace quib {

class TfrmUser : public TListPage {

 public:
  explicit TfrmUser(QWidget* Parent = nullptr);
  ~TfrmUser() override;

  void mnuUserAddClick();
  void mnuUserDelClick();
  // Asks, lets the administrator take or type a one-time password and gives
  // it to the current user.
  void mnuPasswordSetClick();
  // The groups offered: the two built-in ones, then the list file's.
  void cbxNutzergruppeDropDown();

  TMyRXDBGrid* gdUser;
  kelvor::platform::TDBEdit* edName;
  kelvor::platform::TDBEdit* edEMail;
  kelvor::platform::TDBEdit* edLoginName;
  kelvor::platform::TDBComboBox* cbxNutzergruppe;
  QAction* mnuUserAdd;
  QAction* mnuUserDel;
  QAction* mnuPasswordSet;
};

// The users page while it exists.
extern TfrmUser* frmUser;

// The list file of the user groups.
inline const QString kGroupListFile = QStringLiteral("Nutzergruppen.cbx");

// The groups a user may have: "Administrator", "Standardnutzer", then the
// lines of the list file (a missing file adds none).
QStringList UserGroups(const QString& ListFile);

// Gives the user in Users' current row the one-time password Password: its
// digest is marked in the open ControlTable and stored as the user's Hash.
// When the user's row cannot be written the mark is taken back and the
// error raised.
void SetOneTimePassword(kelvor::platform::TDataSet& Users, kelvor::platform::TDataSet& ControlTable,
                        const QString& Password);

void RegisterUserPage();

}  // namespace quib
