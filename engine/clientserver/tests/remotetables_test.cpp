// Table requests through a remote session on loopback: the same table work
// (create, index build, searches, ranges, filters, BLOB values, text export
// and import, streams, empty, rename, delete) done on a local database and
// through the server gives the same outcome; each request that needs a right
// is refused to a user without it; client paths and table names that lead
// out of the database's folder are refused; a record image a client sends
// reaches no other record's BLOB value; the full-text parameters are read
// from the server, once per open, and a client cannot set them; a filter
// text is parsed for the remote cursor's own fields; the indexes and what no
// request carries are answered without a request.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/textwords.h"
#include "foundation/tables/indexfile.h"
#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/remote/remotecursor.h"
#include "cursor/filters/rangerows.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/tests/cursortables.h"
#include "remotefixture.h"

namespace kelvor::wiretest {
namespace remotetables_test {
namespace {

using kelvor::testing::TableParams;

// "Kunden": ID (integer, primary key), Name (string of 20), Notiz (BLOB);
// the secondary index "ByName" is kept apart for the index build.
TTableCreateParams KundenParams(bool WithNameIndex) {
  std::vector<kelvor::testing::TIndexSetup> indexes = {{"", {1}}};
  if (WithNameIndex) indexes.push_back({"ByName", {2}, {}, false});
  return TableParams({{"ID", 6}, {"Name", 1, 20}, {"Notiz", fldBlob, 0, fstMemo}}, indexes);
}

std::string FileText(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RemoteTablesTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    StartServer([this](TConfiguration& Config) {
      // A user who may only read "Planung", and a second database "Archiv"
      // that "meyer" may read but not write.
      Config.AddUser("gast", "Lesen1", "Planung", false, 4);
      Config.AddDatabaseUser("Planung", "gast", 1 << drRead);
      bool error = false;
      Config.AddDatabase("Archiv", "", Path("archiv"), error);
      Config.AddDatabaseUser("Archiv", "meyer", 1 << drRead);
      // Every right for "meyer" on "Planung".
      Config.ModifyDatabaseUser("Planung", "meyer", 0x7FF);
    });
    std::filesystem::create_directories(Path("planung"));
    std::filesystem::create_directories(Path("archiv"));
    std::filesystem::create_directories(Path("lokal"));
  }

  TDataDirectory& RemoteBase(const AnsiString& User = "meyer", const AnsiString& Password = "Geheim1") {
    TDataSession& session = NewSession();
    ConfigureRemote(session, User, Password);
    session.Connect();
    return session.OpenDataDirectory("Planung", "", {.CompareNames = true});
  }

  static std::unique_ptr<TDataCursor> Cursor(TDataDirectory& Database, const AnsiString& Table, bool Open,
                                             bool Exclusive = false) {
    auto cursor = NewDataCursor(Database);
    cursor->SetTableName(Table);
    cursor->SetExclusive(Exclusive);
    if (Open) cursor->OpenCursor();
    return cursor;
  }

  static void CreateKunden(TDataDirectory& Database, bool WithNameIndex = false) {
    auto cursor = Cursor(Database, "Kunden", false, true);
    TCreateTableRequest request;
    request.Table = KundenParams(WithNameIndex);
    cursor->CreateTable(request);
  }

  static std::vector<uint8_t> Record(TDataCursor& Cursor, int32_t Id, const std::string& Name,
                                     const std::string& Note) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.InitRecord(record.data());
    Cursor.PutField(1, record.data(), &Id);
    char text[21] = {};
    std::strncpy(text, Name.c_str(), 20);
    Cursor.PutField(2, record.data(), text);
    if (!Note.empty()) {
      int32_t size = 0;
      Cursor.OpenBlob(3, record.data(), bmReadWrite, size);
      Cursor.PutBlob(3, record.data(), 0, Note.data(), static_cast<int32_t>(Note.size()), false);
    }
    return record;
  }

  static void Append(TDataCursor& Cursor, int32_t Id, const std::string& Name, const std::string& Note) {
    std::vector<uint8_t> record = Record(Cursor, Id, Name, Note);
    Cursor.AppendRecord(record.data());
    Cursor.FreeAllBlobs(true, true);
  }

  static int32_t IdOf(TDataCursor& Cursor, const uint8_t* Record) {
    int32_t id = 0;
    bool blank = true;
    Cursor.GetField(1, Record, &id, blank);
    return blank ? -1 : id;
  }

  // The stored BLOB value of a record read from the cursor.
  static std::string NoteOf(TDataCursor& Cursor, std::vector<uint8_t> Record) {
    int32_t size = 0;
    Cursor.OpenBlob(3, Record.data(), 0, size);
    std::string note(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    if (size > 0) Cursor.GetBlob(3, Record.data(), 0, note.data(), size, read, false);
    Cursor.FreeBlob(3, Record.data());
    return note;
  }

  // The IDs the cursor shows, in its order.
  static std::string Ids(TDataCursor& Cursor) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    std::string ids;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) ids += std::to_string(IdOf(Cursor, record.data())) + " ";
    return ids;
  }
};

