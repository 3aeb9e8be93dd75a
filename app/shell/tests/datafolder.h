// A first-run data folder for the shell's and the login's tests: the control
// table in the base folder, the program's tables in "Daten", the empty
// "Listen", and three users: the built-in administrator "Admin" with a
// one-time password, "Erika" (a standard user with a password of her own)
// and "Neu" (no password yet).
#pragma once

#include <QDir>
#include <QString>

#include "app/data/schema.h"
#include "app/pages/login/passwords.h"
#include "components/query/query.h"
#include "components/session/database.h"

namespace quib::testing {

inline const QString kAdminOneTime = QStringLiteral("Start-123");
inline const QString kErikaPassword = QStringLiteral("Gänseblümchen");

inline void RunStatements(const QString& folder, const QStringList& statements) {
  namespace kc = kelvor::components;
  kc::TKELVORDatabase database(nullptr);
  database.SetDatabaseName(QStringLiteral("QuibFirstRun"));
  database.SetDirectory(folder);
  database.Open();
  for (const QString& text : statements) {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("QuibFirstRun"));
    query.SetSQLText(text);
    query.ExecSQL();
  }
}

// Makes the data folder under `base` (which must exist) with the default
// session of this process; `base` ends without '/'.
inline void MakeDataFolder(const QString& base) {
  QDir(base).mkpath(QStringLiteral("Daten"));
  QDir(base).mkpath(QStringLiteral("Listen"));
  RunStatements(base, {QStringLiteral("CREATE TABLE \"quib-sys\" (Eintrag VARCHAR(20))")});
  QStringList statements = SchemaStatements();
  const auto user = [](const QString& name, const QString& hash, const QString& group, const QString& login,
                       bool noDelete) {
    return QStringLiteral("INSERT INTO Benutzer (Name, Hash, Nutzergruppe, LoginName, NoDelete) "
                          "VALUES ('%1', %2, '%3', '%4', %5)")
        .arg(name, hash.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + hash + QLatin1Char('\''), group,
             login, noDelete ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
  };
  statements << user(QStringLiteral("Admin"), OneTimePasswordHash(kAdminOneTime), QStringLiteral("Administrator"),
                     QStringLiteral("Admin"), true)
             << user(QStringLiteral("Erika Muster"), PasswordDigest(kErikaPassword), QStringLiteral("Standardnutzer"),
                     QStringLiteral("Erika"), false)
             << user(QStringLiteral("Neu"), QString(), QStringLiteral("Standardnutzer"), QStringLiteral("Neu"), false);
  RunStatements(base + QStringLiteral("/Daten"), statements);
}

}  // namespace quib::testing
