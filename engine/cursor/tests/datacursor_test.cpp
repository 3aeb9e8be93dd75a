// The cursor object: table names, opening and closing a table made through
// the foundation, header values of open and closed tables, the report
// callbacks, shared table objects, and change detection between sessions of
// one process.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cursor/storage/closedheader.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace datacursor_test {
namespace {

using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

TTableCreateParams BookingParams() {
  TTableCreateParams params = TableParams({{"Nr", fldInteger}, {"Name", fldString, 30}, {"Notiz", fldBlob, 0, fstMemo}},
                                          {{"", {1}}, {"ByName", {2}, {}, false, true}}, 1024);
  params.UserMajorVersion = 3;
  params.UserMinorVersion = 7;
  params.LastAutoIncID = 41;
  return params;
}

class DataCursorTest : public TCursorTest {
 protected:
  // Count records with numbers 1.. into the table through Cursor.
  static void Fill(TLocalCursor& Cursor, int32_t Count, int32_t First = 1) {
    for (int32_t i = 0; i < Count; ++i) {
      TRecordImage image(Cursor);
      image.SetInteger(1, First + i).SetString(2, "Name " + std::to_string(First + i));
      InsertRecord(Cursor, image);
    }
    Cursor.FlushBuffers();
  }
};

TEST_F(DataCursorTest, TableNamesDropFolderAndExtensionAndKeepSixtyCharacters) {
  TLocalCursor cursor(*FDatabase);
  const struct {
    std::string Given;
    std::string Kept;
  } cases[] = {
      {"daten/planer/Buchungen.dat", "Buchungen"},
      {"C:\\Daten\\Ressourcen.DAT", "Ressourcen"},
      {"laufwerk:Benutzer", "Benutzer"},
      {"Notizen.txt", "Notizen.txt"},
      {std::string(70, 'x') + ".dat", std::string(60, 'x')},
  };
  for (const auto& c : cases) {
    cursor.SetTableName(c.Given);
    EXPECT_EQ(cursor.TableName(), c.Kept) << c.Given;
  }
  cursor.SetErrorTableName("ordner/Anzeige.dat");
  EXPECT_EQ(cursor.ErrorTableName(), "Anzeige");
  EXPECT_EQ(cursor.ProperTableName(), "Anzeige");
}

TEST_F(DataCursorTest, OpensATableReportsItsHeaderAndClosesAgain) {
  CreateTable("Buchungen", BookingParams());
  // Exclusive: Fill writes by hand, without the write lock a shared table asks.
  auto cursor = Open("Buchungen", true);
  ASSERT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->IndexPos(), kPrimaryIndexSlot);
  EXPECT_EQ(cursor->FieldCount(), 3);
  EXPECT_EQ(cursor->LogicalFieldDefinition(2)->FieldOrigin.Get(), "Buchungen.Name");
  EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());  // empty table
  EXPECT_EQ(cursor->Description(), "Testtabelle");
  EXPECT_EQ(cursor->IndexPageSize(), 1024);
  EXPECT_EQ(cursor->IndexPageBufferSize(), 1011);
  EXPECT_EQ(cursor->BlobBlockSize(), 512);
  EXPECT_EQ(cursor->BlobBlockBufferSize(), 494);
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  EXPECT_EQ(cursor->UserMajorVersion(), 3);
  EXPECT_EQ(cursor->UserMinorVersion(), 7);
  EXPECT_EQ(cursor->LastAutoIncID(), 41);
  EXPECT_FALSE(cursor->Encrypted());
  Fill(*cursor, 3);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 3);
  EXPECT_EQ(cursor->PhysicalPagesUsed(), 2);  // one leaf per index
  const double openLastUpdated = cursor->LastUpdated();
  const int32_t openLocale = cursor->LocaleID();
  EXPECT_EQ(ErrorOf([&] { cursor->SetTableName("Andere"); }), KELVOR_TABLEOPEN);

  cursor->CloseCursor();
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(cursor->DataTable(), nullptr);
  EXPECT_FALSE(FDatabase->HasOpenTables());
  // Closed: the values come from the data header on disk.
  EXPECT_EQ(cursor->Description(), "Testtabelle");
  EXPECT_EQ(cursor->LastUpdated(), openLastUpdated);
  EXPECT_EQ(cursor->BlobBlockBufferSize(), 494);
  EXPECT_EQ(cursor->IndexPageSize(), 1024);
  EXPECT_EQ(cursor->LocaleID(), openLocale);
  EXPECT_EQ(cursor->UserMajorVersion(), 3);
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  EXPECT_EQ(cursor->LastAutoIncID(), 41);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 0);

  // Opened again, the records are there.
  cursor->OpenCursor();
  EXPECT_EQ(cursor->RecordCount(), 3);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  EXPECT_EQ(cursor->PhysicalRecordNumber(), 1);
}

