// The program-wide record's first values.
#include "app/common/appglobals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace quib {
namespace appglobals_test {
namespace {

// Checks the values InitAppGlobals gives a record and that the data folders derive from the base
// folder. Both tests work on local records, so AppGlobals is not changed and their order does not
// matter.
TEST(AppGlobals, InitFillsFoldersFilesColoursAndUser) {
  TAppGlobals g;
  // An old value put in beforehand, so that the empty name expected below proves the record is
  // reset and not merely filled.
  g.Benutzer.Name = "alt";
  InitAppGlobals(g);
  const TFolders& f = g.Folders;
  EXPECT_EQ(f.HomeDir, QCoreApplication::applicationDirPath() + "/");
  EXPECT_EQ(f.SysFileDir, f.HomeDir);
  EXPECT_EQ(f.DatenDir, f.HomeDir + "Daten/");
  EXPECT_EQ(f.CbxDir, f.HomeDir + "Listen/");
  EXPECT_EQ(f.HilfeDir, f.HomeDir + "Hilfe/");
  EXPECT_TRUE(f.ListenDir.isEmpty());
  EXPECT_TRUE(f.TempPrivateDir.isEmpty());
  // An ASSERT, since the checks of the folder itself mean little if this fails; it ends the test
  // at once.
  ASSERT_TRUE(f.TempGlobalDir.endsWith('/'));
  const QFileInfo temp(f.TempGlobalDir);
  EXPECT_TRUE(temp.isDir());
  EXPECT_EQ(temp.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);  // private to the process's user
  EXPECT_EQ(g.IFiles.QuibIni, f.HomeDir + "Quib.prm");
  EXPECT_EQ(g.IFiles.GridsIni, f.HomeDir + "Grids.prm");
  const TColor colours[] = {g.Color1, g.Color2, g.Color3, g.Color4, g.Color5, g.Color6, g.Color7};
  // The sixth and seventh are the results of MakeRGBColor: 158 is 0x9E and 240 is 0xF0, the same
  // in each channel.
  const TColor expected[] = {0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0x504E4E, 0xE0E0E0, 0x9E9E9E, 0xF0F0F0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(colours[i], expected[i]) << "Color" << i + 1;
  EXPECT_EQ(g.Benutzer.ID, 2);
  EXPECT_TRUE(g.Benutzer.Name.isEmpty());
  EXPECT_FALSE(g.Benutzer.IsAdmin);
  EXPECT_EQ(g.MinPasswordLength, 2);
}

TEST(AppGlobals, DataFoldersFollowTheBaseFolder) {
  TFolders f;
  // HomeDir stays empty here, so the expected paths can only come from SysFileDir.
  f.SysFileDir = "/srv/quib/";
  SetDataFolders(f);
  EXPECT_EQ(f.DatenDir, "/srv/quib/Daten/");
  EXPECT_EQ(f.CbxDir, "/srv/quib/Listen/");
}

}  // namespace
}  // namespace appglobals_test
}  // namespace quib
