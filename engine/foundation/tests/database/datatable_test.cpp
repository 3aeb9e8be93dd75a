// The shared table over real files: created, closed and reopened it reads
// back identically; a missing or short index file is made again only when
// the table is held exclusively; a failed create removes only the files it
// made; an encrypted table opens with the session's password.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/fieldsizes.h"
#include "process_helper.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using kelvor::testing::THelper;

namespace datatable_test {
namespace {

using namespace kelvor;

using TBytes = std::vector<uint8_t>;

// Builds a definition over one field. The empty braces zero everything not set here, so flags and
// the unused KeyFields entries start cleared. Field is the 1-based field number that Number()
// hands out, not a position in FieldDefinitions.
TIndexDefinition Index(const char* Name, uint16_t Field, uint16_t AKeySize) {
  TIndexDefinition definition{};
  definition.KeySize = AKeySize;
  definition.IndexName.Set(Name);
  definition.KeyFields[0] = Field;
  definition.KeyFieldCount = 1;
  return definition;
}

// Each test gets its own temporary folder, engine, session and database. The helpers Create, Open,
// Close and Registered go through FDatabase, so a table opened through a second session must be
// closed through that session's own directory object.
class DataTableTest : public ::testing::Test {
 protected:
  // The order matters: the engine must be initialized before a session can start on it, and the
  // session must exist before it opens the directory. A failed ASSERT here ends SetUp, and
  // googletest then skips the test body.
  void SetUp() override {
    Engine().Initialize("kelvor.lck");
    std::string pattern = (fs::temp_directory_path() / "kelvor-datatable-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The trailing slash lets the tests write FFolder + "Bookings.dat" directly. It also means
    // that one parent_path() call only strips the slash.
    FFolder = pattern + "/";
    FSession = &StartDataSession(Engine());
    FDatabase = &FSession->OpenDataDirectory("DB", FFolder);
  }
  // The engine is reset before the folder is removed, because some tests end with a table or a
  // second session still open. The error code overload keeps a failed removal from throwing out of
  // TearDown.
  void TearDown() override {
    Engine().Reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }
  TDataEngine& Engine() { return FEngine.Engine(); }

  // Name string(10), Count integer, Memo BLOB; primary index on Count, one
  // secondary index on Name.
  static TTableCreateParams BookingParams() {
    TTableCreateParams params;
    params.Description = "Buchungen";
    params.LastAutoIncID = -1;
    params.IndexPageSize = 1024;
    params.BlobBlockSize = 512;
    params.FieldDefinitions = {MakeField("Name", fldString, 10), MakeField("Count", fldInteger),
                               MakeField("Memo", fldBlob, 0, fstMemo)};
    // Counts secondary indexes only. IndexDefinitions holds two entries, the nameless primary in
    // slot 0 and ByName in slot 1, yet the count is 1.
    params.IndexCount = 1;
    // Must come before the index definitions are of use, since they name their fields by number: 2
    // is Count and 1 is Name.
    Number(params);
    // Key sizes as the cursor computes them: each field's key and its null
    // byte; a non-unique key appends the record ID.
    auto keySize = [&](size_t AField, bool Unique) {
      TFieldDefinition sized = params.FieldDefinitions[AField];
      CalcFieldDataSize(sized);
      return static_cast<uint16_t>(FieldKeySize(sized) + 1 + (Unique ? 0 : 4));
    };
    params.IndexDefinitions = {Index("", 2, keySize(1, true)), Index("ByName", 1, keySize(0, false))};
    return params;
  }
  // Field numbers are the positions.
  static void Number(TTableCreateParams& Params) {
    for (size_t i = 0; i < Params.FieldDefinitions.size(); ++i)
      Params.FieldDefinitions[i].FieldNum = static_cast<uint16_t>(i + 1);
  }
  // The static_cast relies on the session's default factory, which makes a TDataTable. A test that
  // installs another factory has to call CreateDataTable itself.
  TDataTable& Create(const std::string& Name, const TTableCreateParams& Params) {
    return static_cast<TDataTable&>(FDatabase->CreateDataTable(Name, Params, false));
  }
  // The table is shared unless a test asks for exclusive use, so by default it takes part in the
  // lock file. The cast rests on the same assumption as in Create.
  TDataTable& Open(const std::string& Name, bool Exclusive = false) {
    return static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, "", {.IsExclusive = Exclusive}));
  }
  // Gives back one use. The files close with the last use, unless the database was told to keep
  // its tables open.
  void Close(TDataTable& Table) { FDatabase->CloseDataTable(&Table); }
  // Tells whether the database still holds a table object of that name, not whether files exist on
  // disk. The position is required by the call and is dropped here.
  bool Registered(const std::string& Name) {
    size_t position = 0;
    return FDatabase->SearchDataTable(Name, position);
  }

