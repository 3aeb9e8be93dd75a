// Sessions: defaults and settings, the password list and stack with their
// cipher states, the server callbacks and rights checks, the engine's session
// list, remote sessions refused, a remote database's tables, and the order in
// which a session frees its databases and passwords.
#include "foundation/database/datasession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"
#include "foundation/text/stringroutines.h"
#include "testsupport.h"

namespace datasession_test {
namespace {

using namespace kelvor;

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override { Engine().Initialize("kelvor.lck"); }
  void TearDown() override {
    Engine().Reset();
    Engine().SetIsServer(false);
  }
  TDataEngine& Engine() { return FUser.Engine(); }
  TDataSession& NewSession() { return StartDataSession(Engine()); }

  TEngineInstanceUser FUser;
  TLockRetriesScope FNoLockRetries{FUser.Engine()};  // a lock left behind fails at once
};

template <class TCall>
EKELVOREngineError Raised(TCall Call) {
  try {
    Call();
  } catch (const EKELVOREngineError& E) {
    return E;
  }
  ADD_FAILURE() << "no engine error raised";
  return EKELVOREngineError(0, TLastError{});
}

TEST_F(Sessions, DefaultsOfANewSession) {
  TDataSession& session = NewSession();
  EXPECT_EQ(session.Progress(), 20);
  EXPECT_EQ(session.ProgressPercent(), 5);
  EXPECT_EQ(session.LockRetries(), 15);
  EXPECT_EQ(session.LockWait(), 100);
  EXPECT_EQ(session.LockProtocol(), lpPessimistic);
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_FALSE(session.IsRemote());
  EXPECT_FALSE(session.InsideEngine());
  EXPECT_FALSE(session.IsServer());
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.Address(), "127.0.0.1");
  EXPECT_EQ(session.Port(), 12005);
  EXPECT_EQ(session.TimeOut(), 300);
  EXPECT_EQ(session.PingInterval(), 60);
  EXPECT_EQ(session.Compression(), 0);
  EXPECT_EQ(session.EncryptPassword(), Engine().DefaultPassword());
  EXPECT_EQ(session.PrivateDirectory(), TempDirectoryText());
  EXPECT_EQ(session.GetRemoteLocation(), "");
  EXPECT_FALSE(session.HasOpenDirectories());
}

TEST_F(Sessions, SettingsStoreTheirValues) {
  TDataSession& session = NewSession();
  session.SetLockRetries(3);
  session.SetLockWait(7);
  session.SetLockProtocol(lpOptimistic);
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  EXPECT_EQ(session.LockRetries(), 3);
  EXPECT_EQ(session.LockWait(), 7);
  EXPECT_EQ(session.LockProtocol(), lpOptimistic);
  EXPECT_TRUE(session.ForceBufferFlush());
  EXPECT_TRUE(session.StrictChangeDetection());

  const struct {
    uint16_t Progress;
    uint16_t Percent;
  } cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {200, 0}};
  for (const auto& c : cases) {
    session.SetProgress(c.Progress);
    EXPECT_EQ(session.ProgressPercent(), c.Percent) << c.Progress;
  }
}

TEST_F(Sessions, PrivateDirectoryKeepsItsCaseAndEndsInADelimiter) {
  TDataSession& session = NewSession();
  session.SetPrivateDirectory("  /tmp/Work ");
  EXPECT_EQ(session.PrivateDirectory(), "/tmp/Work/");
  session.SetPrivateDirectory("\\tmp\\Work");
  EXPECT_EQ(session.PrivateDirectory(), "/tmp/Work/") << "a backslash counts as the delimiter";
  session.SetPrivateDirectory("");
  EXPECT_EQ(session.PrivateDirectory(), AppendBackslash(CurrentDirectoryText()));
}

TEST_F(Sessions, RemoteLocationIsTheHostElseTheAddress) {
  TDataSession& session = NewSession();
  session.SetHost("planner-db");
  EXPECT_EQ(session.GetRemoteLocation(), "") << "local sessions have no remote location";
  session.SetIsRemote(true);
  EXPECT_EQ(session.GetRemoteLocation(), "planner-db");
  session.SetHost("");
  EXPECT_EQ(session.GetRemoteLocation(), "127.0.0.1");
}

