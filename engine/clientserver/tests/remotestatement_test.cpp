// SQL statements of a remote session against the server on loopback: every
// statement kind, parameters (BLOBs among them), plans and the booking
// program's three queries give the same rows and counts as on a local
// session over the same folder; the server's checks of rights and paths hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/md5.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/paramlist.h"
#include "foundation/database/remoteprocedure.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "cursor/facade/datacursor.h"
#include "cursor/facade/remote/remotecursor.h"
#include "sql/model/querytypes.h"
#include "sql/statement/querystatement.h"
#include "sql/tests/selectrows.h"
#include "remotefixture.h"
#include "cutproxy.h"
#include "clientserver/wire/bytechannel.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace remotestatement_test {
namespace {

using kelvor::testing::CursorRows;
using kelvor::testing::TRow;

// Parameter values as the engine parameter block holds them.
class TParams {
 public:
  TParams& Int(int32_t Value) { return Add(fldInteger, 0, &Value, sizeof Value); }
  // An integer parameter that is NULL: its flag byte 0.
  TParams& NullInt() {
    Int(0);
    FBuffer[FDefinitions.back().Offset] = 0;
    return *this;
  }
  TParams& Text(const std::string& Value) {
    return Add(fldString, 0, Value.c_str(), static_cast<uint16_t>(Value.size() + 1));
  }
  // A BLOB value: its length and the address of its bytes (set when the
  // buffer is handed out, so a copy of the list points at its own bytes).
  TParams& Blob(const std::string& Value, uint8_t SubType = fstMemo) {
    const auto length = static_cast<int32_t>(Value.size());
    uint8_t area[12] = {};
    std::memcpy(area, &length, 4);
    FBlobs.emplace_back(FBuffer.size() + 1, Value);
    return Add(fldBlob, SubType, area, 12);
  }
  uint16_t Count() const { return static_cast<uint16_t>(FDefinitions.size()); }
  std::vector<const TFieldDefinition*> Definitions() const {
    std::vector<const TFieldDefinition*> pointers;
    for (const auto& definition : FDefinitions) pointers.push_back(&definition);
    return pointers;
  }
  const uint8_t* Buffer() const {
    for (const auto& [at, bytes] : FBlobs) {
      const char* address = bytes.data();
      std::memcpy(FBuffer.data() + at + 4, &address, 8);
    }
    return FBuffer.data();
  }

 private:
  TParams& Add(uint8_t Type, uint8_t SubType, const void* Value, uint16_t Size) {
    TFieldDefinition& definition = FDefinitions.emplace_back();
    definition.FieldNum = static_cast<uint16_t>(FDefinitions.size());
    definition.DataType = Type;
    definition.SubType = SubType;
    definition.DataSize = Size;
    definition.Offset = static_cast<uint16_t>(FBuffer.size());
    FBuffer.push_back(1);
    const size_t at = FBuffer.size();
    FBuffer.resize(at + Size, 0);
    std::memcpy(FBuffer.data() + at, Value, Size);
    return *this;
  }
  std::deque<TFieldDefinition> FDefinitions;
  mutable std::vector<uint8_t> FBuffer;
  // The offset of each BLOB's value area (after its flag) and its bytes.
  std::vector<std::pair<size_t, std::string>> FBlobs;
};

// What one statement did: kind, table name, parameters, rows affected and
// the rows of its result.
struct TRun {
  int Kind = 0;
  std::string TableName;
  int32_t Parameters = 0;
  int32_t RowsAffected = 0;
  std::vector<TRow> Rows;
  bool operator==(const TRun&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TRun& Run) {
  Out << "{kind " << Run.Kind << ", table '" << Run.TableName << "', " << Run.Parameters << " params, "
      << Run.RowsAffected << " rows affected:";
  for (const TRow& row : Run.Rows) {
    Out << " [";
    for (const std::string& value : row) Out << value << ";";
    Out << "]";
  }
  return Out << "}";
}

// The reply's values not read yet, each whole.
std::vector<std::vector<uint8_t>> RestOf(TMessageReader& Reply) {
  std::vector<std::vector<uint8_t>> values;
  while (Reply.RemainingSize() > 0) values.push_back(Reply.UnpackBytes());
  return values;
}

// A message as a peer would receive it.
void ReadBack(TDataEngine& Engine, TMessageWriter& Writer, TMessageReader& Reader) {
  Writer.Finish({});
  TMemoryChannel channel(Written(Writer));
  ASSERT_EQ(Reader.Receive(channel, {}), TReceiveResult::Received);
  Reader.Open(nullptr);
  (void)Engine;
}

std::vector<uint8_t> Bytes(int32_t Value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &Value, 4);
  return bytes;
}

class RemoteStatementTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    StartServer([](TConfiguration& Config) {
      // A user who may only read "Planung".
      Config.AddUser("gast", "Lesen1", "Planung", false, 4);
      Config.AddDatabaseUser("Planung", "gast", 1 << drRead);
      // One who may do everything there.
      Config.AddUser("planer", "Alles1", "Planung", false, 4);
      Config.AddDatabaseUser("Planung", "planer", KELVOR_ALL_DATABASE_RIGHTS);
    });
    std::filesystem::create_directories(Path("planung"));
    Local = &NewSession();
    // The engine runs the server; this session is a plain local one beside it.
    Local->SetInsideEngine(true);
    Local->SetStrictChangeDetection(true);
    LocalBase = &Local->OpenDataDirectory("Planung", Path("planung"), {.CompareNames = true});
  }

  TDataDirectory& RemoteBase(const AnsiString& User = "planer", const AnsiString& Password = "Alles1") {
    TDataSession& session = NewSession();
    ConfigureRemote(session, User, Password);
    session.Connect();
    return session.OpenDataDirectory("Planung", "", {.CompareNames = true});
  }

  static TRun Run(TDataDirectory& Database, const std::string& Text, const TParams& Params = {},
                  bool Live = false) {
    TQueryStatement statement(Database);
    statement.SetWantLiveResult(Live);
    statement.PrepareStatement(Text);
    TRun run;
    run.Kind = statement.StatementType();
    run.TableName = statement.TableName();
    run.Parameters = statement.ParametersCount();
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, Params.Count(), Params.Definitions(), Params.Buffer(), plan);
    run.RowsAffected = statement.RowsAffected();
    if (result != nullptr) run.Rows = CursorRows(*result);
    return run;
  }

  // The booking program's tables with a few rows.
  void MakeBookings() {
    for (const char* text :
         {"CREATE TABLE Benutzer (BenutzerID INTEGER, Name VARCHAR(50), PRIMARY KEY (BenutzerID))",
          "CREATE TABLE Ressourcen (RessourceID INTEGER, Bezeichnung VARCHAR(50), PRIMARY KEY (RessourceID))",
          "CREATE TABLE Buchungen (BuchungsID INTEGER, RessourceID INTEGER, BenutzerID INTEGER, Start TIMESTAMP, "
          "Ende TIMESTAMP, Titel VARCHAR(80), Notiz MEMO, PRIMARY KEY (BuchungsID))",
          "CREATE INDEX RessourceStart ON Buchungen (RessourceID, Start)",
          "INSERT INTO Benutzer VALUES (1, 'Meyer')", "INSERT INTO Benutzer VALUES (2, 'Schulz')",
          "INSERT INTO Ressourcen VALUES (10, 'Beamer')", "INSERT INTO Ressourcen VALUES (20, 'Raum 1')",
          "INSERT INTO Buchungen VALUES (1, 10, 1, '2026-03-02 09:00', '2026-03-02 10:00', 'Team', NULL)",
          "INSERT INTO Buchungen VALUES (2, 10, 2, '2026-03-02 11:00', '2026-03-02 12:00', 'Kunde', 'mit Kaffee')",
          "INSERT INTO Buchungen VALUES (3, 20, 1, '2026-03-02 09:30', '2026-03-02 11:00', 'Schulung', NULL)",
          "INSERT INTO Buchungen VALUES (4, 10, 1, '2026-03-09 08:00', '2026-03-09 09:00', 'Planung', NULL)",
          "INSERT INTO Buchungen VALUES (5, 10, 2, '2026-03-01 08:00', '2026-03-01 09:00', 'Vorher', NULL)"})
      Run(*LocalBase, text);
  }

  // The hash of every row of Cursor from its start, as hexadecimal texts:
  // the bytes the rows carry, or the cursor's reading of them.
  static std::vector<AnsiString> RowHashes(TDataCursor& Cursor, bool ThroughCursor) {
    std::vector<AnsiString> hashes;
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      hashes.push_back(
          MD5DigestToHex(ThroughCursor ? Cursor.RecordHash(record.data()) : GetRecordHash(record.data())));
    }
    return hashes;
  }

  std::vector<AnsiString> LocalRowHashes(const std::string& Text) {
    TQueryStatement statement(*LocalBase);
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(Text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    return RowHashes(*result, true);
  }

  TDataSession* Local = nullptr;
  TDataDirectory* LocalBase = nullptr;
};