  // One record and one BLOB block, written.
  static void AddContent(TDataTable& Table) {
    TDataFile& data = Table.DataFile();
    THeldBlock<TRecord> record;
    // One past the last used record number appends: a new or emptied table gives 0 + 1 = 1, which
    // is why the tests read record 1 back.
    ASSERT_TRUE(data.GetRecord(nullptr, data.IOBlocksUsed() + 1, false, rdNone, record));
    TBytes image(static_cast<size_t>(data.RecordLength()), 0);
    // The name's text starts at offset 26 of the record image, directly after this byte. FirstName
    // and the tests that edit the record in place use the same offset, so a changed field layout
    // in BookingParams means changing it everywhere.
    image[25] = 1;
    std::memcpy(&image[26], "Meier", 5);
    record->CopyBuffer(image.data());
    record.Release();
    // The record count is kept apart from the stored records. Without this step the record would
    // be in the file while RecordCount() still said 0.
    data.IncRecordCount();
    THeldBlock<TBlock> block;
    ASSERT_TRUE(Table.BlobFile().NewBlock(nullptr, block));
    // Takes 9 of the 10 characters, so the block holds "Notiz ein" and the read-back test expects
    // exactly that.
    block->PutBlockData(0, 9, "Notiz eins");
    block.Release();
    // Both handles are released before the flush, so nothing is held while the buffers are
    // written.
    Table.FlushBuffers({.AdjustBuffers = true});
  }

  // Must be declared before FNoLockRetries, which is built from it. Members are destroyed in
  // reverse order, so the retry setting is undone while the engine still exists.
  TEngineInstanceUser FEngine;
  TLockRetriesScope FNoLockRetries{FEngine.Engine()};  // a lock left behind fails at once
  std::string FFolder;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
};

// Takes the bytes of all three files after the close, then checks the reopened table by value and,
// at the end, the files byte for byte against those images.
TEST_F(DataTableTest, CreatedClosedAndReopenedTableReadsBackIdentically) {
  TDataTable& created = Create("Bookings", BookingParams());
  EXPECT_TRUE(created.IsOpen());
  EXPECT_EQ(created.DataFile().GetLastAutoIncID(), 0);  // -1 is stored as 0
  AddContent(created);
  Close(created);
  EXPECT_FALSE(Registered("Bookings"));
  const TBytes data = ReadFileBytes(FFolder + "Bookings.dat");
  const TBytes index = ReadFileBytes(FFolder + "Bookings.idx");
  const TBytes blob = ReadFileBytes(FFolder + "Bookings.blb");
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(index.empty());
  ASSERT_FALSE(blob.empty());

  // Written in lower case on purpose: the name must lead to the table created as "Bookings", as
  // the upper-case open further down must too.
  TDataTable& table = Open("bookings");
  EXPECT_FALSE(table.MissingIndex());
  ASSERT_NE(table.DataTableLocksEntry(), nullptr);  // shared: entered in the lock file
  EXPECT_EQ(table.DataFile().FieldCount(), 3);
  EXPECT_EQ(table.DataFile().BlobFieldCount(), 1);
  EXPECT_EQ(table.DataFile().RecordCount(), 1);
  EXPECT_EQ(table.DataFile().Description(), "Buchungen");
  EXPECT_EQ(table.DataFile().GetFieldDefinitionByPos(2)->FieldName.Get(), "Count");
  EXPECT_EQ(table.IndexFile().IndexCount(), 1);
  EXPECT_EQ(table.IndexFile().GetIndexDefinition(1).IndexName.Get(), "ByName");
  THeldBlock<TRecord> record;
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Buffer()) + 26, 5), "Meier");
  record.Release();
  THeldBlock<TBlock> block;
  ASSERT_TRUE(table.BlobFile().GetBlock(nullptr, 1, false, block));
  // The buffer has no room for a terminator, so the string below is built with an explicit length
  // of 9.
  char text[9];
  block->GetBlockData(0, 9, text);
  EXPECT_EQ(std::string(text, 9), "Notiz ein");
  block.Release();

  // A second use shares the open files; the last close closes them.
  TDataTable& again = Open("BOOKINGS");
  // The same object comes back rather than a second one over the same files. Its use count goes to
  // 2, so the first Close leaves 1 and the table open, and the second closes it.
  EXPECT_EQ(&again, &table);
  EXPECT_EQ(table.UseCount(), 2);
  Close(table);
  EXPECT_TRUE(table.IsOpen());
  Close(table);
  EXPECT_FALSE(Registered("Bookings"));
  // Reading changed nothing on disk.
  EXPECT_EQ(ReadFileBytes(FFolder + "Bookings.dat"), data);
  EXPECT_EQ(ReadFileBytes(FFolder + "Bookings.idx"), index);
  EXPECT_EQ(ReadFileBytes(FFolder + "Bookings.blb"), blob);
}

// The data file stays intact throughout and only the index file is damaged. The steps build on
// each other: cut short, then removed, then made again.
TEST_F(DataTableTest, AnIndexFileIsMadeAgainOnlyWhenTheTableIsHeldExclusively) {
  Close(Create("Bookings", BookingParams()));
  const std::string indexPath = FFolder + "Bookings.idx";

  // Short: a shared open raises and leaves the file alone.
  fs::resize_file(indexPath, 300);
  const TBytes shortImage = ReadFileBytes(indexPath);
  // ErrorOf gives 0 when nothing is raised, so this asks for some error without fixing which one.
  // The missing file below has a definite code.
  EXPECT_NE(ErrorOf([&] { Open("Bookings"); }), 0);
  EXPECT_FALSE(Registered("Bookings"));
  EXPECT_EQ(ReadFileBytes(indexPath), shortImage);

  // Missing: the same.
  fs::remove(indexPath);
  EXPECT_EQ(ErrorOf([&] { Open("Bookings"); }), KELVOR_OSENOENT);
  EXPECT_FALSE(fs::exists(indexPath));

  // Held exclusively: made again, empty.
  TDataTable& table = Open("Bookings", true);
  EXPECT_TRUE(table.MissingIndex());
  EXPECT_TRUE(fs::exists(indexPath));
  // The new file does not bring the old definitions back: ByName is gone and the count is 0
  // instead of 1. MissingIndex() is how a caller learns that the indexes must be built anew.
  EXPECT_EQ(table.IndexFile().IndexCount(), 0);
  Close(table);
}