// The table's counters and sizes of a closed cursor, never opened or opened
// and closed again, answer 0 (as the remote cursor's do) and never reach for
// the table it no longer holds.
TEST_F(DataCursorTest, CountersOfAClosedCursorAnswerZero) {
  CreateTable("Buchungen", BookingParams());
  const struct {
    const char* Name;
    int64_t (*Value)(const TDataCursor&);
  } counters[] = {
      {"TotalRecordCount", [](const TDataCursor& C) -> int64_t { return C.TotalRecordCount(); }},
      {"RecordCount", [](const TDataCursor& C) -> int64_t { return C.RecordCount(); }},
      {"RecordNumber", [](const TDataCursor& C) -> int64_t { return C.RecordNumber(); }},
      {"PhysicalRecordNumber", [](const TDataCursor& C) -> int64_t { return C.PhysicalRecordNumber(); }},
      {"PhysicalRecordsUsed", [](const TDataCursor& C) -> int64_t { return C.PhysicalRecordsUsed(); }},
      {"TableSize", [](const TDataCursor& C) -> int64_t { return C.TableSize(); }},
      {"IndexCount", [](const TDataCursor& C) -> int64_t { return C.IndexCount(); }},
      {"AutoPrimaryIndex", [](const TDataCursor& C) -> int64_t { return C.AutoPrimaryIndex(); }},
      {"InTransaction", [](const TDataCursor& C) -> int64_t { return C.InTransaction(); }},
  };
  TLocalCursor never(*FDatabase);
  never.SetTableName("Buchungen");
  auto closed = Open("Buchungen", true);
  Fill(*closed, 3);
  ASSERT_EQ(closed->TotalRecordCount(), 3);
  closed->CloseCursor();
  for (const TLocalCursor* cursor : {&never, closed.get()})
    for (const auto& counter : counters)
      EXPECT_EQ(counter.Value(*cursor), 0) << counter.Name << (cursor == &never ? ", never opened" : ", closed");
  // Nor has it an index definition.
  for (const TLocalCursor* cursor : {&never, closed.get()})
    EXPECT_EQ(ErrorOf([&] { cursor->GetIndexDefinition(kPrimaryIndexSlot); }), KELVOR_INDEXCORRUPT);
}

TEST_F(DataCursorTest, ClosedHeaderOfAMissingOrForeignTableFails) {
  TLocalCursor cursor(*FDatabase);
  cursor.SetTableName("Fehlt");
  EXPECT_EQ(ErrorOf([&] { cursor.Description(); }), KELVOR_OSENOENT);
  // A data file of an unknown version is not taken for a table.
  CreateTable("Fremd", BookingParams());
  {
    TEngineFile file(Engine());
    file.SetFileName(FFolder + "Fremd.dat");
    file.OpenFile();
    const uint8_t version = 9;
    EXPECT_GE(file.Seek(8, 0), 0);
    file.Write(&version, 1);
  }
  cursor.SetTableName("Fremd");
  EXPECT_EQ(ErrorOf([&] { cursor.Description(); }), KELVOR_BADSIGNATURE);
}

TEST_F(DataCursorTest, EncryptedClosedTableNeedsTheSessionPassword) {
  TTableCreateParams params = BookingParams();
  params.Encrypted = true;
  params.Password = "geheim";
  CreateTable("Geheim", params);
  TLocalCursor cursor(*FDatabase);
  cursor.SetTableName("Geheim");
  EXPECT_TRUE(cursor.Encrypted());
  EXPECT_EQ(cursor.Password(), "geheim");
  // Another session that does not know it, and has nobody to ask.
  TDataSession& other = StartDataSession(Engine());
  TDataDirectory& database = other.OpenDataDirectory("DB2", FFolder);
  TLocalCursor stranger(database);
  stranger.SetTableName("Geheim");
  EXPECT_EQ(ErrorOf([&] { stranger.Password(); }), KELVOR_NOTSUFFTABLERIGHTS);
}

