// Databases: opening on a folder and on "Memory", sharing and closing through
// the session, names, the open-table registry and its counting rules (with a
// stand-in table), the cursor and statement lists, and the table file
// operations on disk and in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/os.h"
#include "foundation/tables/lockfile.h"
#include "foundation/text/stringroutines.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace datadirectory_test {
namespace {

using namespace kelvor;

// ---- A stand-in for the shared table: counts as the table does ------------------------

struct TTableLog {
  // An entry reads table name, colon, event, such as "Kunden: close system". Tests compare the
  // whole list, so the order of the calls is checked along with the calls themselves.
  std::vector<std::string> Events;
  int Freed = 0;
};
// MakeFakeTable is handed no log, so the tables reach the fixture's log through this pointer.
// SetUp sets it and TearDown clears it; while it is null the tables record nothing.
TTableLog* gLog = nullptr;

// Keeps two separate counts, as the database drives them: FUseCount moves in CreateTable,
// OpenTable and CloseTable, FClientUseCount only through the Inc and Dec calls. No files are
// touched, so what the database asked for is visible only in the counts, the flags and the log.
class TFakeTable final : public TDirectoryTable {
 public:
  // FSpec is a copy: SetExclusive and SetTemporary change this table alone, not the caller's
  // specification.
  explicit TFakeTable(const TDataTableSpec& Opening) : FSpec(Opening) {}
  ~TFakeTable() override {
    if (gLog) ++gLog->Freed;
  }
  const AnsiString& TableName() const override { return FSpec.TableName; }
  const AnsiString& ProperTableName() const override {
    // An empty error name falls back to the table name. A table made with "Fremd" and
    // "Fremd-Fehler" reports the second.
    return FSpec.ErrorTableName.empty() ? FSpec.TableName : FSpec.ErrorTableName;
  }
  int32_t UseCount() const override { return FUseCount; }
  bool InTransaction() const override { return FInTransaction; }
  bool Exclusive() const override { return FSpec.Exclusive; }
  void SetExclusive(bool Value) override { FSpec.Exclusive = Value; }
  void SetTemporary(bool Value) override { FSpec.Temporary = Value; }
  void CreateTable(const TTableCreateParams&) override {
    Note("create");
    // The name "bad" fails after the event is noted but before anything is counted, so a failed
    // call leaves the use count as it was. The exception is a std::runtime_error and no engine
    // error, so a test can tell that it came from here.
    if (FSpec.TableName == "bad") throw std::runtime_error("create failed");
    ++FUseCount;
    FOpen = true;
  }
  void OpenTable(bool SystemOpen, bool) override {
    Note(SystemOpen ? "open system" : "open");
    if (FSpec.TableName == "bad") throw std::runtime_error("open failed");
    // A system open marks the table open without counting a user; one opened only this way has a
    // use count of 0.
    if (!SystemOpen) ++FUseCount;
    FOpen = true;
  }
  // Notes the call even when the table is not open, and then changes nothing. Otherwise a user
  // close takes one from the count, and the table turns closed only at count 0 outside a
  // transaction: after two opens, the first close gives 2 to 1 and it stays open, the second gives
  // 0 and closes it. A system close leaves the count alone.
  void CloseTable(bool, bool SystemOpen) override {
    Note(SystemOpen ? "close system" : "close");
    if (!FOpen) return;
    if (!SystemOpen && FUseCount > 0) --FUseCount;
    if (FUseCount == 0 && !FInTransaction) FOpen = false;
  }
  void IncClientUseCount() override { ++FClientUseCount; }
  void DecClientUseCount() override {
    // Stops at zero, so the count never turns negative.
    if (FClientUseCount > 0) --FClientUseCount;
  }
  void StartTransaction() override {
    Note("join transaction");
    FInTransaction = true;
  }
  void CommitTransaction(bool, bool ReleaseLocks) override {
    // A commit that keeps its locks also keeps the table in its transaction, which in turn keeps
    // CloseTable from marking it closed. A rollback ends the transaction in every case.
    if (ReleaseLocks) FInTransaction = false;
  }
  void RollbackTransaction() override { FInTransaction = false; }
  void LockForCommit() override {}
  void UnlockAfterCommit() override {}
  int32_t TransactionOrder() const override { return 0; }
  void Reset() override { Note("reset"); }
  // Only records the new name. FSpec.TableName stays the old one, so later events still carry the
  // old name in front.
  void RenameTable(TDataDirectory&, const AnsiString& NewTableName, bool) override {
    Note("rename to " + NewTableName);
  }
  void DeleteTable() override { Note("delete"); }

  int32_t ClientUseCount() const { return FClientUseCount; }
  bool Temporary() const { return FSpec.Temporary; }
  bool ReadOnly() const { return FSpec.ReadOnly; }