// Complements the missing-file case: here the file is present and its definitions may still be of
// use, so exclusive use does not permit replacing it.
TEST_F(DataTableTest, ADamagedIndexHeaderIsRaisedAndNeverReplacedEvenWhenHeldExclusively) {
  Close(Create("Bookings", BookingParams()));
  const std::string indexPath = FFolder + "Bookings.idx";
  TBytes damaged = ReadFileBytes(indexPath);
  damaged[33] = 31;  // a header claiming 31 secondary indexes
  WriteFileBytes(indexPath, damaged);
  // Exclusive comes first because that is the mode in which a missing file would be made again.
  // The second pass then starts from the same damaged bytes, which the comparison at the end of
  // the first has confirmed.
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive);
    EXPECT_EQ(ErrorOf([&] { Open("Bookings", exclusive); }), KELVOR_HEADERCORRUPT);
    EXPECT_FALSE(Registered("Bookings"));
    EXPECT_EQ(ReadFileBytes(indexPath), damaged) << "the definitions stay for a repair";
  }
}

// Runs each bad name through every operation listed and then compares the folder listing and the
// lock file with their state before, so a refusal that came too late would show.
TEST_F(DataTableTest, EveryTableOperationRefusesANameOutsideTheRuleBeforeTouchingAFile) {
  Close(Create("Bookings", BookingParams()));
  const std::string longest(TDataDirectory::MaxTableNameLength, 'L');
  const std::vector<std::string> hostile = {
      "../escape", "sub/inner", "back\\slash", "", "   ", ".dat",          "tab\there",
      "new\nline", "del\x7f", "a..b",        "..", std::string(61, 'x'), longest + ".x"};
  // Sorted because directory_iterator gives entries in no fixed order. It serves for both the
  // listing before and the one after.
  const auto folderBefore = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FFolder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files = folderBefore();
  // The lock file is compared by content, since an entry added for a refused name would not change
  // the folder listing.
  const TBytes lockFile = ReadFileBytes(FFolder + "kelvor.lck");
  // The first parent_path() only drops the trailing slash and the second goes up: "/tmp/k-1/"
  // gives "/tmp/k-1", then "/tmp". That is where "../escape" would have put its data file.
  const fs::path parent = fs::path(FFolder).parent_path().parent_path();
  for (const std::string& name : hostile) {
    SCOPED_TRACE("'" + name + "'");
    // Built anew for each name, since the lambdas refer to the loop variable. Rename appears twice
    // so that the name is checked both as target and as source.
    const std::vector<std::function<void()>> operations = {
        [&] { Create(name, BookingParams()); },
        [&] { Open(name); },
        [&] { FDatabase->DataTableExists(name, false, false); },
        [&] { FDatabase->RenameDataTable("Bookings", *FDatabase, name, false); },
        [&] { FDatabase->RenameDataTable(name, *FDatabase, "Other", false); },
        [&] { FDatabase->DeleteDataTable(name); },
        [&] { FDatabase->TableFileName(name, ".dat"); },
        [&] { FDatabase->StartTransaction(false, {name}); },
    };
    for (const auto& operation : operations) {
      EXPECT_EQ(ErrorOf(operation), KELVOR_INVALIDTABLENAME);
      // The error carries the name exactly as the caller gave it, blanks and control characters
      // included.
      EXPECT_EQ(Engine().LastErrorTableName(), name);
    }
    // StartTransaction is among the operations, and its refusal must not leave a transaction half
    // begun.
    EXPECT_FALSE(FDatabase->InTransaction());
  }
  EXPECT_EQ(folderBefore(), files);
  EXPECT_EQ(ReadFileBytes(FFolder + "kelvor.lck"), lockFile);
  EXPECT_FALSE(fs::exists(parent / "escape.dat"));

  // The longest name passes every operation alike.
  Close(Create(longest, BookingParams()));
  EXPECT_TRUE(FDatabase->DataTableExists(longest, false, false));
  // A ".dat" ending is accepted and removed, as the next check shows, although the same name with
  // ".x" was refused above.
  TDataTable& table = Open(longest + ".dat");
  EXPECT_EQ(table.TableName(), longest);
  ASSERT_NE(table.DataTableLocksEntry(), nullptr);
  EXPECT_EQ(table.DataTableLocksEntry()->TableName(), longest);
  Close(table);
  // Blanks around the name are dropped before the length counts, so the longest name still passes
  // with one on each side.
  FDatabase->DeleteDataTable(" " + longest + " ");
  EXPECT_FALSE(FDatabase->DataTableExists(longest, false, false));
}