// ---- Passwords ------------------------------------------------------------------------

TEST_F(Sessions, PasswordListIsCaseSensitiveAndKeepsOneEntryPerText) {
  TDataSession& session = NewSession();
  session.AddPassword("Secret");
  session.AddPassword("Secret");
  session.AddPassword("secret");
  session.AddPassword("");
  ASSERT_EQ(session.PasswordList().size(), 2u);
  EXPECT_TRUE(session.CheckForPassword("Secret"));
  EXPECT_TRUE(session.CheckForPassword("secret"));
  EXPECT_FALSE(session.CheckForPassword("SECRET"));
  EXPECT_EQ(session.GetDataPassword("SECRET"), nullptr);
  TDataPassword* password = session.GetDataPassword("Secret");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->Password(), "Secret");
  TMD5Digest digest{};
  MD5String("Secret", digest);
  EXPECT_TRUE(MD5DigestEqual(password->Digest(), digest));
  EXPECT_TRUE(password->OwnsData());
  ASSERT_NE(password->Data(), nullptr);
  EXPECT_EQ(password->Data()->Size(), TEngineHooks::BuiltInCipherStateSize);
}

TEST_F(Sessions, DeletedPasswordsWaitOnTheStackAndComeBackUnchanged) {
  TDataSession& session = NewSession();
  session.AddPassword("one");
  session.AddPassword("two");
  session.AddPassword("three");
  TDataPassword* two = session.GetDataPassword("two");
  const TCipherState* twoState = two->Data();

  session.DeletePassword("two");
  session.DeletePassword("TWO");  // not listed: nothing happens
  EXPECT_FALSE(session.CheckForPassword("two"));
  ASSERT_EQ(session.PasswordStack().size(), 1u);
  EXPECT_EQ(session.PasswordStack()[0].get(), two);

  session.AddPassword("two");
  EXPECT_EQ(session.GetDataPassword("two"), two) << "the same object returns from the stack";
  EXPECT_EQ(two->Data(), twoState);
  EXPECT_TRUE(session.PasswordStack().empty());

  session.DeleteAllPasswords();
  EXPECT_TRUE(session.PasswordList().empty());
  ASSERT_EQ(session.PasswordStack().size(), 3u);
  // The last listed goes first, so the stack holds the list reversed.
  EXPECT_EQ(session.PasswordStack()[0]->Password(), "two");
  EXPECT_EQ(session.PasswordStack()[1]->Password(), "three");
  EXPECT_EQ(session.PasswordStack()[2]->Password(), "one");
}

TEST_F(Sessions, PasswordFoundByTheDigestItsTableKeeps) {
  TDataSession& session = NewSession();
  session.AddPassword("alpha");
  session.AddPassword("beta");
  // A table header keeps its password's digest enciphered with that password.
  TDataPassword* beta = session.GetDataPassword("beta");
  TMD5Digest stored = beta->Digest();
  Engine().Hooks().Encrypt(*beta->Data(), &stored, sizeof(stored));
  EXPECT_EQ(session.GetDataPasswordByDigest(stored), beta);
  // The search uses each state again: the chain restarts after every compare.
  EXPECT_EQ(session.GetDataPasswordByDigest(stored), beta);

  TMD5Digest plain = beta->Digest();
  EXPECT_EQ(session.GetDataPasswordByDigest(plain), nullptr);
  session.DeletePassword("beta");
  EXPECT_EQ(session.GetDataPasswordByDigest(stored), nullptr) << "stacked passwords are not searched";
}

// The hook's cipher: counts the states it makes; the engine frees them.
int gStatesMade = 0;
void CountingCryptoInit(void*, const void*, int32_t, void*& OutData, int32_t& OutDataBytes) {
  ++gStatesMade;
  OutDataBytes = 8;
  OutData = std::calloc(1, 8);
}