 private:
  // Puts the table's own name in front, so that events of several tables can share one log.
  void Note(const std::string& Event) {
    if (gLog) gLog->Events.push_back(FSpec.TableName + ": " + Event);
  }
  TDataTableSpec FSpec;
  int32_t FUseCount = 0;
  int32_t FClientUseCount = 0;
  bool FInTransaction = false;
  bool FOpen = false;
};

std::unique_ptr<TDirectoryTable> MakeFakeTable(TTableSite&, const TDataTableSpec& Opening) {
  return std::make_unique<TFakeTable>(Opening);
}

// The creation parameters are the shared table's; the stand-in never reads them.
alignas(16) const unsigned char gParamsStorage[64] = {};
const TTableCreateParams& NoParams() { return *reinterpret_cast<const TTableCreateParams*>(gParamsStorage); }

// The cast is unchecked. It holds because the tables in these tests come from MakeFakeTable, which
// SetUp installs before any database is opened.
TFakeTable& Fake(TDirectoryTable& Table) { return static_cast<TFakeTable&>(Table); }

// Writes each call to a log owned by the test. The log is held by reference and the destructor
// writes to it too, so it must outlive the cursor.
class TCountingCursor final : public TDirectoryCursor {
 public:
  explicit TCountingCursor(std::vector<std::string>& Log) : FLog(Log) {}
  ~TCountingCursor() override { FLog.push_back("cursor freed"); }
  void Reset() override { FLog.push_back("cursor reset"); }
  void CheckCallbacks(void* NewClientData) override { ClientData = NewClientData; }
  void DataDirectoryClosed() noexcept override { FLog.push_back("cursor told"); }
  void* ClientData = nullptr;

 private:
  std::vector<std::string>& FLog;
};

// A statement unregisters itself when it goes, as SQL statements do.
class TSelfRemovingStatement final : public TDirectoryStatement {
 public:
  TSelfRemovingStatement(TDataDirectory& Database, std::vector<std::string>& Log) : FDatabase(Database), FLog(Log) {
    // Registers from the constructor; the destructor takes the entry out again unless the database
    // has gone first.
    FDatabase.AddQueryStatement(this);
  }
  ~TSelfRemovingStatement() override {
    // Once the database has said that it is closing, FDatabase may refer to a freed object. The
    // flag keeps the destructor from calling into it.
    if (!FGone) FDatabase.RemoveQueryStatement(this);
    FLog.push_back("statement freed");
  }
  void Reset() override { FLog.push_back("statement reset"); }
  void CheckCallbacks(void* NewClientData) override { ClientData = NewClientData; }
  void DataDirectoryClosed() noexcept override {
    FLog.push_back("statement told");
    // From here on the statement must not use FDatabase again.
    FGone = true;
  }
  void* ClientData = nullptr;