TEST_F(RemoteStatementTest, EveryStatementKindGivesTheSameOutcomeRemotelyAsLocally) {
  TDataDirectory& remote = RemoteBase();
  // Each text runs on a table of its own side, named by the side, so both
  // sides start from the same state.
  const std::vector<std::string> texts = {
      "CREATE TABLE T% (a INTEGER, b VARCHAR(10), c MEMO, PRIMARY KEY (a))",
      "INSERT INTO T% VALUES (1, 'eins', 'x')",
      "INSERT INTO T% VALUES (2, 'zwei', NULL)",
      "INSERT INTO T% VALUES (3, 'drei', 'yy')",
      "UPDATE T% SET b = UPPER(b) WHERE a >= 2",
      "DELETE FROM T% WHERE a = 1",
      "SELECT a, b FROM T% ORDER BY b",
      "SELECT a * 2 AS d, b || '!' AS e FROM T% WHERE a > 1",
      "SELECT COUNT(*), MAX(b) FROM T%",
      "ALTER TABLE T% ADD COLUMN d INTEGER",
      "CREATE INDEX Tb% ON T% (b)",
      "OPTIMIZE TABLE T%",
      "VERIFY TABLE T%",
      "REPAIR TABLE T%",
      "EMPTY TABLE T%",
      "DROP INDEX T%.Tb%",
      "RENAME TABLE T% TO U%",
      "DROP TABLE U%",
  };
  for (const std::string& pattern : texts) {
    const auto on = [&](const std::string& Side) {
      std::string text = pattern;
      for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, Side);
      return text;
    };
    TRun local = Run(*LocalBase, on("L"));
    TRun far = Run(remote, on("R"));
    // The table names differ by the side's letter.
    for (TRun* run : {&local, &far}) {
      if (!run->TableName.empty()) run->TableName.pop_back();
    }
    EXPECT_EQ(far, local) << pattern;
  }
}

TEST_F(RemoteStatementTest, LiveAndCopiedResultsReadAlikeAndRunAgain) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  for (const bool live : {true, false}) {
    // The memo column "Notiz" is read through the server's BLOB requests,
    // from the table for a live result and from the result's own table for
    // a copied one.
    for (const char* text : {"SELECT * FROM Benutzer WHERE BenutzerID >= 1",
                             "SELECT Titel, BuchungsID + 100 AS N FROM Buchungen WHERE RessourceID = 10",
                             "SELECT * FROM Buchungen ORDER BY BuchungsID",
                             "SELECT Notiz, Titel FROM Buchungen WHERE RessourceID = 10"}) {
      TQueryStatement statement(remote);
      statement.SetWantLiveResult(live);
      statement.PrepareStatement(text);
      EXPECT_EQ(statement.IsLiveResult(), live) << text;
      TDataCursor* result = nullptr;
      AnsiString plan;
      // Run twice: the second run's result replaces the first's.
      for (int round = 0; round < 2; ++round) {
        statement.ExecuteStatement(result, 0, {}, nullptr, plan);
        ASSERT_NE(dynamic_cast<TRemoteCursor*>(result), nullptr);
        const std::vector<TRow> rows = Run(*LocalBase, text, {}, live).Rows;
        const std::vector<TRow> far = CursorRows(*result);
        EXPECT_EQ(far, rows) << text << (live ? " live" : "");
        const bool hasNote = std::any_of(far.begin(), far.end(), [](const TRow& Row) {
          return std::find(Row.begin(), Row.end(), "mit Kaffee") != Row.end();
        });
        EXPECT_EQ(hasNote, std::strstr(text, "Buchungen") != nullptr && std::strstr(text, "Titel,") == nullptr)
            << text;
        EXPECT_EQ(result->RecordCount(), static_cast<int32_t>(rows.size()));
        EXPECT_EQ(statement.LocaleID(), result->LocaleID());
        if (!live) {
          // The client's rows carry the hashes a local result gives for the same rows.
          EXPECT_EQ(RowHashes(*result, false), LocalRowHashes(text)) << text;
        }
      }
    }
  }
  // A live result is the table itself: a change through it reaches the table.
  TQueryStatement statement(remote);
  statement.SetWantLiveResult(true);
  statement.PrepareStatement("SELECT BuchungsID, Titel FROM Buchungen WHERE BuchungsID = 3");
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  std::vector<uint8_t> record(result->RecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(record.data()), 0);
  ASSERT_EQ(result->GetCurrentRecord(record.data(), true), 0);
  char title[81] = "Schulung B";
  result->PutField(2, record.data(), title);
  result->ModifyRecord(record.data());
  EXPECT_EQ(Run(*LocalBase, "SELECT Titel FROM Buchungen WHERE BuchungsID = 3").Rows, (std::vector<TRow>{{"Schulung B"}}));
}

// A preparation lets go of the last one's live result on both sides,
// whatever becomes of it: taken (a statement of another kind), refused (an
// unknown table), or its reply lost with the connection (the server may have
// taken it and hold a new live result on another table). A live result
// counts as the client's use of its table and decides whether the server
// sends the table's definitions with the table's next open here: with the
// two sides counting apart, the client read that reply in the wrong layout
// (15002, at every open of the table until the statement went).
TEST_F(RemoteStatementTest, APreparationLetsGoOfTheLastLiveResultOnBothSides) {
  MakeBookings();
  TCutProxy proxy(Port);
  ASSERT_NE(proxy.Port(), 0);
  TDataSession& session = NewSession();
  ConfigureRemote(session, "planer", "Alles1");
  session.SetPort(proxy.Port());
  session.Connect();
  TDataDirectory& remote = session.OpenDataDirectory("Planung", "", {.CompareNames = true});
  struct TCase {
    const char* Name;
    const char* Next;
    bool LoseReply;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"taken", "DELETE FROM Benutzer WHERE BenutzerID = 99", false, 0},
      {"refused", "SELECT * FROM Nirgends", false, KELVOR_OSENOENT},
      {"reply lost", "SELECT * FROM Buchungen", true, KELVOR_REMOTECOMMLOST},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQueryStatement statement(remote);
    statement.SetWantLiveResult(true);
    statement.PrepareStatement("SELECT * FROM Benutzer");
    if (c.LoseReply) proxy.CutNextReply();
    EXPECT_EQ(CodeOf([&] { statement.PrepareStatement(c.Next); }), c.Code);
    // Nothing of the last result is left to save.
    EXPECT_EQ(CodeOf([&] { statement.SaveResultToTable("Planung", "Kopie", false); }), KELVOR_SQLEXEC);
    for (const auto& [table, rows] : {std::pair{"Benutzer", 2}, std::pair{"Buchungen", 5}}) {
      std::unique_ptr<TDataCursor> cursor = NewDataCursor(remote);
      cursor->SetTableName(table);
      EXPECT_EQ(CodeOf([&] { cursor->OpenCursor(); }), 0) << table;
      if (cursor->IsOpen()) {
        EXPECT_EQ(cursor->RecordCount(), rows) << table;
      }
    }
    // The statement prepares and runs again.
    statement.PrepareStatement("SELECT * FROM Benutzer WHERE BenutzerID = 2");
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(CursorRows(*result), (std::vector<TRow>{{"2", "Schulz"}}));
  }
  EXPECT_EQ(proxy.Cuts(), 1);
}