TEST_F(DataCursorTest, CursorsOfOneDatabaseShareOneTable) {
  CreateTable("Buchungen", BookingParams());
  auto first = Open("Buchungen");
  auto second = Open("Buchungen");
  ASSERT_NE(first->DataTable(), nullptr);
  EXPECT_EQ(first->DataTable(), second->DataTable());
  EXPECT_EQ(first->DataTable()->UseCount(), 2);
  first->CloseCursor();
  EXPECT_TRUE(second->IsOpen());
  EXPECT_EQ(second->DataTable()->UseCount(), 1);
}

// The cursors of a table share their field definitions read-only: what one
// cursor changes of its own stays its own, a change of the table's
// definitions reaches every cursor opened after it, and each cursor's
// origins carry the name it opened the table by.
TEST_F(DataCursorTest, FieldDefinitionsOfACursorStayItsOwnAndTableChangesReachLaterCursors) {
  CreateTable("Buchungen", BookingParams());
  auto first = Open("Buchungen");
  auto second = Open("Buchungen");
  EXPECT_EQ(first->GetFieldDefinition(2).FieldOrigin.View(), "Buchungen.Name");
  auto shouted = Open("BUCHUNGEN");
  ASSERT_EQ(shouted->DataTable(), first->DataTable());
  EXPECT_EQ(shouted->GetFieldDefinition(2).FieldOrigin.View(), "BUCHUNGEN.Name");
  EXPECT_EQ(Open("Buchungen")->GetFieldDefinition(2).FieldOrigin.View(), "Buchungen.Name");

  TFieldDefinition own = first->GetFieldDefinition(2);
  own.Description.Set("nur hier");
  first->UpdateFieldDefinitionByPos(2, own);
  EXPECT_EQ(first->GetFieldDefinition(2).Description.View(), "nur hier");
  EXPECT_EQ(second->GetFieldDefinition(2).Description.View(), "");
  EXPECT_EQ(Open("Buchungen")->GetFieldDefinition(2).Description.View(), "");

  TFieldDefinition stored = second->GetPhysicalFieldDefinitionByPos(2);
  stored.Description.Set("fuer alle");
  second->UpdatePhysicalFieldDefinitionByPos(2, stored);
  EXPECT_EQ(Open("Buchungen")->GetFieldDefinition(2).Description.View(), "fuer alle");
  EXPECT_EQ(first->GetFieldDefinition(2).Description.View(), "nur hier");

  // A lookup by number notes the field's position in the table's definition;
  // later cursors copy that too.
  second->GetPhysicalFieldDefinitionByNumber(3);
  EXPECT_EQ(+Open("Buchungen")->GetFieldDefinition(3).FieldPos, 3);
}

// A field of the table by name, case ignored, as a statement's columns are
// looked up: the names the table has now, also after its definitions
// changed under a cursor opened before and for a cursor with fields of its own.
TEST_F(DataCursorTest, PhysicalFieldPositionsFollowTheTableDefinitions) {
  CreateTable("Buchungen", BookingParams());
  auto first = Open("Buchungen");
  auto second = Open("Buchungen");
  const auto expect = [](TLocalCursor& Cursor, std::initializer_list<std::pair<const char*, uint16_t>> Cases) {
    for (const auto& [name, position] : Cases)
      EXPECT_EQ(Cursor.PhysicalFieldPosition(name), position) << name;
  };
  expect(
      *first,
      {{"Name", 2}, {"NAME", 2}, {"notiz", 3}, {"Nr", 1}, {"Nam", 0}, {"Names", 0}, {"", 0}, {"Titel", 0}});

  TFieldDefinition own = first->GetFieldDefinition(2);
  own.Description.Set("nur hier");
  first->UpdateFieldDefinitionByPos(2, own);
  TFieldDefinition stored = second->GetPhysicalFieldDefinitionByPos(2);
  stored.FieldName.Set("Titel");
  second->UpdatePhysicalFieldDefinitionByPos(2, stored);
  auto later = Open("Buchungen");
  for (TLocalCursor* cursor : {first.get(), second.get(), later.get()}) {
    expect(*cursor, {{"titel", 2}, {"Name", 0}, {"Notiz", 3}});
  }
}