 private:
  TDataDirectory& FDatabase;
  std::vector<std::string>& FLog;
  bool FGone = false;
};

// ---- Fixture ---------------------------------------------------------------------------

class Databases : public ::testing::Test {
 protected:
  // The order matters: the engine is initialized before a session starts on it, and the table
  // factory is in place before a test can open a table.
  void SetUp() override {
    Engine().Initialize("kelvor.lck");
    std::string pattern = (fs::temp_directory_path() / "kelvor-databases-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string's own buffer, so pattern holds the real
    // folder name afterwards. The assertion leaves SetUp at once if no folder could be made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The closing slash lets file names be appended directly, as WriteDisk and OnDisk do.
    FFolder = pattern + "/";
    FSession = &StartDataSession(Engine());
    FSession->SetDataTableFactory(MakeFakeTable);
    gLog = &FLog;
  }
  void TearDown() override {
    // Resetting comes first, while gLog still points to a live log and the folder still exists;
    // tables freed by the reset can record it.
    Engine().Reset();
    // Undoes the switch that the test of server names turns on.
    Engine().SetIsServer(false);
    // FLog is destroyed with the fixture, so the global pointer must not outlast this call.
    gLog = nullptr;
    std::error_code ignored;
    // With an error code passed in, remove_all reports a failure there and does not throw, so a
    // folder that cannot be removed does not fail the test.
    fs::remove_all(FFolder, ignored);
  }
  TDataEngine& Engine() { return FUser.Engine(); }
  TDataSession& Session() { return *FSession; }
  // Opens "Sales" on the test's folder. Called again while it is open, it returns the same object
  // and raises its use count.
  TDataDirectory& OpenFolder(bool KeepTablesOpen = false) {
    return Session().OpenDataDirectory("Sales", FFolder, {.KeepSharedTablesOpen = KeepTablesOpen});
  }
  TDataDirectory& OpenMemory() { return Session().OpenDataDirectory("Memory", ""); }
  // Writes a single byte. The operations under test go by file names, except where the backup test
  // tells two files apart by size.
  void WriteDisk(const std::string& Name) { std::ofstream(FFolder + Name, std::ios::binary) << "x"; }
  bool OnDisk(const std::string& Name) const { return fs::exists(FFolder + Name); }
  // Creates the file in the engine's registry and closes its handle again, so that no open handle
  // stands in the way of a later rename or delete. The file itself stays, as the listing and
  // rename tests rely on.
  void CreateMemoryFile(const AnsiString& Name) {
    TBaseFile* file = nullptr;
    const int32_t handle = FileRegistryOf(Engine()).CreateFile(Name, file, {.IsMemory = true});
    ASSERT_GT(handle, 0);
    ASSERT_EQ(FileRegistryOf(Engine()).CloseFile(file, true, handle), 0);
  }
  bool InMemory(const AnsiString& Name) { return FileRegistryOf(Engine()).FileExists(Name, true, false); }

  // Must stay above FNoLockRetries, whose initializer uses it: members are built in the order they
  // are declared and destroyed in reverse.
  TEngineInstanceUser FUser;
  TLockRetriesScope FNoLockRetries{FUser.Engine()};  // a lock left behind fails at once
  TDataSession* FSession = nullptr;
  std::string FFolder;
  TTableLog FLog;
};

// ---- Opening and closing ---------------------------------------------------------------------

TEST_F(Databases, AFolderDatabaseOwnsTheFoldersLockFile) {
  TDataDirectory& database = OpenFolder();
  EXPECT_EQ(database.Directory(), FFolder);
  EXPECT_FALSE(database.InMemory());
  EXPECT_FALSE(database.ReadOnly());
  ASSERT_NE(database.Locks(), nullptr);
  EXPECT_TRUE(OnDisk("kelvor.lck"));
  EXPECT_EQ(database.UseCount(), 1);
  // Away from the server a database is reported by its folder, without the closing delimiter:
  // "/tmp/x/" becomes "/tmp/x".
  EXPECT_EQ(database.ProperDataDirectoryName(), FFolder.substr(0, FFolder.size() - 1));
}

TEST_F(Databases, AReadOnlyLockFileMakesTheDatabaseReadOnly) {
  // The first open creates the lock file. Closing it again matters, because a second open of a
  // database still in use would only share the first object and not look at the changed
  // permissions.
  Session().CloseDataDirectory(&OpenFolder(), false);
  fs::permissions(FFolder + "kelvor.lck", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TDataDirectory& database = OpenFolder();
  EXPECT_TRUE(database.ReadOnly());
  EXPECT_EQ(ErrorOf([&] { database.CreateDataTable("Neu", NoParams(), false); }), KELVOR_OSEACCES);
}

TEST_F(Databases, MemoryDatabaseHasAnEmptyFolderAndAMemoryLockFile) {
  // Three spellings of the name show that its case does not matter. Each database is closed before
  // the next is opened, so each round starts with a new one.
  for (const char* name : {"Memory", "MEMORY", "memory"}) {
    SCOPED_TRACE(name);
    TDataDirectory& database = Session().OpenDataDirectory(name, "");
    EXPECT_TRUE(database.InMemory());
    EXPECT_EQ(database.Directory(), "");
    EXPECT_TRUE(InMemory("kelvor.lck"));
    // An empty folder means the current one for other databases, so a lock file there would show
    // that the memory name was not recognized.
    EXPECT_FALSE(fs::exists(fs::current_path() / "kelvor.lck"));
    Session().CloseDataDirectory(&database, false);
  }
}

TEST_F(Databases, OtherDatabasesWithoutAFolderUseTheCurrentFolder) {
  const fs::path saved = fs::current_path();
  fs::current_path(FFolder);
  TDataDirectory& database = Session().OpenDataDirectory("Here", "");
  // Restored before the checks. The folder is fixed at the moment of opening, so changing back
  // does not alter what Directory returns.
  fs::current_path(saved);
  EXPECT_EQ(database.Directory(), AppendBackslash(FFolder));
  EXPECT_FALSE(database.InMemory());
}

TEST_F(Databases, OneObjectPerFolderWhateverItsCaseAndDelimiter) {
  TDataDirectory& first = Session().OpenDataDirectory("Sales", FFolder, {.KeepSharedTablesOpen = true});
  // Both differences are tried at once: "/tmp/ab/" is asked for as "/TMP/AB" and must still find
  // the first database.
  AnsiString sameFolder = AnsiUpperCase(FFolder);
  sameFolder.pop_back();  // without the trailing delimiter
  TDataDirectory& second = Session().OpenDataDirectory("Other", sameFolder);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.UseCount(), 2);
  EXPECT_TRUE(first.KeepTablesOpen()) << "a shared database keeps its first setting";
  EXPECT_EQ(first.Directory(), FFolder) << "the folder keeps the case it was opened with";

  // The folder matches but "Other" is not "Sales", so a second object appears on the same folder
  // and the list grows to two.
  TDataDirectory& named = Session().OpenDataDirectory("Other", FFolder, {.CompareNames = true});
  EXPECT_NE(&named, &first) << "CompareNames tells databases of one folder apart";
  EXPECT_EQ(Session().DataDirectoryList().size(), 2u);

  // Backslashes count as the same delimiter as slashes. Two databases sit on this folder by now,
  // and the open without CompareNames gets the first.
  AnsiString backslashed = FFolder;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(&Session().OpenDataDirectory("Sales", backslashed), &first);
}

TEST_F(Databases, TheLastCloseFreesAndLaterClosesAreIgnored) {
  TDataDirectory& database = OpenFolder();
  OpenFolder();
  // Two opens made the count 2, so this close only lowers it to 1 and the reference stays valid.
  Session().CloseDataDirectory(&database, false);
  EXPECT_EQ(database.UseCount(), 1);
  Session().CloseDataDirectory(&database, false);
  EXPECT_FALSE(Session().HasOpenDirectories());
  // The object is freed by now and only its address is left. The session may compare that address
  // with its list but must not read through it.
  Session().CloseDataDirectory(&database, false);  // gone: ignored
  Session().CloseDataDirectory(nullptr, false);
}

TEST_F(Databases, NamesAreCutTo60Characters) {
  const AnsiString longName(70, 'n');
  TDataDirectory& database = Session().OpenDataDirectory(longName, FFolder);
  EXPECT_EQ(database.Name(), AnsiString(60, 'n'));
}

TEST_F(Databases, OnTheServerADatabaseIsNamedByItsName) {
  TDataDirectory& database = OpenFolder();
  // Set after the opening, which shows that the name is worked out at the call and not stored when
  // the database opens.
  Engine().SetIsServer(true);
  EXPECT_EQ(database.ProperDataDirectoryName(), "Sales");
}

// ---- The open-table registry --------------------------------------------------------------------

TEST_F(Databases, CursorsOfOneTableShareOneObject) {
  TDataDirectory& database = OpenFolder();
  TDirectoryTable& first = database.OpenDataTable("Kunden", "");
  // Neither the capitals nor the trailing space make it another table, so the second open returns
  // the first object and raises both counts to 2.
  TDirectoryTable& second = database.OpenDataTable("KUNDEN ", "");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(database.DataTableList().size(), 1u);
  EXPECT_EQ(first.UseCount(), 2);
  EXPECT_EQ(Fake(first).ClientUseCount(), 2);

  EXPECT_EQ(ErrorOf([&] { database.OpenDataTable("Kunden", "", {.IsExclusive = true}); }), KELVOR_OSEACCES);
  EXPECT_EQ(first.UseCount(), 2) << "a refused open counts nothing";
}

TEST_F(Databases, AnExclusiveTableRefusesFurtherOpens) {
  TDataDirectory& database = OpenFolder();
  TDirectoryTable& table = database.OpenDataTable("Kunden", "", {.IsExclusive = true});
  EXPECT_EQ(ErrorOf([&] { database.OpenDataTable("Kunden", ""); }), KELVOR_OSEACCES);
  // Frees the table, so the refusal above left no extra use behind.
  database.CloseDataTable(&table);
  EXPECT_FALSE(database.HasOpenTables());
}

TEST_F(Databases, ClientCountsFollowTheSourceAndResultSetFlags) {
  TDataDirectory& database = OpenFolder();
  // A client is counted when the two flags are equal: both false or both true gives 1, one alone
  // gives 0.
  const struct {
    bool IsResultSet, IsSourceTable;
    int32_t Counted;
  } cases[] = {{false, false, 1}, {true, true, 1}, {false, true, 0}, {true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.IsResultSet << c.IsSourceTable);
    TDirectoryTable& table = database.OpenDataTable(
        "Kunden", "", {.IsResultSet = c.IsResultSet, .IsSourceTable = c.IsSourceTable});
    EXPECT_EQ(table.UseCount(), 1);
    EXPECT_EQ(Fake(table).ClientUseCount(), c.Counted);
    // The close passes the same flags as the open, so that the client count goes down exactly
    // where it went up.
    database.CloseDataTable(&table, {.IsResultSet = c.IsResultSet, .IsSourceTable = c.IsSourceTable});
    EXPECT_FALSE(database.HasOpenTables());
  }
}

TEST_F(Databases, LastCloseFreesUnlessTheDatabaseKeepsTablesOpen) {
  TDataDirectory& database = OpenFolder();
  TDirectoryTable& table = database.OpenDataTable("Kunden", "");
  database.CloseDataTable(&table);
  EXPECT_FALSE(database.HasOpenTables());
  EXPECT_EQ(FLog.Freed, 1);

  database.SetKeepTablesOpen(true);
  TDirectoryTable& kept = database.OpenDataTable("Kunden", "");
  TDirectoryTable& other = database.OpenDataTable("Kunden", "");
  // kept and other name one object with a use count of 2. The two closes bring it to 0, and the
  // setting keeps it registered all the same.
  database.CloseDataTable(&kept);
  database.CloseDataTable(&other);
  ASSERT_TRUE(database.HasOpenTables());
  EXPECT_EQ(kept.UseCount(), 0);
  EXPECT_EQ(Fake(kept).ClientUseCount(), 0);

  // The next open shares the kept object; an exclusive one is refused while it
  // is kept, as another cursor could hold it.
  EXPECT_EQ(&database.OpenDataTable("Kunden", ""), &kept);
  // Brings the count back to 0, so the refusal that follows comes from the kept table being there
  // and not from a user.
  database.CloseDataTable(&kept);
  EXPECT_EQ(ErrorOf([&] { database.OpenDataTable("Kunden", "", {.IsExclusive = true}); }), KELVOR_OSEACCES);

  // CloseUnusedTables lets go of every unused table.
  database.CloseUnusedTables();
  EXPECT_FALSE(database.HasOpenTables());
}

TEST_F(Databases, ExclusiveTablesAreNeverKept) {
  // The database is asked to keep its tables, yet the exclusive one leaves the registry at its
  // last close.
  TDataDirectory& database = OpenFolder(true);
  TDirectoryTable& table = database.OpenDataTable("Kunden", "", {.IsExclusive = true});
  database.CloseDataTable(&table);
  EXPECT_FALSE(database.HasOpenTables());
}

TEST_F(Databases, SystemOpensNeitherOpenNorCountARegisteredTable) {
  TDataDirectory& database = OpenFolder();
  // The table is registered and opened, but with both counts at 0.
  TDirectoryTable& system = database.OpenDataTable("Kunden", "", {.IsSystemOpen = true});
  EXPECT_EQ(system.UseCount(), 0);
  EXPECT_EQ(Fake(system).ClientUseCount(), 0);
  TDirectoryTable& user = database.OpenDataTable("Kunden", "");
  // Emptied so that the check below sees only the next system open. No event means that the
  // registered table was handed out without a call to OpenTable.
  FLog.Events.clear();
  EXPECT_EQ(&database.OpenDataTable("Kunden", "", {.IsSystemOpen = true}), &user);
  EXPECT_TRUE(FLog.Events.empty());
  EXPECT_EQ(user.UseCount(), 1);
  // A system close of a used table keeps it registered.
  database.CloseDataTable(&user, {.IsSystemOpen = true});
  EXPECT_TRUE(database.HasOpenTables());
  database.CloseDataTable(&user);
  EXPECT_FALSE(database.HasOpenTables());
}

TEST_F(Databases, FailingOpensAndCreatesLeaveTheRegistryUnchanged) {
  TDataDirectory& database = OpenFolder();
  EXPECT_THROW(database.OpenDataTable("bad", ""), std::runtime_error);
  EXPECT_THROW(database.CreateDataTable("bad", NoParams(), false), std::runtime_error);
  EXPECT_FALSE(database.HasOpenTables());
  // Each failed call had already made a table through the factory, so two were freed: one by the
  // open, one by the create.
  EXPECT_EQ(FLog.Freed, 2);
}

TEST_F(Databases, CloseOfATableNotRegisteredRaises) {
  TDataDirectory& database = OpenFolder();
  // Lives on the stack and was never registered with the database, so the close must refuse it by
  // looking it up, not take it over.
  TFakeTable stranger(TDataTableSpec{"Fremd", "Fremd-Fehler", false, false, false});
  try {
    database.CloseDataTable(&stranger);
    // Without this the test would pass when nothing is thrown.
    ADD_FAILURE() << "no error";
  } catch (const EKELVOREngineError& E) {
    EXPECT_EQ(E.ErrorCode(), KELVOR_OSENOENT);
    // The error carries ProperTableName, here the separate error name, and not "Fremd".
    EXPECT_EQ(E.ErrorTableName(), "Fremd-Fehler");
  }
}

TEST_F(Databases, RegistryStaysSortedIgnoringCase) {
  TDataDirectory& database = OpenFolder();
  // Opened out of order, so the sorted result comes from the registry and not from the order of
  // the calls.
  for (const char* name : {"zeta", "Alpha", "mitte", "BETA"}) database.OpenDataTable(name, "");
  std::vector<AnsiString> names;
  for (const auto& table : database.DataTableList()) names.push_back(table->TableName());
  EXPECT_EQ(names, (std::vector<AnsiString>{"Alpha", "BETA", "mitte", "zeta"}));
  size_t position = 0;
  // The search trims the name and ignores its case: " beta " finds "BETA" at index 1.
  EXPECT_TRUE(database.SearchDataTable(" beta ", position));
  EXPECT_EQ(position, 1u);
  EXPECT_FALSE(database.SearchDataTable("gamma", position));
  // On a miss the position is where the name would be inserted: "gamma" falls after "BETA" at 1
  // and before "mitte" at 2.
  EXPECT_EQ(position, 2u);
}

TEST_F(Databases, CreateOverATableInUseIsRefused) {
  TDataDirectory& database = OpenFolder();
  // The last argument makes the table temporary. A newly created table is exclusive and already
  // counts its creator as one user.
  TDirectoryTable& table = database.CreateDataTable("Neu", NoParams(), true);
  EXPECT_TRUE(table.Exclusive());
  EXPECT_TRUE(Fake(table).Temporary());
  EXPECT_EQ(table.UseCount(), 1);
  EXPECT_EQ(ErrorOf([&] { database.CreateDataTable("NEU", NoParams(), false); }), KELVOR_OSEACCES);
}

TEST_F(Databases, AReadOnlyDatabaseRefusesChangesToItsTables) {
  TDataDirectory& database = OpenFolder();
  database.SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { database.CreateDataTable("Neu", NoParams(), false); }), KELVOR_OSEACCES);
  // There is no table "Alt" in this folder, so the access error shows that the read-only check
  // comes before the search for its files.
  EXPECT_EQ(ErrorOf([&] { database.RenameDataTable("Alt", database, "Neu", false); }), KELVOR_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { database.DeleteDataTable("Alt"); }), KELVOR_OSEACCES);
  TDirectoryTable& table = database.OpenDataTable("Kunden", "");
  EXPECT_TRUE(Fake(table).ReadOnly()) << "tables of a read-only database open read-only";

  // Nor does a read-only database take in a table renamed from another one.
  fs::create_directory(FFolder + "other");
  WriteDisk("other/Alt.dat");
  TDataDirectory& writable = Session().OpenDataDirectory("Other", FFolder + "other/");
  EXPECT_EQ(ErrorOf([&] { writable.RenameDataTable("Alt", database, "Neu", false); }), KELVOR_OSEACCES);
  // The refusal comes before any file moves: the source is still in place and nothing has arrived
  // in the target folder.
  EXPECT_TRUE(OnDisk("other/Alt.dat"));
  EXPECT_FALSE(OnDisk("Neu.dat"));
}

