// Tdm: the program's data module, the only place where the program meets the
// database. It holds the engine, session and database components, the
// program's tables and queries with their data sources and a small
// name/value store, opens the shared database on the data folder and keeps
// the booking rules: no two bookings of one resource overlap, only a
// booking's owner or an administrator changes it, a user or resource goes
// with its bookings in one transaction, and the built-in administrator row
// keeps its name and group. Its datasets carry what the pages show beside
// the stored fields (the owner's name, the one-cell description) and the
// quick finders that filter them.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "app/data/bookingsearch.h"
#include "app/data/mpvtable.h"
#include "components/engine/enginecomponent.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/datasource.h"

namespace quib {

// Name=value pairs; OnChange runs when a stored value changes.
class TDynamicData {
 public:
  using TOnDataChanged = std::function<void(TDynamicData* Sender, const QString& Key, const QString& Value)>;
  QString GetDataValue(const QString& Key) const;
  void SetDataValue(const QString& Key, const QString& Value);
  TOnDataChanged OnChange;

 private:
  kelvor::platform::TStringList FValues;
};

// The longest description a resource list shows whole (mBeschreibung).
inline constexpr int kDescriptionLength = 255;
// A resource's description for one grid cell: the text itself, or its
// first kDescriptionLength characters followed by "... (Memo)".
QString DescriptionLine(const QString& Description);

class Tdm : public kelvor::platform::TComponent {
 public:
  explicit Tdm(kelvor::platform::TComponent* AOwner);
  ~Tdm() override;

  // Opens "MainBase" on AppGlobals' data folder; the after-connect handler
  // opens the seven tables. Failures propagate.
  void DataBaseOpen();
  // True when another booking of the resource overlaps [AStart, AEnd)
  // strictly; shows the conflict message then.
  bool CheckForDouble(int ABuchungsID, int AResourceID, double AStart, double AEnd);
  // Whether a booking owned by Owner may be written now; asked inside the
  // transaction of the write, beside its clash check, so that a user deleted
  // on another workstation cannot slip a booking in. False, after saying
  // why, when nobody is logged in, when the logged-in user no longer exists
  // (the login then ends: EndLogin) or when Owner no longer exists.
  bool CheckOwner(int Owner);
  // Whether someone is logged in who still exists; a user deleted meanwhile
  // (on another workstation) is told so and the login ends (EndLogin).
  bool CheckLoggedInUser();
  // Deletes the booking whose BuchungsID is Key (a whole number); refused
  // (EAbort) unless CheckLoggedInUser, as is every delete of the booking
  // tables. The owner check is the caller's.
  void BuchungDelete(const QString& Key);
  // Deletes every booking that starts before (or after) midnight of ADate.
  void BuchungenCleanDate(double ADate, bool BeforeADate);
  // Makes the booking list's statement search as its quick finder
  // (AppGlobals.QFinder.BuchBuch) asks, or show every booking while the
  // finder has no text; closes the list when its statement or values
  // change. False when the search is left to the list's record filter.
  bool SearchBookingList();

  // The table password: the setting QUIB_TABLE_PASSWORD, else the program's own.
  static QString TablePassword();

  kelvor::components::TKELVOREngine KELVOREngine1;
  kelvor::components::TKELVORSession KELVORSession1;
  kelvor::components::TKELVORDatabase KELVORDatabase1;
  TMPVTable tblSys, tblBenutzer, tblBenutzerLocate, tblBuchungenMD, tblBuchungenMR, tblResso, tblRessoBuch,
      tblRessoMR;
  kelvor::components::TKELVORQuery qryUserBuchungen, qryRessoBuchungen, qryBuchRessoUser, Qry;
  kelvor::platform::TDataSource dsBenutzer, dsBuchungenMD, dsResso, dsUserBuchungen, dsRessoBuchungen,
      dsQryBuchRessoUser, dsBuchungenMR, dsRessoBuch, dsRessoMR;
  TDynamicData DynamicData;

 private:
  // A transaction of the data module's own; ended only by its owner.
  class TOwnTransaction;
  void AfterConnect();
  void BeforeDisconnect();
  void BeforeBookingPost(kelvor::platform::TDataSet& DataSet);
  void AfterBookingPost(kelvor::platform::TDataSet& DataSet);
  void CascadeDelete(TMPVTable& Table, const QString& KeyField);
  void EndCascade(bool Commit);
  void BeforeUpdateTrigger(const QString& TableName, kelvor::components::TKELVORRecord* CurrentRecord);
  void Wire();
  // The first field of a prepared count query run with its bound values.
  static int Count(kelvor::components::TKELVORQuery& Query);
  bool UserExists(int BenutzerID);

  // The clash check's statement, prepared at its first run and kept until
  // the database closes; each check binds its values anew.
  kelvor::components::TKELVORQuery FClashCheck;
  // Whether a user row exists, prepared likewise.
  kelvor::components::TKELVORQuery FUserCheck;
  // The resources or users a search of the booking list finds.
  kelvor::components::TKELVORQuery FSearchLookup;
  TBookingListSearch FListSearch{qryBuchRessoUser, FSearchLookup};
  // The tables of a booking's checked write: its transaction's list.
  kelvor::platform::TStringList FBookingTables;
  bool FPostTransaction = false;
  bool FCascadeTransaction = false;
};

extern Tdm* dm;

// The refusals of what only an administrator may do: deleting a resource or
// a user (each with every booking on it), clearing bookings by date.
inline const QString kResourceDeleteRefused = QStringLiteral(
    "Nur ein Administrator darf Ressourcen löschen, denn mit einer Ressource werden die Buchungen aller Benutzer "
    "gelöscht. Es wurde nichts gelöscht.");
inline const QString kUserDeleteRefused =
    QStringLiteral("Nur ein Administrator darf Benutzer löschen. Es wurde nichts gelöscht.");
inline const QString kCleanUpRefused =
    QStringLiteral("Nur ein Administrator darf Buchungen aufräumen. Es wurde nichts gelöscht.");
// The refusal of a booking whose end lies before its start.
inline const QString kEndBeforeStart = QStringLiteral(
    "Das Ende liegt vor dem Beginn. Eine Buchung endet am Tag ihres Beginns: bitte geben Sie eine Endzeit nach "
    "der Startzeit ein. Es wurde nichts gespeichert.");
// The refusal of anything the logged-in user does after being deleted on
// another workstation (the login ends), and of a booking write for an owner
// who is gone.
inline const QString kOwnUserGone = QStringLiteral(
    "Ihr Benutzer wurde inzwischen von einem Administrator gelöscht. Es wurde nichts geändert. Sie werden jetzt "
    "abgemeldet.");
inline const QString kBookingOwnerGone = QStringLiteral(
    "Der Besitzer dieses Eintrages ist nicht mehr angelegt, daher kann der Eintrag nicht gespeichert werden. Es "
    "wurde nichts gespeichert.");
inline const QString kNobodyLoggedIn = QStringLiteral("Es ist niemand angemeldet. Es wurde nichts geändert.");
// False for a logged-in administrator who still exists; otherwise shows
// Refusal (a warning), or that the administrator was deleted meanwhile (the
// login then ends), and is true.
bool RefuseUnlessAdmin(const QString& Refusal);

// Whether the logged-in user may change or delete the booking in Booking's
// current row: an administrator may, otherwise only its owner; nobody while
// nobody is logged in.
bool MayChangeBooking(const kelvor::platform::TDataSet& Booking);

}  // namespace quib