TEST_F(DataTableTest, ACreateStoresTheCallersFullTextSlotAsGiven) {
  // A list of 32 definitions: slot 31 is the caller's, whatever it holds.
  TTableCreateParams params = BookingParams();
  // Slots 2 to 30 are filled with zeroed definitions, and IndexCount stays 1, so they do not count
  // as secondary indexes.
  params.IndexDefinitions.resize(32);
  TIndexDefinition& text = params.IndexDefinitions[kTextIndexSlot];
  text.KeySize = kTextIndexKeySize;
  text.KeyFieldCount = 1;
  text.KeyFields[0] = 1;
  TDataTable& table = Create("Bookings", params);
  // A reference into the table's index file, so it is read before the table is closed.
  const TIndexDefinition& stored = table.IndexFile().GetIndexDefinition(kTextIndexSlot);
  // No name was set in the slot, and none is filled in. A list that leaves the slot out gets "Sys
  // Text" instead, which the second half checks.
  EXPECT_EQ(stored.IndexName.Get(), "");
  EXPECT_EQ(stored.KeyFields[0], 1);
  EXPECT_EQ(stored.KeyFieldCount, 1);
  Close(table);

  // A shorter list has no full-text slot: it stays empty.
  TDataTable& plain = Create("Plain", BookingParams());
  EXPECT_EQ(plain.IndexFile().GetIndexDefinition(kTextIndexSlot).IndexName.Get(), "Sys Text");
  EXPECT_EQ(plain.IndexFile().GetIndexDefinition(kTextIndexSlot).KeyFields[0], 0);
  Close(plain);
}

// Covers two points of failure: one with an index file already in the way, and one that stops
// before an index file is made.
TEST_F(DataTableTest, AFailedCreateRemovesOnlyTheFilesItMade) {
  // A foreign index file of that name is there already.
  std::ofstream(FFolder + "Broken.idx") << "not ours";
  TTableCreateParams params = BookingParams();
  params.IndexDefinitions[1].IndexName.Set("");  // a secondary index needs a name
  // Both the foreign file and the nameless secondary index stand against this create, so the test
  // asks for an error without naming the code.
  EXPECT_NE(ErrorOf([&] { Create("Broken", params); }), 0);
  EXPECT_FALSE(fs::exists(FFolder + "Broken.dat"));
  EXPECT_TRUE(fs::exists(FFolder + "Broken.idx"));
  EXPECT_FALSE(fs::exists(FFolder + "Broken.blb"));
  EXPECT_FALSE(Registered("Broken"));

  // Failing before the index file: only the data file was made.
  TTableCreateParams tooMany = BookingParams();
  // All 129 copies carry the same FieldNum, so they are numbered again before the create.
  tooMany.FieldDefinitions.assign(129, MakeField("B", fldBlob, 0, fstMemo));
  Number(tooMany);
  EXPECT_EQ(ErrorOf([&] { Create("Wide", tooMany); }), KELVOR_BLOBLIMIT);
  EXPECT_FALSE(fs::exists(FFolder + "Wide.dat"));
  EXPECT_FALSE(fs::exists(FFolder + "Wide.idx"));
}

// The create leaves the password with the session, so the first reopen needs none. The last part
// takes it away to show that the open really depended on it.
TEST_F(DataTableTest, AnEncryptedTableOpensWithTheSessionsPassword) {
  TTableCreateParams params = BookingParams();
  params.Encrypted = true;
  params.Password = "geheim";
  TDataTable& created = Create("Secret", params);
  AddContent(created);
  Close(created);
  EXPECT_EQ(ReadFileBytes(FFolder + "Secret.dat").size() > 0, true);

  // Still known to the session: opens without asking.
  TDataTable& table = Open("Secret");
  EXPECT_EQ(table.Password().Password(), "geheim");
  THeldBlock<TRecord> record;
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Buffer()) + 26, 5), "Meier");
  record.Release();
  Close(table);

  FSession->DeleteAllPasswords();
  // The files are unchanged and only the session's passwords are gone. The failed open must not
  // leave the table registered.
  EXPECT_EQ(ErrorOf([&] { Open("Secret"); }), KELVOR_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(Registered("Secret"));
}

// The journal resolution puts a commit back through the files the database
// has open: it finds them by table and full file name, case ignored.
TEST_F(DataTableTest, ADatabaseFindsTheOpenFilesOfItsOpenTablesByName) {
  TDataTable& table = Create("Bookings", BookingParams());
  EXPECT_EQ(FDatabase->OpenTableFile("bookings", FFolder + "Bookings.dat"), &table.DataFile());
  EXPECT_EQ(FDatabase->OpenTableFile("Bookings", FFolder + "BOOKINGS.IDX"), &table.IndexFile());
  EXPECT_EQ(FDatabase->OpenTableFile("Bookings", FFolder + "Bookings.blb"), &table.BlobFile());
  EXPECT_EQ(FDatabase->OpenTableFile("Bookings", FFolder + "Other.dat"), nullptr);
  EXPECT_EQ(FDatabase->OpenTableFile("Other", FFolder + "Bookings.dat"), nullptr);
  Close(table);
  EXPECT_EQ(FDatabase->OpenTableFile("Bookings", FFolder + "Bookings.dat"), nullptr);
}

// A session's databases make the shared table unless a test installs its own
// factory; clearing it brings the shared table back.
TEST_F(DataTableTest, ASessionMakesTheSharedTableUnlessAnotherFactoryIsSet) {
  const TDataTableFactory shared = FSession->DataTableFactory();
  // Checks with dynamic_cast what Create and Open take for granted with their static_cast.
  EXPECT_NE(dynamic_cast<TDataTable*>(&FDatabase->CreateDataTable("Plain", BookingParams(), false)), nullptr);
  const TDataTableFactory none = [](TTableSite&, const TDataTableSpec&) -> std::unique_ptr<TDirectoryTable> {
    throw std::runtime_error("no table");
  };
  // FDatabase was opened back in SetUp, yet its next create already uses this factory: the choice
  // is made at each create, not when the directory is opened.
  FSession->SetDataTableFactory(none);
  EXPECT_THROW(FDatabase->CreateDataTable("Other", BookingParams(), false), std::runtime_error);
  FSession->SetDataTableFactory(nullptr);
  EXPECT_EQ(FSession->DataTableFactory(), shared);
}

