// The first-run data folder and the one-time password marks.
#include "app/data/datafolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "app/common/appglobals.h"
#include "app/data/schema.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"

namespace quib {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

// Equal passwords give equal digests, which lets IsOneTimePassword match a user's Hash to a mark
// by plain comparison.
QString PasswordDigest(const QString& Password) {
  return QString::fromLatin1(
      QCryptographicHash::hash(kp::QStringToBytes(Password), QCryptographicHash::Md5).toHex());
}

QString NewOneTimePassword() {
  // No 0/O, 1/l/I: the password is read off a screen and typed in.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  QString password;
  // The alphabet has 57 characters and sizeof counts its closing null as a 58th. bounded(57)
  // yields 0 to 56, so the null is never picked.
  for (int i = 0; i < 16; ++i)
    password += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof(kAlphabet) - 1))]);
  return password;
}

bool IsOneTimePassword(kp::TDataSet& ControlTable, const QString& Hash) {
  // A row with an empty Wert must not mark a user who has no stored digest.
  if (Hash.isEmpty()) return false;
  // Both fields must match in the same row, so the table can hold marks for several passwords side
  // by side.
  return ControlTable.Locate(
      QStringLiteral("Eintrag;Wert"),
      kp::TVariant::ArrayOf({kp::TVariant(QString::fromLatin1(kOneTimePasswordEntry)), kp::TVariant(Hash)}), {});
}

namespace {

// The set-up's own database names on the default session.
const QString kBaseDatabase = QStringLiteral("QuibEinrichtungBasis");
const QString kDataDatabase = QStringLiteral("QuibEinrichtungDaten");

// Finds its database by name alone, so a TSetupDatabase of that name must be open during the call.
// Bind runs once the text is set, because the parameters it fills are those the text names.
void Run(const QString& DatabaseName, const QString& Text,
         const std::function<void(kc::TKELVORQuery&)>& Bind = {}) {
  kc::TKELVORQuery query(nullptr);
  query.SetDatabaseName(DatabaseName);
  query.SetSQLText(Text);
  if (Bind) Bind(query);
  query.ExecSQL();
}

void BindText(kc::TKELVORQuery& Query, const char* Name, const QString& Value) {
  Query.ParamByName(QString::fromLatin1(Name))->SetAsString(Value);
}

// A database of the set-up on Folder, closed when it goes.
struct TSetupDatabase {
  TSetupDatabase(const QString& Name, const QString& Folder) {
    Database.SetDatabaseName(Name);
    Database.SetDirectory(Folder);
    Database.Open();
  }
  kc::TKELVORDatabase Database{nullptr};
};

// The name a statement of the schema creates ("Tabelle Benutzer", "Index
// Name_sx"), for the step report.
QString StepOf(const QString& Statement) {
  // "CREATE TABLE Benutzer (...)" gives words[2] = "Benutzer" and the report "Tabelle Benutzer". A
  // statement whose second word is neither TABLE nor INDEX is reported whole.
  const QStringList words = Statement.split(u' ', Qt::SkipEmptyParts);
  if (words.size() >= 3 && words[1] == QStringLiteral("TABLE")) return QStringLiteral("Tabelle ") + words[2];
  if (words.size() >= 3 && words[1] == QStringLiteral("INDEX")) return QStringLiteral("Index ") + words[2];
  return Statement;
}

void Populate(const TFolders& Folders, const QString& AdminPassword, const TSetupStep& OnStep) {
  const auto step = [&](const QString& What) {
    // Calling an empty std::function throws, and OnStep is empty by default.
    if (OnStep) OnStep(What);
  };
  // The same digest goes into the control table and the administrator's row; their match makes the
  // first login ask for a new password.
  const QString digest = PasswordDigest(AdminPassword);

  step(QStringLiteral("Ordner Daten und Listen"));
  for (const QString& folder : {Folders.DatenDir, Folders.CbxDir})
    if (!QDir().mkdir(folder)) kp::DatabaseError(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder));
  for (const char* list : {"Nutzergruppen.cbx", "Ressourcenkategorie.cbx"}) {
    step(QStringLiteral("Liste ") + QString::fromLatin1(list));
    QFile file(Folders.CbxDir + QString::fromLatin1(list));
    // NewOnly makes the open fail on an existing file instead of emptying it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      kp::DatabaseError(QStringLiteral("Die Datei %1 kann nicht angelegt werden.").arg(file.fileName()));
  }