TEST_F(DataCursorTest, SourceTableStartsInPhysicalOrderAndOthersOnTheFirstRecord) {
  CreateTable("Buchungen", BookingParams());
  {
    auto writer = Open("Buchungen", true);
    Fill(*writer, 4, 10);
  }
  auto ordinary = Open("Buchungen");
  EXPECT_EQ(ordinary->IndexPos(), kPrimaryIndexSlot);
  EXPECT_TRUE(ordinary->IsBOF());
  EXPECT_FALSE(ordinary->IsEOF());
  EXPECT_EQ(ordinary->RecordNumber(), 1);

  TLocalCursor source(*FDatabase);
  source.SetTableName("Buchungen");
  source.SetSourceTable(true);
  source.OpenCursor();
  EXPECT_TRUE(source.IsPhysicalNavigation());
  EXPECT_TRUE(source.FiltersInEffect());
  EXPECT_EQ(source.RecordCount(), 4);
  EXPECT_EQ(source.PhysicalRecordNumber(), 1);
  EXPECT_EQ(source.RecordNumber(), 0);  // physical order has no record numbers
  // The reads of the open give back the read lock a cache miss took.
  EXPECT_FALSE(source.HoldsReadLock());
}

void CountProgress(void* ClientData, uint16_t Percent) { static_cast<std::vector<int>*>(ClientData)->push_back(Percent); }
void CollectLog(void* ClientData, const AnsiString& Text) {
  static_cast<std::vector<std::string>*>(ClientData)->push_back(Text);
}
void AnswerDataLost(void* ClientData, uint8_t Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
  static_cast<std::vector<std::string>*>(ClientData)->push_back(std::to_string(Cause) + ":" + Context);
  Continue = false;
  StopAsking = true;
}

TEST_F(DataCursorTest, CallbacksReachTheirClientsUntilTheCursorCloses) {
  CreateTable("Buchungen", BookingParams());
  auto cursor = Open("Buchungen");
  // Without routines the reports are dropped.
  bool goOn = true;
  bool stop = false;
  cursor->DoProgress(50);
  cursor->DoDataLost(1, "x", goOn, stop);
  EXPECT_TRUE(goOn);
  EXPECT_FALSE(stop);

  std::vector<int> progress;
  std::vector<int> moved;
  std::vector<std::string> log;
  std::vector<std::string> lost;
  cursor->SetProgressCallback(&progress, CountProgress);
  cursor->SetLogCallback(&log, CollectLog);
  cursor->SetDataLostCallback(&lost, AnswerDataLost);
  cursor->DoProgress(5);
  cursor->DoLog("Zeile");
  cursor->DoDataLost(2, "Feld Name", goOn, stop);
  EXPECT_EQ(progress, std::vector<int>{5});
  EXPECT_EQ(log, std::vector<std::string>{"Zeile"});
  EXPECT_EQ(lost, std::vector<std::string>{"2:Feld Name"});
  EXPECT_FALSE(goOn);
  EXPECT_TRUE(stop);
  // A new client object for every routine that is set.
  cursor->CheckCallbacks(&moved);
  cursor->DoProgress(7);
  EXPECT_EQ(moved, std::vector<int>{7});

  cursor->CloseCursor();
  cursor->OpenCursor();
  cursor->DoProgress(9);
  EXPECT_EQ(moved, std::vector<int>{7});
  EXPECT_EQ(progress, std::vector<int>{5});
}