// Reads record 1 through the table's buffers, so it shows what this table object currently sees,
// which may be a cached record and not the file. It takes no lock and does not look for changes
// made elsewhere. If the read reports failure it returns "(changed)", which matches no expected
// name.
std::string FirstName(TDataTable& Table) {
  THeldBlock<TRecord> record;
  if (!Table.DataFile().GetRecord(nullptr, 1, false, rdNone, record)) return "(changed)";
  std::string name(reinterpret_cast<const char*>(record->Buffer()) + 26, 5);
  record.Release();
  return name;
}

TEST_F(DataTableTest, AnotherProcessChangeIsNoticedThroughTheStampAndReadAgain) {
  // The lambda runs at once and its result is closed. The written return type is needed: without
  // it the reference would be dropped and the table returned by value.
  Close([&]() -> TDataTable& {
    TDataTable& created = Create("Bookings", BookingParams());
    AddContent(created);
    return created;
  }());
  TDataTable& table = Open("Bookings");
  EXPECT_EQ(FirstName(table), "Meier");
  // The result says whether the table changed since it was last looked at, not whether the lock
  // was obtained. The lock is held either way, so each call needs its ReadUnlockTable.
  EXPECT_FALSE(table.Locks().ReadLockTable());  // nothing changed yet
  table.Locks().ReadUnlockTable();

  THelper helper("datatable_helper", {FFolder, "Bookings", "Huber"});
  ASSERT_TRUE(helper.Started());
  EXPECT_EQ(helper.ReadLine(), std::optional<std::string>("done"));
  // Waiting for the exit as well as for "done" makes sure the other process has finished with the
  // files before the next read.
  EXPECT_EQ(helper.Wait(), 0);

  EXPECT_EQ(FirstName(table), "Meier");  // the cached record
  // Taking the read lock is what compares the stamp and drops the outdated buffers. The same read
  // then gives "Huber" where it gave "Meier" one line earlier.
  EXPECT_TRUE(table.Locks().ReadLockTable());
  EXPECT_EQ(FirstName(table), "Huber");
  table.Locks().ReadUnlockTable();
  Close(table);
}

TEST_F(DataTableTest, RecordLocksConflictBetweenSessionsOfOneProcess) {
  Close(Create("Bookings", BookingParams()));
  TDataTable& mine = Open("Bookings");
  TDataSession& other = StartDataSession(Engine());
  // The second session gets its own setting, so the conflicts below fail at once instead of being
  // tried again.
  other.SetLockRetries(0);
  TDataDirectory& otherDatabase = other.OpenDataDirectory("DB", FFolder);
  auto& theirs = static_cast<TDataTable&>(otherDatabase.OpenDataTable("Bookings", ""));
  // Uses are shared within a session only. Two sessions have separate table objects over the same
  // files, so their locks can conflict.
  ASSERT_NE(&mine, &theirs);
  mine.Locks().LockRecord(1);
  // LockRecord is paired with this call both times. The record lock outlives it, as the other
  // session's failed attempt shows. The table is empty, so it is the number 1 that is locked, not
  // an existing record.
  mine.Locks().ReadUnlockTable();
  EXPECT_EQ(ErrorOf([&] { theirs.Locks().LockRecord(1); }), KELVOR_RECLOCKFAILED);
  // One locked record is enough to refuse the whole table to another session, with a different
  // code from the record conflict.
  EXPECT_EQ(ErrorOf([&] { theirs.Locks().LockTable(); }), KELVOR_LOCKED);
  // Closing releases every lock.
  Close(mine);
  theirs.Locks().LockRecord(1);
  theirs.Locks().ReadUnlockTable();
  otherDatabase.CloseDataTable(&theirs);
}

TEST_F(DataTableTest, ADatabaseRollbackRestoresTheTable) {
  Close([&]() -> TDataTable& {
    TDataTable& created = Create("Bookings", BookingParams());
    AddContent(created);
    return created;
  }());
  TDataTable& table = Open("Bookings");
  // Naming the table restricts the transaction to it. The empty list used further down covers the
  // whole database.
  FDatabase->StartTransaction(false, {"Bookings"});
  ASSERT_TRUE(table.InTransaction());
  THeldBlock<TRecord> record;
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  // Changes the cached record in place, five bytes for five. The dirty mark must be set before the
  // release, as it is what tells the buffers that there is something to write.
  std::memcpy(record->Buffer() + 26, "Weber", 5);
  record->SetIsDirty(true);
  record.Release();
  // Raises the count to 2 without a second record, so the check for 1 after the rollback shows
  // that the header is restored along with the records.
  table.DataFile().IncRecordCount();
  table.FlushBuffers({.AdjustBuffers = true});  // nothing reaches the disk
  EXPECT_EQ(FirstName(table), "Weber");
  FDatabase->RollbackTransaction(false);
  EXPECT_FALSE(table.InTransaction());
  EXPECT_EQ(table.DataFile().RecordCount(), 1);
  EXPECT_EQ(FirstName(table), "Meier");

  // Committed, the change is on disk for the next open.
  FDatabase->StartTransaction(false, {});
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  std::memcpy(record->Buffer() + 26, "Weber", 5);
  record->SetIsDirty(true);
  record.Release();
  FDatabase->CommitTransaction();
  Close(table);
  // The table was closed first, so the name comes from the file and not from a buffer left by the
  // commit.
  EXPECT_EQ(FirstName(Open("Bookings")), "Weber");
}

