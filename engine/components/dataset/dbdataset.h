// TKELVORDBDataSet: an engine dataset bound to its database and session by
// name (DatabaseName, SessionName), the base of the table and query
// components. It holds the database open for numbered reasons (an open
// cursor, a prepared query, a table operation or property read, a field or
// index definition load, a provider transaction): the first reason opens the
// database through the session's OpenDatabase and registers the dataset as
// a client of it; the release of the last reason unregisters it and hands the
// database back to the session's CloseDatabase. A database that closes
// closes its client datasets through CloseForDatabase, which also lets go of
// every hold.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "components/dataset/kelvordataset.h"
#include "components/session/databasedataset.h"
#include "platform/data/db/params.h"

namespace kelvor {
class TDataDirectory;
}

namespace kelvor::components {

class TKELVORDatabase;
class TKELVORQuery;
class TKELVORSession;

// Why a dataset holds its database open (a 16-bit set; reasons above 15
// are never held).
enum class TDatabaseHold : uint8_t {
  dhCursor = 0,     // the cursor is open
  dhPrepared = 1,   // a query is prepared
  dhTable = 3,      // a table operation or a property read on a closed table
  dhFieldDefs = 4,  // the field definitions are being loaded
  dhIndexes = 5,    // an index operation
  dhProvider = 6,   // a provider transaction or statement
};

class TKELVORDBDataSet : public TKELVORDataSet, public IDatabaseDataSet {
 public:
  // Takes the name of its owner's automatically named session, if any.
  explicit TKELVORDBDataSet(platform::TComponent* AOwner);
  // Closes the dataset and lets go of every hold.
  ~TKELVORDBDataSet() override;

  // ---- Names ----------------------------------------------------------------------------------
  const QString& DatabaseName() const { return FDatabaseName; }
  // "\" becomes "/". A change needs the dataset closed (a query unprepares
  // first) and no database held ("Cannot perform this operation on an open
  // database").
  void SetDatabaseName(const QString& Value);
  // Empty: the default session.
  const QString& SessionName() const override { return FSessionName; }
  // A change needs the dataset closed (a query unprepares first).
  void SetSessionName(const QString& Value) override;

  // ---- The database ---------------------------------------------------------------------------
  // The database held (nullptr while no reason is held).
  TKELVORDatabase* Database() const { return FDatabase; }
  // Its engine database; nullptr without a database.
  TDataDirectory* DBHandle() const;
  // The database's session, else the session named SessionName, else the
  // default session.
  TKELVORSession* DBSession() const;
  // The session named SessionName ("Session name '%s' is not valid") opens
  // the database of DatabaseName, counted as one use.
  TKELVORDatabase* OpenDatabase();
  // Hands one use back to the database's session.
  void CloseDatabase(TKELVORDatabase* Database);
  // Takes (Hold) or gives back a reason; answers whether the reason was held
  // before. The first reason opens the database, the last one's release
  // closes it.
  virtual bool HoldDatabase(TDatabaseHold Reason, bool Hold);
  bool HoldsDatabase(TDatabaseHold Reason) const;
  // Closes the dataset because the database closes; every hold goes, and
  // the database (which is closing anyway) is not asked to close again.
  void CloseForDatabase() override;

  // ---- Provider support ------------------------------------------------------------------------
  // Whether the session named SessionName ("Session name '%s' is not
  // valid") has a database of DatabaseName in a transaction.
  bool PSInTransaction() const;
  // Holds the database for the provider while the transaction runs; a
  // failed start lets go again.
  void PSStartTransaction();
  // Commits (written through to the disk) or rolls back, and lets go of the
  // provider's hold, also when that fails.
  void PSEndTransaction(bool Commit);
  // OnUpdateRecord decides when assigned. Otherwise an attached SQL update
  // object's statement for UpdateKind runs (nothing when it is empty: not
  // applied), its parameters filled from Delta; when it changes no row the
  // record was deleted or changed meanwhile: "Datensatz nicht gefunden oder
  // von einem anderen Benutzer geändert".
  bool PSUpdateRecord(platform::TUpdateKind UpdateKind, platform::TDataSet& Delta) override;
  // Runs SQL with a copy of Params (none when empty) in the database;
  // answers the rows it affected. The provider's hold is given back unless
  // it was held before.
  int32_t PSExecuteStatement(const QString& SQL, const platform::TParams* Params);
  // The same, with a new query left in ResultSet (open over the result of
  // a SELECT as the text's last statement). It is defined with the query.
  int32_t PSExecuteStatement(const QString& SQL, const platform::TParams* Params,
                             std::unique_ptr<platform::TDataSet>& ResultSet);

  // Holds the database for one reason for the length of a scope; gives the
  // reason back at its end unless it was held before the scope began.
  class THoldScope {
   public:
    THoldScope(TKELVORDBDataSet& DataSet, TDatabaseHold Reason)
        : FDataSet(DataSet), FReason(Reason), FHeldBefore(DataSet.HoldDatabase(Reason, true)) {}
    ~THoldScope();
    THoldScope(const THoldScope&) = delete;
    THoldScope& operator=(const THoldScope&) = delete;

   private:
    TKELVORDBDataSet& FDataSet;
    TDatabaseHold FReason;
    bool FHeldBefore;
  };

 protected:
  // Opening holds the database for the cursor first; closing gives it back.
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // A query drops its prepared statement before its names change.
  virtual void UnprepareForNameChange() {}
  // A database component attached to the default session because its own
  // session did not exist when it was made goes to that session now.
  void MoveDatabaseToSession();

 private:
  // The provider's statement through the database's Execute, with a copy of
  // Params (none when empty) and Query for the result (nullptr: none).
  int32_t ExecuteForProvider(const QString& SQL, const platform::TParams* Params, TKELVORQuery* Query);
  // Unregisters and forgets the database; with CloseIt the session counts
  // the use off (and closes or frees the database when unused).
  void ReleaseDatabase(bool CloseIt);

  uint16_t FDBFlags = 0;
  TKELVORDatabase* FDatabase = nullptr;
  QString FDatabaseName;
  QString FSessionName;
  bool FClosingForDatabase = false;
};

}  // namespace kelvor::components