TEST_F(Sessions, ACopiedPasswordSharesItsStateWithoutOwningIt) {
  gStatesMade = 0;
  Engine().Hooks().SetCryptoInitCallback(nullptr, CountingCryptoInit);
  {
    TDataSession& session = NewSession();
    session.AddPassword("shared");
    TDataPassword* original = session.GetDataPassword("shared");
    {
      TDataPassword copy(session.DataEngine());
      copy.Copy(*original);
      EXPECT_EQ(copy.Password(), "shared");
      EXPECT_TRUE(MD5DigestEqual(copy.Digest(), original->Digest()));
      EXPECT_EQ(copy.Data(), original->Data());
      EXPECT_FALSE(copy.OwnsData());
    }
    // The copy is gone; the original's state is still whole (the sanitizer
    // reports a double free or a use after free otherwise).
    EXPECT_EQ(original->Data()->Size(), 8);
    session.DeletePassword("shared");
    session.AddPassword("shared");
    EXPECT_EQ(gStatesMade, 1) << "a password back from the stack keeps its state";
    CloseDataSession(Engine(), &session);
  }
  Engine().Hooks().SetCryptoInitCallback(nullptr, nullptr);
}

// ---- Callbacks, server mode and rights ------------------------------------------------------

struct TCallbackLog {
  int PasswordAsks = 0;
  int RightsChecks = 0;
  uint8_t LastRight = 255;
};

bool AnswerPassword(void* ClientData) {
  ++static_cast<TCallbackLog*>(ClientData)->PasswordAsks;
  return true;
}
void FolderOf(void*, const AnsiString& Name, AnsiString& Path) { Path = "/data/" + Name + "/"; }
void RightsOf(void*, const AnsiString&, int32_t& Rights) { Rights = 0x403; }
void CheckRight(void* ClientData, TDataDirectory&, uint8_t Right) {
  auto* log = static_cast<TCallbackLog*>(ClientData);
  ++log->RightsChecks;
  log->LastRight = Right;
}

TEST_F(Sessions, InsideEngineKeepsThePasswordCallbackAsideAndEndsServerMode) {
  TDataSession& session = NewSession();
  TCallbackLog log;
  EXPECT_FALSE(session.AskForPassword()) << "no callback";
  session.SetPasswordCallback(&log, AnswerPassword);
  EXPECT_TRUE(session.AskForPassword());
  Engine().SetIsServer(true);
  EXPECT_TRUE(session.IsServer());

  session.SetInsideEngine(true);
  EXPECT_FALSE(session.AskForPassword());
  EXPECT_FALSE(session.IsServer());
  session.SetInsideEngine(true);  // unchanged: nothing moves
  session.SetInsideEngine(false);
  EXPECT_TRUE(session.AskForPassword());
  EXPECT_TRUE(session.IsServer());
  EXPECT_EQ(log.PasswordAsks, 2);
}

TEST_F(Sessions, TriggerHookRunsTheSessionInsideTheEngine) {
  TDataSession& session = NewSession();
  static bool sawInside = false;
  Engine().Hooks().SetTriggerCallback(
      nullptr, [](void*, uint8_t, TInsideEngineSession* DataSession, TDataDirectory*, TDataCursor*, int32_t,
                  uint8_t*, const uint8_t*) { sawInside = DataSession->InsideEngine(); });
  Engine().Hooks().Trigger(ttBeforeInsert, &session, nullptr, nullptr, 1, nullptr, nullptr);
  Engine().Hooks().SetTriggerCallback(nullptr, nullptr);
  EXPECT_TRUE(sawInside);
  EXPECT_FALSE(session.InsideEngine());
}