TEST_F(Databases, RegisteredTablesAreRenamedAndDeletedOnlyWhenUnused) {
  // Tables are kept open, so that the registry can hold one with no user: the case where renaming
  // is allowed.
  TDataDirectory& database = OpenFolder(true);
  TDirectoryTable& table = database.OpenDataTable("Kunden", "");
  EXPECT_EQ(ErrorOf([&] { database.RenameDataTable("Kunden", database, "Leute", false); }), KELVOR_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { database.DeleteDataTable("kunden"); }), KELVOR_OSEACCES);

  database.CloseDataTable(&table);
  ASSERT_TRUE(database.HasOpenTables()) << "kept open";
  // Drops the events of the open and close above, leaving only what the rename causes.
  FLog.Events.clear();
  database.RenameDataTable("Kunden", database, "Leute", false);
  // The kept table has no user left, so it is let go with a system close before its rename; the
  // order shows that it is closed first.
  EXPECT_EQ(FLog.Events, (std::vector<std::string>{"Kunden: close system", "Kunden: rename to Leute"}));
  EXPECT_TRUE(database.KeepTablesOpen()) << "the keep-open setting comes back";
  EXPECT_FALSE(database.HasOpenTables()) << "the renamed table leaves the registry";
}

// ---- Cursors and statements ------------------------------------------------------------------------

