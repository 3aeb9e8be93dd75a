// The session and database tests' fixture and test doubles: a dataset that
// binds to a database component as the dataset layer's datasets do, and
// helpers that run SQL on a database component's engine database.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "componenttest.h"
#include "components/session/database.h"
#include "components/session/databasedataset.h"
#include "platform/data/tests/memdataset.h"

namespace kelvor::components::testing {

// A dataset registered with its database while open, closed by it through
// CloseForDatabase, and named after a session as the dataset layer's are.
class TBoundDataSet : public platform::testing::TMemDataSet, public IDatabaseDataSet {
 public:
  TBoundDataSet(platform::TComponent* AOwner, TKELVORDatabase* Database)
      : TMemDataSet(AOwner), FDatabase(Database) {
    AddColumn(QStringLiteral("Nr"), platform::TFieldType::ftInteger);
  }
  ~TBoundDataSet() override {
    Destroying();
    Close();
  }

  void CloseForDatabase() override {
    if (RefuseClose) platform::DatabaseError(QStringLiteral("busy"));
    ++ClosedForDatabase;
    Close();
  }
  const QString& SessionName() const override { return FSessionName; }
  void SetSessionName(const QString& Value) override { FSessionName = Value; }

  int ClosedForDatabase = 0;
  bool RefuseClose = false;

 protected:
  void OpenCursor(bool InfoQuery) override {
    if (FDatabase != nullptr) FDatabase->RegisterClient(this);
    TMemDataSet::OpenCursor(InfoQuery);
  }
  void CloseCursor() override {
    TMemDataSet::CloseCursor();
    if (FDatabase != nullptr) FDatabase->UnRegisterClient(this);
  }

 private:
  TKELVORDatabase* FDatabase;
  QString FSessionName;
};

// The number of rows of a table, read through Database.
inline int CountRows(TDataDirectory& Database, const std::string& Table) {
  const auto rows = kelvor::testing::SelectRows(Database, "SELECT COUNT(*) FROM " + Table);
  return rows.empty() ? -1 : std::stoi(rows[0][0]);
}

// The engine error code of Action; 0 when it raises none.
inline int EngineErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EKELVOREngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

class TSessionTest : public TComponentTest {
 protected:
  // Lock-file locks given up after a few short tries, so that a refusal
  // answers at once (true), or the defaults again (false). Stops the engine.
  void GiveUpLocksSoon(bool Soon) {
    Instance().SetActive(false);
    Engine().SetTableTransLockRetryCount(Soon ? 20 : 32768);
    Engine().SetTableWriteLockRetryCount(Soon ? 20 : 32768);
  }
  // A session component of that name, without owner.
  static std::unique_ptr<TKELVORSession> MakeSession(const QString& Name) {
    auto session = std::make_unique<TKELVORSession>(nullptr);
    session->SetSessionName(Name);
    return session;
  }
  // A database component on Session named Name on the test's folder.
  std::unique_ptr<TKELVORDatabase> MakeDatabase(TKELVORSession& Session, const QString& Name) {
    auto database = std::make_unique<TKELVORDatabase>(nullptr);
    database->SetSessionName(Session.SessionName());
    database->SetDatabaseName(Name);
    database->SetDirectory(platform::FromAnsi(FFolder));
    return database;
  }
  // The same, not kept connected, left closed after Statements ran on it:
  // the datasets under test open it themselves.
  std::unique_ptr<TKELVORDatabase> MakeClosedDatabase(TKELVORSession& Session, const QString& Name,
                                                      std::initializer_list<std::string> Statements) {
    auto database = MakeDatabase(Session, Name);
    database->SetKeepConnection(false);
    database->Open();
    for (const std::string& statement : Statements) RunStatement(*database->Handle(), statement);
    database->Close();
    return database;
  }
};

// Two sessions of this process on one folder, "Arbeit" and "Andere", each
// with its database component "Daten" open, and the tables Raum and Buchung.
// Lock-file locks are given up soon, and the second session's record locks
// after two short tries.
class TTwoSessionTest : public TSessionTest {
 protected:
  void SetUp() override {
    TSessionTest::SetUp();
    GiveUpLocksSoon(true);
    FSession = MakeSession(QStringLiteral("Arbeit"));
    FDatabase = MakeDatabase(*FSession, QStringLiteral("Daten"));
    FOther = MakeSession(QStringLiteral("Andere"));
    FOther->SetLockRetryCount(2);
    FOther->SetLockWaitTime(5);
    FOtherDatabase = MakeDatabase(*FOther, QStringLiteral("Daten"));
    FDatabase->Open();
    FOtherDatabase->Open();
    RunStatement(Handle(), "CREATE TABLE Raum (Nr INTEGER)");
    RunStatement(Handle(), "CREATE TABLE Buchung (Nr INTEGER)");
  }
  void TearDown() override {
    FOtherDatabase.reset();
    FOther.reset();
    FDatabase.reset();
    FSession.reset();
    GiveUpLocksSoon(false);
    TSessionTest::TearDown();
  }
  TDataDirectory& Handle() { return *FDatabase->Handle(); }
  TDataDirectory& Other() { return *FOtherDatabase->Handle(); }

  std::unique_ptr<TKELVORSession> FSession, FOther;
  std::unique_ptr<TKELVORDatabase> FDatabase, FOtherDatabase;
};

}  // namespace kelvor::components::testing
