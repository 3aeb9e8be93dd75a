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

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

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

// The transaction of one checked write: the tables written and "Benutzer",
// from which the rights check (Tdm::CheckRight) reads the logged-in user's
// row, so that no other workstation deletes that user or changes the user's
// group between the check and the write; with no tables, the whole
// database. Inside a transaction the caller began, that one is used and left
// to the caller. What is not committed is rolled back, also after a commit
// that failed.
class TCheckedWrite {
 public:
  TCheckedWrite(kelvor::components::TKELVORDatabase& Database, std::initializer_list<QString> Tables);
  ~TCheckedWrite();
  void Commit();
  TCheckedWrite(const TCheckedWrite&) = delete;
  TCheckedWrite& operator=(const TCheckedWrite&) = delete;

  // Runs Action at once or, while a checked write holds its transaction,
  // once that has ended: what a write has to tell the user (a refusal, a
  // clash) waits until its locks are given back, so that no other
  // workstation's write waits while someone reads a message.
  static void AfterWrite(std::function<void()> Action);

 private:
  // The transaction ended: runs what waited for it.
  void Ended();

  kelvor::components::TKELVORDatabase& FDatabase;
  bool FOwn = false;
  std::vector<std::function<void()>> FAfter;
  // The checked write that began the running transaction.
  static TCheckedWrite* FHolding;
};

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
  // What an action asks of the logged-in user.
  enum class TRight {
    rtUser,           // to be a user still: the own bookings
    rtAdministrator,  // to be an administrator still: resources, users and their groups, others'
                      // bookings, the pick lists, the clean-up, the maintenance
  };
  // Whether the logged-in user holds Right now, judged by the user's row as
  // stored (read inside the transaction of the write it guards, where there
  // is one: TCheckedWrite). False, after saying why, when nobody is logged
  // in (Refusal for an administrator's right), when the user no longer
  // exists (the login then ends: EndLogin), when the user's group is no
  // longer "Administrator" while the login had that right (the rights end:
  // EndAdminRights; the user stays logged in), or when the login never had
  // the right (Refusal). Rights only shrink: a group raised meanwhile counts
  // from the next login.
  bool CheckRight(TRight Right, const QString& Refusal);
  // The right to change or delete a booking owned by Owner: the user's own
  // right for the own booking, an administrator's for anyone else's
  // (NotOwner the refusal).
  bool CheckBookingRight(int Owner, const QString& NotOwner);
  // Whether someone is logged in who still exists (CheckRight for rtUser).
  bool CheckLoggedInUser() { return CheckRight(TRight::rtUser, QString()); }
  // Stores the password digest of tblBenutzer's current row: the login
  // page's password change, whose dialog checked the old password, needs no
  // administrator right. Any other write of a user is an administrator's.
  void StorePassword(const QString& Digest);
  // Deletes the booking whose BuchungsID is Key (a whole number); refused
  // (EAbort) unless CheckBookingRight for its stored owner, as is every
  // delete of the booking tables.
  void BuchungDelete(const QString& Key);
  // Deletes every booking that starts before (or after) midnight of ADate.
  void BuchungenCleanDate(double ADate, bool BeforeADate);
  // Makes the booking list's statement search as its quick finder
  // (AppGlobals.QFinder.BuchBuch) asks, or show every booking while the
  // finder has no text; closes the list when its statement or values
  // change. False when the search is left to the list's record filter.
  bool SearchBookingList();

  // What the data pages left in edit as a login ends: posted under that
  // login while it holds (a refusal or failure is said and that change
  // dropped), dropped when the data already ended it. Nothing of one login
  // waits to be written under the next.
  void SettleLeftEdits(bool Post);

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
  void AfterConnect();
  void BeforeDisconnect();
  // The tables the pages edit through their data-aware controls.
  std::array<TMPVTable*, 5> EditedTables() {
    return {&tblBuchungenMD, &tblBuchungenMR, &tblBenutzer, &tblResso, &tblRessoBuch};
  }
  void BeforeBookingPost(kelvor::platform::TDataSet& DataSet);
  void BeforeBookingDelete(kelvor::platform::TDataSet& DataSet);
  // The administrator's check of a resource's or user's post, in the
  // transaction of the post.
  void BeforeAdminPost(kelvor::platform::TDataSet& DataSet, const QString& Table, const QString& Refusal);
  // The cascade of a master delete in the transaction of the whole database
  // the delete began (BeginWrite): the rights checked again, then the
  // detail rows deleted; a refusal or a failure aborts (rolled back).
  void CascadeDelete(TMPVTable& Table, const QString& KeyField, const QString& Refusal);
  // The checked write a dataset's before-handler begins and its after- or
  // error-handler ends: a transaction on Tables and "Benutzer" (none: the
  // whole database). A write begun inside another joins it; only the
  // dataset that began one ends it.
  void BeginWrite(const kelvor::platform::TDataSet& DataSet, std::initializer_list<QString> Tables);
  void EndWrite(const kelvor::platform::TDataSet& DataSet, bool Commit);
  // Runs Step in the checked write DataSet began: true goes on; false or a
  // failure ends the write (rolled back) and aborts, a refusal after
  // dropping DataSet's pending change when Cancel.
  void WithinWrite(kelvor::platform::TDataSet& DataSet, const std::function<bool()>& Step, bool Cancel);
  void BeforeUpdateTrigger(const QString& TableName, kelvor::components::TKELVORRecord* CurrentRecord);
  void Wire();
  // The first field of the first row a prepared query finds with its bound
  // values; Empty when it finds none.
  static kelvor::platform::TVariant FirstValue(kelvor::components::TKELVORQuery& Query);
  // The stored group of user BenutzerID; false when there is no such user.
  bool StoredGroup(int BenutzerID, QString& Group);

  // The clash check's statement, prepared at its first run and kept until
  // the database closes; each check binds its values anew.
  kelvor::components::TKELVORQuery FClashCheck;
  // A user's stored group (no row: no user), prepared likewise.
  kelvor::components::TKELVORQuery FUserCheck;
  // A booking's stored owner, prepared likewise.
  kelvor::components::TKELVORQuery FOwnerCheck;
  // The resources or users a search of the booking list finds.
  kelvor::components::TKELVORQuery FSearchLookup;
  TBookingListSearch FListSearch{qryBuchRessoUser, FSearchLookup};
  // The checked write running between a dataset's before- and after-handler,
  // and the dataset that began it.
  std::unique_ptr<TCheckedWrite> FWrite;
  const kelvor::platform::TDataSet* FWriteOf = nullptr;
  // The login page stores a password (StorePassword).
  bool FPasswordChange = false;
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
// The refusals of a change or deletion of someone else's booking.
inline const QString kNotOwnerEdit =
    QStringLiteral("Sie sind nicht der Besitzer dieses Eintrages, daher können Sie ihn nicht bearbeiten!");