TEST_F(Sessions, PathAndRightsComeFromTheCallbacks) {
  TDataSession& session = NewSession();
  TDataDirectory& database = session.OpenDataDirectory("Memory", "");
  TCallbackLog log;

  AnsiString path = "unchanged";
  int32_t rights = 0x7FF;
  session.DoGetPath("Sales", path);
  session.DoGetRights("Sales", rights);
  session.DoCheckRights(database, drCreate);  // a local session may
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(rights, 0x7FF);

  session.SetGetPathCallback(nullptr, FolderOf);
  session.SetGetRightsCallback(nullptr, RightsOf);
  session.SetCheckRightsCallback(&log, CheckRight);
  session.DoGetPath("Sales", path);
  session.DoGetRights("Sales", rights);
  session.DoCheckRights(database, drCreate);
  EXPECT_EQ(path, "/data/Sales/");
  EXPECT_EQ(rights, 0x403);
  EXPECT_EQ(log.RightsChecks, 1);
  EXPECT_EQ(log.LastRight, drCreate);
}

TEST_F(Sessions, AServerWithoutRightsCallbacksDenies) {
  TDataSession& session = NewSession();
  TDataDirectory& database = session.OpenDataDirectory("Memory", "");
  session.SetUserName("guest");
  Engine().SetIsServer(true);

  int32_t rights = 0x7FF;
  session.DoGetRights("Memory", rights);
  EXPECT_EQ(rights, 0);
  const EKELVOREngineError error = Raised([&] { session.DoCheckRights(database, drCreate); });
  EXPECT_EQ(error.ErrorCode(), KELVOR_REMOTENOTAUTH);
  EXPECT_EQ(error.ErrorUserName(), "guest");
  EXPECT_EQ(error.ErrorDatabaseName(), "Memory");

  // The host's own calls inside a hook are not server calls.
  session.SetInsideEngine(true);
  session.DoCheckRights(database, drCreate);
  session.SetInsideEngine(false);
}

// ---- Remote sessions -------------------------------------------------------------------------

TEST_F(Sessions, RemoteSessionsRaiseACleanConnectionError) {
  TDataSession& session = NewSession();
  session.SetIsRemote(true);
  session.SetHost("planner-db");
  const EKELVOREngineError error = Raised([&] { session.OpenDataDirectory("Sales", ""); });
  EXPECT_EQ(error.ErrorCode(), KELVOR_REMOTECONNECT);
  EXPECT_EQ(error.ErrorRemoteName(), "planner-db");
  EXPECT_NE(std::string(error.what()).find("planner-db"), std::string::npos);
  EXPECT_FALSE(session.HasOpenDirectories());
  EXPECT_EQ(Raised([&] { session.AddPassword("x"); }).ErrorCode(), KELVOR_REMOTECONNECT);
  EXPECT_EQ(Raised([&] { session.DeleteAllPasswords(); }).ErrorCode(), KELVOR_REMOTECONNECT);
  // Where the server already knows the database, only its object is kept:
  // shared by name, without a lock file.
  TDataDirectory& known = session.OpenDataDirectory("Sales", "", {.NoRemoteCall = true});
  EXPECT_EQ(&session.OpenDataDirectory("SALES", "", {.NoRemoteCall = true}), &known);
  EXPECT_EQ(known.UseCount(), 2);
  EXPECT_EQ(known.Locks(), nullptr);
  EXPECT_EQ(known.ProperDataDirectoryName(), "Sales");
  std::vector<AnsiString> names;
  EXPECT_EQ(Raised([&] { known.ListTableNames(names, false); }).ErrorCode(), KELVOR_REMOTECONNECT);
  EXPECT_FALSE(known.DataTableExists("Kunden", true, false)) << "the registry needs no server";
  session.CloseDataDirectory(&known, true);
  session.CloseDataDirectory(&known, true);
  EXPECT_FALSE(session.HasOpenDirectories());
  // Settings change locally while the session is not logged in.
  session.SetLockWait(5);
  EXPECT_EQ(session.LockWait(), 5);
}