// The table work both ways: each step adds what it saw to the outcome.
// FileOf names an export or import file as the database sees it.
std::vector<std::string> TableWork(TDataDirectory& Database, const std::function<AnsiString(const char*)>& FileOf) {
  std::vector<std::string> seen;
  const auto note = [&](const std::string& Step, const std::string& Value) { seen.push_back(Step + ": " + Value); };
  {
    auto cursor = NewDataCursor(Database);
    cursor->SetTableName("Kunden");
    cursor->SetExclusive(true);
    TCreateTableRequest request;
    request.Table = KundenParams(false);
    cursor->CreateTable(request);
  }
  note("exists", std::to_string(Database.DataTableExists("Kunden", false, false)));
  auto cursor = NewDataCursor(Database);
  cursor->SetTableName("Kunden");
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  const std::vector<std::pair<int32_t, std::string>> rows = {
      {30, "Wagner"}, {10, "Meier"}, {50, "Albrecht"}, {20, "Zeller"}, {40, "Huber"}};
  for (const auto& [id, name] : rows) {
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &id);
    char text[21] = {};
    std::strncpy(text, name.c_str(), 20);
    cursor->PutField(2, record.data(), text);
    const std::string memo = "Notiz zu " + name + std::string(static_cast<size_t>(id) * 40, '*');
    int32_t size = 0;
    cursor->OpenBlob(3, record.data(), bmReadWrite, size);
    cursor->PutBlob(3, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
    cursor->AppendRecord(record.data());
    cursor->FreeAllBlobs(true, true);
  }
  std::vector<uint8_t> record(cursor->RecordSize());
  const auto ids = [&] {
    std::string text;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      int32_t id = 0;
      bool blank = true;
      cursor->GetField(1, record.data(), &id, blank);
      text += std::to_string(id) + " ";
    }
    return text + "(" + std::to_string(cursor->RecordCount()) + ")";
  };
  note("primary", ids());

  // Searches on the primary index: a key, a soft seek, a record returned.
  std::vector<uint8_t> search(cursor->RecordSize());
  cursor->InitRecord(search.data());
  int32_t wanted = 20;
  cursor->PutField(1, search.data(), &wanted);
  std::vector<uint8_t> found(cursor->RecordSize());
  note("find 20", std::to_string(cursor->Find(false, search.data(), 1, false, 0, found.data())) + " #" +
                      std::to_string(cursor->RecordNumber()));
  wanted = 25;
  cursor->PutField(1, search.data(), &wanted);
  note("soft 25", std::to_string(cursor->Find(false, search.data(), 1, true, 0, nullptr)) + " #" +
                      std::to_string(cursor->RecordNumber()));
  {
    TDataCursor::TKeyFields fields{};
    fields[0] = 2;
    std::vector<uint8_t> values(cursor->RecordSize());
    cursor->InitRecord(values.data());
    char text[21] = "huber";
    cursor->PutField(2, values.data(), text);
    note("locate huber", std::to_string(cursor->Locate(1, fields, values.data(), true, 0, found.data())));
    int32_t id = 0;
    bool blank = true;
    cursor->GetField(1, found.data(), &id, blank);
    note("located", std::to_string(id));
  }

  // A range and a filter.
  std::vector<uint8_t> low(cursor->RecordSize()), high(cursor->RecordSize());
  cursor->InitRecord(low.data());
  cursor->InitRecord(high.data());
  int32_t from = 20, to = 40;
  cursor->PutField(1, low.data(), &from);
  cursor->PutField(1, high.data(), &to);
  cursor->SetRange(false, low.data(), 1, high.data(), 1);
  note("range", ids());
  cursor->ResetRange();
  const TFilterHandle filter =
      cursor->AddFilter(nullptr, "ID > 25", nullptr, nullptr, {.CalculateCosts = false});
  cursor->ActivateFilter(filter);
  note("filter", ids());
  cursor->DropFilter(filter);
  note("dropped", ids());

  // A stored BLOB value read back.
  cursor->SetToBegin();
  cursor->GetNextRecord(record.data());
  {
    int32_t size = 0;
    cursor->OpenBlob(3, record.data(), 0, size);
    std::string memo(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    cursor->GetBlob(3, record.data(), 0, memo.data(), size, read, false);
    cursor->FreeBlob(3, record.data());
    note("blob", std::to_string(size) + " " + memo.substr(0, 20));
  }

  // The secondary index built and used.
  TIndexDefinition byName = KundenParams(true).IndexDefinitions[1];
  cursor->AddSecondaryIndex(byName);
  cursor->SetIndexName("ByName");
  note("by name", ids());
  cursor->SetIndexName("");

  // The table as text and back into a second table; the table stream too.
  std::vector<TFieldDefinition> columns(2);
  columns[0].FieldName.Set("ID");
  columns[1].FieldName.Set("Name");
  note("export", std::to_string(cursor->ExportTable(FileOf("kunden.txt"), ';', columns, "dd.mm.yyyy", "hh:nn:ss",
                                                    ',', true, false)));
  std::vector<uint8_t> stream;
  cursor->SaveToStream(stream, 0, false);
  note("stream", std::to_string(stream.size() > 0));
  {
    auto copy = NewDataCursor(Database);
    copy->SetTableName("Kopie");
    copy->SetExclusive(true);
    TCreateTableRequest request;
    request.Table = KundenParams(false);
    copy->CreateTable(request);
    copy->OpenCursor();
    note("import", std::to_string(copy->ImportTable(FileOf("kunden.txt"), ';', columns, "dd.mm.yyyy", "hh:nn:ss",
                                                   ',', true, false)));
    std::vector<uint8_t> row(copy->RecordSize());
    std::string names;
    copy->SetToBegin();
    while (copy->GetNextRecord(row.data()) == 0) {
      char text[21] = {};
      bool blank = true;
      copy->GetField(2, row.data(), text, blank);
      names += std::string(text) + " ";
    }
    note("imported", names);
    copy->EmptyTable();
    note("emptied", std::to_string(copy->RecordCount()));
    copy->LoadFromStream(stream, 0, false, false);
    note("loaded", std::to_string(copy->RecordCount()));
    copy->CloseCursor();
    copy->RenameTable("Umbenannt");
    note("renamed", std::to_string(Database.DataTableExists("Kopie", false, false)) +
                        std::to_string(Database.DataTableExists("Umbenannt", false, false)));
    copy->SetTableName("Umbenannt");
    copy->DeleteTable();
    note("deleted", std::to_string(Database.DataTableExists("Umbenannt", false, false)));
  }
  cursor->EmptyTable();
  note("empty", ids());
  return seen;
}