// A result run again drops the filters this side kept for it: no filter is
// in effect any more, the callback routine is asked no more and every row reads.
TEST_F(RemoteStatementTest, RunningAgainDropsTheResultsFiltersHere) {
  MakeBookings();
  TQueryStatement statement(RemoteBase());
  statement.SetWantLiveResult(true);
  statement.PrepareStatement("SELECT * FROM Buchungen");
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  ASSERT_NE(dynamic_cast<TRemoteCursor*>(result), nullptr);
  const std::vector<TRow> all = CursorRows(*result);
  ASSERT_GT(all.size(), 1u);
  // Refuses every record, counting how often it is asked.
  const pFilterFunction refuse = [](void* ClientData, int32_t, const uint8_t*, int32_t) {
    ++*static_cast<int*>(ClientData);
    return false;
  };
  int asked = 0;
  result->ActivateFilter(result->AddFilter(&asked, std::nullopt, nullptr, refuse));
  ASSERT_TRUE(result->FiltersInEffect());
  ASSERT_TRUE(CursorRows(*result).empty());
  ASSERT_GT(asked, 0);

  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  asked = 0;
  EXPECT_FALSE(result->FiltersInEffect());
  EXPECT_EQ(CursorRows(*result), all);
  EXPECT_EQ(asked, 0);
}

// The bytes of Size at Data as hexadecimal text.
std::string HexText(const uint8_t* Data, size_t Size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < Size; ++i) text += {kDigits[Data[i] >> 4], kDigits[Data[i] & 15]};
  return text;
}

// What Step answers, or the engine error it raises: its code, field and
// message (the table and database a result is named by differ by side).
std::string AnswerOf(const std::function<std::string()>& Step) {
  try {
    return Step();
  } catch (const EKELVOREngineError& e) {
    return "error " + std::to_string(e.ErrorCode()) + " field '" + e.ErrorFieldName() + "' " + e.ErrorMessage();
  }
}

std::string DefinitionText(const TFieldDefinition* Field) {
  if (Field == nullptr) return "none";
  return std::string(Field->FieldName.View()) + " #" + std::to_string(Field->FieldNum) + " type " +
         std::to_string(Field->DataType) + " size " + std::to_string(Field->DataSize) + " at " +
         std::to_string(Field->Offset) + (Field->ExpressionField != 0 ? " computed" : "");
}

// What a cursor answers about its fields, a new record and its rows (each
// field's value, record ID and record hash as read and as the cursor
// computes it), and how it takes filter texts.
std::vector<std::string> FieldAnswers(TDataCursor& Cursor) {
  std::vector<std::string> answers{"fields " + std::to_string(Cursor.FieldCount()) + " of " +
                                   std::to_string(Cursor.RecordSize()) + " bytes, physical " +
                                   std::to_string(Cursor.PhysicalFieldCount()) + " of " +
                                   std::to_string(Cursor.PhysicalRecordSize())};
  for (const uint16_t number : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{99}, kRecordIDFieldNum,
                                kRecordHashFieldNum}) {
    const std::string at = std::to_string(number) + ": ";
    answers.push_back("field " + at + AnswerOf([&] { return DefinitionText(&Cursor.GetFieldDefinition(number)); }));
    answers.push_back("physical " + at + DefinitionText(Cursor.GetPhysicalFieldDefinition(number)));
  }
  for (const char* name : {"RecordID", "recordhash", "Titel", "Name", "Nix"}) {
    const std::string of = std::string(name) + ": ";
    answers.push_back("by name " + of + AnswerOf([&] { return DefinitionText(&Cursor.GetFieldDefinitionByName(name)); }));
    answers.push_back("physical by name " + of +
                      AnswerOf([&] { return DefinitionText(&Cursor.GetPhysicalFieldDefinitionByName(name)); }));
    answers.push_back("position " + of + std::to_string(Cursor.PhysicalFieldPosition(name)));
  }
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.InitRecord(record.data());
  answers.push_back("new record " + HexText(record.data(), record.size()));
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::string row = "row";
    for (uint16_t number = 1; number <= Cursor.FieldCount(); ++number) {
      const TFieldDefinition& field = Cursor.GetFieldDefinition(number);
      std::vector<uint8_t> value(field.DataSize, 0);
      bool blank = false;
      Cursor.GetField(number, record.data(), value.data(), blank);
      row += " " + (blank ? std::string("NULL") : HexText(value.data(), field.DataType == fldBlob ? 0 : value.size()));
    }
    for (const uint16_t pseudo : {kRecordIDFieldNum, kRecordHashFieldNum}) {
      std::vector<uint8_t> value(16, 0);
      bool blank = false;
      Cursor.GetField(pseudo, record.data(), value.data(), blank);
      row += " " + HexText(value.data(), Cursor.GetFieldDefinition(pseudo).DataSize);
    }
    answers.push_back(row + " hash " + std::string(MD5DigestToHex(Cursor.RecordHash(record.data()))) + " computed " +
                      std::string(MD5DigestToHex(Cursor.CalcRecordHash(record.data()))));
  }
  for (const char* text : {"Nix > 1", "Titel = ", "Titel + 1", "RecordID > 1"}) {
    answers.push_back(std::string("filter ") + text + ": " + AnswerOf([&] {
                        const TFilterHandle filter = Cursor.AddFilter(nullptr, text, nullptr, nullptr);
                        Cursor.DropFilter(filter);
                        return std::string("taken");
                      }));
  }
  return answers;
}