// A database of a remote session leaves its table files to the server: the
// file work refuses, naming the server, before any file here is touched (also
// a rename from a database here into it); there are no moves to finish here.
// A database keeps the kind it was made with when its session changes kind.
TEST_F(Sessions, ARemoteDatabaseLeavesItsTableFilesToTheServer) {
  const std::string folder = ::testing::TempDir() + "kelvor-session-remote-files/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  TDataSession& local = NewSession();
  TDataDirectory& here = local.OpenDataDirectory("Here", folder);
  { std::ofstream(folder + "Kunden.dat") << "x"; }
  TDataSession& remote = NewSession();
  remote.SetIsRemote(true);
  remote.SetHost("planner-db");
  TDataDirectory& there = remote.OpenDataDirectory("Sales", "", {.NoRemoteCall = true});
  EXPECT_TRUE(there.IsRemote());
  EXPECT_FALSE(here.IsRemote());
  const auto refusal = [](const EKELVOREngineError& Error) {
    return std::to_string(Error.ErrorCode()) + " " + Error.ErrorRemoteName();
  };
  const std::string expected = std::to_string(KELVOR_REMOTECONNECT) + " planner-db";
  EXPECT_EQ(refusal(Raised([&] { there.DeleteTableFiles("Kunden"); })), expected);
  EXPECT_EQ(refusal(Raised([&] { there.ReplaceTableFiles("Neu", "Kunden"); })), expected);
  EXPECT_EQ(refusal(Raised([&] { there.RenameTableFiles("Kunden", there, "Alt", false); })), expected);
  EXPECT_EQ(refusal(Raised([&] { here.RenameTableFiles("Kunden", there, "Kunden", false); })), expected);
  EXPECT_TRUE(std::filesystem::exists(folder + "Kunden.dat"));
  EXPECT_NO_THROW(there.FinishTableFileMoves("Kunden"));
  EXPECT_FALSE(there.TableFileMovesPending("Kunden"));

  remote.SetIsRemote(false);
  TDataDirectory& back = remote.OpenDataDirectory("Back", folder);
  EXPECT_FALSE(back.IsRemote());
  EXPECT_NE(back.Locks(), nullptr);
  EXPECT_TRUE(there.IsRemote());
  EXPECT_EQ(remote.GetRemoteLocation(), "");
  remote.CloseDataDirectory(&there, true);
  remote.CloseDataDirectory(&back, false);
  local.CloseDataDirectory(&here, false);
  EXPECT_FALSE(remote.HasOpenDirectories());
}

// A table of a remote database is made as the server's: no file of it is
// opened here (the folder is empty), the table lock the server granted is
// noted without a byte lock and deferred to the end of a transaction like
// any other, semaphores are the server's, and its transaction writes nothing.
TEST_F(Sessions, ATableOfARemoteDatabaseOpensNoFileAndNotesTheLocksTheServerGranted) {
  TDataSession& session = NewSession();
  session.SetIsRemote(true);
  TDataDirectory& there = session.OpenDataDirectory("Sales", "", {.NoRemoteCall = true});
  auto& table = dynamic_cast<TDataTable&>(there.OpenDataTable("Kunden", "", {}));
  EXPECT_TRUE(table.IsOpen());
  EXPECT_FALSE(table.DataFile().IsOpen());
  EXPECT_EQ(table.DataTableLocksEntry(), nullptr);
  TTableLocks& locks = table.Locks();
  EXPECT_FALSE(locks.LockTable());
  EXPECT_TRUE(locks.TableIsLocked());
  EXPECT_FALSE(locks.LockSemaphore(1));

  table.StartTransaction();
  locks.UnlockTable();
  EXPECT_FALSE(locks.TableIsLocked());
  EXPECT_TRUE(locks.TransactionTableLock());
  table.FlushBuffers();
  table.CommitTransaction(true, true);
  EXPECT_FALSE(table.InTransaction());
  EXPECT_FALSE(locks.TransactionTableLock());
  table.StartTransaction();
  table.RollbackTransaction();
  EXPECT_FALSE(table.InTransaction());

  EXPECT_FALSE(locks.LockTable());
  table.CloseTable(true, false);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_FALSE(locks.TableIsLocked()) << "the close gives back what the server's close ended";
  EXPECT_FALSE(table.DataFile().IsOpen());
  session.CloseDataDirectory(&there, true);
}