TEST_F(RemoteTablesTest, TableWorkGivesTheSameOutcomeLocallyAndThroughTheServer) {
  TDataSession& local = NewSession();
  // The engine runs the server; this session is a plain local one beside it.
  local.SetInsideEngine(true);
  TDataDirectory& localBase = local.OpenDataDirectory("Lokal", Path("lokal"), {.CompareNames = true});
  const std::vector<std::string> expected =
      TableWork(localBase, [&](const char* Name) { return AnsiString(Path("lokal") + "/" + Name); });
  const std::vector<std::string> remote = TableWork(RemoteBase(), [](const char* Name) { return AnsiString(Name); });
  EXPECT_EQ(remote, expected);
  // The export went to the server's folder.
  EXPECT_TRUE(std::filesystem::exists(Path("planung") + "/kunden.txt"));
  for (const std::string& line : expected) std::cout << "  " << line << "\n";
}

TEST_F(RemoteTablesTest, EveryChangeNeedsItsRight) {
  {
    TDataDirectory& meyer = RemoteBase();
    CreateKunden(meyer);
    auto cursor = Cursor(meyer, "Kunden", true);
    Append(*cursor, 1, "Eins", "Notiz");
  }
  { std::ofstream(Path("planung") + "/meyer.bak", std::ios::binary) << "Sicherung"; }
  TDataDirectory& gast = RemoteBase("gast", "Lesen1");
  // Reading works.
  auto reader = Cursor(gast, "Kunden", true);
  EXPECT_EQ(Ids(*reader), "1 ");
  std::vector<uint8_t> stream;
  reader->SaveToStream(stream, 0, false);
  reader->CloseCursor();

  std::vector<TFieldDefinition> columns(1);
  columns[0].FieldName.Set("ID");
  TIndexDefinition byName = KundenParams(true).IndexDefinitions[1];
  struct TCase {
    const char* What;
    bool Open;
    bool Exclusive;
    std::function<void(TDataCursor&)> Step;
  };
  const std::vector<TCase> cases = {
      {"create", false, true,
       [](TDataCursor& C) {
         C.SetTableName("Neu");
         TCreateTableRequest request;
         request.Table = KundenParams(false);
         C.CreateTable(request);
       }},
      {"alter", false, true,
       [](TDataCursor& C) {
         TAlterTableRequest request;
         request.Table = KundenParams(true);
         C.AlterTable(request);
       }},
      {"repair", false, true, [](TDataCursor& C) { C.RepairTable({.VerifyOnly = false}); }},
      {"upgrade", false, true, [](TDataCursor& C) { C.UpgradeTable(false, false); }},
      {"optimize", false, true, [](TDataCursor& C) { C.OptimizeTable("", true, false); }},
      {"delete table", false, true, [](TDataCursor& C) { C.DeleteTable(); }},
      {"rename", false, true, [](TDataCursor& C) { C.RenameTable("Anders"); }},
      {"empty", true, true, [](TDataCursor& C) { C.EmptyTable(); }},
      {"copy", true, false, [](TDataCursor& C) { C.CopyTable("", "Kopie", true, false); }},
      {"add index", true, true, [&](TDataCursor& C) { C.AddSecondaryIndex(byName); }},
      {"delete indexes", true, true, [](TDataCursor& C) { C.DeleteAllIndexes(); }},
      {"import", true, false,
       [&](TDataCursor& C) {
         C.ImportTable("kunden.txt", ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
       }},
      // An export makes a file in the server's folder: a reader neither
      // replaces another user's file nor makes a new one.
      {"export over a file", true, false,
       [&](TDataCursor& C) {
         C.ExportTable("meyer.bak", ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
       }},
      {"export to a new file", true, false,
       [&](TDataCursor& C) {
         C.ExportTable("gast.txt", ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
       }},
      {"load stream", true, false, [&](TDataCursor& C) { C.LoadFromStream(stream, 0, false, false); }},
      {"delete record", true, false,
       [](TDataCursor& C) {
         std::vector<uint8_t> record(C.RecordSize());
         C.SetToBegin();
         ASSERT_EQ(C.GetNextRecord(record.data()), 0);
         C.DeleteRecord(record.data(), true);
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    auto cursor = Cursor(gast, "Kunden", test.Open, test.Exclusive);
    EXPECT_EQ(CodeOf([&] { test.Step(*cursor); }), KELVOR_REMOTENOTAUTH);
  }
  // Nothing changed.
  auto check = Cursor(gast, "Kunden", true);
  EXPECT_EQ(Ids(*check), "1 ");
  EXPECT_FALSE(gast.DataTableExists("Neu", false, false));
  EXPECT_FALSE(gast.DataTableExists("Kopie", false, false));
  EXPECT_EQ(FileText(Path("planung") + "/meyer.bak"), "Sicherung");
  EXPECT_FALSE(std::filesystem::exists(Path("planung") + "/gast.txt"));
}

// A link in the database's folder (made on the host) is judged by the file
// it finally leads to: an export through it never writes a table's file, an
// import never reads one, whatever the link's own name; through a chain of
// links, by another letter case, and through a dangling link that a create
// would follow to a new data file alike.
TEST_F(RemoteTablesTest, ATransferThroughALinkIsJudgedByItsTarget) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true);
  Append(*cursor, 1, "Eins", "");
  // The links lead to a table nobody has open.
  cursor->CopyTable("", "Kopie", true, false);
  const std::string folder = Path("planung") + "/";
  std::filesystem::create_symlink("Kopie.dat", folder + "alias.txt");
  std::filesystem::create_symlink("alias.txt", folder + "kette.txt");
  std::filesystem::create_symlink("Kopie.idx", folder + "index.txt");
  std::filesystem::create_symlink("Neu.dat", folder + "leer.txt");
  std::vector<TFieldDefinition> columns(1);
  columns[0].FieldName.Set("ID");
  const std::string data = FileText(folder + "Kopie.dat");
  for (const AnsiString& file : {AnsiString("alias.txt"), AnsiString("ALIAS.TXT"), AnsiString("kette.txt"),
                                 AnsiString("index.txt"), AnsiString("leer.txt")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CodeOf([&] { cursor->ExportTable(file, ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false); }),
              KELVOR_REMOTENOTAUTH);
    EXPECT_EQ(CodeOf([&] { cursor->ImportTable(file, ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false); }),
              KELVOR_REMOTENOTAUTH);
  }
  EXPECT_EQ(FileText(folder + "Kopie.dat"), data);
  EXPECT_FALSE(std::filesystem::exists(folder + "Neu.dat"));
  EXPECT_EQ(Ids(*Cursor(meyer, "Kopie", true)), "1 ");
  cursor->CloseCursor();
  auto again = Cursor(meyer, "Kunden", true, true);
  // A link to a text file of the folder is followed, dangling or not.
  std::filesystem::create_symlink("ziel.txt", folder + "weiter.txt");
  EXPECT_EQ(CodeOf([&] { again->ExportTable("weiter.txt", ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false); }),
            0);
  EXPECT_EQ(FileText(folder + "ziel.txt"), "1\r\n");
  again->EmptyTable();
  again->ImportTable("weiter.txt", ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
  EXPECT_EQ(Ids(*again), "1 ");
}

// A name longer than the server's system takes is refused as the transfer's
// error saying so, and names no more than the client sent: where the server
// keeps the database's folder stays its own.
TEST_F(RemoteTablesTest, ATransferNameTooLongIsRefusedWithoutTheServersFolder) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true);
  std::vector<TFieldDefinition> columns(1);
  columns[0].FieldName.Set("ID");
  for (const size_t length : {size_t{300}, size_t{5000}})
    for (const bool exporting : {true, false}) {
      SCOPED_TRACE(std::to_string(length) + (exporting ? " export" : " import"));
      const AnsiString file(length, 'n');
      uint16_t code = 0;
      std::string message;
      try {
        if (exporting)
          cursor->ExportTable(file, ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
        else
          cursor->ImportTable(file, ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
      } catch (const EKELVOREngineError& e) {
        code = e.ErrorCode();
        message = e.what();
      }
      EXPECT_EQ(code, exporting ? KELVOR_EXPORTERROR : KELVOR_IMPORTERROR);
      EXPECT_EQ(message, "KELVOR Engine Error # " + std::to_string(code) +
                             (exporting ? " An error occurred during the export from the table 'Kunden'"
                                        : " An error occurred during the import into the table 'Kunden'") +
                             " - The file name is longer than the system allows");
    }
}

TEST_F(RemoteTablesTest, PathsAndNamesOutOfTheFolderAreRefused) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true);
  Append(*cursor, 1, "Eins", "");
  // A link inside the folder that leads out of it, and a table whose files are links out.
  std::filesystem::create_directories(Path("draussen"));
  std::filesystem::create_directory_symlink(Path("draussen"), Path("planung") + "/aus");
  std::vector<TFieldDefinition> columns(1);
  columns[0].FieldName.Set("ID");
  const auto exportTo = [&](const AnsiString& File) {
    return CodeOf([&] { cursor->ExportTable(File, ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false); });
  };
  for (const AnsiString& file : {AnsiString("../raus.txt"), AnsiString(Path("raus.txt")), AnsiString("aus/raus.txt"),
                                 AnsiString("..\\raus.txt"), AnsiString("Kunden.dat"), AnsiString("Kunden.idx")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(exportTo(file), KELVOR_REMOTENOTAUTH);
  }
  // Nor is any file of the engine a transfer file, read or written.
  const std::string data = FileText(Path("planung") + "/Kunden.dat");
  for (const AnsiString& file :
       {AnsiString("Kunden.blb"), AnsiString("Kunden.dbk"), AnsiString("Kunden.ibk"), AnsiString("Kunden.bbk"),
        AnsiString("Kunden.dup"), AnsiString("Kunden.iup"), AnsiString("Kunden.bup"), AnsiString("Kunden.mvj"),
        AnsiString("journal-1.rbj"), AnsiString("KUNDEN.DAT"), Engine().LockFileName(), AnsiString("Kunden.dat")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(exportTo(file), KELVOR_REMOTENOTAUTH);
    EXPECT_EQ(CodeOf([&] { cursor->ImportTable(file, ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false); }),
              KELVOR_REMOTENOTAUTH);
  }
  EXPECT_EQ(FileText(Path("planung") + "/Kunden.dat"), data);
  EXPECT_FALSE(std::filesystem::exists(Path("raus.txt")));
  EXPECT_TRUE(std::filesystem::is_empty(Path("draussen")));
  EXPECT_EQ(CodeOf([&] {
              cursor->ImportTable("aus/raus.txt", ';', columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
            }),
            KELVOR_REMOTENOTAUTH);
  // Inside the folder it works.
  EXPECT_EQ(exportTo("drinnen.txt"), 0);
  cursor->CloseCursor();

  // A table whose data file is a link out of the folder: neither opened, made over nor deleted.
  {
    TDataSession& local = NewSession();
    TDataDirectory& outside = local.OpenDataDirectory("Draussen", Path("draussen"), {.CompareNames = true});
    CreateKunden(outside);
  }
  for (const char* extension : {".dat", ".idx", ".blb"})
    if (std::filesystem::exists(Path("draussen") + "/Kunden" + extension))
      std::filesystem::create_symlink(Path("draussen") + "/Kunden" + extension,
                                      Path("planung") + "/Fremd" + extension);
  const std::string outsideBefore = FileText(Path("draussen") + "/Kunden.dat");
  auto fremd = Cursor(meyer, "Fremd", false, true);
  EXPECT_EQ(CodeOf([&] { fremd->OpenCursor(); }), KELVOR_REMOTENOTAUTH);
  EXPECT_EQ(CodeOf([&] { fremd->DeleteTable(); }), KELVOR_REMOTENOTAUTH);
  EXPECT_EQ(CodeOf([&] { fremd->RenameTable("Zurueck"); }), KELVOR_REMOTENOTAUTH);
  TDataHeader header{};
  AnsiString password;
  EXPECT_EQ(CodeOf([&] { fremd->GetDataHeader(header, password); }), KELVOR_REMOTENOTAUTH);
  EXPECT_TRUE(std::filesystem::exists(Path("draussen") + "/Kunden.dat"));

  // A copy into a database the user may only read is refused, and nothing is made there.
  cursor->OpenCursor();
  EXPECT_EQ(CodeOf([&] { cursor->CopyTable("Archiv", "Kopie", true, false); }), KELVOR_REMOTENOTAUTH);
  EXPECT_FALSE(std::filesystem::exists(Path("archiv") + "/Kopie.dat"));
  // Nor over a table whose files are links out of the folder.
  EXPECT_EQ(CodeOf([&] { cursor->CopyTable("", "Fremd", true, false); }), KELVOR_REMOTENOTAUTH);
  EXPECT_EQ(FileText(Path("draussen") + "/Kunden.dat"), outsideBefore);
  cursor->CopyTable("", "Kopie", true, false);
  EXPECT_TRUE(meyer.DataTableExists("Kopie", false, false));
}

TEST_F(RemoteTablesTest, ARecordImageReachesOnlyItsOwnRecordsBlob) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true);
  Append(*cursor, 1, "Eins", "Geheimnis von Eins");
  Append(*cursor, 2, "Zwei", "Notiz von Zwei");
  std::vector<uint8_t> one(cursor->RecordSize()), two(cursor->RecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(one.data()), 0);
  ASSERT_EQ(cursor->GetNextRecord(two.data()), 0);
  EXPECT_EQ(NoteOf(*cursor, one), "Geheimnis von Eins");
  EXPECT_EQ(NoteOf(*cursor, two), "Notiz von Zwei");

  // Record two's image with record one's block number and signature.
  const TFieldDefinition& blob = cursor->GetFieldDefinitionByPos(3);
  std::vector<uint8_t> forged = two;
  std::memcpy(forged.data() + blob.Offset, one.data() + blob.Offset, 1U + blob.DataSize);
  EXPECT_EQ(NoteOf(*cursor, forged), "Notiz von Zwei");

  // A change of record two carrying record one's block keeps two's own value;
  // deleting record one then leaves two's value whole.
  int32_t changed = 22;
  cursor->PutField(1, forged.data(), &changed);
  cursor->ModifyRecord(forged.data());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(one.data()), 0);
  cursor->DeleteRecord(one.data(), true);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(two.data()), 0);
  EXPECT_EQ(IdOf(*cursor, two.data()), 22);
  EXPECT_EQ(NoteOf(*cursor, two), "Notiz von Zwei");
  // A new record carrying a stored block number gets no value.
  std::vector<uint8_t> fresh = Record(*cursor, 3, "Drei", "");
  std::memcpy(fresh.data() + blob.Offset, two.data() + blob.Offset, 1U + blob.DataSize);
  cursor->AppendRecord(fresh.data());
  int32_t wanted = 3;
  std::vector<uint8_t> key(cursor->RecordSize());
  cursor->InitRecord(key.data());
  cursor->PutField(1, key.data(), &wanted);
  ASSERT_TRUE(cursor->Find(false, key.data(), 1, false, 0, fresh.data()));
  EXPECT_EQ(NoteOf(*cursor, fresh), "");
  EXPECT_EQ(NoteOf(*cursor, two), "Notiz von Zwei");
}

// The record-block requests take a record image from the client as well:
// naming another record's first block there neither reads, shares, changes
// nor frees that record's value.
TEST_F(RemoteTablesTest, ARecordBlockImageReachesOnlyItsOwnRecordsBlob) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true, true);
  const std::string secret(3000, 'G');  // a chain of several blocks
  Append(*cursor, 1, "Eins", secret);
  Append(*cursor, 2, "Zwei", "Notiz von Zwei");
  std::vector<uint8_t> one(cursor->RecordSize()), two(cursor->RecordSize());
  std::vector<uint8_t> twoMark(cursor->BookmarkSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(one.data()), 0);
  ASSERT_EQ(cursor->GetNextRecord(two.data()), 0);
  cursor->GetBookmark(twoMark.data());
  const TFieldDefinition& blob = cursor->GetFieldDefinitionByPos(3);
  const auto forge = [&](std::vector<uint8_t> Image) {
    std::memcpy(Image.data() + blob.Offset, one.data() + blob.Offset, 1U + blob.DataSize);
    return Image;
  };
  // The block's values: ID and name from an image, then (when given) the note.
  const auto values = [&](const std::vector<uint8_t>& Image, const std::string* Note) {
    TDataCursor::TBlockFieldValues list;
    for (uint16_t position = 1; position <= 2; ++position) {
      const TFieldDefinition& field = cursor->GetFieldDefinitionByPos(position);
      const uint8_t* data = Image.data() + field.Offset + 1;
      list.push_back({false, std::vector<uint8_t>(data, data + field.DataSize)});
    }
    if (Note != nullptr) list.push_back({false, std::vector<uint8_t>(Note->begin(), Note->end())});
    return list;
  };
  const auto noteOfId = [&](int32_t Id) {
    std::vector<uint8_t> key = Record(*cursor, Id, "", ""), found(cursor->RecordSize());
    EXPECT_TRUE(cursor->Find(false, key.data(), 1, false, 0, found.data())) << Id;
    return NoteOf(*cursor, found);
  };
  std::vector<uint8_t> mark(cursor->BookmarkSize());
  int32_t count = 0;

  // Added records: one whose values end before the note, one with a note.
  const std::string fresh = "Neu";
  for (const auto& [id, note] : {std::pair{3, static_cast<const std::string*>(nullptr)}, std::pair{4, &fresh}}) {
    std::vector<uint8_t> image = forge(Record(*cursor, id, "Neu", ""));
    cursor->AddRecordBlock(count, values(image, note), image.data(), mark.data());
    ASSERT_EQ(count, 1) << id;
    EXPECT_EQ(noteOfId(id), note == nullptr ? "" : *note) << id;
  }
  // An update of record two, with and without a new note.
  const std::string changed = "Zwei geaendert";
  for (const std::string* note : {static_cast<const std::string*>(nullptr), &changed}) {
    std::vector<uint8_t> image = forge(two);
    std::vector<uint8_t> bookmark = twoMark;
    cursor->UpdateRecordBlock(count, values(two, note), image.data(), bookmark.data());
    ASSERT_EQ(count, 1);
    EXPECT_EQ(noteOfId(2), note == nullptr ? "Notiz von Zwei" : *note);
  }
  EXPECT_EQ(noteOfId(1), secret);

  // Deleting record two through an image naming one's chain frees two's
  // chain only: a long note written next reuses no block of one's value.
  cursor->SetToBookmark(twoMark.data(), false, true);
  ASSERT_EQ(cursor->GetCurrentRecord(two.data(), false), 0);
  std::vector<uint8_t> images = forge(two);
  int32_t deleted = 0;
  cursor->DeleteRecordBlock(1, deleted, images.data(), twoMark.data());
  ASSERT_EQ(deleted, 1);
  Append(*cursor, 5, "Fuenf", std::string(3000, 'F'));
  EXPECT_EQ(noteOfId(1), secret);
  EXPECT_EQ(noteOfId(5), std::string(3000, 'F'));
  EXPECT_EQ(Ids(*cursor), "1 3 4 5 ");
}

