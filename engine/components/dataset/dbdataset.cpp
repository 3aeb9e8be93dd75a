// The database dataset's binding: names, the database held for numbered
// reasons, and the database moved to the session that names it.
#include "components/dataset/dbdataset.h"

#include <exception>

#include "components/base/texts.h"
#include "components/engine/engineinstance.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "foundation/base/scopedrelease.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

namespace {

// Tracks the reasons for holding the database as bits in FDBFlags, with FDatabase set while a hold
// is in force. Cursor opening, cursor closing and THoldScope all go through HoldDatabase, which
// acquires the database on the first bit and calls ReleaseDatabase when the last one clears.
// FClosingForDatabase tells that path that the database itself started the close. The name setters
// demand an inactive dataset, because an open one is bound to what the old names found.
constexpr int kMaxHoldReason = 15;

// dhTable (3) gives 1 << 3 = 0x0008. Callers check kMaxHoldReason first, so the bit always fits
// the 16-bit set.
uint16_t ReasonBit(TDatabaseHold Reason) { return static_cast<uint16_t>(1U << static_cast<unsigned>(Reason)); }

TKELVORSession* SessionNamed(const QString& Name) {
  return dynamic_cast<TKELVORSession*>(EngineInstance().GetSession(Name));
}

}  // namespace

TKELVORDBDataSet::TKELVORDBDataSet(platform::TComponent* AOwner) : TKELVORDataSet(AOwner) {
  if (const TKELVORSession* session = TKELVORSession::FindAutoSession(AOwner)) FSessionName = session->SessionName();
}