inline const QString kNotOwnerDelete =
    QStringLiteral("Sie sind nicht der Besitzer dieses Eintrages, daher können Sie ihn nicht löschen!");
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
// The refusals of an administrator's writes to resources, users and the pick lists, and of the maintenance.
inline const QString kResourceChangeRefused =
    QStringLiteral("Nur ein Administrator darf Ressourcen anlegen oder ändern. Es wurde nichts gespeichert.");
inline const QString kUserChangeRefused =
    QStringLiteral("Nur ein Administrator darf Benutzer anlegen oder ändern. Es wurde nichts gespeichert.");
inline const QString kListsRefused =
    QStringLiteral("Nur ein Administrator darf die Auswahllisten ändern. Es wurde nichts gespeichert.");
inline const QString kMaintenanceRefused = QStringLiteral(
    "Nur ein Administrator darf die Datenbank reparieren oder reorganisieren. Es wurde nichts geändert.");
// The refusal of an administrator's right to a user whose group another
// administrator changed meanwhile: the administrators' pages close, the
// user stays logged in.
inline const QString kAdminRightsGone = QStringLiteral(
    "Sie sind inzwischen kein Administrator mehr: ein Administrator hat Ihre Nutzergruppe geändert. Es wurde "
    "nichts geändert. Die Seiten für Administratoren werden geschlossen.");
// False for a logged-in administrator whose stored row still says so
// (Tdm::CheckRight); otherwise says why and is true.
bool RefuseUnlessAdmin(const QString& Refusal);

}  // namespace quib