// Freeing every value of a remote cursor frees the server cursor's values
// with one request (none when told not to call) and this side's.
TEST_F(RemoteTablesTest, FreeAllBlobsFreesBothSides) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true);
  auto& remote = dynamic_cast<TRemoteCursor&>(*cursor);
  for (const bool noRemoteCall : {false, true}) {
    std::vector<uint8_t> record = Record(*cursor, 1, "Eins", "offen");
    ASSERT_EQ(remote.BlobBuffers().Count(), 1);
    const int64_t before = remote.RequestCount();
    cursor->FreeAllBlobs(true, noRemoteCall);
    EXPECT_EQ(remote.RequestCount() - before, noRemoteCall ? 0 : 1);
    EXPECT_EQ(remote.BlobBuffers().Count(), 0);
  }
  // The connection answers on.
  Append(*cursor, 2, "Zwei", "Notiz");
  EXPECT_EQ(Ids(*cursor), "2 ");
}

// The full-text parameters are the table's as the server reads them, asked
// at their first use after each open; a remote cursor cannot set them (the
// remote error, and nothing sent).
TEST_F(RemoteTablesTest, TheFullTextParametersAreAskedOnceAfterEachOpenAndNeverSet) {
  TCharSet spaces;
  spaces.Include(' ');
  spaces.Include(';');
  {
    TDataSession& local = NewSession();
    TDataDirectory& base = local.OpenDataDirectory("Planung", Path("planung"), {.CompareNames = true});
    auto cursor = Cursor(base, "Kunden", false, true);
    TLocaleStringList words;
    words.Add("und");
    words.Add("oder");
    TCreateTableRequest request;
    request.Table = KundenParams(false);
    request.TextStopWords = &words;
    request.TextSpaceChars = spaces;
    cursor->CreateTable(request);
  }
  TDataDirectory& meyer = RemoteBase();
  auto cursor = Cursor(meyer, "Kunden", true);
  auto& remote = dynamic_cast<TRemoteCursor&>(*cursor);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    const int64_t before = remote.RequestCount();
    const TLocaleStringList& stopWords = cursor->TextStopWords();
    ASSERT_EQ(stopWords.Count(), 2u);
    EXPECT_EQ(stopWords.Strings(0) + " " + stopWords.Strings(1), "oder und");
    EXPECT_EQ(cursor->TextSpaceChars(), spaces);
    EXPECT_EQ(cursor->TextIncludeChars(), GetDefaultTextIndexIncludeChars());
    EXPECT_EQ(remote.RequestCount() - before, 1);
    const int64_t asked = remote.RequestCount();
    EXPECT_EQ(CodeOf([&] { cursor->SetTextIndexParams(nullptr, spaces, spaces); }), KELVOR_REMOTECONNECT);
    EXPECT_EQ(remote.RequestCount(), asked);
    EXPECT_EQ(cursor->TextSpaceChars(), spaces);
    cursor->CloseCursor();
    cursor->OpenCursor();
  }
}