// A table and a statement's result, live or canned, answer through the
// server what they answer locally over the same rows: field definitions
// (computed fields and a result's mapping among them) by position, number
// and name, the record ID and hash pseudo-fields, a new record's defaults,
// every row's values and hashes, and the errors of unknown fields and
// faulty filter texts.
TEST_F(RemoteStatementTest, TablesAndResultsAnswerTheirFieldsAsLocally) {
  MakeBookings();
  Run(*LocalBase, "CREATE TABLE Vorgaben (ID INTEGER, Name VARCHAR(20) DEFAULT 'Neu', Menge INTEGER DEFAULT 5, "
                  "Notiz MEMO, PRIMARY KEY (ID))");
  Run(*LocalBase, "INSERT INTO Vorgaben VALUES (1, 'Eins', 2, 'abc')");
  Run(*LocalBase, "INSERT INTO Vorgaben (ID) VALUES (2)");
  TDataDirectory& remote = RemoteBase();
  for (const char* table : {"Buchungen", "Vorgaben"}) {
    SCOPED_TRACE(table);
    std::unique_ptr<TDataCursor> cursors[] = {NewDataCursor(*LocalBase), NewDataCursor(remote)};
    for (auto& cursor : cursors) {
      cursor->SetTableName(table);
      cursor->OpenCursor();
    }
    EXPECT_EQ(FieldAnswers(*cursors[1]), FieldAnswers(*cursors[0]));
  }
  for (const char* text : {"SELECT BuchungsID, Titel, BuchungsID * 2 AS Doppelt, UPPER(Titel) AS Gross FROM Buchungen",
                           "SELECT Titel, Start, Notiz FROM Buchungen WHERE RessourceID = 10",
                           "SELECT Name, ID, Menge + 1 AS Mehr, Notiz FROM Vorgaben",
                           "SELECT RessourceID, COUNT(*) AS Anzahl FROM Buchungen GROUP BY RessourceID"}) {
    for (const bool live : {true, false}) {
      SCOPED_TRACE(std::string(text) + (live ? ", live" : ", canned"));
      TQueryStatement statements[] = {TQueryStatement(*LocalBase), TQueryStatement(remote)};
      TDataCursor* results[2] = {};
      for (int side = 0; side < 2; ++side) {
        AnsiString plan;
        statements[side].SetWantLiveResult(live);
        statements[side].PrepareStatement(text);
        statements[side].ExecuteStatement(results[side], 0, {}, nullptr, plan);
        ASSERT_NE(results[side], nullptr);
      }
      ASSERT_NE(dynamic_cast<TRemoteCursor*>(results[1]), nullptr);
      EXPECT_EQ(FieldAnswers(*results[1]), FieldAnswers(*results[0]));
    }
  }
}

TEST_F(RemoteStatementTest, TheBookingQueriesGiveTheSameRowsWithParameters) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  struct TCase {
    const char* Text;
    TParams Params;
  };
  TCase cases[] = {
      // The clash count of a new booking from 09:30 to 11:30 on resource 10.
      {"SELECT COUNT(*) FROM Buchungen WHERE RessourceID = ? AND BuchungsID <> ? AND Start < ? AND Ende > ?",
       TParams().Int(10).Int(0).Text("2026-03-02 11:30").Text("2026-03-02 09:30")},
      // A resource's bookings in a date range, by start.
      {"SELECT b.Start, b.Ende, b.Titel, u.Name FROM Buchungen b JOIN Benutzer u ON b.BenutzerID = u.BenutzerID "
       "WHERE b.RessourceID = ? AND b.Start >= ? AND b.Start < ? ORDER BY b.Start",
       TParams().Int(10).Text("2026-03-02").Text("2026-03-10")},
      // A user's bookings with the resource's name.
      {"SELECT b.Start, b.Titel, r.Bezeichnung FROM Buchungen b JOIN Ressourcen r ON b.RessourceID = r.RessourceID "
       "WHERE b.BenutzerID = ? ORDER BY b.Start DESC",
       TParams().Int(1)},
      // A marker without a value stays NULL.
      {"SELECT COUNT(*) FROM Buchungen WHERE BenutzerID = ? OR ? IS NULL", TParams().Int(2)},
  };
  const std::vector<std::vector<TRow>> expected = {
      {{"2"}},
      {},  // filled from the local run below
      {},
      {{"5"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TRun local = Run(*LocalBase, cases[i].Text, cases[i].Params);
    const TRun far = Run(remote, cases[i].Text, cases[i].Params);
    EXPECT_EQ(far, local) << cases[i].Text;
    if (!expected[i].empty()) {
      EXPECT_EQ(far.Rows, expected[i]) << cases[i].Text;
    }
  }
  EXPECT_EQ(Run(remote, cases[1].Text, cases[1].Params).Rows.size(), 3u);
  EXPECT_EQ(Run(remote, cases[2].Text, cases[2].Params).Rows.size(), 3u);
}

// An UPDATE or DELETE whose sub-select reads its own target sees the table
// as it was before the statement, with an index on the compared column (the
// sub-select's result could be the table's own cursor) and without.
TEST_F(RemoteStatementTest, ASubSelectOfTheChangedTableSeesItAsBeforeTheChange) {
  TDataDirectory& remote = RemoteBase();
  struct TCase {
    const char* Text;
    std::vector<TRow> Rows;  // id, a, b after the change
  };
  const TCase cases[] = {
      {"UPDATE S SET a = 999 WHERE a IN (SELECT a FROM S WHERE b = 7)",
       {{"1", "999", "7"}, {"2", "999", "0"}, {"3", "999", "7"}, {"4", "999", "0"}, {"5", "30", "0"}, {"6", "30", "0"}}},
      {"DELETE FROM S WHERE a IN (SELECT a FROM S WHERE b = 7)", {{"5", "30", "0"}, {"6", "30", "0"}}},
      {"UPDATE S SET b = 7 WHERE a NOT IN (SELECT a FROM S WHERE b = 7)",
       {{"1", "10", "7"}, {"2", "10", "0"}, {"3", "20", "7"}, {"4", "20", "0"}, {"5", "30", "7"}, {"6", "30", "7"}}},
  };
  for (const bool indexed : {true, false}) {
    for (const TCase& test : cases) {
      SCOPED_TRACE(std::string(test.Text) + (indexed ? ", index on a" : ""));
      Run(remote, "CREATE TABLE S (id INTEGER, a INTEGER, b INTEGER)");
      if (indexed) Run(remote, "CREATE INDEX Sa ON S (a)");
      for (const char* row : {"1, 10, 7", "2, 10, 0", "3, 20, 7", "4, 20, 0", "5, 30, 0", "6, 30, 0"})
        Run(remote, std::string("INSERT INTO S VALUES (") + row + ")");
      Run(remote, test.Text);
      EXPECT_EQ(Run(remote, "SELECT id, a, b FROM S ORDER BY id").Rows, test.Rows);
      Run(remote, "DROP TABLE S");
    }
  }
}

TEST_F(RemoteStatementTest, BlobParametersTravelByValue) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  const std::string note(70000, 'n');
  const TRun insert = Run(remote, "INSERT INTO Buchungen (BuchungsID, RessourceID, Notiz) VALUES (?, ?, ?)",
                          TParams().Int(9).Int(20).Blob(note));
  EXPECT_EQ(insert.RowsAffected, 1);
  Run(remote, "UPDATE Buchungen SET Notiz = ? WHERE BuchungsID = 2", TParams().Blob("neu"));
  EXPECT_EQ(Run(*LocalBase, "SELECT BuchungsID, Notiz FROM Buchungen WHERE BuchungsID IN (2, 9) ORDER BY BuchungsID").Rows,
            (std::vector<TRow>{{"2", "neu"}, {"9", note}}));
  // A BLOB parameter compared in a condition, and an empty one.
  EXPECT_EQ(Run(remote, "SELECT BuchungsID FROM Buchungen WHERE Notiz = ?", TParams().Blob("neu")).Rows,
            (std::vector<TRow>{{"2"}}));
  EXPECT_EQ(Run(remote, "UPDATE Buchungen SET Notiz = ? WHERE BuchungsID = 9", TParams().Blob("")).RowsAffected, 1);
}

