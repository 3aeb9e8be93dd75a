// The program-wide record and its first values.
#include "app/common/appglobals.h"

#include <utility>

#include "app/common/graphics.h"
#include "platform/base/folders.h"

namespace quib {

// Keeps the one program-wide record, answers who is logged in, and ends a login or its
// administrator rights. The queries read AppGlobals at each call, so a changed flag counts from
// the next question on. The folder paths are joined by plain concatenation, so a base folder must
// already end in a slash.
TAppGlobals AppGlobals;

namespace {
std::function<void()> EndLoginHandler;
std::function<void()> EndAdminRightsHandler;
}  // namespace

bool LoggedIn() { return AppGlobals.Benutzer.LoggedIn; }
bool AdminLoggedIn() { return LoggedIn() && AppGlobals.Benutzer.IsAdmin; }
bool LoggedInAs(int32_t BenutzerID) { return LoggedIn() && AppGlobals.Benutzer.ID == BenutzerID; }

void EndLogin() {
  // The flag falls before the handler runs, so whatever the handler asks through LoggedIn() is
  // already answered with false.
  AppGlobals.Benutzer.LoggedIn = false;
  if (EndLoginHandler) EndLoginHandler();
}

void SetEndLoginHandler(std::function<void()> Handler) { EndLoginHandler = std::move(Handler); }

void EndAdminRights() {
  AppGlobals.Benutzer.IsAdmin = false;
  if (EndAdminRightsHandler) EndAdminRightsHandler();
}

void SetEndAdminRightsHandler(std::function<void()> Handler) { EndAdminRightsHandler = std::move(Handler); }

void SetDataFolders(TFolders& Folders) {
  Folders.DatenDir = Folders.SysFileDir + QStringLiteral("Daten/");
  Folders.CbxDir = Folders.SysFileDir + QStringLiteral("Listen/");
}

void InitAppGlobals(TAppGlobals& Globals) {
  // Starting from a fresh record drops what an earlier call or login left, so a field not set
  // below has its default, such as LoggedIn = false.
  Globals = TAppGlobals{};
  TFolders& folders = Globals.Folders;
  folders.HomeDir = kelvor::platform::ProgramFolder();
  folders.TempGlobalDir = kelvor::platform::TempFolder();
  folders.SysFileDir = folders.HomeDir;
  // Needs SysFileDir, set just above; whoever changes SysFileDir later must call this again, or
  // DatenDir and CbxDir keep pointing below the old folder.
  SetDataFolders(folders);
  folders.HilfeDir = folders.HomeDir + QStringLiteral("Hilfe/");
  Globals.IFiles.QuibIni = folders.HomeDir + QStringLiteral("Quib.prm");
  Globals.IFiles.GridsIni = folders.HomeDir + QStringLiteral("Grids.prm");
  Globals.Color1 = 0xE0E0E0;
  Globals.Color2 = 0xE0E0E0;
  Globals.Color3 = 0xE0E0E0;
  Globals.Color4 = 0x504E4E;
  Globals.Color5 = 0xE0E0E0;
  Globals.Color6 = MakeRGBColor(158, 158, 158);
  Globals.Color7 = MakeRGBColor(240, 240, 240);
  Globals.Benutzer.ID = 2;
  Globals.MinPasswordLength = 2;
}

}  // namespace quib