// A remote cursor parses a filter text against the fields the server sent
// (the record ID too, case ignored when asked) and sends the server the
// tree; a faulty text is refused here as a local cursor refuses it, and
// nothing is sent.
TEST_F(RemoteTablesTest, FilterTextsAreParsedForTheRemoteCursorsOwnFields) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true);
  auto& remote = dynamic_cast<TRemoteCursor&>(*cursor);
  Append(*cursor, 1, "Anna", "");
  Append(*cursor, 2, "bernd", "");
  Append(*cursor, 3, "Berta", "");
  struct TCase {
    const char* Text;
    bool CaseInsensitive;
    const char* Ids;
  };
  for (const TCase& test : std::vector<TCase>{{"RecordID >= 2", false, "2 3 "},
                                              {"Name = 'BERND'", true, "2 "},
                                              {"Name = 'BERND'", false, ""},
                                              {"ID <> 2 AND Name LIKE 'B%'", false, "3 "}}) {
    SCOPED_TRACE(test.Text);
    const TFilterHandle filter =
        cursor->AddFilter(nullptr, test.Text, nullptr, nullptr, {.CaseInsensitive = test.CaseInsensitive});
    cursor->ActivateFilter(filter);
    EXPECT_EQ(Ids(*cursor), test.Ids);
    cursor->DropFilter(filter);
  }
  for (const char* faulty : {"Alter > 3", "ID + 1", "Name = "}) {
    SCOPED_TRACE(faulty);
    const int64_t before = remote.RequestCount();
    EXPECT_EQ(CodeOf([&] { cursor->AddFilter(nullptr, faulty, nullptr, nullptr); }), KELVOR_INVALIDFILTER);
    EXPECT_EQ(remote.RequestCount(), before);
  }
  EXPECT_EQ(Ids(*cursor), "1 2 3 ");
}

