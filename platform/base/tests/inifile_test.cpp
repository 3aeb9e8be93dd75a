// Ini files against files written the Windows way, byte-exact results of
// writes, the typed reads, refused names, and writes that fail or die part-way.
#include "platform/base/inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/base/wholefile.h"

// Byte strings in failure messages as text with escapes.
void PrintTo(const QByteArray& Bytes, std::ostream* Out) {
  *Out << '"';
  for (const char c : Bytes) {
    // The unsigned copy keeps bytes from 0x80 up positive, so the hex output stays two digits:
    // 0xFC prints as \xfc, where a signed char would print as fffffffc.
    const auto b = static_cast<unsigned char>(c);
    // Carriage return and line feed are tested before the range check, which would otherwise print
    // them as hex. The number base set by std::hex sticks to the stream, hence the std::dec after
    // each byte.
    if (c == '\r') *Out << "\\r";
    else if (c == '\n') *Out << "\\n";
    else if (b < 32 || b >= 127) *Out << "\\x" << std::hex << int(b) << std::dec;
    else *Out << c;
  }
  *Out << '"';
}

namespace kelvor::platform {
namespace inifile_test {
namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder of
// its own, which goes when the fixture is destroyed.
class IniFileTest : public ::testing::Test {
 protected:
  QString PathOf(const QString& Name) const { return FFolder.filePath(Name); }
  QString Prepare(const QByteArray& Bytes, const QString& Name = QStringLiteral("Quib.prm")) const {
    // WriteOnly empties a file that already exists. The local QFile closes when the function
    // returns, so the bytes are in the file before a caller opens the path.
    QFile file(PathOf(Name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
    return PathOf(Name);
  }
  QByteArray Bytes(const QString& Path) const {
    QFile file(Path);
    // The marker text keeps a file that cannot be opened apart from an empty one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Hidden files are listed too, so a temporary file with a hidden name would also show up.
  QStringList FolderEntries() const { return QDir(FFolder.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir FFolder;
};

// Written by a Windows editor: CRLF, Windows-1252 umlauts (0xFC, 0xDF, 0xC4),
// mixed-case names, blanks around names and values, no final line break.
const QByteArray kWindowsFile =
    "; Parameter\r\n"
    "[Pfad]\r\n"
    "SysFile = /srv/quib/ \t\r\n"
    "\r\n"
    "  [ Forms ]  \r\n"
    "frmMain1920x1080=10,20,800,600,0\r\n"
    "[Gr\xFC\xDF" "e]\r\n"
    "Schl\xFCssel=\xC4rger und \xDC" "bel\r\n"
    "Zitat=\"  in Anf\xFChrung  \"\r\n"
    ";Versteckt=1\r\n"
    "ohne Gleichheitszeichen\r\n"
    "[pfad]\r\n"
    "SysFile=zweiter Abschnitt\r\n"
    "Letzte=ohne Zeilenende";

TEST_F(IniFileTest, ReadsAFileWrittenTheWindowsWay) {
  const TIniFile ini(Prepare(kWindowsFile));
  EXPECT_EQ(ini.ReadString("PFAD", "sysfile", "-"), "/srv/quib/");  // first section of a name counts
  EXPECT_EQ(ini.ReadString("forms", "FRMMAIN1920X1080", "-"), "10,20,800,600,0");
  // Names match without regard to case beyond ASCII as well: the stored byte 0xFC reads as ü and
  // is found under Ü.
  EXPECT_EQ(ini.ReadString(u8"GRÜßE", u8"SCHLÜSSEL", "-"), u8"Ärger und Übel");
  // The quotes around a value are dropped and the blanks inside them stay, whereas the unquoted
  // SysFile value above loses its trailing blank and tab.
  EXPECT_EQ(ini.ReadString(u8"Grüße", "Zitat", "-"), u8"  in Anführung  ");
  EXPECT_EQ(ini.ReadString(u8"Grüße", ";Versteckt", "-"), "-");  // a comment is no entry
  EXPECT_EQ(ini.ReadString(u8"Grüße", "ohne Gleichheitszeichen", "-"), "-");
  EXPECT_EQ(ini.ReadString("Pfad", "Letzte", "-"), "-");  // in the second [pfad], which does not count
  // The ue and ss spelling is a different name, so the default comes back.
  EXPECT_EQ(ini.ReadString("Gruesse", "Zitat", "-"), "-");
  // Each section name is listed once, in file order, without the blanks inside its brackets and in
  // the spelling of its first header: the later [pfad] adds nothing.
  EXPECT_EQ(ini.ReadSections(), QStringList({"Pfad", "Forms", u8"Grüße"}));
  // Only real entries are listed; the commented line and the line without an equals sign are left
  // out.
  EXPECT_EQ(ini.ReadSection(u8"grüße"), QStringList({u8"Schlüssel", "Zitat"}));
  EXPECT_EQ(ini.ReadSectionValues("Forms"), QStringList({"frmMain1920x1080=10,20,800,600,0"}));
  EXPECT_TRUE(ini.SectionExists("FORMS"));
  EXPECT_TRUE(ini.ValueExists("pfad", "SYSFILE"));
  EXPECT_FALSE(ini.ValueExists("Forms", "SysFile"));
}

TEST_F(IniFileTest, AWriteChangesOneLineAndKeepsEveryOtherByte) {
  const QString path = Prepare(kWindowsFile);
  TIniFile ini(path);
  // The call spells both names differently from the file. The expected bytes below keep the file's
  // own spelling, so a write to an existing key replaces just the value.
  ini.WriteString("forms", "FRMMAIN1920X1080", u8"1,2,3,4,2");
  ini.WriteString("Pfad", "Neu", u8"Größe");  // after the section's last line that is not blank
  ini.WriteString("pfad", "Letzte", "  da  ");  // into the first [Pfad], which counts
  QByteArray expected = kWindowsFile;
  expected.replace("frmMain1920x1080=10,20,800,600,0", "frmMain1920x1080=1,2,3,4,2");
  // Both new lines go before the blank line that ends the first [Pfad], in the order they were
  // written, and the blanks around "da" are gone. The literal is split after \xDF because the
  // following e is a hex digit and would be taken into the escape.
  expected.replace("SysFile = /srv/quib/ \t\r\n", "SysFile = /srv/quib/ \t\r\nNeu=Gr\xF6\xDF" "e\r\nLetzte=da\r\n");
  // The prepared file ends without a line break; after the writes its last line has one.
  expected.append("\r\n");
  EXPECT_EQ(ini.ReadString("PFAD", "letzte", ""), "da");
  EXPECT_EQ(Bytes(path), expected);
}

TEST_F(IniFileTest, NewFilesAndSectionsAreWrittenWithCrLf) {
  const QString path = PathOf("Grids.prm");
  TIniFile ini(path);
  // Reading from a file that does not exist yet gives the default and raises nothing.
  EXPECT_EQ(ini.ReadString("Panel4gdResso", "ColumnsCount", "none"), "none");
  ini.WriteInteger("Panel4gdResso", "ColumnsCount", 2);
  ini.WriteString("Panel4gdResso", "gdResso0", "Name,120,1,Name, Vorname");
  ini.WriteBool("Buchungen", "Raster", true);
  // A blank line is put before the second section but not at the start of the file. The value with
  // commas and a blank inside is stored without quotes, and true is stored as 1.
  EXPECT_EQ(Bytes(path),
            "[Panel4gdResso]\r\nColumnsCount=2\r\ngdResso0=Name,120,1,Name, Vorname\r\n"
            "\r\n[Buchungen]\r\nRaster=1\r\n");
  // Nothing is cached: a second object on the file sees each write at once.
  const TIniFile other(path);
  EXPECT_EQ(other.ReadInteger("PANEL4GDRESSO", "columnscount", 0), 2);
  // The object named other was made before this write and still reads 3 afterwards.
  ini.WriteInteger("Panel4gdResso", "ColumnsCount", 3);
  EXPECT_EQ(other.ReadInteger("Panel4gdResso", "ColumnsCount", 0), 3);
}

TEST_F(IniFileTest, IntegersAndBooleansReadAsTheFormLibraryReadsThem) {
  struct TCase {
    const char* Stored;
    int32_t Expected;
  };
  // An expected -99 means the text was refused, as that is the default passed in. Hex may fill all
  // 32 bits and wraps to the signed value, so 0xFFFFFFFF gives -1, but 0x100000000 needs a 33rd
  // bit and is refused. Decimal has to fit the signed range: 2147483647 is taken, 2147483648 is
  // not.
  const TCase cases[] = {
      {"42", 42},           {"-17", -17},         {"+5", 5},           {"0x1F", 31},
      {"$10", 16},          {"0xFFFFFFFF", -1},   {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},                  {"2147483648", -99}, {"12abc", -99},
      {"", -99},            {"0x", -99},          {"1.5", -99},        {"0x100000000", -99},
  };
  const QString path = PathOf("numbers.prm");
  TIniFile ini(path);
  for (const TCase& c : cases) {
    ini.WriteString("Zahlen", "Wert", c.Stored);
    EXPECT_EQ(ini.ReadInteger("Zahlen", "Wert", -99), c.Expected) << c.Stored;
  }
  EXPECT_EQ(ini.ReadInteger("Zahlen", "fehlt", 7), 7);
  // Any of these non-zero numbers counts as true. The default passed is the opposite of the
  // expected result, so the answer must come from the stored value; the check for false below does
  // the same.
  for (const char* stored : {"1", "2", "-1"}) {
    ini.WriteString("Zahlen", "Schalter", stored);
    EXPECT_TRUE(ini.ReadBool("Zahlen", "Schalter", false)) << stored;
  }
  ini.WriteBool("Zahlen", "Schalter", false);
  EXPECT_FALSE(ini.ReadBool("Zahlen", "Schalter", true));
  ini.WriteString("Zahlen", "Schalter", "ja");
  EXPECT_TRUE(ini.ReadBool("Zahlen", "Schalter", true));  // no number: the default
}

TEST_F(IniFileTest, NamesAndValuesThatWouldBecomeOtherLinesAreRefused) {
  const QString path = Prepare(kWindowsFile);
  TIniFile ini(path);
  // Each pair would be read back as something else: a bracket closes the header early, a line
  // break starts a new line, an equals sign in the key moves the split between key and value, and
  // a leading [ or ; makes the entry look like a header or a comment.
  const std::pair<QString, QString> names[] = {
      {"", "Key"},  {"   ", "Key"},    {"A]B", "Key"}, {"A\nB", "Key"}, {"Pfad", ""},
      {"Pfad", "K=V"}, {"Pfad", "[K]"}, {"Pfad", ";K"},  {"Pfad", "K\r"},
  };
  for (const auto& [section, key] : names)
    EXPECT_THROW(ini.WriteString(section, key, "x"), EIniFileException) << section.toStdString() << "/" << key.toStdString();
  // Written as it stands, this value would add a section header and a second SysFile line to the
  // file.
  EXPECT_THROW(ini.WriteString("Pfad", "SysFile", "a\r\n[Pfad]\r\nSysFile=/anders"), EIniFileException);
  // One comparison after all the refused writes is enough: had any of them changed the file, the
  // bytes would differ here.
  EXPECT_EQ(Bytes(path), kWindowsFile);
}

TEST_F(IniFileTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  const QString path = PathOf("text.prm");
  TIniFile ini(path);
  ini.WriteString("Text", "Euro", u8"5 € für 名前");
  // The euro sign has a place in Windows-1252, byte 0x80, and ü is 0xFC. The two Japanese
  // characters have none and become one question mark each, so the read below cannot bring them
  // back.
  EXPECT_EQ(Bytes(path), "[Text]\r\nEuro=5 \x80 f\xFCr ??\r\n");
  EXPECT_EQ(ini.ReadString("Text", "Euro", ""), u8"5 € für ??");
}

TEST_F(IniFileTest, KeysAndSectionsAreDeleted) {
  const QString path = Prepare(kWindowsFile);
  TIniFile ini(path);
  // Removing the last entry of a section leaves its header, so the section still exists.
  ini.DeleteKey("FORMS", "frmmain1920x1080");
  EXPECT_FALSE(ini.ValueExists("Forms", "frmMain1920x1080"));
  EXPECT_TRUE(ini.SectionExists("Forms"));
  ini.EraseSection("PFAD");  // both sections of that name
  EXPECT_EQ(ini.ReadSections(), QStringList({"Forms", u8"Grüße"}));
  // The comment before the first header belongs to no section and stays. The blank line after
  // SysFile counts as part of [Pfad] and goes with it.
  EXPECT_EQ(Bytes(path),
            "; Parameter\r\n  [ Forms ]  \r\n[Gr\xFC\xDF" "e]\r\nSchl\xFCssel=\xC4rger und \xDC" "bel\r\n"
            "Zitat=\"  in Anf\xFChrung  \"\r\n;Versteckt=1\r\nohne Gleichheitszeichen\r\n");
  const QByteArray before = Bytes(path);
  // Deleting a key or section that is not there raises nothing and leaves the bytes as they were.
  ini.DeleteKey("Forms", "fehlt");
  ini.EraseSection("fehlt");
  EXPECT_EQ(Bytes(path), before);
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenIsLeftAsItWas) {
  // A read-only file, and a name that is a folder (it cannot be read, so a
  // write must not replace it with the one new line).
  const QString readOnly = Prepare("[A]\r\nB=1\r\n", "readonly.prm");
  // With its write bits gone the file is refused by its mode, even for an account such as root
  // that could open it for writing anyway.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  TIniFile ini(readOnly);
  EXPECT_THROW(ini.WriteString("A", "B", "2"), EIniFileException);
  EXPECT_EQ(ini.ReadString("A", "B", ""), "1");

  ASSERT_TRUE(QDir(FFolder.path()).mkdir("folder.prm"));
  TIniFile folder(PathOf("folder.prm"));
  EXPECT_EQ(folder.ReadString("A", "B", "default"), "default");
  EXPECT_THROW(folder.WriteString("A", "B", "2"), EIniFileException);
  EXPECT_TRUE(QFileInfo(PathOf("folder.prm")).isDir());

  // The parent folder does not exist, so there is no place for the temporary file that a write
  // begins with.
  TIniFile noFolder(PathOf("missing/Quib.prm"));
  EXPECT_THROW(noFolder.WriteString("A", "B", "2"), EIniFileException);
}

// A file larger than one piece, so a write can stop between pieces.
QByteArray LargeFile() {
  QByteArray bytes;
  // A section takes 40 bytes plus the digits of its number: 10 of 41, 90 of 42 and 200 of 43 bytes
  // make 12790, which is more than three pieces of 4096.
  for (int i = 0; i < 300; ++i) bytes += "[Abschnitt" + QByteArray::number(i) + "]\r\nWert=" + QByteArray(20, 'x') + "\r\n";
  return bytes;
}

TEST_F(IniFileTest, AWriteThatFailsPartWayLeavesThePreviousFileWhole) {
  const QByteArray previous = LargeFile();
  ASSERT_GT(previous.size(), 2 * WholeFilePieceSize);
  const QString path = Prepare(previous);
  qint64 seen = 0;
  // Returning false after the first piece stops the write there, so seen stays at 4096.
  SetWholeFileHooks({.AfterPiece = [&seen](qint64 Written) {
    seen = Written;
    return false;
  }});
  TIniFile ini(path);
  EXPECT_THROW(ini.WriteString("Abschnitt0", "Wert", "neu"), EIniFileException);
  // The hooks are shared by the whole process; left in place they would also stop the write
  // further down and those of later tests.
  SetWholeFileHooks({});
  EXPECT_EQ(seen, WholeFilePieceSize);
  EXPECT_EQ(Bytes(path), previous);
  EXPECT_EQ(FolderEntries(), QStringList({"Quib.prm"}));  // no temporary file is left
  // The same object can write again once the hook is gone; a failed write leaves nothing behind
  // that blocks the next.
  ini.WriteString("Abschnitt0", "Wert", "neu");
  EXPECT_EQ(ini.ReadString("Abschnitt0", "Wert", ""), "neu");
}

TEST_F(IniFileTest, AWriterThatDiesPartWayLeavesThePreviousFileWhole) {
  const QByteArray previous = LargeFile();
  const QString path = Prepare(previous);
  QProcess writer;
  // The writer has to be a process of its own, because SIGKILL cannot be caught and would end the
  // test program too.
  writer.start(QStringLiteral(KELVOR_TEST_BIN_DIR "/inifile_dying_writer"), {path});
  ASSERT_TRUE(writer.waitForFinished(30000));
  EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
  // The helper prints a word only if its write returns, so empty output shows that it died inside
  // the write.
  EXPECT_TRUE(writer.readAllStandardOutput().isEmpty());
  EXPECT_EQ(Bytes(path), previous);
  TIniFile ini(path);
  // The last section is read to show that the file is complete to its end, not just at the start.
  EXPECT_EQ(ini.ReadString("Abschnitt299", "Wert", ""), QString(20, u'x'));
  ini.WriteString("Forms", "frmMain1920x1080", "1,2,3,4,0");
  EXPECT_EQ(ini.ReadString("Forms", "frmMain1920x1080", ""), "1,2,3,4,0");
}

}  // namespace
}  // namespace inifile_test
}  // namespace kelvor::platform