// The database lists its cursors and statements but never frees them: when it
// goes it resets those still listed and tells them, and their owners free them.
TEST_F(Databases, TheDatabaseResetsAndLetsGoOfItsCursorsAndStatements) {
  // Declared before the cursor and the statement, since both write to it from their destructors.
  std::vector<std::string> log;
  TDataDirectory& database = OpenMemory();
  auto cursor = std::make_unique<TCountingCursor>(log);
  database.AddDataCursor(cursor.get());
  auto statement = std::make_unique<TSelfRemovingStatement>(database, log);
  // Created and destroyed in one line. Its destructor takes it off the list, so only the first
  // statement is still counted below.
  std::make_unique<TSelfRemovingStatement>(database, log).reset();  // unregisters itself
  EXPECT_EQ(database.QueryStatementList().size(), 1u);
  database.RemoveDataCursor(nullptr);  // not listed: nothing happens
  EXPECT_EQ(database.DataCursorList().size(), 1u);

  // Only the address is used, as a recognizable value for the client data.
  int owner = 0;
  database.SetSteppedProgressCallback(nullptr, [](void*, const AnsiString&, uint16_t) {});
  database.CheckCallbacks(&owner);
  EXPECT_EQ(cursor->ClientData, &owner);
  EXPECT_EQ(statement->ClientData, &owner);

  log.clear();
  Session().CloseDataDirectory(&database, false);
  // All resets come before the first notice, and statements come before cursors in both rounds. A
  // statement or cursor can thus still use the database while it is being reset.
  EXPECT_EQ(log, (std::vector<std::string>{"statement reset", "cursor reset", "statement told", "cursor told"}));
  log.clear();
  // The notice has set FGone, so this destructor no longer calls into the freed database.
  statement.reset();  // reaches no database any more
  cursor.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"statement freed", "cursor freed"}));
}