// A remote cursor answers its indexes from the definitions the server sent,
// read again after each index change through it, and asks nothing for them:
// the count, the automatic primary index, each slot's name and the slot that
// serves a field list. A closed cursor has none; a slot outside 0 to 31 and a
// closed cursor's slot raise KELVOR_INDEXCORRUPT.
TEST_F(RemoteTablesTest, IndexAnswersFollowTheServersDefinitionsAfterEachIndexChange) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true, true);
  auto& remote = dynamic_cast<TRemoteCursor&>(*cursor);
  // Count, primary index, slot names, then the slot serving Name, Name
  // ignoring case, and ID ("-": none).
  const auto indexes = [&] {
    const int64_t before = remote.RequestCount();
    std::string seen =
        std::to_string(cursor->IndexCount()) + (cursor->AutoPrimaryIndex() ? " auto" : " declared");
    for (int32_t slot = 0; slot <= cursor->IndexCount(); ++slot)
      seen += " [" + cursor->GetIndexDefinition(static_cast<uint8_t>(slot)).IndexName.Get() + "]";
    for (const auto& [field, caseless] :
         std::vector<std::pair<uint16_t, bool>>{{2, false}, {2, true}, {1, false}}) {
      TDataCursor::TKeyFields fields{};
      fields[0] = field;
      uint8_t slot = 0;
      seen += cursor->IndexAvailableForFields(1, fields, caseless, false, slot) ? " " + std::to_string(slot)
                                                                                : " -";
    }
    EXPECT_EQ(remote.RequestCount(), before) << seen;
    return seen;
  };
  EXPECT_EQ(indexes(), "0 declared [] - - 0");
  TIndexDefinition byName = KundenParams(true).IndexDefinitions[1];
  cursor->AddSecondaryIndex(byName);
  EXPECT_EQ(indexes(), "1 declared [] [ByName] 1 - 0");
  EXPECT_TRUE(cursor->CompareIndexDefinitions(byName, cursor->GetIndexDefinition(1), false, true));
  EXPECT_FALSE(cursor->CompareIndexDefinitions(byName, cursor->GetIndexDefinition(0), true, false));
  cursor->DeleteAllIndexes();
  EXPECT_EQ(indexes(), "0 auto [] - - -");
  EXPECT_EQ(CodeOf([&] { cursor->GetIndexDefinition(kIndexSlotCount); }), KELVOR_INDEXCORRUPT);
  cursor->CloseCursor();
  EXPECT_EQ(cursor->IndexCount(), 0);
  EXPECT_FALSE(cursor->AutoPrimaryIndex());
  EXPECT_EQ(CodeOf([&] { cursor->GetIndexDefinition(kPrimaryIndexSlot); }), KELVOR_INDEXCORRUPT);
}