TEST_F(RemoteStatementTest, PlansPrepareFlagsAndTransactionsAsLocally) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  const std::string text = "SELECT Titel, Start FROM Buchungen WHERE RessourceID = 10 ORDER BY Start";
  AnsiString localPlan, remotePlan;
  for (auto [database, plan] : {std::pair{LocalBase, &localPlan}, std::pair{&remote, &remotePlan}}) {
    TQueryStatement statement(*database);
    statement.PrepareStatement(text);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, 0, {}, nullptr, *plan, {.GeneratePlan = true});
    AnsiString none;
    statement.ExecuteStatement(result, 0, {}, nullptr, none);
    EXPECT_TRUE(none.empty());
  }
  // The same plan but for the time it took.
  const auto untimed = [](const AnsiString& Plan) { return Plan.substr(0, Plan.find(" rows affected in ")); };
  EXPECT_NE(localPlan.find("RessourceID = 10"), std::string::npos);
  EXPECT_EQ(untimed(remotePlan), untimed(localPlan));

  // The transaction statements mirror the server's transaction here.
  TQueryStatement start(remote);
  start.PrepareStatement("START TRANSACTION WITH Buchungen");
  TDataCursor* none = nullptr;
  AnsiString plan;
  start.ExecuteStatement(none, 0, {}, nullptr, plan);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(remote.InTransaction());
  Run(remote, "DELETE FROM Buchungen");
  Run(remote, "ROLLBACK");
  EXPECT_FALSE(remote.InTransaction());
  EXPECT_EQ(Run(*LocalBase, "SELECT COUNT(*) FROM Buchungen").Rows, (std::vector<TRow>{{"5"}}));
}

TEST_F(RemoteStatementTest, AnUpdateReportsProgressWithAbortAndStopsWhenAborted) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  struct TSeen {
    int Calls = 0;
    bool Abort = false;
  } seen;
  for (const bool abort : {false, true}) {
    seen = {0, abort};
    TQueryStatement statement(remote);
    statement.SetAbortProgressCallback(&seen, [](void* Data, uint16_t, bool& Abort) {
      auto& s = *static_cast<TSeen*>(Data);
      ++s.Calls;
      if (s.Abort) Abort = true;
    });
    // Plain progress is not what an UPDATE reports.
    statement.SetProgressCallback(&seen, [](void*, uint16_t) { ADD_FAILURE() << "plain progress for an UPDATE"; });
    statement.PrepareStatement(abort ? "UPDATE Buchungen SET Titel = 'B'" : "UPDATE Buchungen SET Titel = 'A'");
    TDataCursor* none = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(none, 0, {}, nullptr, plan, {.SendProgress = true});
    EXPECT_GT(seen.Calls, 0);
  }
  EXPECT_EQ(Run(*LocalBase, "SELECT COUNT(*) FROM Buchungen WHERE Titel = 'A'").Rows, (std::vector<TRow>{{"5"}}))
      << "the aborted UPDATE changed nothing";
}

TEST_F(RemoteStatementTest, ErrorsComeBackWithTheirCodesAndPositions) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  TQueryStatement statement(remote);
  try {
    statement.PrepareStatement("SELECT *\nFROM Buchungen WHERE ?? = 1", 0, 0);
    FAIL() << "a syntax error passed";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
    EXPECT_EQ(e.ErrorLine(), 2);
  }
  EXPECT_EQ(CodeOf([&] { Run(remote, "INSERT INTO Buchungen (BuchungsID) VALUES (1)"); }), KELVOR_KEYVIOL);
  const uint16_t missing = CodeOf([&] { Run(*LocalBase, "SELECT * FROM Fehlt"); });
  EXPECT_NE(missing, 0);
  EXPECT_EQ(CodeOf([&] { Run(remote, "SELECT * FROM Fehlt"); }), missing);
}

TEST_F(RemoteStatementTest, RightsAreCheckedForAUserWithoutThem) {
  MakeBookings();
  TDataDirectory& guest = RemoteBase("gast", "Lesen1");
  EXPECT_EQ(Run(guest, "SELECT COUNT(*) FROM Buchungen").Rows, (std::vector<TRow>{{"5"}}));
  for (const char* text : {"INSERT INTO Benutzer VALUES (3, 'Neu')", "UPDATE Benutzer SET Name = 'X'",
                           "DELETE FROM Benutzer", "CREATE TABLE Neu (a INTEGER)", "DROP TABLE Benutzer",
                           "CREATE INDEX BName ON Benutzer (Name)", "EMPTY TABLE Benutzer",
                           "SELECT * INTO Kopie FROM Benutzer", "IMPORT TABLE Benutzer FROM \"b.txt\""})
    EXPECT_EQ(CodeOf([&] { Run(guest, text); }), KELVOR_REMOTENOTAUTH) << text;
  // Saving a result makes a table: the create right.
  TQueryStatement statement(guest);
  statement.PrepareStatement("SELECT * FROM Benutzer");
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  EXPECT_EQ(CodeOf([&] { statement.SaveResultToTable("Planung", "Kopie"); }), KELVOR_REMOTENOTAUTH);
  EXPECT_EQ(Run(*LocalBase, "SELECT COUNT(*) FROM Benutzer").Rows, (std::vector<TRow>{{"2"}}));
  // A live result of a reader cannot be changed through.
  TQueryStatement live(guest);
  live.SetWantLiveResult(true);
  live.PrepareStatement("SELECT * FROM Benutzer");
  live.ExecuteStatement(result, 0, {}, nullptr, plan);
  std::vector<uint8_t> record(result->RecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(record.data()), 0);
  EXPECT_NE(CodeOf([&] { result->DeleteRecord(record.data(), true); }), 0);
}

TEST_F(RemoteStatementTest, TransferPathsStayInsideTheDatabaseFolder) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  EXPECT_EQ(Run(remote, "EXPORT TABLE Benutzer TO \"benutzer.txt\"").RowsAffected, 2);
  EXPECT_TRUE(std::filesystem::exists(Path("planung/benutzer.txt")));
  std::filesystem::create_directories(Path("aussen"));
  std::filesystem::create_directory_symlink(Path("aussen"), Path("planung/link"));
  { std::ofstream(Path("aussen/geheim.txt")) << "7,\"x\"\r\n"; }
  for (const std::string& file : {Path("aussen/b.txt"), std::string("../aussen/b.txt"), std::string("link/b.txt"),
                                  std::string("sub/../../aussen/b.txt")}) {
    EXPECT_EQ(CodeOf([&] { Run(remote, "EXPORT TABLE Benutzer TO \"" + file + "\""); }), KELVOR_SQLEXEC) << file;
    EXPECT_EQ(CodeOf([&] { Run(remote, "IMPORT TABLE Benutzer FROM \"" + file + "\""); }), KELVOR_SQLEXEC) << file;
  }
  EXPECT_EQ(CodeOf([&] { Run(remote, "IMPORT TABLE Benutzer FROM \"link/geheim.txt\""); }), KELVOR_SQLEXEC);
  EXPECT_FALSE(std::filesystem::exists(Path("aussen/b.txt")));
  EXPECT_EQ(Run(*LocalBase, "SELECT COUNT(*) FROM Benutzer").Rows, (std::vector<TRow>{{"2"}}));
}