// A transaction restricted to some tables holds only their transaction bytes,
// and its commit puts the change on disk for every other reader and gives
// them back.
TEST_F(DataTableTest, ARestrictedCommitWritesItsTablesAndReleasesOnlyTheirLocks) {
  // Both tables get the same content, so the only difference between them below is that one is
  // named in the transaction.
  for (const char* name : {"Bookings", "Rooms"}) {
    TDataTable& created = Create(name, BookingParams());
    AddContent(created);
    Close(created);
  }
  TDataTable& bookings = Open("Bookings");
  TDataTable& rooms = Open("Rooms");
  FDatabase->StartTransaction(false, {"Bookings"});
  ASSERT_TRUE(FDatabase->RestrictedTransaction());
  EXPECT_TRUE(bookings.InTransaction());
  EXPECT_FALSE(rooms.InTransaction());
  // The state is compared as a whole, so the named table holds the transaction lock and no other,
  // and Rooms holds nothing.
  EXPECT_EQ(bookings.DataTableLocksEntry()->LockStates(), lsTransLocked);
  EXPECT_EQ(rooms.DataTableLocksEntry()->LockStates(), 0);
  THeldBlock<TRecord> record;
  ASSERT_TRUE(bookings.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  std::memcpy(record->Buffer() + 26, "Weber", 5);
  record->SetIsDirty(true);
  record.Release();

  FDatabase->CommitTransaction();
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_FALSE(FDatabase->RestrictedTransaction());
  EXPECT_FALSE(bookings.InTransaction());
  EXPECT_EQ(bookings.DataTableLocksEntry()->LockStates(), 0);
  EXPECT_EQ(rooms.DataTableLocksEntry()->LockStates(), 0);

  // Another session reads the committed record from the file.
  TDataSession& other = StartDataSession(Engine());
  // The first session still has Bookings open with the changed record cached. Only a separate
  // session, with its own buffers, proves that the commit reached the file.
  TDataDirectory& otherDatabase = other.OpenDataDirectory("DB", FFolder);
  auto& theirs = static_cast<TDataTable&>(otherDatabase.OpenDataTable("Bookings", ""));
  ASSERT_NE(&theirs, &bookings);
  EXPECT_EQ(FirstName(theirs), "Weber");
  otherDatabase.CloseDataTable(&theirs);
  Close(rooms);
  Close(bookings);
}

TEST_F(DataTableTest, AWholeDatabaseCommitWritesWhileATableHoldsItsReadLock) {
  Close([&]() -> TDataTable& {
    TDataTable& created = Create("Bookings", BookingParams());
    AddContent(created);
    return created;
  }());
  // One try only (the fixture's): a write lock blocked by our own reader slot fails at once.
  TDataTable& table = Open("Bookings");
  // Taken before the transaction and held through the commit. The test never unlocks it and leaves
  // that to the close.
  table.Locks().ReadLockTable();
  FDatabase->StartTransaction(false, {});
  THeldBlock<TRecord> record;
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  std::memcpy(record->Buffer() + 26, "Weber", 5);
  record->SetIsDirty(true);
  record.Release();
  // 0 means that nothing was raised: the commit has to get its write lock in spite of the read
  // lock this same table holds.
  EXPECT_EQ(ErrorOf([&] { FDatabase->CommitTransaction(); }), 0);
  EXPECT_FALSE(table.InTransaction());
  Close(table);
  EXPECT_EQ(FirstName(Open("Bookings")), "Weber");
}

TEST_F(DataTableTest, IndexBackupBesideTheTableIsRestoredThenKeptOrRemoved) {
  Close(Create("Bookings", BookingParams()));
  fs::create_directory(FFolder + "tmp");
  TDataDirectory& temp = FSession->OpenDataDirectory("Temp", FFolder + "tmp/");
  TDataTable& table = Open("Bookings", true);
  const std::string indexPath = FFolder + "Bookings.idx";
  const TBytes before = ReadFileBytes(indexPath);
  // The private directory is passed in although the backup does not go there. The checks below
  // look in both places.
  table.InternalBackupIndex(temp);
  // Beside the table, where the next process finds it, never in the private folder.
  EXPECT_EQ(ReadFileBytes(FFolder + "Bookings.ibk"), before);
  EXPECT_FALSE(fs::exists(FFolder + "tmp/Bookings.ibk"));

  TTableCreateParams params = BookingParams();
  // A copy of ByName under another name gives a valid second index without working out a key size
  // again.
  TIndexDefinition second = params.IndexDefinitions[1];
  second.IndexName.Set("Again");
  table.IndexFile().AddSecondaryIndex(second);
  table.FlushBuffers();
  // Makes sure the index file really changed, since otherwise the restore would have nothing to
  // undo and the test would pass for no reason.
  ASSERT_NE(ReadFileBytes(indexPath), before);

  // With both flags false the backup stays for another restore, and with both true it is gone
  // afterwards. The index count shows that the open table follows the restored file, going from 2
  // back to 1.
  table.InternalRestoreIndex(temp, false, false);
  EXPECT_EQ(ReadFileBytes(indexPath), before);
  EXPECT_EQ(table.IndexFile().IndexCount(), 1);
  EXPECT_EQ(ReadFileBytes(FFolder + "Bookings.ibk"), before);
  table.InternalRestoreIndex(*FDatabase, true, true);
  EXPECT_FALSE(fs::exists(FFolder + "Bookings.ibk"));
  EXPECT_EQ(ReadFileBytes(indexPath), before);
  Close(table);
}

// A table kept open still holds its files after the last close, so the rename must let go of them
// first and then replace the backup files already in the way.
TEST_F(DataTableTest, KeptOpenTableIsRenamedOntoExistingBackupFiles) {
  Close([&]() -> TDataTable& {
    TDataTable& created = Create("Bookings", BookingParams());
    AddContent(created);
    return created;
  }());
  const TBytes data = ReadFileBytes(FFolder + "Bookings.dat");
  // "stale" is 5 bytes long, so a size above 5 further down means that the old content was
  // replaced.
  for (const char* name : {"Old.dbk", "Old.ibk", "Old.bbk"}) std::ofstream(FFolder + name) << "stale";

  FDatabase->SetKeepTablesOpen(true);
  TDataTable& table = Open("Bookings");
  Close(table);
  EXPECT_TRUE(Registered("Bookings"));  // kept, files open
  EXPECT_TRUE(table.IsOpen());
  EXPECT_TRUE(table.DataFile().IsOpen());

  // With true as the last argument the files take the backup endings: .dat becomes .dbk, .idx
  // becomes .ibk and .blb becomes .bbk.
  FDatabase->RenameDataTable("Bookings", *FDatabase, "Old", true);
  EXPECT_FALSE(Registered("Bookings"));
  EXPECT_EQ(ReadFileBytes(FFolder + "Old.dbk"), data);
  EXPECT_GT(ReadFileBytes(FFolder + "Old.ibk").size(), 5u);
  EXPECT_GT(ReadFileBytes(FFolder + "Old.bbk").size(), 5u);
  for (const char* name : {"Bookings.dat", "Bookings.idx", "Bookings.blb"}) EXPECT_FALSE(fs::exists(FFolder + name));
}

// A BLOB block can change while no record does. The data stamp must move even then, or other users
// would keep reading their cached blocks.
TEST_F(DataTableTest, ANewBlobBlockAloneMovesTheDataStampAndTheSizesFollowTheFiles) {
  TDataTable& table = Create("Bookings", BookingParams());
  AddContent(table);
  EXPECT_EQ(table.PhysicalRecordsUsed(), 1);
  EXPECT_EQ(table.PhysicalBlocksUsed(), 1);
  EXPECT_EQ(table.DataFileSize(), static_cast<int64_t>(fs::file_size(FFolder + "Bookings.dat")));
  EXPECT_EQ(table.BlobFileSize(), static_cast<int64_t>(fs::file_size(FFolder + "Bookings.blb")));
  EXPECT_EQ(table.CreateRecord()->Size(), table.RecordSize());

  const int32_t dataStamp = table.LastDataUpdateStamp();
  const int32_t indexStamp = table.LastIndexUpdateStamp();
  THeldBlock<TBlock> block;
  ASSERT_TRUE(table.BlobFile().NewBlock(nullptr, block));
  block->PutBlockData(0, 3, "neu");
  block.Release();
  table.FlushBuffers();
  // One flush with a change moves the stamp by exactly 1, and the index stamp stays because no
  // page was touched.
  EXPECT_EQ(table.LastDataUpdateStamp(), dataStamp + 1);
  EXPECT_EQ(table.LastIndexUpdateStamp(), indexStamp);
  TDataHeader header;
  table.GetDataHeader(header);
  const int32_t stored = header.UpdateStamp;
  EXPECT_EQ(stored, dataStamp + 1);
  Close(table);
}

TEST_F(DataTableTest, AnExclusiveTableFreedInsideATransactionKeepsItsLastCommittedState) {
  Close([&]() -> TDataTable& {
    TDataTable& created = Create("Bookings", BookingParams());
    AddContent(created);
    return created;
  }());
  const TBytes data = ReadFileBytes(FFolder + "Bookings.dat");
  TDataTable& table = Open("Bookings", true);
  FDatabase->StartTransaction(false, {});
  THeldBlock<TRecord> record;
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  std::memcpy(record->Buffer() + 26, "Weber", 5);
  record->SetIsDirty(true);
  record.Release();
  // From here FDatabase and table must not be used, so the test looks only at the file. The
  // changed record was still uncommitted, and closing must not write it.
  FSession->CloseDataDirectory(FDatabase, false);  // the database goes, the transaction with it
  EXPECT_EQ(ReadFileBytes(FFolder + "Bookings.dat"), data);
}

// Emptying the index leaves the index file with its header and definitions
// and no page, cached or on disk; the records and BLOBs stay.
TEST_F(DataTableTest, EmptyIndexDropsEveryPageAndKeepsTheDefinitionsAndTheData) {
  TDataTable& table = Create("Bookings", BookingParams());
  AddContent(table);
  // Measured after the records and the BLOB are in but before there is a page, so it is the size
  // of the index file with header and definitions alone.
  const int64_t emptySize = table.IndexFileSize();
  THeldBlock<TPage> page;
  // Puts a page into index 0, the primary, by hand instead of through an insert. No page is in use
  // yet, so its number is 0 + 1 = 1, the number set as root page below.
  ASSERT_TRUE(table.GetPage(nullptr, 0, table.PhysicalPagesUsed() + 1, page));
  page->SetPageType(ptRootLeaf);
  page->SetIsDirty(true);
  page.Release();
  table.IndexFile().SetRootPageNumber(0, 1);
  table.FlushBuffers({.AdjustBuffers = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  ASSERT_EQ(table.PhysicalPagesUsed(), 1);
  ASSERT_GT(table.IndexFileSize(), emptySize);
  ASSERT_TRUE(table.GetPage(nullptr, 0, 1, page));
  page->SetIsDirty(true);  // a changed page still cached goes too
  page.Release();

  table.EmptyIndex();
  EXPECT_EQ(table.IndexFile().BufferCount(), 0);
  EXPECT_EQ(table.PhysicalPagesUsed(), 0);
  // Root page number 0 means that the index has no page. Leaving the 1 would point at a page that
  // is gone.
  EXPECT_EQ(table.IndexFile().GetRootPageNumber(0), 0);
  // Forces every header out, then measures again: had the page changed before the emptying
  // survived in the cache, this flush would make the file grow past its empty size.
  table.FlushBuffers(
      {.AdjustBuffers = true, .ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  EXPECT_EQ(table.IndexFileSize(), emptySize);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(FFolder + "Bookings.idx")), emptySize);
  Close(table);

  TDataTable& reopened = Open("Bookings");
  EXPECT_EQ(reopened.IndexFile().IndexCount(), 1);
  EXPECT_EQ(reopened.IndexFile().GetIndexDefinition(1).IndexName.Get(), "ByName");
  EXPECT_EQ(reopened.PhysicalPagesUsed(), 0);
  EXPECT_EQ(reopened.DataFile().RecordCount(), 1);
  EXPECT_EQ(FirstName(reopened), "Meier");
  Close(reopened);
}

TEST_F(DataTableTest, EmptyTableLeavesEveryFileWithItsHeaderAndDefinitionsOnly) {
  TDataTable& table = Create("Bookings", BookingParams());
  AddContent(table);
  table.ClearHeaders();  // the header operation alone already empties every file
  EXPECT_EQ(table.PhysicalRecordsUsed(), 0);
  EXPECT_EQ(table.PhysicalBlocksUsed(), 0);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(FFolder + "Bookings.dat")), table.DataFileSize());
  // Fills the files again, so that EmptyTable has something to remove after ClearHeaders has
  // already emptied them.
  AddContent(table);
  table.EmptyTable();
  EXPECT_EQ(table.DataFile().RecordCount(), 0);
  EXPECT_EQ(table.PhysicalRecordsUsed(), 0);
  EXPECT_EQ(table.PhysicalBlocksUsed(), 0);
  table.FlushBuffers(
      {.AdjustBuffers = true, .ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(FFolder + "Bookings.dat")), table.DataFileSize());
  // Equals the BlobBlockSize of 512 from BookingParams. The block that AddContent wrote is no
  // longer in the file.
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(FFolder + "Bookings.blb")), 512);
  EXPECT_EQ(table.DataFile().FieldCount(), 3);  // the definitions stay
  EXPECT_EQ(table.IndexFile().IndexCount(), 1);
  Close(table);
  TDataTable& reopened = Open("Bookings");
  EXPECT_EQ(reopened.DataFile().RecordCount(), 0);
  Close(reopened);
}

