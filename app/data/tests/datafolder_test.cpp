// The first-run data folder: what the booking program finds in it, the
// administrator's one-time password, the refusals that leave everything as
// it was, a failure part-way that leaves nothing, and the set-up program's
// command line.
#include "app/data/datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "app/data/tests/datatest.h"
#include "platform/data/core/exceptions.h"

namespace quib::testing {
namespace datafolder_test {
namespace {

class DataFolderTest : public ::testing::Test {
 protected:
  void TearDown() override { kc::GetEngineInstance()->SetActive(false); }

  // Every file under Folder, with its size, as "path:size" lines.
  static QStringList Listing(const QString& Folder) {
    QStringList lines;
    const QDir root(Folder);
    for (const QFileInfo& info : root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
      lines << root.relativeFilePath(info.filePath()) + u':' + QString::number(info.size());
      if (info.isDir())
        for (const QString& inner : Listing(info.filePath())) lines << info.fileName() + u'/' + inner;
    }
    return lines;
  }
  // The administrator's Hash in the data folder of Base.
  static QString AdminHash(const QString& Base) {
    kc::TKELVORDatabase daten(nullptr);
    daten.SetDatabaseName(QStringLiteral("Pruefung"));
    daten.SetDirectory(QDir(Base).filePath(QStringLiteral("Daten")));
    daten.Open();
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Pruefung"));
    query.SetSQLText(QStringLiteral("SELECT Hash FROM Benutzer WHERE LoginName = 'Admin'"));
    query.Open();
    return query.Fields()[0]->AsString();
  }