// A database keeps the kind it was made with, and a session that changed
// kind shares only its open databases of its current kind: a remote open
// never returns a database here (with its lock file, its tables read from
// this folder), nor an open here of the in-memory database one on a server.
TEST_F(Sessions, AnOpenAfterTheSessionChangedKindNeverSharesADatabaseOfTheOtherKind) {
  const std::string folder = ::testing::TempDir() + "kelvor-session-kinds/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  TDataSession& session = NewSession();
  TDataDirectory& here = session.OpenDataDirectory("Sales", folder);
  session.SetIsRemote(true);
  TDataDirectory& remote = session.OpenDataDirectory("Sales", "", {.NoRemoteCall = true});
  EXPECT_TRUE(remote.IsRemote()) << "a remote session's open gave the database here";
  EXPECT_NE(&remote, &here);
  TDataDirectory& there = session.OpenDataDirectory("Lager", "", {.NoRemoteCall = true});
  ASSERT_TRUE(there.IsRemote());
  session.SetIsRemote(false);
  TDataDirectory& memory = session.OpenDataDirectory("Memory", "");
  EXPECT_FALSE(memory.IsRemote()) << "the in-memory database opened here is " << memory.Name();
  EXPECT_NE(&memory, &there);
  for (TDataDirectory* database : {&memory, &there, &remote, &here}) session.CloseDataDirectory(database, true);
  std::filesystem::remove_all(folder);
}

// ---- The engine's session list ------------------------------------------------------------------

TEST_F(Sessions, EngineKeepsItsSessionsUntilClosedOrReset) {
  TDataSession& first = NewSession();
  TDataSession& second = NewSession();
  EXPECT_EQ(DataSessionCount(Engine()), 2u);
  CloseDataSession(Engine(), &first);
  EXPECT_EQ(DataSessionCount(Engine()), 1u);
  CloseDataSession(Engine(), &first);  // no longer listed: ignored
  CloseDataSession(Engine(), nullptr);
  EXPECT_EQ(DataSessionCount(Engine()), 1u);
  second.OpenDataDirectory("Memory", "");
  Engine().Reset();
  EXPECT_EQ(DataSessionCount(Engine()), 0u);
  Engine().Initialize("kelvor.lck");
}

// ---- Freeing order ----------------------------------------------------------------------------------

// A cursor that, as it goes with its database, looks at the session's passwords
// the way an open table's cipher would.
class TPasswordWatchingCursor final : public TDirectoryCursor {
 public:
  TPasswordWatchingCursor(TDataSession& Session, bool& SawPasswords) : FSession(Session), FSaw(SawPasswords) {}
  void DataDirectoryClosed() noexcept override {
    TDataPassword* password = FSession.GetDataPassword("tables");
    FSaw = password != nullptr && password->Data() != nullptr && password->Data()->Size() > 0;
  }
  void Reset() override {}
  void CheckCallbacks(void*) override {}

 private:
  TDataSession& FSession;
  bool& FSaw;
};

TEST_F(Sessions, ASessionFreesItsDatabasesBeforeItsPasswords) {
  bool sawPasswords = false;
  TDataSession& session = NewSession();
  session.AddPassword("tables");
  TDataDirectory& database = session.OpenDataDirectory("Memory", "");
  TPasswordWatchingCursor cursor(session, sawPasswords);
  database.AddDataCursor(&cursor);
  CloseDataSession(Engine(), &session);
  EXPECT_TRUE(sawPasswords);
}

// A statement of one database whose query holds a cursor and a use of
// another database of the session (as an SQL source table does): its reset
// gives both back.
class THoldingStatement final : public TDirectoryStatement {
 public:
  THoldingStatement(TDataSession& Session, TDataDirectory& Held, TDirectoryCursor* Cursor)
      : FSession(Session), FHeld(&Held), FCursor(Cursor) {}
  ~THoldingStatement() override { Reset(); }
  void Reset() override {
    if (FHeld == nullptr) return;
    delete FCursor;
    FSession.CloseDataDirectory(FHeld, false);
    FHeld = nullptr;
  }
  void CheckCallbacks(void*) override {}
  void DataDirectoryClosed() noexcept override {}