TEST_F(Databases, CopyProgressNamesTheTableAndItsFileKind) {
  TDataDirectory& database = OpenFolder();
  // Static, so that the callback can use it without a capture. It outlives a single run of the
  // test, hence the clear before use.
  static std::vector<std::string> reports;
  reports.clear();
  database.SetSteppedProgressCallback(nullptr, [](void*, const AnsiString& Text, uint16_t Percent) {
    reports.push_back(Text + " " + std::to_string(Percent));
  });
  database.DoSteppedProgress(FFolder + "Kunden.dat", 10);
  // The kind is found whatever the case of the extension, and the folder is left out of the
  // report.
  database.DoSteppedProgress(FFolder + "Kunden.IDX", 20);
  database.DoSteppedProgress("Kunden.blb", 30);
  // Not a file of a table, so it adds no report: four calls give three entries.
  database.DoSteppedProgress("kelvor.lck", 40);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"Kunden (data) 10", "Kunden (indexes) 20", "Kunden (BLOBs) 30"}));
}

// ---- Table files --------------------------------------------------------------------------------------

TEST_F(Databases, TableNamesAreTheFoldersDataFiles) {
  WriteDisk("Kunden.dat");
  // Checks both case rules at once: the extension ".DAT" is accepted, and "artikel" sorts before
  // "Kunden", which a plain byte comparison would turn round.
  WriteDisk("artikel.DAT");
  WriteDisk("Kunden.idx");
  TDataDirectory& database = OpenFolder();
  std::vector<AnsiString> names;
  database.ListTableNames(names, false);
  EXPECT_EQ(names, (std::vector<AnsiString>{"artikel", "Kunden"}));

  // The lock file created with the database lists them too.
  ASSERT_NE(database.Locks(), nullptr);
  EXPECT_EQ(database.Locks()->DataTableLocksList().size(), 2u);

  TDataDirectory& memory = OpenMemory();
  CreateMemoryFile("Bestand.dat");
  CreateMemoryFile("Bestand.idx");
  // The vector still holds the two disk tables here. Finding only "Bestand" afterwards shows that
  // the call replaces its contents.
  memory.ListTableNames(names, false);
  EXPECT_EQ(names, (std::vector<AnsiString>{"Bestand"}));
}