  QTemporaryDir FParent;
  const QString FBase = FParent.filePath(QStringLiteral("quib"));
  TRecordingDialogs FDialogs;
  kp::TMessageDialogsScope FScope{FDialogs};
};

TEST_F(DataFolderTest, DigestIsLowerCaseMd5OfTheWindows1252Text) {
  EXPECT_EQ(PasswordDigest(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
  // "ä€" is E4 80 in Windows-1252, not its UTF-8 bytes.
  EXPECT_EQ(PasswordDigest(QStringLiteral("ä€")), QStringLiteral("33be7d70fdd1a683ef437f6d4a6b37e8"));
  const QString made = NewOneTimePassword();
  EXPECT_EQ(made.size(), 16);
  EXPECT_NE(made, NewOneTimePassword());
}

TEST_F(DataFolderTest, TheBookingProgramStartsOnAMadeFolder) {
  CreateDataFolder(FBase, QStringLiteral("geheim"));
  // The booking program starts an engine of its own settings.
  kc::GetEngineInstance()->SetActive(false);
  for (const char* list : {"Listen/Nutzergruppen.cbx", "Listen/Ressourcenkategorie.cbx"}) {
    const QFileInfo info(QDir(FBase).filePath(QString::fromLatin1(list)));
    EXPECT_TRUE(info.exists() && info.size() == 0) << list;
  }

  const TAppGlobals saved = AppGlobals;
  AppGlobals.Folders.SysFileDir = FBase + u'/';
  SetDataFolders(AppGlobals.Folders);
  AppGlobals.Folders.TempGlobalDir = FParent.path() + u'/';
  {
    Tdm module(nullptr);
    // The control table as the main window opens it: the folder as the
    // database name, the file name as the table name.
    module.tblSys.SetDatabaseName(AppGlobals.Folders.SysFileDir);
    module.tblSys.SetTableName(QStringLiteral("quib-sys.dat"));
    module.tblSys.Open();
    module.DataBaseOpen();
    for (TMPVTable* table : {&module.tblBenutzer, &module.tblBenutzerLocate, &module.tblBuchungenMD,
                             &module.tblBuchungenMR, &module.tblResso, &module.tblRessoBuch, &module.tblRessoMR})
      EXPECT_TRUE(table->Active()) << table->TableName().toStdString();
    // A missing table or index would have been reported by the table's opening.
    EXPECT_TRUE(FDialogs.Texts.empty()) << FDialogs.Texts.front().toStdString();

    TMPVTable& users = module.tblBenutzer;
    ASSERT_EQ(users.RecordCount(), 1);
    const QString hash = users.FieldByName(QStringLiteral("Hash"))->AsString();
    EXPECT_EQ(hash, PasswordDigest(QStringLiteral("geheim")));
    EXPECT_EQ(users.FieldByName(QStringLiteral("LoginName"))->AsString(), QStringLiteral("Admin"));
    EXPECT_EQ(users.FieldByName(QStringLiteral("Nutzergruppe"))->AsString(), QStringLiteral("Administrator"));
    EXPECT_TRUE(users.FieldByName(QStringLiteral("NoDelete"))->AsBoolean());

    // The one-time mark: the set-up's digest is marked, any other is not,
    // so a changed password is no longer one.
    EXPECT_TRUE(IsOneTimePassword(module.tblSys, hash));
    EXPECT_FALSE(IsOneTimePassword(module.tblSys, PasswordDigest(QStringLiteral("anders"))));
    EXPECT_FALSE(IsOneTimePassword(module.tblSys, QString()));

    module.KELVORDatabase1.Close();
    module.tblSys.Close();
  }
  AppGlobals = saved;
}

TEST_F(DataFolderTest, RefusalsTouchNothing) {
  // An existing folder, even an empty one, stays as it was.
  const QString existing = FParent.filePath(QStringLiteral("vorhanden"));
  ASSERT_TRUE(QDir().mkpath(existing + QStringLiteral("/Daten")));
  const QStringList before = Listing(FParent.path());

  struct {
    QString Folder;
    QString Password;
    const char* Message;
  } const cases[] = {
      {existing, QStringLiteral("geheim"), "existiert bereits"},
      {existing + QStringLiteral("/Daten"), QStringLiteral("geheim"), "existiert bereits"},
      {FParent.filePath(QStringLiteral("fehlt/quib")), QStringLiteral("geheim"), "übergeordnete"},
      {FBase, QStringLiteral("x"), "min. 2 Zeichen"},
      {FBase, QStringLiteral("Пароль"), "Zeichen"},
  };
  for (const auto& c : cases) {
    try {
      CreateDataFolder(c.Folder, c.Password);
      ADD_FAILURE() << "not refused: " << c.Folder.toStdString();
    } catch (const kp::Exception& E) {
      EXPECT_TRUE(E.Message().contains(QString::fromUtf8(c.Message))) << E.Message().toStdString();
    }
    EXPECT_EQ(Listing(FParent.path()), before) << c.Folder.toStdString();
  }
}

TEST_F(DataFolderTest, AFailurePartWayLeavesNothing) {
  for (const char* failing : {"Liste Ressourcenkategorie.cbx", "Tabelle Buchungen", "Benutzer Admin"}) {
    QStringList steps;
    EXPECT_THROW(CreateDataFolder(FBase, QStringLiteral("geheim"),
                                  [&](const QString& What) {
                                    steps << What;
                                    if (What == QString::fromLatin1(failing))
                                      kp::DatabaseError(QStringLiteral("Festplatte voll"));
                                  }),
                 kp::EDatabaseError);
    EXPECT_TRUE(steps.contains(QString::fromLatin1(failing))) << steps.join(u',').toStdString();
    EXPECT_FALSE(QFileInfo::exists(FBase)) << failing;
    EXPECT_TRUE(Listing(FParent.path()).isEmpty()) << failing;
    kc::GetEngineInstance()->SetActive(false);
  }
  // The folder can be made after a failed attempt.
  CreateDataFolder(FBase, QStringLiteral("geheim"));
  EXPECT_EQ(AdminHash(FBase), PasswordDigest(QStringLiteral("geheim")));
}

// quibsetup: exit code, what it prints, what it stores.
TEST_F(DataFolderTest, SetupProgramPrintsTheOneTimePasswordOnce) {
  const auto run = [](const QStringList& Arguments, const QString& Password, QString* Out, QString* Err) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUIB_ADMIN_PASSWORD"));
    if (!Password.isEmpty()) environment.insert(QStringLiteral("QUIB_ADMIN_PASSWORD"), Password);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KELVOR_TEST_BIN_DIR "/quibsetup"), Arguments);
    EXPECT_TRUE(program.waitForFinished(60000));
    *Out = QString::fromLocal8Bit(program.readAllStandardOutput());
    *Err = QString::fromLocal8Bit(program.readAllStandardError());
    return program.exitCode();
  };
  QString out, err;
  ASSERT_EQ(run({FBase}, QString(), &out, &err), 0) << err.toStdString();
  const QString marker = QStringLiteral("Einmal-Passwort des Benutzers Admin: ");
  const qsizetype at = out.indexOf(marker);
  ASSERT_GE(at, 0) << out.toStdString();
  const QString password = out.mid(at + marker.size(), 16);
  EXPECT_EQ(AdminHash(FBase), PasswordDigest(password));
  kc::GetEngineInstance()->SetActive(false);

  const QStringList before = Listing(FBase);
  EXPECT_EQ(run({FBase}, QString(), &out, &err), 1);
  EXPECT_TRUE(err.contains(QStringLiteral("existiert bereits"))) << err.toStdString();
  EXPECT_FALSE(out.contains(marker));
  EXPECT_EQ(Listing(FBase), before);

  const QString second = FParent.filePath(QStringLiteral("zweiter"));
  ASSERT_EQ(run({second}, QStringLiteral("Anfang1"), &out, &err), 0) << err.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("Anfang1")));
  EXPECT_EQ(AdminHash(second), PasswordDigest(QStringLiteral("Anfang1")));

  EXPECT_EQ(run({}, QString(), &out, &err), 2);
  EXPECT_TRUE(err.startsWith(QStringLiteral("Aufruf: quibsetup ORDNER")));
  EXPECT_EQ(run({QStringLiteral("a"), QStringLiteral("b")}, QString(), &out, &err), 2);
}

}  // namespace
}  // namespace datafolder_test
}  // namespace quib::testing
