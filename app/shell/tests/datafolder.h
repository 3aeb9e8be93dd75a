// A first-run data folder for the shell's and the login's tests, as the
// set-up program makes it (the built-in administrator "Admin" with a one-time
// password), with two more users: "Erika" (a standard user with a password of
// her own) and "Neu" (no password yet).
#pragma once

#include <QString>

#include "app/data/datafolder.h"
#include "components/query/query.h"
#include "components/session/database.h"

namespace quib::testing {

inline const QString kAdminOneTime = QStringLiteral("Start-123");
inline const QString kErikaPassword = QStringLiteral("Gänseblümchen");

// Makes the base folder `Base` (which must not exist yet) with the default
// session of this process.
inline void MakeDataFolder(const QString& Base) {
  namespace kc = kelvor::components;
  CreateDataFolder(Base, kAdminOneTime);
  kc::TKELVORDatabase database(nullptr);
  database.SetDatabaseName(QStringLiteral("QuibTestDaten"));
  database.SetDirectory(Base + QStringLiteral("/Daten"));
  database.Open();
  const QString insert = QStringLiteral(
      "INSERT INTO Benutzer (Name, Hash, Nutzergruppe, LoginName, NoDelete) VALUES ('%1', %2, 'Standardnutzer', '%3', "
      "FALSE)");
  for (const QString& text :
       {insert.arg(QStringLiteral("Erika Muster"), QLatin1Char('\'') + PasswordDigest(kErikaPassword) + QLatin1Char('\''),
                   QStringLiteral("Erika")),
        insert.arg(QStringLiteral("Neu"), QStringLiteral("NULL"), QStringLiteral("Neu"))}) {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("QuibTestDaten"));
    query.SetSQLText(text);
    query.ExecSQL();
  }
}

}  // namespace quib::testing