// Every table operation takes a name through this rule: a plain name as
// it is, others trimmed and without their data extension, or refused.
TEST_F(Databases, TableNamesAreTakenBareOrRefused) {
  TDataDirectory& database = OpenMemory();
  // Taken from the engine, as are the names built from it below, so the cases follow whatever
  // extension it is set to.
  const AnsiString data = Engine().DataExtension();
  const AnsiString temporary = Engine().DataTempExtension();
  // Spaces at the ends go, spaces inside stay, and so does a byte above 0x7F. One data extension
  // is removed, not more, and other extensions belong to the name. The length limit applies after
  // the removal, so a name of the greatest length with the extension added still passes.
  const std::pair<AnsiString, AnsiString> bare[] = {
      {"Kunden", "Kunden"},
      {"  Kunden ", "Kunden"},
      {"Kunden" + data, "Kunden"},
      {" Kunden" + data + " ", "Kunden"},
      {"Kunden.bak", "Kunden.bak"},
      {"\xC4rger 2026", "\xC4rger 2026"},
      {std::string(TDataDirectory::MaxTableNameLength, 'k'),
       std::string(TDataDirectory::MaxTableNameLength, 'k')},
      {std::string(TDataDirectory::MaxTableNameLength, 'k') + data,
       std::string(TDataDirectory::MaxTableNameLength, 'k')},
      {"Kunden " + data, "Kunden"},
      {"Kunden.alt" + data, "Kunden.alt"},
      {"Kunden" + data + data, "Kunden" + data},
  };
  for (const auto& [name, expected] : bare)
    EXPECT_EQ(database.ValidTableName(name), expected) << "'" << name << "'";
  // With the second argument set, the extension of temporary tables is removed as well, and the
  // ordinary one still is.
  EXPECT_EQ(database.ValidTableName("12345" + temporary, true), "12345");
  EXPECT_EQ(database.ValidTableName("12345" + data, true), "12345");
  // Refused are names that are empty once trimmed or stripped of the extension, one character too
  // long, or holding a folder delimiter, two dots in a row or a control character. Adding the data
  // extension does not get a bad name through.
  for (const AnsiString& name :
       {AnsiString(), AnsiString("   "), AnsiString(TDataDirectory::MaxTableNameLength + 1, 'k'),
        AnsiString("a/b"), AnsiString("a\\b"), AnsiString(".."), AnsiString("a..b"), AnsiString("K\x01"),
        AnsiString("K\x7F"), AnsiString(TDataDirectory::MaxTableNameLength + 1, 'k') + data, "a/b" + data,
        "K\x01" + data, AnsiString(data)}) {
    EXPECT_EQ(ErrorOf([&] { static_cast<void>(database.ValidTableName(name)); }), KELVOR_INVALIDTABLENAME)
        << "'" << name << "'";
  }
}

TEST_F(Databases, ExistsLooksAtTheRegistryThenTheDataFileIgnoringCase) {
  WriteDisk("Kunden.dat");
  TDataDirectory& database = OpenFolder();
  EXPECT_TRUE(database.DataTableExists("KUNDEN", false, false));
  EXPECT_TRUE(database.DataTableExists("kunden.DAT", false, false));
  EXPECT_EQ(ErrorOf([&] { database.DataTableExists("/elsewhere/Kunden", false, false); }),
            KELVOR_INVALIDTABLENAME)
      << "a folder is refused, as by every table operation";
  EXPECT_FALSE(database.DataTableExists("Kunden", true, false)) << "open only: the registry alone";
  EXPECT_FALSE(database.DataTableExists("Artikel", false, false));

  database.OpenDataTable("Artikel", "");
  EXPECT_TRUE(database.DataTableExists("ARTIKEL", true, false));

  TDataDirectory& memory = OpenMemory();
  CreateMemoryFile("Bestand.dat");
  EXPECT_TRUE(memory.DataTableExists("bestand", false, false));
  EXPECT_FALSE(memory.DataTableExists("Kunden", false, false)) << "disk files are not the memory database's";
}

TEST_F(Databases, RenameMovesEveryFileOfTheTable) {
  for (const char* name : {"Kunden.dat", "Kunden.idx", "Kunden.blb"}) WriteDisk(name);
  TDataDirectory& database = OpenFolder();
  // The files are found although the case differs, and each keeps its own extension under the new
  // name.
  database.RenameDataTable("KUNDEN", database, "Leute", false);
  EXPECT_TRUE(OnDisk("Leute.dat"));
  EXPECT_TRUE(OnDisk("Leute.idx"));
  EXPECT_TRUE(OnDisk("Leute.blb"));
  EXPECT_FALSE(OnDisk("Kunden.dat"));
  EXPECT_FALSE(OnDisk("Kunden.blb"));

  // A table without BLOBs has no BLOB file to move.
  WriteDisk("Ohne.dat");
  WriteDisk("Ohne.idx");
  // The missing BLOB file is no error: the other two move and none is created.
  database.RenameDataTable("ohne", database, "Mit", false);
  EXPECT_TRUE(OnDisk("Mit.dat"));
  EXPECT_FALSE(OnDisk("Mit.blb"));
}