// The engine's own files: no EXPORT writes them and no IMPORT reads them,
// for a reader and for a user with every right (a reader's EXPORT over a
// table's data file would destroy the table).
TEST_F(RemoteStatementTest, NoTransferTouchesAFileOfTheEngine) {
  MakeBookings();
  const auto bytes = [&](const std::string& Name) {
    std::ifstream in(Path("planung/" + Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string data = bytes("Ressourcen.dat");
  const std::string index = bytes("Ressourcen.idx");
  TDataDirectory& planer = RemoteBase();
  TDataDirectory& guest = RemoteBase("gast", "Lesen1");
  for (const std::string& file :
       {std::string("Ressourcen.dat"), std::string("Ressourcen.idx"), std::string("Buchungen.blb"),
        std::string("Ressourcen.dbk"), std::string("Ressourcen.ibk"), std::string("Ressourcen.bbk"),
        std::string("Ressourcen.dup"), std::string("Ressourcen.iup"), std::string("Ressourcen.bup"),
        std::string("Ressourcen.mvj"), std::string("journal-1.rbj"), std::string("RESSOURCEN.DAT"),
        std::string(Engine().LockFileName())}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CodeOf([&] { Run(guest, "EXPORT TABLE Benutzer TO \"" + file + "\""); }), KELVOR_REMOTENOTAUTH);
    EXPECT_EQ(CodeOf([&] { Run(planer, "EXPORT TABLE Benutzer TO \"" + file + "\""); }), KELVOR_REMOTENOTAUTH);
    EXPECT_EQ(CodeOf([&] { Run(planer, "IMPORT TABLE Benutzer FROM \"" + file + "\""); }), KELVOR_REMOTENOTAUTH);
  }
  EXPECT_EQ(bytes("Ressourcen.dat"), data);
  EXPECT_EQ(bytes("Ressourcen.idx"), index);
  EXPECT_EQ(Run(guest, "SELECT COUNT(*) FROM Ressourcen").Rows, (std::vector<TRow>{{"2"}}));
  EXPECT_EQ(Run(guest, "SELECT COUNT(*) FROM Benutzer").Rows, (std::vector<TRow>{{"2"}}));
}

// A reader writes no file on the server: an export makes a file in the
// database's folder, so it takes the create right besides the read right
// (an import the insert right). And a link in the folder (made on the host)
// is judged by the file it finally leads to, not by its own name.
TEST_F(RemoteStatementTest, AnExportTakesTheCreateRightAndALinkIsJudgedByItsTarget) {
  MakeBookings();
  const auto bytes = [&](const std::string& Name) {
    std::ifstream in(Path("planung/" + Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  { std::ofstream(Path("planung/meyer.bak"), std::ios::binary) << "Sicherung"; }
  TDataDirectory& planer = RemoteBase();
  TDataDirectory& guest = RemoteBase("gast", "Lesen1");
  for (const std::string file : {"meyer.bak", "neu.txt"}) {
    EXPECT_EQ(CodeOf([&] { Run(guest, "EXPORT TABLE Benutzer TO \"" + file + "\""); }), KELVOR_REMOTENOTAUTH)
        << file;
    EXPECT_EQ(CodeOf([&] { Run(guest, "IMPORT TABLE Benutzer FROM \"" + file + "\""); }), KELVOR_REMOTENOTAUTH)
        << file;
  }
  EXPECT_EQ(bytes("meyer.bak"), "Sicherung");
  EXPECT_FALSE(std::filesystem::exists(Path("planung/neu.txt")));
  EXPECT_EQ(Run(planer, "EXPORT TABLE Benutzer TO \"neu.txt\"").RowsAffected, 2);

  const std::string data = bytes("Ressourcen.dat");
  std::filesystem::create_symlink("Ressourcen.dat", Path("planung/alias.txt"));
  std::filesystem::create_symlink("alias.txt", Path("planung/kette.txt"));
  std::filesystem::create_symlink("Neu.dat", Path("planung/leer.txt"));
  for (const std::string file : {"alias.txt", "ALIAS.TXT", "kette.txt", "leer.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(CodeOf([&] { Run(planer, "EXPORT TABLE Benutzer TO \"" + file + "\""); }), KELVOR_REMOTENOTAUTH);
    EXPECT_EQ(CodeOf([&] { Run(planer, "IMPORT TABLE Ressourcen FROM \"" + file + "\""); }), KELVOR_REMOTENOTAUTH);
  }
  EXPECT_EQ(bytes("Ressourcen.dat"), data);
  EXPECT_FALSE(std::filesystem::exists(Path("planung/Neu.dat")));
  EXPECT_EQ(Run(guest, "SELECT COUNT(*) FROM Ressourcen").Rows, (std::vector<TRow>{{"2"}}));
  // A link to a text file of the folder is followed.
  std::filesystem::create_symlink("neu.txt", Path("planung/weiter.txt"));
  EXPECT_EQ(Run(planer, "EXPORT TABLE Ressourcen TO \"weiter.txt\"").RowsAffected, 2);
  EXPECT_EQ(bytes("neu.txt"), "10,\"Beamer\"\r\n20,\"Raum 1\"\r\n");
}

// A table of another database reached through links in this database's
// folder, and names whose files would be made through links leading out:
// no statement kind opens, makes, renames or drops them.
TEST_F(RemoteStatementTest, NoStatementReachesFilesThroughALinkLeadingOut) {
  MakeBookings();
  std::filesystem::create_directories(Path("andere"));
  TDataDirectory& other = Local->OpenDataDirectory("Andere", Path("andere"), {.CompareNames = true});
  Run(other, "CREATE TABLE Geheim (ID INTEGER, Text VARCHAR(20), Notiz MEMO, PRIMARY KEY (ID))");
  Run(other, "INSERT INTO Geheim VALUES (1, 'geheim', 'nur hier')");
  for (const char* extension : {".dat", ".idx", ".blb"})
    std::filesystem::create_symlink(Path("andere/Geheim") + extension, Path("planung/LinkedGeheim") + extension);
  // Links to files that do not exist yet: a table made or renamed there
  // would land in the other folder.
  for (const char* name : {"Neu", "Ziel"})
    std::filesystem::create_symlink(Path("andere/") + name + ".dat", Path("planung/") + name + ".dat");
  const auto bytes = [&](const std::string& Name) {
    std::ifstream in(Path("andere/" + Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string data = bytes("Geheim.dat");
  TDataDirectory& remote = RemoteBase();
  for (const char* text :
       {"SELECT * FROM LinkedGeheim", "SELECT COUNT(*) FROM Benutzer b JOIN LinkedGeheim g ON b.BenutzerID = g.ID",
        "SELECT * FROM Benutzer WHERE BenutzerID IN (SELECT ID FROM LinkedGeheim)",
        "INSERT INTO LinkedGeheim VALUES (2, 'neu', NULL)", "INSERT INTO Benutzer SELECT ID, Text FROM LinkedGeheim",
        "UPDATE LinkedGeheim SET Text = 'x'", "DELETE FROM LinkedGeheim", "EMPTY TABLE LinkedGeheim",
        "CREATE INDEX GText ON LinkedGeheim (Text)", "ALTER TABLE LinkedGeheim ADD COLUMN x INTEGER",
        "OPTIMIZE TABLE LinkedGeheim", "REPAIR TABLE LinkedGeheim", "EXPORT TABLE LinkedGeheim TO \"g.txt\"",
        "DROP TABLE LinkedGeheim", "RENAME TABLE LinkedGeheim TO Zurueck", "RENAME TABLE Benutzer TO Ziel",
        "CREATE TABLE Neu (a INTEGER)", "SELECT * INTO Neu FROM Benutzer"})
    EXPECT_EQ(CodeOf([&] { Run(remote, text); }), KELVOR_REMOTENOTAUTH) << text;
  EXPECT_EQ(bytes("Geheim.dat"), data);
  for (const char* name : {"Neu.dat", "Ziel.dat", "Zurueck.dat", "g.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(Path("andere/") + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(Path("planung/") + name)) << name;
  }
  EXPECT_EQ(Run(other, "SELECT ID, Text FROM Geheim").Rows, (std::vector<TRow>{{"1", "geheim"}}));
  // The folder's own tables are served as before.
  EXPECT_EQ(Run(remote, "SELECT COUNT(*) FROM Benutzer").Rows, (std::vector<TRow>{{"2"}}));
  Run(remote, "RENAME TABLE Benutzer TO Leute");
  EXPECT_EQ(Run(remote, "SELECT COUNT(*) FROM Leute").Rows, (std::vector<TRow>{{"2"}}));
}

// A new table name holding a folder or ".." is refused alike by SQL's RENAME
// and by the cursor's rename, on the server and locally; nothing is renamed.
TEST_F(RemoteStatementTest, RenameNamesFollowOneRuleOnEveryRoad) {
  MakeBookings();
  TDataDirectory& remote = RemoteBase();
  for (const std::string& name :
       {std::string("../esc"), std::string("..\\esc"), std::string("sub/esc"), Path("esc")}) {
    SCOPED_TRACE(name);
    for (TDataDirectory* database : {&remote, LocalBase}) {
      SCOPED_TRACE(database == &remote ? "server" : "local");
      EXPECT_EQ(CodeOf([&] { Run(*database, "RENAME TABLE Ressourcen TO \"" + name + "\""); }),
                KELVOR_INVALIDTABLENAME);
      std::unique_ptr<TDataCursor> cursor = NewDataCursor(*database);
      cursor->SetTableName("Ressourcen");
      cursor->SetExclusive(true);
      EXPECT_EQ(CodeOf([&] { cursor->RenameTable(name); }), KELVOR_INVALIDTABLENAME);
    }
  }
  for (const char* folder : {"", "planung/", "planung/sub/"})
    EXPECT_FALSE(std::filesystem::exists(Path(folder) + "esc.dat")) << folder;
  EXPECT_EQ(Run(remote, "SELECT COUNT(*) FROM Ressourcen").Rows, (std::vector<TRow>{{"2"}}));
}

// ---- Layouts and gates on the wire ------------------------------------------------------------

TEST_F(RemoteStatementTest, TheRepliesKeepTheirLayoutsByClientVersion) {
  MakeBookings();
  // An old client: no parameter count after the flags (4.03), no table list
  // of START TRANSACTION (4.05), no offsets, no plan flag.
  for (const int64_t version : {int64_t{40300}, int64_t{40500}, KELVOR_ENGINE_VERSION}) {
    TRawClient client(Engine(), Port);
    ASSERT_EQ(client.Connect(version, false, "WS1", 7).Code, 0);
    ASSERT_EQ(client.Login("planer", "Alles1").Code, 0);
    ASSERT_EQ(client.Ask(REQUEST_OPENDATADIR, [&](TMessageWriter& W) {
                      W.PackString("Planung");
                      if (version >= wireversion::KeepTablesOpen) W.PackValue<uint8_t>(0);
                    }).Code,
              0);
    const auto database = client.Reply().UnpackValue<int32_t>();
    ASSERT_EQ(client.Ask(REQUEST_CREATESTMT, [&](TMessageWriter& W) { W.PackValue(database); }).Code, 0);
    const auto statement = client.Reply().UnpackValue<int32_t>();
    const auto prepare = [&](const std::string& Text, bool Live = false) {
      return client.Ask(REQUEST_PREPARESTMT, [&](TMessageWriter& W) {
        W.PackValue(statement);
        W.PackValue<int32_t>(static_cast<int32_t>(Text.size()));
        W.PackString(Text);
        W.PackValue<uint8_t>(Live ? 1 : 0);
        W.PackValue<int32_t>(-1);
        if (version >= wireversion::ErrorPosition) {
          W.PackValue<int32_t>(0);
          W.PackValue<int32_t>(0);
        }
      });
    };
    ASSERT_EQ(prepare("UPDATE Benutzer SET Name = Name WHERE BenutzerID = ?").Code, 0) << version;
    // kind 3, not live, not in place, not all columns; the count from 4.04;
    // the table name.
    std::vector<std::vector<uint8_t>> expected = {{3}, {0}, {0}, {0}};
    if (version > 40300) expected.push_back(Bytes(1));
    expected.push_back({'B', 'e', 'n', 'u', 't', 'z', 'e', 'r'});
    EXPECT_EQ(RestOf(client.Reply()), expected) << version;

    const auto execute = [&] {
      return client.Ask(REQUEST_EXECUTESTMT, [&](TMessageWriter& W) {
        W.PackValue(statement);
        W.PackValue<uint16_t>(0);
        if (version >= wireversion::AdaptiveCompression) W.PackValue<uint8_t>(0);
        W.PackValue<uint8_t>(0);
        W.PackValue<uint8_t>(0);
        W.PackValue<uint8_t>(0);
      });
    };
    // A live SELECT of all columns ends with the index slot; one of chosen
    // columns goes on with its field list: the count and one definition.
    for (const bool all : {true, false}) {
      ASSERT_EQ(prepare(all ? "SELECT * FROM Benutzer" : "SELECT Name FROM Benutzer", true).Code, 0);
      const auto values = RestOf(client.Reply());
      const size_t flags = version > 40300 ? 5 : 4;
      ASSERT_GT(values.size(), flags + 8);
      EXPECT_EQ(values[0], std::vector<uint8_t>{1});
      EXPECT_EQ(values[1], std::vector<uint8_t>{1}) << "live";
      EXPECT_EQ(values[3], std::vector<uint8_t>{static_cast<uint8_t>(all ? 1 : 0)});
      EXPECT_EQ(values[flags], (std::vector<uint8_t>{'P', 'l', 'a', 'n', 'u', 'n', 'g'}));
      // The result database's handle from 4.24; the cursor's handle and the table name follow.
      const size_t handles = version >= wireversion::ResultDatabaseHandle ? 2 : 1;
      EXPECT_EQ(values[flags + 1 + handles], (std::vector<uint8_t>{'B', 'e', 'n', 'u', 't', 'z', 'e', 'r'}));
      if (all) {
        EXPECT_EQ(values.back().size(), 1u) << "the index slot ends the reply";
      } else {
        ASSERT_EQ(values[values.size() - 2], (std::vector<uint8_t>{1, 0}));
        EXPECT_EQ(values.back().size(), sizeof(TFieldDefinition));
      }
    }

    ASSERT_EQ(prepare("START TRANSACTION").Code, 0);
    ASSERT_EQ(execute().Code, 0);
    // Execution time, rows affected, and from 4.06 a table count of 0.
    const auto values = RestOf(client.Reply());
    ASSERT_EQ(values.size(), version >= wireversion::TransactionTables ? 3u : 2u) << version;
    EXPECT_EQ(values[0].size(), 8u);
    EXPECT_EQ(values[1], Bytes(0));
    if (version >= wireversion::TransactionTables) {
      EXPECT_EQ(values[2], Bytes(0));
    }
    ASSERT_EQ(prepare("ROLLBACK").Code, 0);
    ASSERT_EQ(execute().Code, 0);
    EXPECT_EQ(client.Ask(REQUEST_FREESTMT, [&](TMessageWriter& W) { W.PackValue(statement); }).Code, 0);
    // A freed statement's handle names nothing any more.
    EXPECT_EQ(client.Ask(REQUEST_FREESTMT, [&](TMessageWriter& W) { W.PackValue(statement); }).Code,
              KELVOR_REMOTEINVREQUEST);
  }
}

TEST_F(RemoteStatementTest, TheParameterListIsReadIntoALayoutOfItsOwn) {
  // Two parameters, the second a BLOB whose area carries slot 0; the
  // sender's offsets point anywhere.
  TMessageWriter writer(Engine());
  writer.Begin(REQUEST_EXECUTESTMT);
  TFieldDefinition text{}, blob{};
  text.DataType = fldString;
  text.DataSize = 4;
  text.Offset = 999;
  blob.DataType = fldBlob;
  blob.SubType = fstMemo;
  blob.DataSize = 12;
  blob.Offset = 7;
  writer.PackValue<uint16_t>(2);
  writer.PackValue(text);
  writer.PackValue(blob);
  const uint8_t textArea[] = {1, 'a', 'b', 'c', 'd'};  // no closing zero
  writer.Pack(textArea, sizeof textArea);
  const uint8_t blobArea[] = {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  writer.Pack(blobArea, sizeof blobArea);
  writer.Pack("xyz", 3);
  TMessageReader reader(Engine());
  ReadBack(Engine(), writer, reader);
  TWireParamList list;
  list.Unpack(reader);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Definitions()[0].Offset, 0);
  EXPECT_EQ(list.Definitions()[1].Offset, 5);
  EXPECT_EQ(list.BufferSize(), 5u + 13u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.Buffer() + 1)), "abc");
  const std::span<const uint8_t> bytes = list.Value(1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xyz");
  const uint8_t* address = nullptr;
  std::memcpy(&address, list.Buffer() + 5 + 1 + 4, sizeof address);
  EXPECT_EQ(address, bytes.data()) << "the area points at the list's own copy";

  // Written again: the BLOB's reference is its slot, never an address.
  TMessageWriter again(Engine());
  again.Begin(REQUEST_PROCEDURE);
  list.Pack(again);
  TMessageReader back(Engine());
  ReadBack(Engine(), again, back);
  back.UnpackValue<uint16_t>();
  back.SkipUnpack();
  back.SkipUnpack();
  back.SkipUnpack();
  const std::vector<uint8_t> area = back.UnpackBytes();
  EXPECT_EQ(area, (std::vector<uint8_t>{1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Lists past their limits, or whose BLOB bytes disagree with the length.
  const auto refused = [&](const std::function<void(TMessageWriter&)>& Fill) {
    TMessageWriter bad(Engine());
    bad.Begin(REQUEST_EXECUTESTMT);
    Fill(bad);
    TMessageReader badReader(Engine());
    ReadBack(Engine(), bad, badReader);
    TWireParamList badList;
    return CodeOf([&] { badList.Unpack(badReader); });
  };
  EXPECT_EQ(refused([](TMessageWriter& W) { W.PackValue<uint16_t>(1025); }), KELVOR_UNCOMPRESS);
  EXPECT_EQ(refused([&](TMessageWriter& W) {
              TFieldDefinition big{};
              big.DataType = fldBytes;
              big.DataSize = 40000;
              W.PackValue<uint16_t>(2);
              W.PackValue(big);
              W.PackValue(big);
            }),
            KELVOR_UNCOMPRESS);
  EXPECT_EQ(refused([&](TMessageWriter& W) {
              W.PackValue<uint16_t>(1);
              W.PackValue(blob);
              W.Pack(blobArea, sizeof blobArea);
              W.Pack("xy", 2);
            }),
            KELVOR_UNCOMPRESS);
}

TEST_F(RemoteStatementTest, ProceduresRunOnlyWhenGranted) {
  TRawClient client(Engine(), Port);
  ASSERT_EQ(client.Connect(KELVOR_ENGINE_VERSION, false, "WS1", 7).Code, 0);
  ASSERT_EQ(client.Login("meyer", "Geheim1").Code, 0);
  const auto call = [&](const char* Name) {
    return client.Ask(REQUEST_PROCEDURE, [&](TMessageWriter& W) {
      W.PackString(Name);
      W.PackValue<uint16_t>(0);
    });
  };
  EXPECT_EQ(call("Abrechnung").Code, KELVOR_REMOTENOPROC);
  Server().Configuration().AddProcedure("Abrechnung", "");
  EXPECT_EQ(call("Abrechnung").Code, KELVOR_REMOTENOPROC) << "configured, not granted";
  Server().Configuration().AddProcedureUser("Abrechnung", "meyer", 1);
  ASSERT_EQ(call("Abrechnung").Code, 0);
  EXPECT_EQ(RestOf(client.Reply()), (std::vector<std::vector<uint8_t>>{{0, 0}}))
      << "no result parameters: a count of 0";
}

// A server procedure called through a remote session: the host sees the
// parameters as the client sent them (a BLOB's bytes too) and its results come
// back in their place; a user without the right is refused before the host
// runs, and a local session sends nothing.
TEST_F(RemoteStatementTest, RemoteProcedureCarriesParametersAndResults) {
  Server().Configuration().AddProcedure("Abrechnung", "");
  Server().Configuration().AddProcedureUser("Abrechnung", "planer", KELVOR_PROCEDURE_EXECUTE);
  std::atomic<int> runs{0};
  std::string seen;
  Server().Core().Hooks().Procedure = [&](TDataSession&, const AnsiString& Name, const TWireParamList& Params,
                                          TWireParamList& Result) {
    ++runs;
    int32_t number = 0;
    std::memcpy(&number, Params.Value(0).data(), sizeof number);
    const std::span<const uint8_t> note = Params.Value(2);
    seen = Name + "|" + std::to_string(number) + "|" + reinterpret_cast<const char*>(Params.Value(1).data()) + "|" +
           std::string(note.begin(), note.end()) + "|" + (Params.IsNull(3) ? "null" : "value");
    TFieldDefinition integer{};
    integer.DataType = fldInteger;
    const int32_t answer = number + 1;
    Result.Add(integer, false, std::span(reinterpret_cast<const uint8_t*>(&answer), sizeof answer));
    TFieldDefinition blob{};
    blob.DataType = fldBlob;
    const std::string text = "Antwort";
    Result.Add(blob, false, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };

  TDataSession& planer = NewSession();
  ConfigureRemote(planer, "planer", "Alles1");
  planer.Connect();
  TParams params;
  params.Int(41).Text("Raum 1").Blob("Notiz").NullInt();
  const std::vector<const TFieldDefinition*> definitions = params.Definitions();
  TWireParamList result;
  CallRemoteProcedure(planer, "abrechnung", params.Count(), definitions, params.Buffer(), result);
  EXPECT_EQ(seen, "abrechnung|41|Raum 1|Notiz|null");
  ASSERT_EQ(result.Count(), 2);
  int32_t answer = 0;
  std::memcpy(&answer, result.Value(0).data(), sizeof answer);
  EXPECT_EQ(answer, 42);
  const std::span<const uint8_t> text = result.Value(1);
  EXPECT_EQ(std::string(text.begin(), text.end()), "Antwort");

  TDataSession& gast = NewSession();
  ConfigureRemote(gast, "gast", "Lesen1");
  gast.Connect();
  EXPECT_EQ(CodeOf([&] { CallRemoteProcedure(gast, "Abrechnung", params.Count(), definitions, params.Buffer(), result); }),
            KELVOR_REMOTENOPROC);
  EXPECT_EQ(result.Count(), 0) << "emptied before the call";
  CallRemoteProcedure(*Local, "Abrechnung", params.Count(), definitions, params.Buffer(), result);
  EXPECT_EQ(result.Count(), 0);
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace remotestatement_test
}  // namespace kelvor::wiretest