// What no request carries is answered here without one: the suppress flags
// as set (a close keeps them), no cache of cached updates, nothing deferred
// and no rows straight from an index range. The server's filters asked of a
// record or listed here, and deferred primary keys, raise the remote error.
TEST_F(RemoteTablesTest, WhatNoRequestCarriesIsAnsweredHereAndTheRestRaises) {
  TDataDirectory& meyer = RemoteBase();
  CreateKunden(meyer);
  auto cursor = Cursor(meyer, "Kunden", true, true);
  auto& remote = dynamic_cast<TRemoteCursor&>(*cursor);
  Append(*cursor, 1, "Anna", "");
  const TFilterHandle filter = cursor->AddFilter(nullptr, "ID > 0", nullptr, nullptr);
  std::vector<uint8_t> record(cursor->RecordSize());
  const int64_t before = remote.RequestCount();
  EXPECT_FALSE(cursor->SuppressTriggers());
  cursor->SetSuppressTriggers(true);
  cursor->SetSuppressRecordIDs(true);
  EXPECT_TRUE(cursor->SuppressTriggers());
  EXPECT_EQ(cursor->CacheDataCursor(), nullptr);
  cursor->PopulateCachedUpdates();
  cursor->FinishDeferredPrimaryKeys();
  int32_t count = -1;
  EXPECT_FALSE(cursor->CountRangeRecords(filter, count));
  EXPECT_EQ(count, -1);
  TRangeRows rows;
  cursor->ParkRangeRows(rows);
  EXPECT_EQ(rows.Count(), 0U);
  for (const auto& [name, step] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"RecordPassesFilter", [&] { cursor->RecordPassesFilter(filter, record.data()); }},
           {"Filters", [&] { cursor->Filters(); }},
           {"DeferPrimaryKeys", [&] { cursor->DeferPrimaryKeys(); }},
           {"CopyRangeRow", [&] { cursor->CopyRangeRow(rows, 0, record.data()); }}})
    EXPECT_EQ(CodeOf(step), KELVOR_REMOTECONNECT) << name;
  EXPECT_EQ(remote.RequestCount(), before);
  cursor->CloseCursor();
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->SuppressTriggers());
}

