// A first-run data folder and the one-time password of its administrator.
//
// The set-up program makes a new base folder with everything the booking
// program needs to start on it:
//   <base>/quib-sys.dat      the control table: Eintrag VARCHAR(50),
//                            Wert VARCHAR(250) (the program needs only that
//                            it exists and opens; it also holds the
//                            one-time password marks below)
//   <base>/Daten/            "Benutzer", "Buchungen", "Ressourcen" with
//                            their indexes, and the built-in administrator
//                            row (LoginName "Admin", NoDelete true)
//   <base>/Listen/           "Nutzergruppen.cbx", "Ressourcenkategorie.cbx",
//                            empty
//
// One-time passwords. "Benutzer" stores only the digest of a password
// (`Hash`) and has no field that says a password must be changed, so the
// mark lives in the control table: a row with Eintrag "Einmalpasswort" and
// Wert the digest of a one-time password. The rule the login follows:
// after a successful login, when the control table holds such a row whose
// Wert equals the user's Hash (IsOneTimePassword), the user must change the
// password before going on. A changed password changes the Hash, so the
// mark lapses by itself; whoever sets a one-time password adds a row.
#pragma once

#include <functional>

#include <QString>

#include "platform/data/db/dataset.h"

namespace quib {

// The control table's entry that marks a one-time password's digest.
inline constexpr const char* kOneTimePasswordEntry = "Einmalpasswort";

// The digest the login compares: MD5 of the password as Windows-1252 text,
// 32 lower-case hexadecimal digits.
QString PasswordDigest(const QString& Password);

// Why a new password cannot be taken, as the message the user sees: shorter
// than MinLength ("Das Passwort muss min. %d Zeichen lang sein!"), or with
// characters the digest's code page lacks, which it would take as '?'
// ("Das Passwort enthält Zeichen, die nicht gespeichert werden können.").
// Empty when it can.
QString NewPasswordRefusal(const QString& Password, int MinLength);

// A password of 16 letters and digits (none that look alike) from the
// system's secure random source.
QString NewOneTimePassword();

// True when Hash is marked as a one-time password in the open control
// table. Moves the control table's current row.
bool IsOneTimePassword(kelvor::platform::TDataSet& ControlTable, const QString& Hash);

// Called before each step of CreateDataFolder with a short German text of
// what comes next ("Tabelle Benutzer", ...); an exception it raises stops
// the set-up like any other failure.
using TSetupStep = std::function<void(const QString& What)>;

// Creates BaseFolder (its parent must exist) and everything in it, with
// AdminPassword as the administrator's one-time password. Raises with a
// German message, touching nothing, when BaseFolder exists or the password
// is too short or has characters Windows-1252 lacks; a failure part-way
// removes BaseFolder again with everything made in it.
void CreateDataFolder(const QString& BaseFolder, const QString& AdminPassword, const TSetupStep& OnStep = {});

}  // namespace quib
