// The program-wide record: folders, file names, the logged-in user, colours,
// the quick finders' state. One record, AppGlobals, filled by InitAppGlobals
// when the main window is created. Folders end in '/'.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "platform/base/color.h"

namespace quib {

using kelvor::platform::TColor;

struct TFolders {
  QString HomeDir;         // the program's folder
  QString SysFileDir;      // base folder: where the control table "quib-sys.dat" lies
  QString DatenDir;        // SysFileDir + "Daten/": the database folder
  QString CbxDir;          // SysFileDir + "Listen/": the pick-list files
  QString HilfeDir;        // HomeDir + "Hilfe/": the manual
  QString ListenDir;       // set by nobody
  QString TempPrivateDir;  // set by nobody
  QString TempGlobalDir;   // the temporary folder
};

struct TIFiles {
  QString QuibIni;   // HomeDir + "Quib.prm": the parameter file
  QString GridsIni;  // HomeDir + "Grids.prm": the grid layout file
};

// The logged-in user, written by the login page. A sign-out clears only
// LoggedIn: the other fields keep the last login's values, so no right may
// rest on them alone (LoggedIn, AdminLoggedIn and LoggedInAs below).
struct TBenutzer {
  int32_t ID = 0;  // the user's BenutzerID
  QString Name;
  QString Gruppe;         // the user group, as last read from the user's row
  bool IsAdmin = false;   // Gruppe is "Administrator"
  bool LoggedIn = false;  // someone is logged in now
  // Logged in by the master password: the administrator rights rest on it,
  // not on the user's group.
  bool MasterLogin = false;
};

// One quick-finder box: the text typed into it and the field it searches.
struct TQfVars {
  QString FinderText;
  QString FinderField;
};

struct TQFinder {
  TQfVars BuchResso;   // booking page, resource list
  TQfVars BuchBuch;    // booking page, booking list
  TQfVars RessoResso;  // resource page, resources
  TQfVars RessoHisto;  // resource page, booking history
  TQfVars UserUser;    // user page, users
  TQfVars UserHisto;   // user page, booking history
};

struct TAppGlobals {
  TFolders Folders;
  TIFiles IFiles;
  TBenutzer Benutzer;
  TColor Color1 = 0;  // background of the navigation roll panel
  TColor Color2 = 0;
  TColor Color3 = 0;
  TColor Color4 = 0;  // start of the title-bar gradients; history captions
  TColor Color5 = 0;  // background of the pages
  TColor Color6 = 0;  // background of the planner settings pop-ups
  TColor Color7 = 0;
  TQFinder QFinder;
  int32_t MinPasswordLength = 0;  // of a new password
};

extern TAppGlobals AppGlobals;

// Fills the record afresh: the program's folder and the temporary folder from
// the platform, the folders and files beside them, colours, user id 2 and a
// minimum password length of 2.
void InitAppGlobals(TAppGlobals& Globals);

// The folders below the base folder: DatenDir and CbxDir from SysFileDir.
void SetDataFolders(TFolders& Folders);

// Whether someone is logged in: the one answer every right (owner,
// administrator) and every page but the login page asks for.
bool LoggedIn();
// Someone is logged in, and as an administrator as far as this workstation
// last knew: what pages and menus offer. A right is granted only by the
// user's row as stored at the moment of the write (Tdm::CheckRight).
bool AdminLoggedIn();
// Someone is logged in, as the user numbered BenutzerID.
bool LoggedInAs(int32_t BenutzerID);

// Ends the login where the data found it lapsed (the user deleted meanwhile):
// no right holds from here on, and the handler the main window set (closing
// the pages and showing the login page) runs. Without a handler only the
// login ends.
void EndLogin();
void SetEndLoginHandler(std::function<void()> Handler);

// Ends the administrator rights of the login where the data found the user's
// group changed meanwhile: the user stays logged in as a standard user, and
// the handler the main window set (closing the administrators' pages) runs.
void EndAdminRights();
void SetEndAdminRightsHandler(std::function<void()> Handler);

}  // namespace quib