// The layouts from outside: a search answers its record only when asked; a
// table name with a folder is refused; an older client's filter requests
// carry their extra parameter and its activation reply no time.
TEST_F(RemoteTablesTest, SearchAndFilterLayoutsOnTheWire) {
  int32_t recordSize = 0, bookmarkSize = 0;
  std::vector<uint8_t> key;
  {
    TDataSession& local = NewSession();
    TDataDirectory& base = local.OpenDataDirectory("Planung", Path("planung"), {.CompareNames = true});
    CreateKunden(base);
    auto cursor = Cursor(base, "Kunden", true);
    Append(*cursor, 7, "Sieben", "");
    recordSize = cursor->RecordSize();
    bookmarkSize = cursor->BookmarkSize();
    const std::vector<uint8_t> record = Record(*cursor, 7, "", "");
    key.resize(cursor->KeySize());
    static_cast<TLocalCursor&>(*cursor).GetKeyValues(record.data(), key.data());
  }
  // The cursor information: seven values and the bookmark, BOF and EOF, each
  // with its 4-byte length.
  const int32_t cursorInfo = 10 * 4 + 5 * 4 + 8 + 4 + bookmarkSize + 2;
  for (const int64_t version : {KELVOR_ENGINE_VERSION, int64_t{40500}}) {
    SCOPED_TRACE(version);
    TRawClient client(Engine(), Port);
    ASSERT_EQ(client.Connect(version, false, "WS1", 0x77).Code, 0);
    ASSERT_EQ(client.Login("meyer", "Geheim1").Code, 0);
    const int32_t database = client.OpenDatabase("Planung");
    ASSERT_EQ(client.WithHandle(REQUEST_CREATECURSOR, database).Code, 0);
    const auto cursor = client.Reply().UnpackValue<int32_t>();
    // A table name that names a folder is no table name.
    EXPECT_EQ(client.Ask(REQUEST_DELETETABLE, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(cursor);
      W.PackString("..\\planung\\Kunden");
    }).Code, KELVOR_INVALIDTABLENAME);
    ASSERT_EQ(client.Ask(REQUEST_OPENCURSOR, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(cursor);
      W.PackString("Kunden");
      W.PackValue<uint8_t>(0);
      W.PackValue<uint8_t>(0);
    }).Code, 0);
    const auto position = [&](TMessageWriter& W) {
      W.PackValue<int32_t>(cursor);
      W.Pack(std::vector<uint8_t>(static_cast<size_t>(bookmarkSize)).data(), bookmarkSize);
      W.PackValue<uint8_t>(1);
      W.PackValue<uint8_t>(0);
    };
    for (const bool returnRecord : {false, true}) {
      ASSERT_EQ(client.Ask(REQUEST_FIND, [&](TMessageWriter& W) {
        position(W);
        W.Pack(key.data(), static_cast<int32_t>(key.size()));
        W.PackValue<int32_t>(1);
        W.PackValue<uint8_t>(0);
        W.PackValue<uint16_t>(0);
        W.PackValue<uint8_t>(returnRecord ? 1 : 0);
      }).Code, 0);
      EXPECT_EQ(client.Reply().UnpackValue<uint8_t>(), 1);
      EXPECT_EQ(client.Reply().RemainingSize(), cursorInfo + (returnRecord ? 4 + recordSize : 0));
    }
    // A callback filter: the older client sends one parameter more.
    ASSERT_EQ(client.Ask(REQUEST_ADDCALLBACKFILTER, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(cursor);
      W.PackValue<uint8_t>(0);
      if (version < 41100) W.PackValue<uint8_t>(0);
      W.PackValue<uint8_t>(0);
    }).Code, 0);
    const auto filter = client.Reply().UnpackValue<int32_t>();
    EXPECT_EQ(client.Reply().RemainingSize(), 0);
    ASSERT_EQ(client.Ask(REQUEST_DROPFILTER, [&](TMessageWriter& W) {
      position(W);
      W.PackValue<int32_t>(filter);
    }).Code, 0);
    ASSERT_EQ(client.Ask(REQUEST_ACTIVATEFILTER, [&](TMessageWriter& W) {
      position(W);
      W.PackValue<int32_t>(0);
    }).Code, 0);
    EXPECT_EQ(client.Reply().RemainingSize(), cursorInfo + (version >= 40600 ? 4 + 8 : 0));
  }
}

}  // namespace
}  // namespace remotetables_test
}  // namespace kelvor::wiretest
