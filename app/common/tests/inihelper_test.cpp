// Typed values through the ini helper, and the one-value routines' folder rule.
#include "app/common/inihelper.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/common/appglobals.h"

namespace quib {
namespace inihelper_test {
namespace {

// These tests write values through the ini helper and the one-value routines, then check both the
// raw bytes of the file and the values read back. Each test has its own temporary folder, so the
// file does not exist until the first write.
class IniHelperTest : public ::testing::Test {
 protected:
  QString Path() const { return FFolder.filePath("Quib.prm"); }
  // Reads the file past the helper, so line ends and number formats are compared exactly. A file
  // that cannot be opened gives an empty array.
  QByteArray Bytes() const {
    QFile file(Path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir FFolder;
};

TEST_F(IniHelperTest, TheActiveSectionIsTrimmedAndGeneralWhenEmpty) {
  TIniHelper ini(Path());
  EXPECT_EQ(ini.FileName(), Path());
  EXPECT_EQ(ini.ActiveSection(), "General");
  ini.SetActiveSection("  Buchungen ");
  EXPECT_EQ(ini.ActiveSection(), "Buchungen");
  // Blanks alone are trimmed to nothing, which selects "General" again instead of keeping
  // "Buchungen".
  ini.SetActiveSection("   ");
  EXPECT_EQ(ini.ActiveSection(), "General");
}

TEST_F(IniHelperTest, EveryTypeIsStoredAsTextAndReadBack) {
  TIniHelper ini(Path());
  ini.SetActiveSection("Buchungen");
  const QDateTime when(QDate(2024, 12, 24), QTime(13, 45, 7));
  ini.Write("Text", "Raum 1, Erdgeschoss");
  ini.Write("Zahl", int32_t{-42});
  // 2^40 does not fit into 32 bits, so a value cut to int32_t on the way would show.
  ini.Write("Gross", int64_t{1} << 40);
  ini.Write("An", true);
  ini.Write("Aus", false);
  ini.Write("Wann", when);
  ini.Write("Faktor", 1.25);
  // Booleans are stored as 1 and 0, the fraction with a decimal comma and the date with the day
  // first, whatever order the reads below use.
  EXPECT_EQ(Bytes(),
            "[Buchungen]\r\nText=Raum 1, Erdgeschoss\r\nZahl=-42\r\nGross=1099511627776\r\nAn=1\r\nAus=0\r\n"
            "Wann=24.12.2024 13:45:07\r\nFaktor=1,25\r\n");
  EXPECT_EQ(ini.Read("Text", "-"), "Raum 1, Erdgeschoss");
  EXPECT_EQ(ini.Read("Zahl", int32_t{0}), -42);
  EXPECT_EQ(ini.Read("Gross", int64_t{0}), int64_t{1} << 40);
  // The defaults here and below differ from the stored values, so falling back to one would fail
  // the test.
  EXPECT_TRUE(ini.Read("An", false));
  EXPECT_FALSE(ini.Read("Aus", true));
  EXPECT_EQ(ini.Read("Wann", QDateTime()), when);
  EXPECT_EQ(ini.Read("Faktor", 0.0), 1.25);
}

TEST_F(IniHelperTest, BadTextReadsAsTheDefault) {
  TIniHelper ini(Path());
  ini.Write("Kaputt", "kein Wert");
  const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0));
  EXPECT_EQ(ini.Read("Kaputt", int32_t{7}), 7);
  EXPECT_EQ(ini.Read("Kaputt", int64_t{8}), 8);
  EXPECT_TRUE(ini.Read("Kaputt", true));
  EXPECT_EQ(ini.Read("Kaputt", fallback), fallback);
  EXPECT_EQ(ini.Read("Kaputt", 2.5), 2.5);
  EXPECT_EQ(ini.Read("Fehlt", "leer"), "leer");
  EXPECT_EQ(ini.Read("Fehlt", int32_t{3}), 3);
}

TEST_F(IniHelperTest, ANameWithoutFolderLiesInTheProgramFolder) {
  // AppGlobals is shared by the whole program, so the folders are put back at the end. Nothing in
  // between may leave the test early, as a failed ASSERT would.
  const TFolders saved = AppGlobals.Folders;
  AppGlobals.Folders.HomeDir = FFolder.path() + "/";
  IniWriteValue("Quib.prm", "Pfad", "SysFile", QStringLiteral("/srv/quib/"));
  IniWriteValue("Quib.prm", "Optionen", "Faktor", 0.5);
  IniWriteValue("Quib.prm", "Optionen", "Aktiv", true);
  // The full path leads to the same file as the bare name, so this value joins the section begun
  // above.
  IniWriteValue(Path(), "Optionen", "Anzahl", 12);
  // Section and key are found although their letter case differs from what was written.
  EXPECT_EQ(IniReadString("Quib.prm", "pfad", "sysfile", ""), "/srv/quib/");
  EXPECT_EQ(IniReadString(Path(), "Optionen", "Fehlt", "vorgabe"), "vorgabe");
  AppGlobals.Folders = saved;
  // The one-value routine writes a boolean as "True", unlike the helper's 1, so the two forms are
  // not interchangeable as text.
  EXPECT_EQ(Bytes(), "[Pfad]\r\nSysFile=/srv/quib/\r\n\r\n[Optionen]\r\nFaktor=0,5\r\nAktiv=True\r\nAnzahl=12\r\n");
}

}  // namespace
}  // namespace inihelper_test
}  // namespace quib