TKELVORDBDataSet::~TKELVORDBDataSet() {
  Destroying();
  try {
    // Closing has to happen here: once the base destructor runs, virtual calls no longer reach
    // this class's CloseCursor, which gives the cursor's hold back. Exceptions stop here because
    // one leaving a destructor ends the program.
    Close();
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
  // A hold a failed operation left behind still goes.
  if (FDatabase != nullptr) {
    try {
      ReleaseDatabase(true);
    } catch (...) {
      platform::ApplicationHandleCurrentException();
    }
  }
}

TKELVORDBDataSet::THoldScope::~THoldScope() {
  // With nested scopes for one reason, only the outermost gives it back; the inner one found the
  // bit already set.
  if (FHeldBefore) return;
  try {
    FDataSet.HoldDatabase(FReason, false);
  } catch (...) {
    // The operation's own error, if any, goes on; a failed close is shown.
    if (std::uncaught_exceptions() == 0) platform::ApplicationHandleCurrentException();
  }
}

// ---- Names ---------------------------------------------------------------------------------------

void TKELVORDBDataSet::SetDatabaseName(const QString& Value) {
  // Normalized before the comparison, so a path that differs only in its slashes counts as
  // unchanged.
  const QString name = TKELVORDatabase::NormalPath(Value);
  if (IsReading()) {
    FDatabaseName = name;
    return;
  }
  if (name == FDatabaseName) return;
  CheckInactive();
  UnprepareForNameChange();
  // Tested after the unprepare, so that a hold given up there no longer blocks the change.
  if (FDatabase != nullptr) platform::DatabaseError(QString::fromUtf8(SDatabaseOpen), this);
  FDatabaseName = name;
  DataEvent(platform::TDataEvent::dePropertyChange, 0);
}

void TKELVORDBDataSet::SetSessionName(const QString& Value) {
  if (IsReading()) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckInactive();
  UnprepareForNameChange();
  FSessionName = Value;
  DataEvent(platform::TDataEvent::dePropertyChange, 0);
}

// ---- The database ----------------------------------------------------------------------------------

TDataDirectory* TKELVORDBDataSet::DBHandle() const { return FDatabase != nullptr ? FDatabase->Handle() : nullptr; }

TKELVORSession* TKELVORDBDataSet::DBSession() const {
  if (FDatabase != nullptr && FDatabase->Session() != nullptr) return FDatabase->Session();
  if (TKELVOREngineInstance* instance = GetEngineInstance()) {
    if (auto* session = dynamic_cast<TKELVORSession*>(instance->FindSession(FSessionName))) return session;
  }
  return GetDefaultSession();
}

TKELVORDatabase* TKELVORDBDataSet::OpenDatabase() { return SessionNamed(FSessionName)->OpenDatabase(FDatabaseName); }

void TKELVORDBDataSet::CloseDatabase(TKELVORDatabase* Database) {
  if (Database != nullptr && Database->Session() != nullptr) Database->Session()->CloseDatabase(Database);
}

void TKELVORDBDataSet::MoveDatabaseToSession() {
  if (FSessionName.isEmpty() || FDatabaseName.isEmpty()) return;
  TKELVOREngineInstance* instance = GetEngineInstance();
  auto* session = instance != nullptr ? dynamic_cast<TKELVORSession*>(instance->FindSession(FSessionName)) : nullptr;
  if (session == nullptr || session->FindDatabase(FDatabaseName) != nullptr) return;
  TKELVORSession* fallback = GetDefaultSession();
  if (fallback == nullptr || fallback == session) return;
  if (TKELVORDatabase* database = fallback->FindDatabase(FDatabaseName)) database->RebindSession();
}

bool TKELVORDBDataSet::HoldsDatabase(TDatabaseHold Reason) const {
  return static_cast<int>(Reason) <= kMaxHoldReason && (FDBFlags & ReasonBit(Reason)) != 0;
}

bool TKELVORDBDataSet::HoldDatabase(TDatabaseHold Reason, bool Hold) {
  const bool held = HoldsDatabase(Reason);
  // A reason is one bit, not a counter: taking dhTable twice needs a single release, and a second
  // release does nothing.
  if (static_cast<int>(Reason) > kMaxHoldReason || Hold == held) return held;
  if (Hold) {
    if (FDBFlags == 0) {
      // Must precede OpenDatabase, which looks for the name in the session the database is moved
      // to.
      MoveDatabaseToSession();
      FDatabase = OpenDatabase();
      FDatabase->RegisterClient(this);
    }
    // Set only after the open succeeded; if OpenDatabase throws, FDBFlags stays 0 and the next
    // call tries again.
    FDBFlags |= ReasonBit(Reason);
  } else {
    // From 0x0003 (cursor and prepared), releasing dhCursor leaves 0x0002 and the database stays
    // held; releasing dhPrepared then gives 0.
    FDBFlags &= static_cast<uint16_t>(~ReasonBit(Reason));
    if (FDBFlags == 0) ReleaseDatabase(!FClosingForDatabase);
  }
  return held;
}

void TKELVORDBDataSet::ReleaseDatabase(bool CloseIt) {
  // Both fields are cleared before any outside call, so a nested call or an exception cannot lead
  // to a second release.
  FDBFlags = 0;
  TKELVORDatabase* database = FDatabase;
  FDatabase = nullptr;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  if (CloseIt) CloseDatabase(database);
}

void TKELVORDBDataSet::CloseForDatabase() {
  FClosingForDatabase = true;
  // Runs even when Close throws. It also drops reasons Close leaves set, such as dhPrepared; if
  // Close already released the last one, ReleaseDatabase finds no database and returns.
  TScopedRelease release([&] {
    FClosingForDatabase = false;
    ReleaseDatabase(false);
  });
  Close();
  release.Release();
}

// ---- Opening and closing ------------------------------------------------------------------------------

void TKELVORDBDataSet::OpenCursor(bool InfoQuery) {
  // A failed open is closed by the base, which gives the hold back.
  HoldDatabase(TDatabaseHold::dhCursor, true);
  TKELVORDataSet::OpenCursor(InfoQuery);
}

void TKELVORDBDataSet::CloseCursor() {
  // The hold outlasts the base's close, so the cursor goes while its database is still held, and
  // is given back even if that close fails.
  TScopedRelease giveBack([&] { HoldDatabase(TDatabaseHold::dhCursor, false); });
  TKELVORDataSet::CloseCursor();
  giveBack.Release();
}

}  // namespace kelvor::components
