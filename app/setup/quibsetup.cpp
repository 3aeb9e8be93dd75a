// quibsetup ORDNER: makes a first-run data folder for the booking program
// (see app/data/datafolder.h for what it holds). It refuses a folder that
// exists. The administrator's one-time password comes from
// QUIB_ADMIN_PASSWORD when that is set, else it is made here and printed
// once; only its digest is stored, and the login asks for a new password
// at the first login.
//
// Exit codes: 0 made, 1 not made (the reason on stderr, nothing left
// behind), 2 wrong call.
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>

#include "app/data/datafolder.h"
#include "components/engine/engineinstance.h"
#include "platform/data/core/exceptions.h"

namespace {

void Print(std::FILE* Stream, const QString& Text) { std::fputs((Text + u'\n').toLocal8Bit().constData(), Stream); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    Print(stderr, QStringLiteral("Aufruf: quibsetup ORDNER\n"
                                 "Legt ORDNER als neuen Datenordner an (Steuerdatei, Daten, Listen, Benutzer Admin).\n"
                                 "Das Passwort von Admin kommt aus QUIB_ADMIN_PASSWORD oder wird erzeugt und "
                                 "einmal angezeigt."));
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const char* given = std::getenv("QUIB_ADMIN_PASSWORD");
  const bool made = given == nullptr || *given == '\0';
  const QString password = made ? quib::NewOneTimePassword() : QString::fromLocal8Bit(given);
  int result = 0;
  try {
    quib::CreateDataFolder(folder, password);
    Print(stdout, QStringLiteral("Datenordner %1 angelegt.").arg(folder));
    if (made)
      Print(stdout, QStringLiteral("Einmal-Passwort des Benutzers Admin: %1\n"
                                   "Es wird nur jetzt angezeigt und muss bei der ersten Anmeldung geändert werden.")
                        .arg(password));
    else
      Print(stdout, QStringLiteral("Das Passwort des Benutzers Admin (aus QUIB_ADMIN_PASSWORD) muss bei der ersten "
                                   "Anmeldung geändert werden."));
  } catch (const kelvor::platform::Exception& E) {
    Print(stderr, QStringLiteral("quibsetup: ") + E.Message());
    result = 1;
  } catch (const std::exception& E) {
    Print(stderr, QStringLiteral("quibsetup: ") + QString::fromUtf8(E.what()));
    result = 1;
  }
  kelvor::components::GetEngineInstance()->SetActive(false);
  return result;
}
