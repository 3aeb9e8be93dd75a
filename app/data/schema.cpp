// The statements of the program's schema.
#include "app/data/schema.h"

namespace quib {

QStringList SchemaStatements() {
  return {
      QStringLiteral("CREATE TABLE Benutzer (BenutzerID AUTOINC, Name VARCHAR(50) NOT NULL, \"E-Mail\" VARCHAR(50), "
                     "Hash VARCHAR(50), Nutzergruppe VARCHAR(20) NOT NULL, LoginName VARCHAR(30) NOT NULL, "
                     "NoDelete BOOLEAN, PRIMARY KEY (BenutzerID))"),
      QStringLiteral("CREATE INDEX Name_sx ON Benutzer (Name)"),
      // The owner lookups' order.
      QStringLiteral("CREATE INDEX BenutzerID_sx ON Benutzer (BenutzerID)"),
      QStringLiteral("CREATE TABLE Buchungen (BuchungsID AUTOINC, RessourceID INTEGER, BenutzerID INTEGER, "
                     "Start TIMESTAMP, Ende TIMESTAMP, Titel VARCHAR(80), Status VARCHAR(20), SerienID GUID, "
                     "GastEMail VARCHAR(80), Recurrency VARCHAR(70), MinTimeField TIMESTAMP, MaxTimeField TIMESTAMP, "
                     "Notiz MEMO, Color FLOAT, Plannerkey VARCHAR(40), PRIMARY KEY (BuchungsID))"),
      // The bookings of a resource in time order (the planners, the
      // resource's history), of an owner in time order (the users page's
      // history), of all resources in time order (the booking list, the
      // planner of all resources) and by their end (with the start's, how
      // the planners find the bookings that began before the first shown
      // day and still run into it). Nothing relies on the last three: a
      // folder made without them works, reading more.
      QStringLiteral("CREATE INDEX RessourceID_sx ON Buchungen (RessourceID, Start)"),
      QStringLiteral("CREATE INDEX BenutzerID_sx ON Buchungen (BenutzerID, Start)"),
      QStringLiteral("CREATE INDEX Start_sx ON Buchungen (Start)"),
      QStringLiteral("CREATE INDEX Ende_sx ON Buchungen (Ende)"),
      QStringLiteral("CREATE TABLE Ressourcen (RessourceID AUTOINC, Bezeichnung VARCHAR(50) NOT NULL, "
                     "Kategorie VARCHAR(25) NOT NULL, Beschreibung MEMO, Ort VARCHAR(30), PRIMARY KEY (RessourceID))"),
      QStringLiteral("CREATE INDEX Kategorie_Bezeichung_sx ON Ressourcen (Kategorie, Bezeichnung)"),
  };
}

}  // namespace quib