// A memory table emptied ends each file after its header, whether its blocks
// reached the file or stayed in the cache, and again when it is already
// empty; what is written next reads back.
TEST_F(DataTableTest, EmptiedMemoryTableEndsEachFileAfterItsHeader) {
  // Create, Open and Close all go through FDatabase, so pointing it here moves the helpers to the
  // memory database.
  FDatabase = &FSession->OpenDataDirectory("Memory", "");
  TDataTable& table = Create("Results", BookingParams());
  // Both sizes are taken before any content, so they are the lengths that emptying has to return
  // to.
  const int64_t header = table.DataFile().GetSize();
  const int64_t blobHeader = table.BlobFile().GetSize();
  AddContent(table);  // written through to the files
  ASSERT_GT(table.DataFile().GetSize(), header);
  ASSERT_GT(table.BlobFile().GetSize(), blobHeader);
  // Round 0 empties files with content, and round 1 empties them again when there is nothing left
  // to remove.
  for (int round = 0; round < 2; ++round) {
    table.EmptyTable();
    EXPECT_EQ(table.DataFile().GetSize(), header) << round;
    EXPECT_EQ(table.BlobFile().GetSize(), blobHeader) << round;
    EXPECT_EQ(table.PhysicalRecordsUsed(), 0);
  }
  AddContent(table);
  table.EmptyTable();
  AddContent(table);
  // Exactly one record after the header: the add following the emptying starts again at number 1
  // and leaves no gap where the earlier record was.
  EXPECT_EQ(table.DataFile().GetSize(), header + table.DataFile().RecordLength());
  THeldBlock<TRecord> record;
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 1, false, rdNone, record));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Buffer()) + 26, 5), "Meier");
  record.Release();
  Close(table);
}

}  // namespace
}  // namespace datatable_test