  step(QStringLiteral("Steuerdatei quib-sys.dat"));
  {
    TSetupDatabase base(kBaseDatabase, Folders.SysFileDir);
    // The hyphen makes the quotes around the table name necessary.
    Run(kBaseDatabase, QStringLiteral("CREATE TABLE \"quib-sys\" (Eintrag VARCHAR(50), Wert VARCHAR(250))"));
    Run(kBaseDatabase, QStringLiteral("INSERT INTO \"quib-sys\" (Eintrag, Wert) VALUES (:Eintrag, :Wert)"),
        [&](kc::TKELVORQuery& Query) {
          BindText(Query, "Eintrag", QString::fromLatin1(kOneTimePasswordEntry));
          BindText(Query, "Wert", digest);
        });
  }

  // Stays open to the end of the function for the Run calls below. On an exception it is destroyed
  // before CreateDataFolder's handler deletes the folder it works in.
  TSetupDatabase daten(kDataDatabase, Folders.DatenDir);
  for (const QString& statement : SchemaStatements()) {
    step(StepOf(statement));
    Run(kDataDatabase, statement);
  }
  step(QStringLiteral("Benutzer Admin"));
  // NoDelete is what Tdm checks to refuse this row's deletion and to restore its name, group and
  // login on updates.
  Run(kDataDatabase,
      QStringLiteral("INSERT INTO Benutzer (Name, Hash, Nutzergruppe, LoginName, NoDelete) "
                     "VALUES ('Admin', :Hash, 'Administrator', 'Admin', TRUE)"),
      [&](kc::TKELVORQuery& Query) { BindText(Query, "Hash", digest); });
}

}  // namespace

QString NewPasswordRefusal(const QString& Password, int MinLength) {
  if (Password.size() < MinLength) return QStringLiteral("Das Passwort muss min. %1 Zeichen lang sein!").arg(MinLength);
  if (!kp::UnstorableCharacters(Password).isEmpty())
    return QStringLiteral("Das Passwort enthält Zeichen, die nicht gespeichert werden können.");
  return QString();
}

void CreateDataFolder(const QString& BaseFolder, const QString& AdminPassword, const TSetupStep& OnStep) {
  // The minimum length comes from a fresh set of defaults, not from the running program's
  // AppGlobals.
  TAppGlobals defaults;
  InitAppGlobals(defaults);
  if (const QString refusal = NewPasswordRefusal(AdminPassword, defaults.MinPasswordLength); !refusal.isEmpty())
    kp::DatabaseError(refusal);

  const QFileInfo info(BaseFolder);
  // exists() follows links and is false for one whose target is gone, so isSymLink() is asked too.
  if (info.exists() || info.isSymLink())
    kp::DatabaseError(QStringLiteral("Der Ordner %1 existiert bereits und wird nicht verändert.").arg(BaseFolder));
  if (!info.dir().exists())
    kp::DatabaseError(QStringLiteral("Der übergeordnete Ordner von %1 existiert nicht.").arg(BaseFolder));
  // mkdir fails when the folder appeared meanwhile: only a folder made here
  // is ever removed again.
  if (!QDir().mkdir(BaseFolder))
    kp::DatabaseError(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(BaseFolder));

  TFolders folders;
  // The closing slash is needed where file names are appended directly. The absolute path keeps
  // the later removal independent of the current directory.
  folders.SysFileDir = QDir(BaseFolder).absolutePath() + u'/';
  SetDataFolders(folders);
  try {
    Populate(folders, AdminPassword, OnStep);
  } catch (...) {
    // The result is ignored so that the error that stopped the set-up is the one reported.
    QDir(folders.SysFileDir).removeRecursively();
    throw;
  }
}

}  // namespace quib
