// The program-wide record and its first values.
#include "app/common/appglobals.h"

#include "app/common/graphics.h"
#include "platform/base/folders.h"

namespace quib {

TAppGlobals AppGlobals;

void SetDataFolders(TFolders& folders) {
  folders.DatenDir = folders.SysFileDir + QStringLiteral("Daten/");
  folders.CbxDir = folders.SysFileDir + QStringLiteral("Listen/");
}

void InitAppGlobals(TAppGlobals& globals) {
  globals = TAppGlobals{};
  TFolders& folders = globals.Folders;
  folders.HomeDir = kelvor::platform::ProgramFolder();
  folders.TempGlobalDir = kelvor::platform::TempFolder();
  folders.SysFileDir = folders.HomeDir;
  SetDataFolders(folders);
  folders.HilfeDir = folders.HomeDir + QStringLiteral("Hilfe/");
  globals.IFiles.QuibIni = folders.HomeDir + QStringLiteral("Quib.prm");
  globals.IFiles.GridsIni = folders.HomeDir + QStringLiteral("Grids.prm");
  globals.Color1 = 0xE0E0E0;
  globals.Color2 = 0xE0E0E0;
  globals.Color3 = 0xE0E0E0;
  globals.Color4 = 0x504E4E;
  globals.Color5 = 0xE0E0E0;
  globals.Color6 = MakeRGBColor(158, 158, 158);
  globals.Color7 = MakeRGBColor(240, 240, 240);
  globals.Benutzer.ID = 2;
  globals.MinPasswordLength = 2;
}

}  // namespace quib