TEST_F(DataCursorTest, SessionsOfOneProcessSeeEachOthersChanges) {
  CreateTable("Buchungen", BookingParams());
  TDataSession& other = StartDataSession(Engine());
  TDataDirectory& otherDatabase = other.OpenDataDirectory("DB2", FFolder);
  auto reader = Open("Buchungen");
  auto writer = Open("Buchungen", false, &otherDatabase);
  ASSERT_NE(reader->DataTable(), writer->DataTable());

  writer->WriteLockTable();
  Fill(*writer, 5);
  writer->WriteUnlockTable();

  // Without a lock nothing is read again: the reader still knows 0 records.
  { TLocalCursor::TReadScope read(*reader); }
  EXPECT_EQ(reader->RecordCount(), 0);
  // A read lock reads the header again and refreshes the cursor.
  reader->Refresh();
  EXPECT_EQ(reader->RecordCount(), 5);
  EXPECT_FALSE(reader->HoldsReadLock());

  // Under strict change detection every read starts under the read lock.
  FSession->SetStrictChangeDetection(true);
  writer->WriteLockTable();
  Fill(*writer, 2, 6);
  writer->WriteUnlockTable();
  {
    TLocalCursor::TReadScope read(*reader);
    EXPECT_TRUE(reader->HoldsReadLock());
    EXPECT_EQ(reader->RecordCount(), 7);
  }
  EXPECT_FALSE(reader->HoldsReadLock());
}

TEST_F(DataCursorTest, CursorWithoutChangeDetectionWaitsForAnExplicitRefresh) {
  CreateTable("Buchungen", BookingParams());
  TDataSession& other = StartDataSession(Engine());
  TDataDirectory& otherDatabase = other.OpenDataDirectory("DB2", FFolder);
  auto reader = Open("Buchungen");
  auto writer = Open("Buchungen", false, &otherDatabase);
  reader->SetNoCursorChangeDetection(true);
  writer->WriteLockTable();
  Fill(*writer, 3);
  writer->WriteUnlockTable();
  // The table learns of the change, the cursor does not refresh itself...
  reader->DataTable()->Locks().ReadLockTable();
  reader->DataTable()->Locks().ReadUnlockTable();
  EXPECT_TRUE(reader->PerformChangeDetection());
  { TLocalCursor::TReadScope read(*reader); }
  EXPECT_EQ(reader->RecordCount(), 0);
  // ...until asked to.
  reader->ForceRefresh();
  EXPECT_EQ(reader->RecordCount(), 3);
  EXPECT_FALSE(reader->PerformChangeDetection());
}

TEST_F(DataCursorTest, ExclusiveCursorNeverDetectsChanges) {
  CreateTable("Buchungen", BookingParams());
  auto cursor = Open("Buchungen", true);
  Fill(*cursor, 2);
  cursor->DataTable()->DataFile().UpdateHeaderStamp();
  EXPECT_FALSE(cursor->PerformChangeDetection());
  EXPECT_FALSE(cursor->ReadLockTableQuiet());
}

// A database is remote when its session was as the database was made; a
// local cursor on it is refused.
TEST_F(DataCursorTest, RemoteSessionsAreRefusedUntilTheyExist) {
  FSession->SetIsRemote(true);
  TDataDirectory& remote = FSession->OpenDataDirectory("Sales", "", {.NoRemoteCall = true});
  EXPECT_EQ(ErrorOf([&] { TLocalCursor cursor(remote); }), KELVOR_REMOTECONNECT);
  FSession->CloseDataDirectory(&remote, true);
  FSession->SetIsRemote(false);
}

// A database closed under an open cursor closes it and gives its table back;
// the cursor stays its owner's to free (the sanitizers see a leak or a
// second free).
TEST_F(DataCursorTest, ClosingTheDatabaseClosesCursorsLeftOpen) {
  CreateTable("Buchungen", BookingParams());
  auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
  cursor->SetTableName("Buchungen");
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  EXPECT_EQ(FDatabase->DataCursorList().size(), 1u);
  TDataSession& other = StartDataSession(Engine());
  TDataDirectory& elsewhere = other.OpenDataDirectory("DB2", FFolder);
  TLocalCursor exclusive(elsewhere);
  exclusive.SetTableName("Buchungen");
  exclusive.SetExclusive(true);
  EXPECT_NE(ErrorOf([&] { exclusive.OpenCursor(); }), 0) << "held by the first cursor";

  FSession->CloseDataDirectory(FDatabase, true);
  FDatabase = nullptr;
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_TRUE(cursor->DataDirectoryGone());
  EXPECT_EQ(ErrorOf([&] { exclusive.OpenCursor(); }), 0) << "the closed database gave the table back";
  cursor.reset();
  EXPECT_EQ(elsewhere.DataCursorList().size(), 1u);
}

}  // namespace
}  // namespace datacursor_test
}  // namespace kelvor