 private:
  TDataSession& FSession;
  TDataDirectory* FHeld;
  TDirectoryCursor* FCursor;
};

class TCountedCursor final : public TDirectoryCursor {
 public:
  TCountedCursor(TDataDirectory& Owner, int& Freed) : FOwner(Owner), FFreed(Freed) { Owner.AddDataCursor(this); }
  ~TCountedCursor() override {
    FOwner.RemoveDataCursor(this);
    ++FFreed;
  }
  void Reset() override {}
  void CheckCallbacks(void*) override {}
  void DataDirectoryClosed() noexcept override { ADD_FAILURE() << "the statement frees its cursor first"; }

 private:
  TDataDirectory& FOwner;
  int& FFreed;
};

TEST_F(Sessions, StatementsGiveBackWhatTheyHoldInOtherDatabasesBeforeAnyDatabaseIsFreed) {
  const std::string folder = ::testing::TempDir() + "kelvor-session-order/";
  std::filesystem::create_directories(folder);
  for (const bool heldFirst : {true, false}) {
    SCOPED_TRACE(heldFirst ? "the held database opened first" : "the statement's database opened first");
    TDataSession& session = NewSession();
    int freed = 0;
    TDataDirectory* held = nullptr;
    TDataDirectory* own = nullptr;
    if (heldFirst) held = &session.OpenDataDirectory("Held", folder);
    own = &session.OpenDataDirectory("Memory", "");
    if (!heldFirst) held = &session.OpenDataDirectory("Held", folder);
    // The statement opens its own use of the held database and a cursor there.
    TDataDirectory& use = session.OpenDataDirectory("Held", folder);
    ASSERT_EQ(&use, held);
    THoldingStatement statement(session, use, new TCountedCursor(use, freed));
    own->AddQueryStatement(&statement);
    CloseDataSession(Engine(), &session);
    EXPECT_EQ(freed, 1) << "the cursor is freed once, by the statement";
  }
  std::filesystem::remove_all(folder);
}

// A cursor that notes being told its database went.
class TToldCursor final : public TDirectoryCursor {
 public:
  explicit TToldCursor(bool& Told) : FTold(Told) {}
  void Reset() override {}
  void CheckCallbacks(void*) override {}
  void DataDirectoryClosed() noexcept override { FTold = true; }

 private:
  bool& FTold;
};

// The in-memory database is kept aside by its last close only when nothing
// refers to it; an open taking it up again finds it as a new one would be,
// with the opener's settings, and out of the list meanwhile.
TEST_F(Sessions, AClosedMemoryDatabaseComesBackAsNew) {
  TDataSession& session = NewSession();
  {
    TDataDirectory& memory = session.OpenDataDirectory("Memory", "", {.KeepSharedTablesOpen = true});
    const AnsiString firstName = memory.GetTempDataTableName();
    memory.GetTempDataTableName();
    memory.SetServerRights(7);
    session.CloseDataDirectory(&memory, false);
    EXPECT_FALSE(session.HasOpenDirectories());
    TDataDirectory& again = session.OpenDataDirectory("Memory", "");
    EXPECT_EQ(again.UseCount(), 1);
    EXPECT_FALSE(again.KeepTablesOpen());
    EXPECT_EQ(again.ServerRights(), 0);
    EXPECT_EQ(again.GetTempDataTableName(), firstName) << "temporary names start again";
    session.CloseDataDirectory(&again, false);
  }
  {
    // Still referred to: freed as before, and whoever refers to it is told.
    TDataDirectory& memory = session.OpenDataDirectory("Memory", "");
    bool told = false;
    TToldCursor cursor(told);
    memory.AddDataCursor(&cursor);
    session.CloseDataDirectory(&memory, false);
    EXPECT_TRUE(told);
  }
  // Another name or folder makes a database of its own.
  TDataDirectory& named = session.OpenDataDirectory("memory", "");
  EXPECT_EQ(named.Name(), "memory");
  session.CloseDataDirectory(&named, false);
  CloseDataSession(Engine(), &session);
}

}  // namespace
}  // namespace datasession_test