TEST_F(Databases, RenameToBackupExtensionsReplacesAnEarlierBackup) {
  for (const char* name : {"Kunden.dat", "Kunden.idx", "Kunden.dbk"}) WriteDisk(name);
  // Truncates the one-byte file and writes 8 bytes, which makes it differ in size from the old
  // backup.
  std::ofstream(FFolder + "Kunden.dat", std::ios::binary) << "new data";
  TDataDirectory& database = OpenFolder();
  // The name stays the same; the last argument changes the extensions, .dat to .dbk and .idx to
  // .ibk.
  database.RenameDataTable("Kunden", database, "Kunden", true);
  EXPECT_TRUE(OnDisk("Kunden.dbk"));
  EXPECT_TRUE(OnDisk("Kunden.ibk"));
  EXPECT_FALSE(OnDisk("Kunden.dat"));
  // Eight bytes is the size of the new data; the earlier backup had one byte, so it was replaced
  // and not left in place.
  EXPECT_EQ(fs::file_size(FFolder + "Kunden.dbk"), 8u);
}

TEST_F(Databases, RenameNeverReplacesAnotherTable) {
  for (const char* name : {"Kunden.dat", "Kunden.idx", "Leute.dat"}) WriteDisk(name);
  TDataDirectory& database = OpenFolder();
  EXPECT_NE(ErrorOf([&] { database.RenameDataTable("Kunden", database, "Leute", false); }), 0);
  EXPECT_TRUE(OnDisk("Kunden.dat"));

  // A clash on a later file moves the files already renamed back: the table is
  // never split between two names.
  fs::remove(FFolder + "Leute.dat");
  // Only the index file is in the way now, so the data file can be moved before the clash shows.
  // Its return to "Kunden.dat", with no "Leute.dat" left, is what the checks below look for.
  WriteDisk("Leute.idx");
  EXPECT_NE(ErrorOf([&] { database.RenameDataTable("Kunden", database, "Leute", false); }), 0);
  EXPECT_TRUE(OnDisk("Kunden.dat"));
  EXPECT_TRUE(OnDisk("Kunden.idx"));
  EXPECT_FALSE(OnDisk("Leute.dat"));
}

TEST_F(Databases, DeleteRemovesEveryFileOfTheTable) {
  for (const char* name : {"Kunden.dat", "Kunden.idx", "Kunden.blb", "Ohne.dat", "Ohne.idx"}) WriteDisk(name);
  TDataDirectory& database = OpenFolder();
  database.DeleteDataTable("kunden");
  EXPECT_FALSE(OnDisk("Kunden.dat"));
  EXPECT_FALSE(OnDisk("Kunden.idx"));
  EXPECT_FALSE(OnDisk("Kunden.blb"));
  // Has no BLOB file, which is no error; a missing data file is, as the last check shows.
  database.DeleteDataTable("Ohne");
  EXPECT_FALSE(OnDisk("Ohne.dat"));
  EXPECT_EQ(ErrorOf([&] { database.DeleteDataTable("Kunden"); }), KELVOR_OSENOENT);
}

TEST_F(Databases, MemoryTablesAreRenamedAndDeletedAmongTheMemoryFiles) {
  CreateMemoryFile("Bestand.dat");
  CreateMemoryFile("Bestand.idx");
  TDataDirectory& memory = OpenMemory();
  memory.RenameDataTable("BESTAND", memory, "Lager", false);
  EXPECT_TRUE(InMemory("Lager.dat"));
  EXPECT_TRUE(InMemory("Lager.idx"));
  EXPECT_FALSE(InMemory("Bestand.dat"));
  memory.DeleteDataTable("lager");
  EXPECT_FALSE(InMemory("Lager.dat"));
  EXPECT_FALSE(InMemory("Lager.idx"));

  TDataDirectory& disk = OpenFolder();
  // The earlier files were renamed and deleted above, so the source is made anew. The refusal is
  // then due to the move from memory to disk and not to a missing table.
  CreateMemoryFile("Bestand.dat");
  EXPECT_EQ(ErrorOf([&] { memory.RenameDataTable("Bestand", disk, "Bestand", false); }), KELVOR_OSEACCES);
}

TEST_F(Databases, TemporaryNamesSkipExistingTables) {
  TDataDirectory& database = OpenFolder();
  // A temporary name is the first five digits of the thread's number, then a counter and the data
  // extension: thread 140213 gives "140210.dat" first.
  const AnsiString prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  EXPECT_EQ(database.GetTempDataTableName(), prefix + "0.dat");
  WriteDisk(prefix + "0.dat");
  // Number 0 is taken by a file on disk and number 1 only by an open table with no file, so both
  // places are searched before 2 is chosen.
  database.OpenDataTable(prefix + "1", "");
  EXPECT_EQ(database.GetTempDataTableName(), prefix + "2.dat");
}

}  // namespace
}  // namespace datadirectory_test
