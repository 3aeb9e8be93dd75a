// The statement object on its database: registration, reset by the database
// and freeing, parsing with its kind, the values of ? parameters (missing,
// surplus, memo and BLOB values), preparation of the transaction statements,
// the callbacks' client data, and the remote road.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "expressions/exptoken.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/textwords.h"
#include "foundation/files/fileregistry.h"
#include "foundation/files/sharedfile.h"
#include "foundation/tests/tempfolder.h"
#include "foundation/text/bcd.h"
#include "selectrows.h"
#include "sql/model/queryrun.h"
#include "sql/model/recycledblock.h"
#include "sql/statement/keptparses.h"
#include "sqltestsupport.h"

namespace querystatement_test {
namespace {

using namespace kelvor;

using TRows = std::vector<kelvor::testing::TRow>;

// Parameter values as the component layer lays them out: one descriptor per
// value, the value buffer holding a null-flag byte and the value at each
// descriptor's offset.
class TParameterBlock {
 public:
  void AddInteger(int32_t Value, bool Null = false) {
    TFieldDefinition& d = Add(fldInteger, 0, 4);
    Buffer[d.Offset] = Null ? 0 : 1;
    std::memcpy(&Buffer[d.Offset + 1], &Value, 4);
  }
  void AddFloat(double Value) {
    TFieldDefinition& d = Add(fldFloat, 0, 8);
    Buffer[d.Offset] = 1;
    std::memcpy(&Buffer[d.Offset + 1], &Value, 8);
  }
  void AddString(const std::string& Value) {
    TFieldDefinition& d = Add(fldString, 0, static_cast<uint16_t>(Value.size() + 1));
    Buffer[d.Offset] = 1;
    std::memcpy(&Buffer[d.Offset + 1], Value.c_str(), Value.size() + 1);
  }
  // A value of a fixed-size type given as its record bytes.
  template <class TValue>
  void AddFixed(uint8_t Type, TValue Value) {
    TFieldDefinition& d = Add(Type, 0, sizeof(Value));
    Buffer[d.Offset] = 1;
    std::memcpy(&Buffer[d.Offset + 1], &Value, sizeof(Value));
  }
  void AddBlob(uint8_t SubType, const std::string& Value) {
    Blobs.push_back(Value);
    TFieldDefinition& d = Add(fldBlob, SubType, 12);
    Buffer[d.Offset] = 1;
    const int32_t length = static_cast<int32_t>(Value.size());
    const char* bytes = Blobs.back().data();
    std::memcpy(&Buffer[d.Offset + 1], &length, 4);
    std::memcpy(&Buffer[d.Offset + 5], &bytes, 8);
  }
  uint16_t Count() const { return static_cast<uint16_t>(Definitions.size()); }
  std::vector<const TFieldDefinition*> Pointers() const {
    std::vector<const TFieldDefinition*> pointers;
    for (const auto& d : Definitions) pointers.push_back(d.get());
    return pointers;
  }

  std::vector<std::unique_ptr<TFieldDefinition>> Definitions;
  std::vector<uint8_t> Buffer;
  std::vector<std::string> Blobs;

 private:
  TFieldDefinition& Add(uint8_t Type, uint8_t SubType, uint16_t Size) {
    auto d = std::make_unique<TFieldDefinition>();
    std::memset(d.get(), 0, sizeof(TFieldDefinition));
    d->DataType = Type;
    d->SubType = SubType;
    d->DataSize = Size;
    d->Offset = static_cast<uint16_t>(Buffer.size());
    Buffer.resize(Buffer.size() + 1 + Size);
    Definitions.push_back(std::move(d));
    Blobs.reserve(16);
    return *Definitions.back();
  }
};

class TQueryStatementTest : public TSqlStatementTest {
 protected:
  // Prepares Text on a statement of its own and runs it with the values of Block.
  void Execute(const std::string& Text, const TParameterBlock* Block = nullptr) {
    TQueryStatement statement(*FDatabase);
    statement.PrepareStatement(Text);
    Run(statement, Block);
  }
  static void Run(TQueryStatement& Statement, const TParameterBlock* Block) {
    TDataCursor* result = nullptr;
    AnsiString plan;
    const auto pointers = Block != nullptr ? Block->Pointers() : std::vector<const TFieldDefinition*>{};
    Statement.ExecuteStatement(result, Block != nullptr ? Block->Count() : 0, pointers,
                               Block != nullptr ? Block->Buffer.data() : nullptr, plan);
  }
  // The rows of a SELECT run by a fresh statement with every default.
  TRows Rows(const std::string& Text) {
    TQueryStatement statement(*FDatabase);
    statement.PrepareStatement(Text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    return result != nullptr ? kelvor::testing::CursorRows(*result) : TRows{};
  }
  // Two workstations on one folder: this session's database Here and
  // another session's There, closed at the end of the scope.
  struct TWorkstations {
    explicit TWorkstations(TQueryStatementTest& Test)
        : HereSession(*Test.FSession), ThereSession(StartDataSession(Test.Engine())) {}
    ~TWorkstations() {
      ThereSession.CloseDataDirectory(&There, false);
      HereSession.CloseDataDirectory(&Here, false);
    }
    TWorkstations(const TWorkstations&) = delete;
    TWorkstations& operator=(const TWorkstations&) = delete;

    TTempFolder Folder;
    TDataSession& HereSession;
    TDataSession& ThereSession;
    TDataDirectory& Here = HereSession.OpenDataDirectory("Here", Folder.Path());
    TDataDirectory& There = ThereSession.OpenDataDirectory("There", Folder.Path());
  };
  // A statement of Database prepared for a canned result, and its run's result cursor.
  static std::unique_ptr<TQueryStatement> Canned(TDataDirectory& Database, const std::string& Text) {
    auto statement = std::make_unique<TQueryStatement>(Database);
    statement->SetWantLiveResult(false);
    statement->PrepareStatement(Text);
    return statement;
  }
  static TDataCursor* RunResult(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    AnsiString plan;
    Statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    return result;
  }
  // Makes table t of two rows in Database and returns a list over it whose
  // result table is kept from one run to the next.
  static std::string KeptListOverTwoRows(TDataDirectory& Database) {
    for (const char* text : {"CREATE TABLE t (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))",
                             "INSERT INTO t VALUES (1, 'b')", "INSERT INTO t VALUES (2, 'a')"})
      RunResult(*Canned(Database, text));
    return "SELECT id, name FROM t ORDER BY id";
  }

  static TRows Exec(TDataDirectory& Database, const std::string& Text) {
    return kelvor::testing::SelectRows(Database, Text);
  }
};

TEST_F(TQueryStatementTest, ParametersMissingOrSurplus) {
  Parse("SELECT a FROM t WHERE a = ? OR b = ? OR c = ?");
  ASSERT_EQ(Statement().ParametersCount(), 3);
  TParameterBlock two;
  two.AddInteger(7);
  two.AddInteger(8, true);
  const auto pointers = two.Pointers();
  EXPECT_EQ(Statement().SetStatementParameters(two.Count(), pointers, two.Buffer.data()), 0);
  const auto& parameters = Statement().ConstantParameters();
  EXPECT_FALSE(parameters[0]->IsNull);
  EXPECT_EQ(parameters[0]->DataType, fldInteger);
  EXPECT_EQ(parameters[0]->ValueAs<int32_t>(), 7);
  EXPECT_TRUE(parameters[1]->IsNull) << "a value flagged NULL";
  EXPECT_TRUE(parameters[2]->IsNull) << "a marker without a value keeps its NULL";
  EXPECT_EQ(parameters[2]->DataType, 0);

  // A fourth value is ignored.
  TParameterBlock four;
  for (int32_t i = 1; i <= 4; ++i) four.AddInteger(i);
  const auto fourPointers = four.Pointers();
  Statement().SetStatementParameters(four.Count(), fourPointers, four.Buffer.data());
  EXPECT_EQ(parameters[2]->ValueAs<int32_t>(), 3);
}

TEST_F(TQueryStatementTest, AParameterInsideAnExpressionTakesItsBoundValue) {
  Execute("CREATE TABLE accounts (id INTEGER, balance INTEGER, rate FLOAT)");
  Execute("INSERT INTO accounts VALUES (2, 100, 1.5)");
  struct TCase {
    const char* Text;
    double Value;
    bool Float;
    TRows After;  // SELECT id, balance, rate ... ORDER BY id
  };
  const TCase cases[] = {
      {"UPDATE accounts SET balance = balance - ? WHERE id = 2", 7, false, {{"2", "93", "1.5"}}},
      {"UPDATE accounts SET balance = ? + balance WHERE id = 2", 7, false, {{"2", "100", "1.5"}}},
      {"UPDATE accounts SET balance = ? * 2 WHERE id = 2", 7, false, {{"2", "14", "1.5"}}},
      {"UPDATE accounts SET balance = ABS(-?) WHERE id = 2", 9, false, {{"2", "9", "1.5"}}},
      {"UPDATE accounts SET rate = rate * ? WHERE id = 2", 2.5, true, {{"2", "9", "3.75"}}},
      {"INSERT INTO accounts VALUES (7, ? + 1, 0)", 7, false, {{"2", "9", "3.75"}, {"7", "8", "0"}}},
      {"UPDATE accounts SET rate = rate + ? WHERE balance = ? + 1",
       0.25,
       true,
       {{"2", "9", "3.75"}, {"7", "8", "0"}}},
      {"DELETE FROM accounts WHERE balance = ? + 1", 7, false, {{"2", "9", "3.75"}}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Text);
    TParameterBlock block;
    test.Float ? block.AddFloat(test.Value) : block.AddInteger(static_cast<int32_t>(test.Value));
    // A second marker takes the same value (it stays NULL unless given one).
    test.Float ? block.AddFloat(test.Value) : block.AddInteger(static_cast<int32_t>(test.Value));
    Execute(test.Text, &block);
    EXPECT_EQ(Rows("SELECT id, balance, rate FROM accounts ORDER BY id"), test.After);
  }

  // The same statement run again with a value of another type computes in that type.
  TQueryStatement again(*FDatabase);
  again.PrepareStatement("UPDATE accounts SET rate = ? * 2 WHERE id = 2");
  TParameterBlock whole;
  whole.AddInteger(3);
  Run(again, &whole);
  EXPECT_EQ(Rows("SELECT rate FROM accounts"), (TRows{{"6"}}));
  TParameterBlock fraction;
  fraction.AddFloat(1.25);
  Run(again, &fraction);
  EXPECT_EQ(Rows("SELECT rate FROM accounts"), (TRows{{"2.5"}}));

  // A value that arithmetic cannot take is refused at the marker, and nothing changes.
  TParameterBlock text;
  text.AddString("sieben");
  const TRaised refused = RaisedBy([&] { Execute("UPDATE accounts SET balance = balance - ?", &text); });
  EXPECT_EQ(refused.Code, KELVOR_SQLPARSE);
  EXPECT_EQ(refused.Column, 41) << refused.Message;
  EXPECT_EQ(Rows("SELECT balance FROM accounts"), (TRows{{"9"}}));
}

// A bound value is held to what a literal of its column could be: a BLOB
// into a number column, a date, time or timestamp outside the calendar and a
// float that is no number are refused naming the column, and nothing is
// written; the edges a literal reaches are stored as they are.
TEST_F(TQueryStatementTest, BoundValuesAreCheckedAsLiteralsAre) {
  Execute("CREATE TABLE v (i INTEGER, f FLOAT, d DATE, t TIME, ts TIMESTAMP)");
  using TBind = std::function<void(TParameterBlock&)>;
  const auto blob = [](TParameterBlock& B) { B.AddBlob(0, "xyz"); };
  const auto date = [](int32_t Day) {
    return TBind([Day](TParameterBlock& B) { B.AddFixed(fldDate, Day); });
  };
  const auto time = [](int32_t Ms) { return TBind([Ms](TParameterBlock& B) { B.AddFixed(fldTime, Ms); }); };
  const auto stamp = [](double Ms) {
    return TBind([Ms](TParameterBlock& B) { B.AddFixed(fldTimestamp, Ms); });
  };
  const auto real = [](double Value) { return TBind([Value](TParameterBlock& B) { B.AddFloat(Value); }); };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kDay = 86400000.0;
  struct TCase {
    const char* Column;
    TBind Bind;
  };
  const TCase refused[] = {
      {"i", blob},
      {"f", blob},
      {"d", date(2147483647)},
      {"d", date(-5)},
      {"d", date(0)},
      {"d", date(3652060)},
      {"t", time(-1)},
      {"t", time(86400000)},
      {"ts", stamp(kNaN)},
      {"ts", stamp(0)},
      {"ts", stamp(3652060 * kDay)},
      {"f", real(kNaN)},
      {"f", real(kInf)},
      {"f", real(-kInf)},
  };
  for (const TCase& test : refused) {
    for (const std::string& text : {"INSERT INTO v (" + std::string(test.Column) + ") VALUES (?)",
                                    "UPDATE v SET " + std::string(test.Column) + " = ?"}) {
      SCOPED_TRACE(text);
      if (text.starts_with("UPDATE")) Execute("INSERT INTO v (i) VALUES (7)");
      TParameterBlock block;
      test.Bind(block);
      const TRaised raised = RaisedBy([&] { Execute(text, &block); });
      EXPECT_EQ(raised.Code, KELVOR_SQLEXEC) << raised.Message;
      EXPECT_NE(raised.Message.find("column " + std::string(test.Column) + " "), std::string::npos)
          << raised.Message;
      const TRows unchanged =
          text.starts_with("UPDATE") ? TRows{{"7", "NULL", "NULL", "NULL", "NULL"}} : TRows{};
      EXPECT_EQ(Rows("SELECT i, f, d, t, ts FROM v"), unchanged);
      Execute("DELETE FROM v");
    }
  }
  const TCase stored[] = {{"d", date(1)},        {"d", date(3652059)}, {"t", time(0)},
                          {"t", time(86399999)}, {"ts", stamp(kDay)},  {"ts", stamp(3652060 * kDay - 1)},
                          {"f", real(-1.5e308)}};
  for (const TCase& test : stored) {
    const std::string column = test.Column;
    SCOPED_TRACE(column);
    TParameterBlock block;
    test.Bind(block);
    Execute("INSERT INTO v (" + column + ") VALUES (?)", &block);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM v WHERE " + column + " IS NOT NULL"), (TRows{{"1"}}));
    Execute("DELETE FROM v");
  }
}

// A bound decimal is held to what a decimal literal could be: a BCD the
// layout does not allow, or one beyond the currency range, is refused naming
// the column by INSERT and UPDATE, nothing written; compared, it is an engine
// error. A damaged value met in a stored record is an engine error too.
TEST_F(TQueryStatementTest, BoundDecimalsAreCheckedAsLiteralsAre) {
  Execute("CREATE TABLE m (id INTEGER, n NUMERIC(12, 2))");
  Execute("INSERT INTO m VALUES (1, 5)");
  const TRows before = Rows("SELECT id, n FROM m");
  const auto bcd = [](uint8_t Precision, uint8_t Places, uint8_t Digits) {
    TBcd value{};
    value.Precision = Precision;
    value.SignSpecialPlaces = Places;
    std::memset(value.Fraction, Digits, sizeof value.Fraction);
    return value;
  };
  TBcd allOnes;
  std::memset(&allOnes, 0xFF, sizeof allOnes);
  struct TCase {
    const char* What;
    TBcd Value;
  };
  const TCase refused[] = {
      {"34 bytes of 0xFF", allOnes},
      {"precision 99", bcd(99, 2, 0x11)},
      {"a digit nibble of 10", bcd(4, 0, 0x1A)},
      {"more places than digits", bcd(4, 6, 0x11)},
      {"beyond the currency range", bcd(20, 0, 0x99)},
  };
  for (const TCase& test : refused) {
    SCOPED_TRACE(test.What);
    for (const char* text : {"INSERT INTO m (id, n) VALUES (2, ?)", "UPDATE m SET n = ?"}) {
      SCOPED_TRACE(text);
      TParameterBlock block;
      block.AddFixed(fldBcd, test.Value);
      const TRaised raised = RaisedBy([&] { Execute(text, &block); });
      EXPECT_EQ(raised.Code, KELVOR_SQLEXEC) << raised.Message;
      EXPECT_NE(raised.Message.find("column n "), std::string::npos) << raised.Message;
      EXPECT_EQ(Rows("SELECT id, n FROM m"), before);
    }
    if (test.Value.Precision == 20) continue;
    for (const char* text : {"SELECT id FROM m WHERE n + 0 = ?", "SELECT id FROM m WHERE n = ?"}) {
      SCOPED_TRACE(text);
      TParameterBlock block;
      block.AddFixed(fldBcd, test.Value);
      EXPECT_NE(RaisedBy([&] { Execute(text, &block); }).Code, 0);
    }
  }
  TParameterBlock good;
  good.AddFixed(fldBcd, CurrencyToBcdValue(2, 150000));
  Execute("UPDATE m SET n = ?", &good);
  EXPECT_EQ(Rows("SELECT n + 1 FROM m"), (TRows{{"16.0000"}}));

  // A value that reached the file past every check.
  {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("m");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.InitRecord(record.data());
    const int32_t id = 3;
    cursor.PutField(1, record.data(), &id);
    cursor.PutField(2, record.data(), &allOnes);
    cursor.AppendRecord(record.data());
  }
  const TRaised damaged = RaisedBy([&] { Rows("SELECT n + 1 FROM m WHERE id = 3"); });
  EXPECT_NE(damaged.Code, 0);
  EXPECT_NE(damaged.Message.find("\"n\""), std::string::npos) << damaged.Message;
}

// A prepared statement run again with new values keeps its WHERE filters:
// each run must answer as a fresh statement with the values written in,
// also after rows changed between runs, a value changed its type or became
// NULL, and when a run writes its plan.
// A prepared join whose condition holds a parameter or a function call,
// run again with new values, gives the rows of the values as literals (a
// join filter kept from the last run would keep the last run's value).
TEST_F(TQueryStatementTest, APreparedJoinRunAgainFollowsTheValuesInItsCondition) {
  Execute("CREATE TABLE rooms (id INTEGER, name CHAR(10))");
  Execute("CREATE TABLE books (room INTEGER, day INTEGER)");
  Execute("CREATE INDEX ByRoomDay ON books (room, day)");
  for (int r = 1; r <= 3; ++r) {
    Execute("INSERT INTO rooms (id, name) VALUES (" + std::to_string(r) + ", 'r" + std::to_string(r) + "')");
    for (int d = 1; d <= 3; ++d)
      if (d != r)
        Execute("INSERT INTO books (room, day) VALUES (" + std::to_string(r) + ", " + std::to_string(d) +
                ")");
  }
  const std::vector<std::pair<std::string, std::string>> joins = {
      {"SELECT r.name, b.day FROM rooms r LEFT OUTER JOIN books b ON b.room = r.id AND b.day = ? ORDER BY r.name",
       "SELECT r.name, b.day FROM rooms r LEFT OUTER JOIN books b ON b.room = r.id AND b.day = @ ORDER BY r.name"},
      {"SELECT r.name, b.day FROM rooms r JOIN books b ON b.room = ? AND b.day = r.id ORDER BY r.name",
       "SELECT r.name, b.day FROM rooms r JOIN books b ON b.room = @ AND b.day = r.id ORDER BY r.name"},
  };
  for (const auto& [text, literal] : joins) {
    SCOPED_TRACE(text);
    TQueryStatement joined(*FDatabase);
    joined.PrepareStatement(text);
    for (const int value : {1, 2, 3, 2}) {
      TParameterBlock block;
      block.AddInteger(value);
      TDataCursor* result = nullptr;
      AnsiString plan;
      const auto pointers = block.Pointers();
      joined.ExecuteStatement(result, block.Count(), pointers, block.Buffer.data(), plan);
      ASSERT_NE(result, nullptr);
      std::string fresh = literal;
      fresh.replace(fresh.find('@'), 1, std::to_string(value));
      EXPECT_EQ(kelvor::testing::CursorRows(*result), Rows(fresh)) << value;
    }
  }
}

TEST_F(TQueryStatementTest, APreparedFilterRunAgainFollowsNewValuesAndRows) {
  Execute("CREATE TABLE slots (id AUTOINC, res INTEGER, s FLOAT, e FLOAT)");
  Execute("CREATE INDEX ByResStart ON slots (res, s)");
  // Resource r holds [h, h + 2) for h = 0, 3, 6, 9.
  for (int r = 1; r <= 3; ++r)
    for (int h = 0; h < 12; h += 3)
      Execute("INSERT INTO slots (res, s, e) VALUES (" + std::to_string(r) + ", " + std::to_string(h) + ", " +
              std::to_string(h + 2) + ")");
  // Another resource's rows, so that a resource's few rows are counted
  // from their key range, more of them through the filter's bit set.
  for (int h = 0; h < 100; ++h)
    Execute("INSERT INTO slots (res, s, e) VALUES (9, " + std::to_string(h) + ", " + std::to_string(h + 1) + ")");
  const std::string count = "SELECT COUNT(*) FROM slots WHERE res = ? AND id <> ? AND s < ? AND e > ?";
  const std::string rows = "SELECT id FROM slots WHERE res = ? AND s < ? ORDER BY id";
  TQueryStatement counting(*FDatabase);
  counting.PrepareStatement(count);
  TQueryStatement listing(*FDatabase);
  listing.PrepareStatement(rows);
  const auto run = [&](TQueryStatement& Statement, const TParameterBlock& Block, AnsiString* Plan = nullptr) {
    TDataCursor* result = nullptr;
    AnsiString plan;
    const auto pointers = Block.Pointers();
    Statement.ExecuteStatement(result, Block.Count(), pointers, Block.Buffer.data(), plan,
                               {.GeneratePlan = Plan != nullptr});
    if (Plan != nullptr) *Plan = plan;
    return kelvor::testing::CursorRows(*result);
  };
  // Each check against a fresh statement with the values as literals; the
  // checks counted from the key range and through the bit set.
  int fromRange = 0;
  int fromBitSet = 0;
  const auto check = [&](int Res, int Id, double Start, double End) {
    SCOPED_TRACE(::testing::Message() << Res << " " << Id << " " << Start << " " << End);
    TParameterBlock block;
    block.AddInteger(Res);
    block.AddInteger(Id);
    block.AddFloat(End);
    block.AddFloat(Start);
    const std::string values = std::to_string(Res) + " AND id <> " + std::to_string(Id) +
                               " AND s < " + std::to_string(End) + " AND e > " + std::to_string(Start);
    const TRows counted = run(counting, block);
    EXPECT_EQ(counted, Rows("SELECT COUNT(*) FROM slots WHERE res = " + values));
    // The rows a list shows through the filter's bit set (no single range
    // answers its filter) are the rows counted.
    const TRows listed = Rows("SELECT id FROM slots WHERE res = " + values);
    EXPECT_EQ(counted, (TRows{{std::to_string(listed.size())}}));
    const TCursorFilters& filters = counting.DataQuery()->MasterSourceTable()->DataCursor()->Filters();
    ++(filters.Count() == 1 && !filters.At(0).IsActive() ? fromRange : fromBitSet);
    TParameterBlock two;
    two.AddInteger(Res);
    two.AddFloat(End);
    EXPECT_EQ(run(listing, two), Rows("SELECT id FROM slots WHERE res = " + std::to_string(Res) +
                                      " AND s < " + std::to_string(End) + " ORDER BY id"));
  };
  // Touching, overlapping, inside, around, another resource, the row itself.
  const double windows[][2] = {{2, 3}, {1, 4}, {0.5, 1}, {-1, 20}, {11, 12}, {12, 13}};
  for (int res = 0; res <= 3; ++res)
    for (const auto& window : windows) check(res, 0, window[0], window[1]);
  check(1, 1, 0, 1);
  check(9, 0, 10, 90);
  EXPECT_GT(fromRange, 0);
  EXPECT_GT(fromBitSet, 0);
  // Rows written between runs by another statement are seen.
  Execute("INSERT INTO slots (res, s, e) VALUES (2, 2.5, 3.5)");
  check(2, 0, 2, 3);
  Execute("DELETE FROM slots WHERE res = 2 AND s = 3");
  check(2, 0, 2, 5);

  // A value of another type, then NULL: the filters are chosen again.
  TParameterBlock typed;
  typed.AddFloat(1);
  typed.AddInteger(0);
  typed.AddFloat(4);
  typed.AddFloat(1);
  EXPECT_EQ(run(counting, typed), (TRows{{"2"}}));
  TParameterBlock null;
  null.AddInteger(1, true);
  null.AddInteger(0);
  null.AddFloat(4);
  null.AddFloat(1);
  EXPECT_EQ(run(counting, null), (TRows{{"0"}}));
  check(1, 0, 1, 4);

  // A run that writes its plan tells the push-down as a first run does.
  TParameterBlock block;
  block.AddInteger(1);
  block.AddInteger(0);
  block.AddFloat(4);
  block.AddFloat(1);
  AnsiString again;
  run(counting, block, &again);
  TQueryStatement fresh(*FDatabase);
  fresh.PrepareStatement(count);
  AnsiString first;
  run(fresh, block, &first);
  const auto withoutTimes = [](AnsiString Plan) { return Plan.substr(0, Plan.find(">>>>>")); };
  EXPECT_EQ(withoutTimes(again), withoutTimes(first));
  EXPECT_NE(first.find("WHERE"), AnsiString::npos) << first;
}

// A prepared COUNT(*) over an AND chain that several indexes could answer
// (a range of (res, s) fixed by res, single ranges of s and of e) reads the
// records of the one whose keys are fewest for this run's values, the other
// terms tested on them: the counts are those of the same condition no index
// answers, whichever range drives, as the values move the choice from one
// index to the other between runs, over ascending and descending keys with
// NULL starts and ends among the rows. Where one range is small the count
// comes from it, not from the filter's bit set.
TEST_F(TQueryStatementTest, APreparedCountReadsTheRangeWithTheFewestKeys) {
  // Resource r (1 and 2) holds [h, h + 0.75) for h = 0 to 99; resource 1
  // also a row without a start and one without an end. Table d has the rows
  // of a, its keys descending.
  for (const char* table : {"a", "d"}) {
    const std::string t = table;
    const std::string desc = t == "d" ? " DESC" : "";
    Execute("CREATE TABLE " + t + " (id AUTOINC, res INTEGER, s FLOAT, e FLOAT, v INTEGER)");
    Execute("CREATE INDEX ByResStart ON " + t + " (res, s" + desc + ")");
    Execute("CREATE INDEX ByStart ON " + t + " (s)");
    Execute("CREATE INDEX ByEnd ON " + t + " (e" + desc + ")");
  }
  for (int h = 0; h < 100; ++h)
    Execute("INSERT INTO a (res, s, e, v) VALUES (1, " + std::to_string(h) + ", " + std::to_string(h + 0.75) + ", " +
            std::to_string(h % 7) + ")");
  Execute("INSERT INTO a (res, s, e, v) SELECT 2, s, e, v FROM a");
  Execute("INSERT INTO a (res, s, e, v) VALUES (1, NULL, 60.5, 1)");
  Execute("INSERT INTO a (res, s, e, v) VALUES (1, 50.5, NULL, 1)");
  Execute("INSERT INTO d (res, s, e, v) SELECT res, s, e, v FROM a");
  // A value: an INTEGER marker, else FLOAT.
  struct TValue {
    bool Integer;
    double Value;
  };
  const auto i = [](int Value) { return TValue{true, static_cast<double>(Value)}; };
  const auto f = [](double Value) { return TValue{false, Value}; };
  // Range: the count must come from a key range (one of at most 202 / 32
  // keys is among the ranges), or may come from the bit set.
  struct TRun {
    std::vector<TValue> Values;
    bool Range;
  };
  struct TCase {
    const char* Condition;  // with ? for the values, columns as c(name)
    std::vector<TRun> Runs;
  };
  const TCase cases[] = {
      {"c(res) = ? AND c(id) <> ? AND c(s) < ? AND c(e) > ?",
       {{{i(1), i(0), f(100), f(98.5)}, true},   // few ends: the end's range drives
        {{i(1), i(0), f(3), f(1)}, true},        // few starts of the resource: its range
        {{i(1), i(0), f(60), f(48)}, false},     // neither is small
        {{i(1), i(100), f(100), f(98.5)}, true}, // the row itself left out
        {{i(1), i(0), f(5), f(200)}, true},      // no end so late
        {{i(7), i(0), f(100), f(0)}, true},      // no such resource
        {{i(1), i(0), f(51), f(50)}, false}}},   // the row without an end
      {"c(res) = ? AND c(s) >= ? AND c(s) < ?",
       {{{i(2), f(10), f(15)}, true}, {{i(2), f(10), f(90)}, false}, {{i(2), f(15), f(10)}, true}}},
      {"c(res) = ? AND c(s) < ?", {{{i(2), f(4)}, true}, {{i(1), f(99)}, false}}},
      {"c(res) = ? AND c(v) < ?", {{{i(2), i(3)}, false}, {{i(9), i(3)}, true}}},
      {"c(s) > ? AND c(e) < ?",
       {{{f(97), f(99.5)}, true}, {{f(2), f(1)}, true}, {{f(2), f(99)}, false}, {{f(-1), f(61)}, false}}},
  };
  // The condition with its columns bare, or as expressions no index answers,
  // and its markers, or the run's values as literals.
  const auto text = [](std::string Condition, bool Bare, const TRun* Literals) {
    for (size_t at; (at = Condition.find("c(")) != std::string::npos;) {
      const size_t end = Condition.find(')', at);
      const std::string column = Condition.substr(at + 2, end - at - 2);
      Condition.replace(at, end - at + 1, Bare ? column : "(" + column + " + 0)");
    }
    for (size_t k = 0; Literals != nullptr; ++k) {
      const size_t at = Condition.find('?');
      if (at == std::string::npos) break;
      const TValue& value = Literals->Values[k];
      Condition.replace(at, 1, value.Integer ? std::to_string(static_cast<int>(value.Value))
                                             : std::to_string(value.Value));
    }
    return Condition;
  };
  for (const char* table : {"a", "d"}) {
    for (const TCase& c : cases) {
      const std::string count = std::string("SELECT COUNT(*) FROM ") + table + " WHERE ";
      TQueryStatement counting(*FDatabase);
      counting.PrepareStatement(count + text(c.Condition, true, nullptr));
      for (const TRun& run : c.Runs) {
        SCOPED_TRACE(std::string(table) + ": " + text(c.Condition, true, &run));
        TParameterBlock block;
        for (const TValue& value : run.Values) {
          if (value.Integer)
            block.AddInteger(static_cast<int32_t>(value.Value));
          else
            block.AddFloat(value.Value);
        }
        TDataCursor* result = nullptr;
        AnsiString plan;
        const auto pointers = block.Pointers();
        counting.ExecuteStatement(result, block.Count(), pointers, block.Buffer.data(), plan);
        const TRows counted = kelvor::testing::CursorRows(*result);
        EXPECT_EQ(counted, Rows(count + text(c.Condition, false, &run)));
        const TCursorFilters& filters = counting.DataQuery()->MasterSourceTable()->DataCursor()->Filters();
        if (run.Range) {
          EXPECT_TRUE(filters.Count() == 1 && !filters.At(0).IsActive()) << "from the bit set";
        }
      }
    }
  }
}

// Memo columns of a result read back byte for byte as their sources hold
// them (NULL, empty, small, zero bytes, over several blocks), from the
// driving table and a joined one (also an outer join's missing row), in the
// ORDER BY order, on each run of a prepared statement and in a result made
// as a table of its own, in the in-memory database and in a folder.
TEST_F(TQueryStatementTest, ResultMemosReadBackByteForByte) {
  using TMemo = std::optional<std::string>;
  using TMemoRow = std::tuple<int32_t, TMemo, TMemo>;
  std::string large(20000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::string> notes = {"",
                                          "kurz",
                                          std::string("a\0b\0", 4),
                                          large,
                                          std::string(1, '\0'),
                                          large.substr(0, 4000),
                                          large.substr(0, 2048),
                                          large.substr(0, 2049)};
  const std::vector<std::string> owners = {std::string(5000, 'x'), "", "drei"};
  // Rows written through the cursor, memos put as they are (none when empty).
  const auto write = [](TDataDirectory& Database, const char* Table, const std::vector<std::string>& Memos) {
    TLocalCursor cursor(Database);
    cursor.SetTableName(Table);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    const uint16_t memoField = cursor.FieldCount();
    for (int32_t id = 1; id <= static_cast<int32_t>(Memos.size()); ++id) {
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), &id);
      if (memoField == 3) {
        const int32_t owner = id % 3 + 1;
        cursor.PutField(2, record.data(), &owner);
      }
      const std::string& memo = Memos[static_cast<size_t>(id - 1)];
      if (!memo.empty()) {
        int32_t size = 0;
        cursor.OpenBlob(memoField, record.data(), bmReadWrite, size);
        cursor.PutBlob(memoField, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
      }
      cursor.AppendRecord(record.data());
      cursor.FreeAllBlobs(true);
    }
  };
  const auto memoOf = [](TDataCursor& Cursor, uint16_t Field, uint8_t* Record) -> TMemo {
    bool blank = false;
    Cursor.GetField(Field, Record, nullptr, blank);
    if (blank) return std::nullopt;
    int32_t size = 0;
    Cursor.OpenBlob(Field, Record, bmRead, size);
    std::string bytes(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    Cursor.GetBlob(Field, Record, 0, bytes.data(), size, read, false);
    Cursor.FreeBlob(Field, Record);
    bytes.resize(static_cast<size_t>(read));
    return bytes;
  };
  const auto rowsOf = [&](TDataCursor& Result) {
    std::vector<TMemoRow> rows;
    std::vector<uint8_t> record(Result.RecordSize());
    Result.SetToBegin();
    while (Result.GetNextRecord(record.data()) == 0) {
      int32_t id = 0;
      bool blank = false;
      Result.GetField(1, record.data(), &id, blank);
      rows.emplace_back(id, memoOf(Result, 2, record.data()), memoOf(Result, 3, record.data()));
    }
    return rows;
  };
  std::vector<TMemoRow> expected;
  for (int32_t id = static_cast<int32_t>(notes.size()); id >= 1; --id) {
    const auto memo = [](const std::string& Bytes) { return Bytes.empty() ? TMemo{} : TMemo{Bytes}; };
    expected.emplace_back(id, memo(notes[static_cast<size_t>(id - 1)]),
                          memo(owners[static_cast<size_t>(id % 3)]));
  }

  TTempFolder folder;
  for (TDataDirectory* database : {FDatabase, &FSession->OpenDataDirectory("Akten", folder.Path())}) {
    SCOPED_TRACE(database->InMemory() ? "in memory" : "in a folder");
    const auto exec = [&](const std::string& Text) { return kelvor::testing::SelectRows(*database, Text); };
    exec("CREATE TABLE owners (id INTEGER, descr MEMO, PRIMARY KEY (id))");
    exec("CREATE TABLE notes (id INTEGER, owner INTEGER, note MEMO, PRIMARY KEY (id))");
    write(*database, "owners", owners);
    write(*database, "notes", notes);
    TQueryStatement prepared(*database);
    prepared.SetWantLiveResult(false);
    prepared.PrepareStatement(
        "SELECT n.id, n.note, o.descr FROM notes n JOIN owners o ON n.owner = o.id ORDER BY n.id DESC");
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      AnsiString plan;
      prepared.ExecuteStatement(result, 0, {}, nullptr, plan);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(rowsOf(*result), expected);
    }
    // Owner 3 has no row here: its notes' descr is NULL.
    std::vector<TMemoRow> outer = expected;
    for (auto& row : outer) {
      if (std::get<0>(row) % 3 + 1 == 3) std::get<2>(row) = std::nullopt;
    }
    TQueryStatement left(*database);
    left.SetWantLiveResult(false);
    left.PrepareStatement(
        "SELECT n.id, n.note, o.descr FROM notes n LEFT OUTER JOIN owners o ON n.owner = o.id AND o.id < 3 "
        "ORDER BY n.id DESC");
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      AnsiString plan;
      left.ExecuteStatement(result, 0, {}, nullptr, plan);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(rowsOf(*result), outer);
    }
    exec("SELECT n.id, n.note, o.descr INTO kopie FROM notes n JOIN owners o ON n.owner = o.id");
    TQueryStatement copy(*database);
    copy.SetWantLiveResult(false);
    copy.PrepareStatement("SELECT id, note, descr FROM kopie ORDER BY id DESC");
    TDataCursor* result = nullptr;
    AnsiString plan;
    copy.ExecuteStatement(result, 0, {}, nullptr, plan);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(rowsOf(*result), expected);
  }
}

// A canned result larger than the memory its database keeps in memory for
// a file (its data moves to a file on the way) and with more memo bytes than
// it keeps beside its rows (the later memos get chains): every row, NULL
// and text values and memos, reads back in the ORDER BY order walking
// forward, and in reverse walking back, on two runs of one statement.
TEST_F(TQueryStatementTest, ALargeResultReadsBackWhateverWayItIsWalked) {
  Execute("CREATE TABLE wide (id INTEGER, a VARCHAR(500), b VARCHAR(500), note MEMO, PRIMARY KEY (id))");
  constexpr int32_t kRows = 17500;
  const auto textOf = [](int32_t Id, char Fill) {
    return std::to_string(Id) + std::string(300 + Id % 150, Fill);
  };
  // Every seventh row has no b and every fifth no memo; the others' memos
  // take 250 to 649 bytes.
  const auto noteOf = [](int32_t Id) {
    return Id % 5 == 0 ? std::string() : "n" + std::to_string(Id) + std::string(250 + Id % 400, 'm');
  };
  {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("wide");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    FDatabase->StartTransaction(false, {});
    for (int32_t id = 1; id <= kRows; ++id) {
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), &id);
      std::string a = textOf(id, 'a');
      a.resize(cursor.GetFieldDefinition(2).DataSize, '\0');
      cursor.PutField(2, record.data(), a.data());
      if (id % 7 != 0) {
        std::string b = textOf(id, 'b');
        b.resize(cursor.GetFieldDefinition(3).DataSize, '\0');
        cursor.PutField(3, record.data(), b.data());
      }
      const std::string note = noteOf(id);
      if (!note.empty()) {
        int32_t size = 0;
        cursor.OpenBlob(4, record.data(), bmReadWrite, size);
        cursor.PutBlob(4, record.data(), 0, note.data(), static_cast<int32_t>(note.size()), false);
      }
      cursor.AppendRecord(record.data(), {.RefreshFilter = false});
      cursor.FreeAllBlobs(true);
    }
    FDatabase->CommitTransaction({});
  }
  using TRow = std::tuple<int32_t, std::string, std::optional<std::string>, std::optional<std::string>>;
  std::vector<TRow> expected;
  for (int32_t id = kRows; id >= 1; --id) {
    const std::string note = noteOf(id);
    expected.emplace_back(id, textOf(id, 'a'), id % 7 != 0 ? std::optional(textOf(id, 'b')) : std::nullopt,
                          note.empty() ? std::nullopt : std::optional(note));
  }
  const auto rowOf = [](TDataCursor& Result, uint8_t* Record) {
    std::vector<char> text(Result.GetFieldDefinition(2).DataSize + 1u, 0);
    int32_t id = 0;
    bool blank = false;
    Result.GetField(1, Record, &id, blank);
    Result.GetField(2, Record, text.data(), blank);
    const std::string a(text.data());
    std::fill(text.begin(), text.end(), 0);
    Result.GetField(3, Record, text.data(), blank);
    const std::optional<std::string> b = blank ? std::nullopt : std::optional<std::string>(text.data());
    Result.GetField(4, Record, nullptr, blank);
    std::optional<std::string> note;
    if (!blank) {
      std::vector<uint8_t> value;
      Result.ReadBlobValue(4, Record, value, false);
      note.emplace(value.begin(), value.end());
    }
    return TRow{id, a, b, note};
  };
  TQueryStatement statement(*FDatabase);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement("SELECT id, a, b, note FROM wide ORDER BY id DESC");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    ASSERT_NE(result, nullptr);
    ASSERT_GT(static_cast<int64_t>(result->RecordSize()) * kRows, TMemoryFile::SpillBytes);
    EXPECT_EQ(result->RecordCount(), kRows);
    std::vector<uint8_t> record(result->RecordSize());
    std::vector<TRow> forward;
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) forward.push_back(rowOf(*result, record.data()));
    EXPECT_TRUE(forward == expected);
    std::vector<TRow> backward;
    result->SetToEnd();
    while (result->GetPriorRecord(record.data()) == 0) backward.push_back(rowOf(*result, record.data()));
    std::reverse(backward.begin(), backward.end());
    EXPECT_TRUE(backward == expected);
  }
}

// A canned result's memos changed through its cursor read back as written:
// a memo written over, a row changed without its memo, a row deleted, a
// stored row's bytes appended (no memo of its own, as in any table) and a row
// appended with a memo opened from another row (a copy). A LIST of memos per
// group reads each row's memo; the next run shows the source's memos again.
TEST_F(TQueryStatementTest, AResultsMemosChangedThroughItsCursor) {
  Execute("CREATE TABLE notes (id INTEGER, grp INTEGER, note MEMO, PRIMARY KEY (id))");
  for (int id = 1; id <= 5; ++id)
    Execute("INSERT INTO notes VALUES (" + std::to_string(id) + ", " + std::to_string(id % 2) + ", 'n" +
            std::to_string(id) + "')");
  EXPECT_EQ(Rows("SELECT grp, LIST(note) FROM notes GROUP BY grp ORDER BY grp"),
            (TRows{{"0", "n2,n4"}, {"1", "n1,n3,n5"}}));

  auto statement = Canned(*FDatabase, "SELECT id, grp, note FROM notes ORDER BY id");
  const auto sorted = [](TRows Rows) {
    std::sort(Rows.begin(), Rows.end(),
              [](const auto& A, const auto& B) { return std::stoi(A[0]) < std::stoi(B[0]); });
    return Rows;
  };
  const TRows source = {
      {"1", "1", "n1"}, {"2", "0", "n2"}, {"3", "1", "n3"}, {"4", "0", "n4"}, {"5", "1", "n5"}};
  TDataCursor& result = *RunResult(*statement);
  ASSERT_EQ(kelvor::testing::CursorRows(result), source);
  const uint16_t note = 3;
  const std::string written(3000, 'w');
  std::vector<uint8_t> row(result.RecordSize());
  std::vector<uint8_t> fourth(result.RecordSize());
  std::vector<uint8_t> fifth(result.RecordSize());
  result.SetToBegin();
  ASSERT_EQ(result.GetNextRecord(row.data()), 0);
  int32_t size = 0;
  result.OpenBlob(note, row.data(), bmReadWrite, size);
  EXPECT_EQ(size, 2);
  result.PutBlob(note, row.data(), 0, written.data(), static_cast<int32_t>(written.size()), false);
  result.ModifyRecord(row.data());
  result.FreeAllBlobs(true);
  ASSERT_EQ(result.GetNextRecord(row.data()), 0);
  const int32_t regrouped = 7;
  result.PutField(2, row.data(), &regrouped);
  result.ModifyRecord(row.data());
  ASSERT_EQ(result.GetNextRecord(row.data()), 0);
  ASSERT_EQ(result.GetNextRecord(fourth.data()), 0);
  ASSERT_EQ(result.GetNextRecord(fifth.data()), 0);
  const int32_t copied = 40;
  result.PutField(1, fourth.data(), &copied);
  result.AppendRecord(fourth.data());
  const int32_t opened = 50;
  result.PutField(1, fifth.data(), &opened);
  result.OpenBlob(note, fifth.data(), bmRead, size);
  result.AppendRecord(fifth.data());
  result.FreeAllBlobs(true);
  result.SetToBegin();
  int32_t id = 0;
  bool blank = false;
  while (id != 3 && result.GetNextRecord(row.data()) == 0) result.GetField(1, row.data(), &id, blank);
  ASSERT_EQ(id, 3);
  result.DeleteRecord(row.data(), false);
  EXPECT_EQ(sorted(kelvor::testing::CursorRows(result)), (TRows{{"1", "1", written},
                                                                {"2", "7", "n2"},
                                                                {"4", "0", "n4"},
                                                                {"5", "1", "n5"},
                                                                {"40", "0", "NULL"},
                                                                {"50", "1", "n5"}}));

  EXPECT_EQ(kelvor::testing::CursorRows(*RunResult(*statement)), source);
}

// A canned result's row read into two buffers, then changed or deleted
// through the second: the first (stale) buffer's small memo reads what the
// stored row holds now, by a whole-value read and by an open value, or fails
// as the row is gone (also when a new row took its place); a row changed
// without its memo still reads its memo, and so does an unchanged row. A
// buffer holding the memo bytes of another row reads its own row's memo.
TEST_F(TQueryStatementTest, AStaleBufferReadsAResultsMemoAsStoredNow) {
  Execute("CREATE TABLE t (id INTEGER, note MEMO, PRIMARY KEY (id))");
  Execute("INSERT INTO t VALUES (1, 'n1')");
  Execute("INSERT INTO t VALUES (2, 'n2')");
  auto statement = Canned(*FDatabase, "SELECT id, note FROM t");
  enum class TChange { Memo, OtherField, Delete, None, DeleteAndAppend, AnotherRowsMemo };
  struct TCase {
    TChange Change;
    bool Open;  // read through an open value, else a whole-value read
    std::string Value;
    uint16_t Code;
  };
  const TCase cases[] = {
      {TChange::Memo, false, "neu", 0},
      {TChange::Memo, true, "neu", 0},
      {TChange::OtherField, false, "n1", 0},
      {TChange::OtherField, true, "n1", 0},
      {TChange::Delete, false, "", KELVOR_KEYORRECDELETED},
      {TChange::Delete, true, "", KELVOR_KEYORRECDELETED},
      {TChange::None, false, "n1", 0},
      {TChange::None, true, "n1", 0},
      {TChange::DeleteAndAppend, false, "", KELVOR_KEYORRECDELETED},
      {TChange::DeleteAndAppend, true, "", KELVOR_KEYORRECDELETED},
      {TChange::AnotherRowsMemo, false, "n1", 0},
      {TChange::AnotherRowsMemo, true, "n1", 0},
  };
  const uint16_t note = 2;
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Change) * 2 + (c.Open ? 1 : 0));
    TDataCursor& result = *RunResult(*statement);
    std::vector<uint8_t> stale(result.RecordSize());
    std::vector<uint8_t> other(result.RecordSize());
    result.SetToBegin();
    ASSERT_EQ(result.GetNextRecord(stale.data()), 0);
    result.SetToBegin();
    ASSERT_EQ(result.GetNextRecord(other.data()), 0);
    int32_t size = 0;
    switch (c.Change) {
      case TChange::Memo:
        result.OpenBlob(note, other.data(), bmReadWrite, size);
        result.PutBlob(note, other.data(), 0, "neu", 3, false);
        result.ModifyRecord(other.data());
        break;
      case TChange::OtherField: {
        const int32_t id = 7;
        result.PutField(1, other.data(), &id);
        result.ModifyRecord(other.data());
        break;
      }
      case TChange::Delete: result.DeleteRecord(other.data(), false); break;
      case TChange::None: break;
      case TChange::DeleteAndAppend: {
        result.DeleteRecord(other.data(), false);
        result.InitRecord(other.data());
        const int32_t id = 9;
        result.PutField(1, other.data(), &id);
        result.PutNewBlob(note, other.data(), "neu", 3);
        result.AppendRecord(other.data());
        ASSERT_EQ(GetRecordNo(other.data()), GetRecordNo(stale.data()));
        break;
      }
      case TChange::AnotherRowsMemo: {
        ASSERT_EQ(result.GetNextRecord(other.data()), 0);
        const TFieldDefinition& field = result.GetFieldDefinition(note);
        std::copy_n(other.begin() + field.Offset, 1 + field.DataSize, stale.begin() + field.Offset);
        break;
      }
    }
    result.FreeAllBlobs(true);
    std::string read;
    const uint16_t code = RaisedBy([&] {
                            if (!c.Open) {
                              std::vector<uint8_t> value;
                              result.ReadBlobValue(note, stale.data(), value, false);
                              read.assign(value.begin(), value.end());
                              return;
                            }
                            result.OpenBlob(note, stale.data(), bmRead, size);
                            read.assign(static_cast<size_t>(size), '\0');
                            int32_t got = 0;
                            result.GetBlob(note, stale.data(), 0, read.data(), size, got, false);
                            result.FreeBlob(note, stale.data());
                          }).Code;
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(read, c.Value);
  }
}

// Two workstations on one folder: a prepared statement run again shows what
// the other one committed between its runs (the rows read from the key
// range, the count), and a value that changes its type or turns NULL
// between runs, and back, answers as the literal does.
TEST_F(TQueryStatementTest, APreparedRunShowsAnotherWorkstationsCommits) {
  TWorkstations workstations(*this);
  TDataDirectory& here = workstations.Here;
  TDataDirectory& there = workstations.There;
  const auto exec = &TQueryStatementTest::Exec;
  exec(there, "CREATE TABLE b (id INTEGER, res INTEGER, von FLOAT, bis FLOAT, PRIMARY KEY (id))");
  exec(there, "CREATE INDEX ByResStart ON b (res, von)");
  // Even ids on resource 1, odd ones on 2; row id holds [id, id + 1).
  for (int id = 1; id <= 8; ++id)
    exec(there, "INSERT INTO b VALUES (" + std::to_string(id) + ", " + std::to_string(1 + id % 2) + ", " +
                    std::to_string(id) + ", " + std::to_string(id + 1) + ")");
  {
    TQueryStatement list(here);
    list.PrepareStatement("SELECT id, von FROM b WHERE res = ? AND von > ? AND von < ? ORDER BY von");
    TQueryStatement count(here);
    count.PrepareStatement("SELECT COUNT(*) FROM b WHERE res = ? AND id <> ? AND von < ? AND bis > ?");
    const auto run = [](TQueryStatement& Statement, const TParameterBlock& Block) {
      TDataCursor* result = nullptr;
      AnsiString plan;
      const auto pointers = Block.Pointers();
      Statement.ExecuteStatement(result, Block.Count(), pointers, Block.Buffer.data(), plan);
      // The ids alone (the first column).
      TRows rows = kelvor::testing::CursorRows(*result);
      for (auto& row : rows) row.resize(1);
      return rows;
    };
    // Each statement's values, the resource's put in by Resource.
    using TResource = std::function<void(TParameterBlock&)>;
    const auto listedWith = [&](const TResource& Resource) {
      TParameterBlock block;
      Resource(block);
      block.AddFloat(0);
      block.AddFloat(20);
      return run(list, block);
    };
    const auto countedWith = [&](const TResource& Resource) {
      TParameterBlock block;
      Resource(block);
      block.AddInteger(0);
      block.AddFloat(20);
      block.AddFloat(0);
      return run(count, block);
    };
    const auto resource = [](int Res) { return TResource([Res](TParameterBlock& Block) { Block.AddInteger(Res); }); };
    // Each step runs both statements for the other resource first, so that
    // the runs checked are runs again with new values.
    const auto expect = [&](const TRows& Rows) {
      listedWith(resource(2));
      countedWith(resource(2));
      EXPECT_EQ(listedWith(resource(1)), Rows);
      EXPECT_EQ(countedWith(resource(1)), (TRows{{std::to_string(Rows.size())}}));
    };
    expect({{"2"}, {"4"}, {"6"}, {"8"}});
    exec(there, "INSERT INTO b VALUES (10, 1, 5.5, 6.5)");
    expect({{"2"}, {"4"}, {"10"}, {"6"}, {"8"}});
    exec(there, "DELETE FROM b WHERE id = 4");
    exec(there, "UPDATE b SET res = 2 WHERE id = 6");
    expect({{"2"}, {"10"}, {"8"}});
    exec(there, "UPDATE b SET von = 9.5 WHERE id = 2");
    expect({{"10"}, {"8"}, {"2"}});

    // The resource as a float, then NULL, then an integer again.
    const TResource asFloat = [](TParameterBlock& Block) { Block.AddFloat(1); };
    const TResource asNull = [](TParameterBlock& Block) { Block.AddInteger(1, true); };
    EXPECT_EQ(listedWith(asFloat), (TRows{{"10"}, {"8"}, {"2"}}));
    EXPECT_EQ(countedWith(asFloat), (TRows{{"3"}}));
    EXPECT_EQ(listedWith(asNull), TRows{});
    EXPECT_EQ(countedWith(asNull), (TRows{{"0"}}));
    exec(there, "INSERT INTO b VALUES (12, 1, 1, 2)");
    expect({{"12"}, {"10"}, {"8"}, {"2"}});
  }
}

// Joins prepared on one workstation show, on their next run, what another
// committed since the last one, in every table they read: a table read
// under three names (checked for changes once per run for all of them),
// the second of two tables (checked on its own), and the second name of an
// UPDATE's own table.
TEST_F(TQueryStatementTest, APreparedJoinShowsAnotherWorkstationsCommits) {
  TWorkstations workstations(*this);
  TDataDirectory& here = workstations.Here;
  TDataDirectory& there = workstations.There;
  const auto exec = &TQueryStatementTest::Exec;
  for (const char* text :
       {"CREATE TABLE s (id INTEGER, nxt INTEGER, v INTEGER, PRIMARY KEY (id))",
        "CREATE TABLE t (id INTEGER, w INTEGER, PRIMARY KEY (id))", "INSERT INTO s VALUES (1, 2, 10)",
        "INSERT INTO s VALUES (2, 1, 20)", "INSERT INTO t VALUES (1, 100)", "INSERT INTO t VALUES (2, 200)"})
    exec(there, text);
  {
    TQueryStatement self(here);
    self.PrepareStatement("SELECT a.id, b.v, c.v FROM s a, s b, s c WHERE a.nxt = b.id AND b.nxt = c.id");
    TQueryStatement pair(here);
    pair.PrepareStatement("SELECT s.id, t.w FROM s, t WHERE s.nxt = t.id");
    const auto run = [](TQueryStatement& Statement) {
      TDataCursor* result = nullptr;
      AnsiString plan;
      Statement.ExecuteStatement(result, 0, {}, nullptr, plan);
      // Sorted: the join order may pick either driver.
      TRows rows = kelvor::testing::CursorRows(*result);
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    EXPECT_EQ(run(self), (TRows{{"1", "20", "10"}, {"2", "10", "20"}}));
    EXPECT_EQ(run(pair), (TRows{{"1", "200"}, {"2", "100"}}));
    exec(there, "INSERT INTO s VALUES (3, 3, 30)");
    exec(there, "UPDATE s SET v = 11 WHERE id = 1");
    exec(there, "UPDATE t SET w = 201 WHERE id = 2");
    exec(there, "INSERT INTO t VALUES (3, 300)");
    EXPECT_EQ(run(self), (TRows{{"1", "20", "11"}, {"2", "11", "20"}, {"3", "30", "30"}}));
    EXPECT_EQ(run(pair), (TRows{{"1", "201"}, {"2", "100"}, {"3", "300"}}));
    // Only the second table changes now.
    exec(there, "UPDATE t SET w = 101 WHERE id = 1");
    EXPECT_EQ(run(pair), (TRows{{"1", "201"}, {"2", "101"}, {"3", "300"}}));
  }
  // A change whose target it reads under a second name leaves that name's
  // cursor where it is while it writes (its own writes must not move it):
  // the other workstation's rows come in at the run's start or not at all.
  exec(there, "CREATE TABLE u (id INTEGER, nxt INTEGER, v INTEGER, PRIMARY KEY (id))");
  for (const char* text :
       {"INSERT INTO u VALUES (1, 2, 0)", "INSERT INTO u VALUES (2, 1, 0)", "INSERT INTO u VALUES (3, 3, 0)"})
    exec(there, text);
  {
    TQueryStatement update(here);
    update.PrepareStatement("UPDATE u SET v = b.id FROM u, u b WHERE u.id = b.nxt");
    const auto change = [&] {
      TDataCursor* result = nullptr;
      AnsiString plan;
      update.ExecuteStatement(result, 0, {}, nullptr, plan);
      return update.RowsAffected();
    };
    EXPECT_EQ(change(), 3);
    exec(there, "INSERT INTO u VALUES (11, 12, 0)");
    exec(there, "INSERT INTO u VALUES (12, 11, 0)");
    EXPECT_EQ(change(), 5);
    EXPECT_EQ(Exec(there, "SELECT id, v FROM u"),
              (TRows{{"1", "2"}, {"2", "1"}, {"3", "3"}, {"11", "12"}, {"12", "11"}}));
  }
}

// A plain SELECT reads its driver's rows straight from the key range that
// answers its WHERE filter, the filter's bit set left unbuilt, on its first
// run (a fresh statement) as on each run again of a prepared one: the rows,
// their order (the driver's index, or ORDER BY), memo values, rows written
// between runs and the progress reported are the same either way. A filter
// that no single range answers, and a NULL value, take the bit set.
TEST_F(TQueryStatementTest, APlainListReadsItsKeyRangeOnEveryRun) {
  Execute("CREATE TABLE slots (id AUTOINC, res INTEGER, s FLOAT, note MEMO, PRIMARY KEY (id))");
  Execute("CREATE INDEX ByResStart ON slots (res, s)");
  // Written latest first, so that the primary order runs against the range's.
  for (int h = 20; h >= 0; --h)
    for (int r = 1; r <= 3; ++r)
      Execute("INSERT INTO slots (res, s, note) VALUES (" + std::to_string(r) + ", " + std::to_string(h) +
              ", " + (h % 3 == 0 ? std::string("NULL") : "'n" + std::to_string(r * 100 + h) + "'") + ")");
  struct TProgress {
    static void Record(void* Data, uint16_t Percent, bool&) {
      static_cast<std::vector<uint16_t>*>(Data)->push_back(Percent);
    }
  };
  FSession->SetProgress(200);  // every row reported
  struct TList {
    const char* Text;  // with ? for res, then the two bounds
    bool Range;        // one key range answers the WHERE condition
  } lists[] = {
      {"SELECT id, s, note FROM slots WHERE res = ? AND s > ? AND s < ?", true},
      {"SELECT s, id FROM slots WHERE res = ? AND s >= ? AND s <= ? ORDER BY s DESC", true},
      {"SELECT id FROM slots WHERE res = ? AND (s < ? OR s > ?)", false},
  };
  const auto bitSetBuilt = [](TQueryStatement& Statement) {
    const TCursorFilters& filters = Statement.DataQuery()->MasterSourceTable()->DataCursor()->Filters();
    EXPECT_EQ(filters.Count(), 1);
    return filters.Count() == 1 && filters.At(0).IsActive();
  };
  for (const TList& list : lists) {
    SCOPED_TRACE(list.Text);
    TQueryStatement prepared(*FDatabase);
    prepared.SetWantLiveResult(false);
    prepared.PrepareStatement(list.Text);
    std::vector<uint16_t> reported;
    prepared.SetAbortProgressCallback(&reported, &TProgress::Record);
    // Runs the prepared statement and a fresh one with the values as
    // literals; answers whether the prepared one's filter's bit set was
    // built (the fresh one's, on its first run, must agree). Res 0: NULL.
    const auto check = [&](int Res, double Low, double High) -> bool {
      SCOPED_TRACE(::testing::Message() << Res << " " << Low << " " << High);
      TParameterBlock block;
      block.AddInteger(Res, Res == 0);
      block.AddFloat(Low);
      block.AddFloat(High);
      reported.clear();
      TDataCursor* result = nullptr;
      AnsiString plan;
      const auto pointers = block.Pointers();
      prepared.ExecuteStatement(result, block.Count(), pointers, block.Buffer.data(), plan);
      const TRows rows = kelvor::testing::CursorRows(*result);
      const bool built = bitSetBuilt(prepared);
      std::string text = list.Text;
      for (const std::string& value :
           {Res == 0 ? std::string("NULL") : std::to_string(Res), std::to_string(Low), std::to_string(High)})
        text.replace(text.find('?'), 1, value);
      TQueryStatement fresh(*FDatabase);
      fresh.SetWantLiveResult(false);
      std::vector<uint16_t> freshReported;
      fresh.SetAbortProgressCallback(&freshReported, &TProgress::Record);
      fresh.PrepareStatement(text);
      fresh.ExecuteStatement(result, 0, {}, nullptr, plan);
      EXPECT_EQ(rows, kelvor::testing::CursorRows(*result));
      EXPECT_EQ(reported, freshReported);
      // A negative literal is a negation, not a constant: no range answers it.
      EXPECT_EQ(bitSetBuilt(fresh), built || Low < 0);
      return built;
    };
    // Inside, around, at the end, empty, reversed, between keys; the first
    // run is the prepared statement's too.
    const double windows[][2] = {{3, 9}, {-1, 30}, {20, 21}, {7, 7}, {9, 3}, {4.5, 5.5}};
    for (int res = 1; res <= 4; ++res)
      for (const auto& window : windows) EXPECT_EQ(check(res, window[0], window[1]), !list.Range);
    // A NULL value takes part in no range; the next value is read from it again.
    EXPECT_TRUE(check(0, 3, 9));
    EXPECT_EQ(check(2, 3, 9), !list.Range);
    // Rows written, moved out and deleted between runs.
    Execute("INSERT INTO slots (res, s, note) VALUES (2, 5.5, 'new')");
    Execute("UPDATE slots SET s = 40 WHERE res = 2 AND s = 6");
    Execute("DELETE FROM slots WHERE res = 2 AND s = 7");
    check(2, 3, 9);
    Execute("DELETE FROM slots WHERE res = 2 AND s = 5.5");
    Execute("UPDATE slots SET s = 6 WHERE res = 2 AND s = 40");
    Execute("INSERT INTO slots (res, s) VALUES (2, 7)");
    check(2, 3, 9);
  }

  // A run that writes its plan builds the bit set, and its plan is a fresh
  // run's; a grouped or distinct result reads its rows through the bit set.
  TQueryStatement planned(*FDatabase);
  planned.SetWantLiveResult(false);
  planned.PrepareStatement("SELECT id FROM slots WHERE res = 1 AND s > 3");
  TDataCursor* result = nullptr;
  AnsiString plan;
  planned.ExecuteStatement(result, 0, {}, nullptr, plan, {.GeneratePlan = true});
  EXPECT_TRUE(bitSetBuilt(planned));
  EXPECT_NE(plan.find("WHERE"), AnsiString::npos) << plan;
  for (const char* text : {"SELECT DISTINCT res FROM slots WHERE res = 1 AND s > 3",
                           "SELECT res, COUNT(*) FROM slots WHERE res = 1 AND s > 3 GROUP BY res"}) {
    SCOPED_TRACE(text);
    TQueryStatement other(*FDatabase);
    other.SetWantLiveResult(false);
    other.PrepareStatement(text);
    other.ExecuteStatement(result, 0, {}, nullptr, plan);
    EXPECT_TRUE(bitSetBuilt(other));
  }
}

// A canned result run again starts on its first row, however the caller
// left the last run's rows: read part way, under a filter of its own (which
// goes with those rows), or not read at all.
TEST_F(TQueryStatementTest, ARunAgainShowsItsRowsFromTheFirst) {
  Execute("CREATE TABLE slots (id AUTOINC, res INTEGER, s FLOAT, PRIMARY KEY (id))");
  Execute("CREATE INDEX ByResStart ON slots (res, s)");
  for (int h = 9; h >= 0; --h)
    for (int r = 1; r <= 2; ++r)
      Execute("INSERT INTO slots (res, s) VALUES (" + std::to_string(r) + ", " + std::to_string(h) + ")");
  TQueryStatement prepared(*FDatabase);
  prepared.SetWantLiveResult(false);
  prepared.PrepareStatement("SELECT s, id FROM slots WHERE res = ? AND s > ? AND s < ? ORDER BY s");
  const auto run = [&](int Res, double Low, double High) -> TDataCursor& {
    TParameterBlock block;
    block.AddInteger(Res);
    block.AddFloat(Low);
    block.AddFloat(High);
    TDataCursor* result = nullptr;
    AnsiString plan;
    const auto pointers = block.Pointers();
    prepared.ExecuteStatement(result, block.Count(), pointers, block.Buffer.data(), plan);
    return *result;
  };
  // The first column of each row from where the cursor stands.
  const auto startsFromHere = [](TDataCursor& Result) {
    std::vector<std::string> values;
    std::vector<uint8_t> record(Result.RecordSize());
    while (Result.GetNextRecord(record.data()) == 0)
      values.push_back(kelvor::testing::FieldText(Result, Result.GetFieldDefinition(1), record.data()));
    return values;
  };
  struct TLeave {
    int Read;            // rows the caller reads before the next run
    const char* Filter;  // the caller's filter on the rows (empty: none)
  } leaves[] = {{0, ""}, {3, ""}, {2, "s > 4"}, {0, "s < 0"}, {99, ""}};
  for (int res = 1; res <= 2; ++res) {
    for (const TLeave& leave : leaves) {
      SCOPED_TRACE(::testing::Message() << res << " " << leave.Read << " '" << leave.Filter << "'");
      TDataCursor& result = run(res, 1, 8);
      EXPECT_EQ(startsFromHere(result), (std::vector<std::string>{"2", "3", "4", "5", "6", "7"}));
      result.SetToBegin();
      for (int i = 0; i < leave.Read; ++i) result.GetNextRecord(nullptr);
      if (*leave.Filter != 0) result.ActivateFilter(result.AddFilter(nullptr, leave.Filter, nullptr, nullptr, {}));
      TDataCursor& again = run(res, 0, 5);
      EXPECT_EQ(again.Filters().Count(), 0);
      EXPECT_EQ(startsFromHere(again), (std::vector<std::string>{"1", "2", "3", "4"}));
    }
  }
}

// A prepared statement whose text values grow and shrink from run to run:
// each run answers as a fresh statement with the value written in, through
// the WHERE filter and function results longer than any column.
TEST_F(TQueryStatementTest, TextValuesGrowAndShrinkBetweenRuns) {
  Execute("CREATE TABLE notes (id INTEGER, body VARCHAR(500), PRIMARY KEY (id))");
  const size_t lengths[] = {0, 1, 33, 39, 40, 41, 300, 500};
  for (size_t i = 0; i < std::size(lengths); ++i)
    Execute("INSERT INTO notes VALUES (" + std::to_string(i) + ", '" + std::string(lengths[i], 'a') + "')");
  const std::string text =
      "SELECT id, LENGTH(body) FROM notes WHERE body = ? OR UPPER(body) || 'z' = UPPER(?) || 'z' ORDER BY id";
  TQueryStatement prepared(*FDatabase);
  prepared.SetWantLiveResult(false);
  prepared.PrepareStatement(text);
  // Lengths up, down and across the sizes a value keeps in its node.
  const size_t order[] = {2999, 1, 1025, 40, 0, 41, 1024, 39, 300, 33, 1023, 500, 2999, 0};
  for (const size_t length : order) {
    SCOPED_TRACE(length);
    const std::string value(length, 'a');
    TParameterBlock block;
    for (int i = 0; i < 2; ++i) block.AddString(value);
    TDataCursor* result = nullptr;
    AnsiString plan;
    const auto pointers = block.Pointers();
    prepared.ExecuteStatement(result, block.Count(), pointers, block.Buffer.data(), plan);
    const TRows rows = kelvor::testing::CursorRows(*result);
    const std::string literal = "'" + value + "'";
    std::string written = text;
    for (size_t at = written.find('?'); at != std::string::npos; at = written.find('?'))
      written.replace(at, 1, literal);
    EXPECT_EQ(rows, Rows(written));
    // (An empty text is NULL and matches nothing.)
    if (length > 0) {
      EXPECT_EQ(rows.size(), static_cast<size_t>(std::count(std::begin(lengths), std::end(lengths), length)));
    }
  }
}

// Many statements open at once on one database, each with its result, freed
// in an order other than the one they were made in: the results left stay
// whole and a statement made afterwards answers as the first did.
TEST_F(TQueryStatementTest, ManyStatementsOpenAtOnceFreedInAnyOrder) {
  Execute("CREATE TABLE notes (id INTEGER, body VARCHAR(200), PRIMARY KEY (id))");
  for (int i = 0; i < 6; ++i)
    Execute("INSERT INTO notes VALUES (" + std::to_string(i) + ", '" + std::string(30 * i, 'b') + "')");
  constexpr int kCount = 6;
  std::vector<std::unique_ptr<TQueryStatement>> statements;
  std::vector<TDataCursor*> results;
  std::vector<TRows> expected;
  for (int i = 0; i < kCount; ++i) {
    const std::string text = "SELECT id, body || '" + std::string(20 * i, 'c') +
                             "' FROM notes WHERE id >= " + std::to_string(i) + " ORDER BY id DESC";
    expected.push_back(Rows(text));
    ASSERT_EQ(expected.back().size(), static_cast<size_t>(kCount - i));
    auto statement = std::make_unique<TQueryStatement>(*FDatabase);
    statement->SetWantLiveResult(false);
    statement->PrepareStatement(text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement->ExecuteStatement(result, 0, {}, nullptr, plan);
    ASSERT_NE(result, nullptr);
    results.push_back(result);
    statements.push_back(std::move(statement));
  }
  const int freeOrder[kCount] = {2, 0, 5, 3, 1, 4};
  for (const int freed : freeOrder) {
    SCOPED_TRACE(freed);
    statements[static_cast<size_t>(freed)].reset();
    for (size_t i = 0; i < statements.size(); ++i) {
      if (statements[i] == nullptr) continue;
      EXPECT_EQ(kelvor::testing::CursorRows(*results[i]), expected[i]) << i;
    }
  }
  EXPECT_EQ(Rows("SELECT id, body || '' FROM notes WHERE id >= 0 ORDER BY id DESC"), expected[0]);
}

// A run's row buffers outlive its statement for the next one made on the
// thread where it went: wide and narrow results in turn, statements made on
// one thread and freed on another, and one whose preparation failed never
// show another statement's bytes.
TEST_F(TQueryStatementTest, RowBuffersLeftByOneStatementServeTheNext) {
  Execute("CREATE TABLE w (id INTEGER, a VARCHAR(250), b VARCHAR(250), n INTEGER, PRIMARY KEY (id))");
  Execute("INSERT INTO w VALUES (1, '" + std::string(250, 'x') + "', '" + std::string(250, 'y') + "', 7)");
  Execute("INSERT INTO w VALUES (2, 'p', NULL, NULL)");
  const std::string wideText = "SELECT id, a, b, n FROM w WHERE id > 0 ORDER BY id";
  const std::string narrowText = "SELECT n, id FROM w WHERE id > 0 ORDER BY id DESC";
  const TRows wide = {{"1", std::string(250, 'x'), std::string(250, 'y'), "7"}, {"2", "p", "NULL", "NULL"}};
  const TRows narrow = {{"NULL", "2"}, {"7", "1"}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Rows(wideText), wide);
    EXPECT_EQ(Rows(narrowText), narrow);
    EXPECT_EQ(RaisedBy([&] { Execute("SELECT nothing FROM w ORDER BY id"); }).Code, KELVOR_SQLPARSE);
    EXPECT_EQ(Rows(narrowText), narrow);
    // Made and run here, freed on another thread; made there, freed here.
    std::unique_ptr<TQueryStatement> here = Canned(*FDatabase, wideText);
    EXPECT_EQ(kelvor::testing::CursorRows(*RunResult(*here)), wide);
    std::unique_ptr<TQueryStatement> there;
    TRows thereRows;
    std::thread([&] {
      there = Canned(*FDatabase, narrowText);
      thereRows = kelvor::testing::CursorRows(*RunResult(*there));
      here.reset();
    }).join();
    EXPECT_EQ(thereRows, narrow);
    EXPECT_EQ(Rows(wideText), wide);
    there.reset();
    EXPECT_EQ(Rows(narrowText), narrow);
  }
}

// The keeping path of the spare row buffers (sanitizer builds keep none by
// default): a finished run's memory serves the next run on its thread only,
// emptied; too large a buffer and a second spare are not kept.
TEST(SpareRowBuffersTest, AFinishedRunsMemoryServesTheNextRunOnItsThread) {
  using TSpare = TSpareRowBuffers<true>;
  std::thread([] {
    TResultRowBuffers first;
    first.Row.assign(300, 7);
    first.Columns.resize(4);
    const uint8_t* memory = first.Row.data();
    TSpare::Give(first);
    EXPECT_TRUE(first.Row.empty());
    EXPECT_EQ(first.Row.capacity(), 0U);
    TResultRowBuffers other;
    other.Row.assign(100, 1);
    TSpare::Give(other);  // a spare is held already: other keeps its memory
    EXPECT_TRUE(other.Row.empty());
    EXPECT_GE(other.Row.capacity(), 100U);

    std::thread([] {
      TResultRowBuffers elsewhere;
      TSpare::Take(elsewhere);
      EXPECT_EQ(elsewhere.Row.capacity(), 0U);
    }).join();

    TResultRowBuffers next;
    TSpare::Take(next);
    EXPECT_TRUE(next.Row.empty());
    EXPECT_GE(next.Row.capacity(), 300U);
    EXPECT_EQ(next.Row.data(), memory);
    EXPECT_GE(next.Columns.capacity(), 4U);

    TResultRowBuffers large;
    large.Row.resize(TSpare::kMaxBytes + 1);
    TSpare::Give(large);
    TResultRowBuffers after;
    TSpare::Take(after);
    EXPECT_EQ(after.Row.capacity(), 0U);
  }).join();
}

// Statements of databases in folders make their results in the session's
// in-memory database: made and freed in mixed order on two databases, with
// failing ones among them, every result stays whole and none is left behind
// (once all are freed the session lists only the two databases); a session
// closed with a statement open resets it, and its owner frees it afterwards.
TEST_F(TQueryStatementTest, FolderDatabasesResultsComeAndGo) {
  TTempFolder first("kelvor-sql-first-");
  TTempFolder second("kelvor-sql-second-");
  TDataSession& session = StartDataSession(Engine());
  std::array<TDataDirectory*, 2> databases = {&session.OpenDataDirectory("First", first.Path()),
                                              &session.OpenDataDirectory("Second", second.Path())};
  const auto run = [](TDataDirectory& Database, const std::string& Text, TDataCursor** Result = nullptr) {
    auto statement = std::make_unique<TQueryStatement>(Database);
    statement->PrepareStatement(Text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement->ExecuteStatement(result, 0, {}, nullptr, plan);
    if (Result != nullptr) *Result = result;
    return statement;
  };
  for (size_t d = 0; d < databases.size(); ++d) {
    run(*databases[d], "CREATE TABLE t (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))");
    for (int id = 1; id <= 3; ++id)
      run(*databases[d], "INSERT INTO t VALUES (" + std::to_string(id * static_cast<int>(d + 1)) + ", 'n')");
  }
  const TRows expected[2] = {{{"3"}, {"2"}, {"1"}}, {{"6"}, {"4"}, {"2"}}};
  const std::string list = "SELECT id FROM t WHERE name = 'n' ORDER BY id DESC";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::array<TDataCursor*, 2> results{};
    auto a = run(*databases[0], list, &results[0]);
    EXPECT_EQ(RaisedBy([&] { run(*databases[1], "SELECT nothing FROM t ORDER BY id"); }).Code,
              KELVOR_SQLPARSE);
    auto b = run(*databases[1], list, &results[1]);
    EXPECT_EQ(RaisedBy([&] { run(*databases[0], "SELECT id FROM missing ORDER BY id"); }).Code,
              KELVOR_OSENOENT);
    auto c = run(*databases[0], "SELECT COUNT(*) FROM t WHERE name = 'n'");
    (round % 2 == 0 ? a : b).reset();
    const size_t left = round % 2 == 0 ? 1 : 0;
    EXPECT_EQ(kelvor::testing::CursorRows(*results[left]), expected[left]);
    c.reset();
    (round % 2 == 0 ? b : a).reset();
    EXPECT_EQ(session.DataDirectoryList().size(), 2u);
  }
  auto open = run(*databases[1], list);
  CloseDataSession(Engine(), &session);
  EXPECT_EQ(open->DataQuery(), nullptr);
  open.reset();
}

// A statement's result table stays with the in-memory database when the
// statement goes as its last user, and the next statement asking for the same
// table takes it up emptied: it never shows an earlier statement's rows, a
// differing result (other columns, another database's origins) makes its
// own table, and nothing stays once the session closes.
TEST_F(TQueryStatementTest, AFreedResultTableServesTheNextEqualStatementOnly) {
  TTempFolder first("kelvor-sql-kept-first-");
  TTempFolder second("kelvor-sql-kept-second-");
  TDataSession& session = StartDataSession(Engine());
  TDataDirectory& one = session.OpenDataDirectory("First", first.Path());
  TDataDirectory& two = session.OpenDataDirectory("Second", second.Path());
  struct TRun {
    std::unique_ptr<TQueryStatement> Statement;
    TDataCursor* Result = nullptr;
    AnsiString DataFile;  // the result table's data file
  };
  const auto prepare = [](TDataDirectory& Database, const std::string& Text) {
    TRun run;
    run.Statement = std::make_unique<TQueryStatement>(Database);
    run.Statement->SetWantLiveResult(false);
    run.Statement->PrepareStatement(Text);
    TDataCursor* result = run.Statement->DataQuery()->ResultTable();
    if (result != nullptr && result->DataTable() != nullptr)
      run.DataFile = result->DataTable()->DataFile().FileName();
    return run;
  };
  const auto execute = [](TRun& Run) {
    AnsiString plan;
    Run.Statement->ExecuteStatement(Run.Result, 0, {}, nullptr, plan);
    return Run.Result != nullptr ? kelvor::testing::CursorRows(*Run.Result) : TRows{};
  };
  const auto run = [&](TDataDirectory& Database, const std::string& Text) {
    TRun made = prepare(Database, Text);
    return execute(made);
  };
  const auto exists = [&](const AnsiString& File) {
    return FileRegistryOf(Engine()).FileExists(File, true, false);
  };
  for (TDataDirectory* database : {&one, &two}) {
    run(*database, "CREATE TABLE t (id INTEGER, name VARCHAR(20), note MEMO, PRIMARY KEY (id))");
    for (int id = 1; id <= 4; ++id) {
      run(*database, "INSERT INTO t VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) + "', '" +
                         std::string(static_cast<size_t>(id) * 300, 'm') + "')");
    }
  }
  const auto list = [](int From) {
    return "SELECT id, name, note FROM t WHERE id >= " + std::to_string(From) + " ORDER BY id DESC";
  };
  const auto ids = [](const TRows& Rows) {
    std::vector<std::string> column;
    for (const auto& row : Rows) column.push_back(row.at(0));
    return column;
  };

  TRun a = prepare(one, list(1));
  EXPECT_EQ(ids(execute(a)), (std::vector<std::string>{"4", "3", "2", "1"}));
  const AnsiString kept = a.DataFile;
  a.Statement.reset();
  EXPECT_TRUE(exists(kept)) << "kept for the next statement";

  // Equal table, fewer rows: only just prepared it is empty, run it has its own.
  TRun b = prepare(one, list(3));
  EXPECT_EQ(b.DataFile, kept);
  EXPECT_EQ(b.Statement->DataQuery()->ResultTable()->RecordCount(), 0);
  const TRows three = execute(b);
  EXPECT_EQ(ids(three), (std::vector<std::string>{"4", "3"}));
  EXPECT_EQ(three.front().at(2), std::string(1200, 'm'));
  b.Statement.reset();

  // Cases that must not take the kept table up, each checked against the
  // same statement run while another holds the in-memory database (which
  // keeps nothing then).
  const struct {
    const char* Name;
    TDataDirectory* Database;
    std::string Text;
  } cases[] = {
      {"other columns", &one, "SELECT name, id FROM t ORDER BY name DESC"},
      {"another database's origins", &two, list(2)},
      {"a grouped result", &one, "SELECT COUNT(*), name FROM t GROUP BY name"},
      {"an enciphered result under the kept name", &one, list(2) + " ENCRYPTED WITH 'geheim'"},
      {"the first again", &one, list(2)},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.Name);
    TRun holder = prepare(two, "SELECT id FROM t ORDER BY id DESC");
    const TRows expected = run(*item.Database, item.Text);
    holder.Statement.reset();
    TRun taken = prepare(*item.Database, item.Text);
    EXPECT_EQ(taken.Statement->DataQuery()->ResultTable()->RecordCount(), 0);
    EXPECT_EQ(execute(taken), expected);
  }

  // A failing statement between two equal ones leaves the kept table whole.
  EXPECT_EQ(RaisedBy([&] { run(one, "SELECT nothing FROM t ORDER BY id"); }).Code, KELVOR_SQLPARSE);
  EXPECT_EQ(ids(run(one, list(2))), (std::vector<std::string>{"4", "3", "2"}));

  // A result its caller closed goes as before.
  TRun closed = prepare(one, list(1));
  execute(closed);
  const AnsiString closedFile = closed.DataFile;
  closed.Result->CloseCursor();
  closed.Statement.reset();
  EXPECT_FALSE(exists(closedFile));

  // Nothing stays when the session closes, with a table kept or a statement open.
  TRun last = prepare(one, list(4));
  execute(last);
  const AnsiString lastFile = last.DataFile;
  last.Statement.reset();
  EXPECT_TRUE(exists(lastFile));
  TRun open = prepare(two, list(1));
  execute(open);
  const AnsiString openFile = open.DataFile;
  CloseDataSession(Engine(), &session);
  EXPECT_FALSE(exists(lastFile));
  EXPECT_FALSE(exists(openFile));
  open.Statement.reset();
}

// A kept table is taken up emptied, and its first run then skips the empty:
// rows a caller wrote through the result cursor it got before that run
// still go (whether it got the cursor from the statement or its query).
TEST_F(TQueryStatementTest, RowsWrittenIntoATakenUpResultBeforeItsFirstRunGo) {
  TTempFolder folder("kelvor-sql-kept-written-");
  TDataSession& session = StartDataSession(Engine());
  TDataDirectory& database = session.OpenDataDirectory("Written", folder.Path());
  const auto prepare = [&](const std::string& Text) { return Canned(database, Text); };
  const auto execute = [](TQueryStatement& Statement) {
    TDataCursor* result = RunResult(Statement);
    return result != nullptr ? kelvor::testing::CursorRows(*result) : TRows{};
  };
  execute(*prepare("CREATE TABLE t (id INTEGER, PRIMARY KEY (id))"));
  execute(*prepare("INSERT INTO t VALUES (1)"));
  execute(*prepare("INSERT INTO t VALUES (2)"));
  const std::string list = "SELECT id FROM t ORDER BY id";
  const TRows expected = {{"1"}, {"2"}};
  EXPECT_EQ(execute(*prepare(list)), expected);
  for (const bool throughQuery : {false, true}) {
    SCOPED_TRACE(throughQuery);
    auto statement = prepare(list);
    TDataCursor& result = throughQuery ? *statement->DataQuery()->ResultTable() : *statement->ResultTable();
    std::vector<uint8_t> record(result.RecordSize(), 0);
    result.AppendRecord(record.data());
    ASSERT_EQ(result.RecordCount(), 1);
    EXPECT_EQ(execute(*statement), expected);
    // Run again, and by a statement that leaves the cursor alone.
    EXPECT_EQ(execute(*statement), expected);
    statement.reset();
    EXPECT_EQ(execute(*prepare(list)), expected);
  }
  CloseDataSession(Engine(), &session);
}

// The next equal statement takes up the freed one's result cursor with its
// table: whatever the freed statement's caller left on the cursor (a filter,
// another order, read-only, a position, full-text words, an open memo), it
// shows what a new cursor over a new table shows, and runs as one.
TEST_F(TQueryStatementTest, ATakenUpResultCursorStartsAsANewOne) {
  TTempFolder folder("kelvor-sql-kept-cursor-");
  TDataSession& session = StartDataSession(Engine());
  TDataDirectory& database = session.OpenDataDirectory("Cursor", folder.Path());
  const auto prepare = [&](const std::string& Text) { return Canned(database, Text); };
  const auto execute = RunResult;
  execute(*prepare("CREATE TABLE t (id INTEGER, note MEMO, PRIMARY KEY (id))"));
  for (int id = 1; id <= 4; ++id)
    execute(
        *prepare("INSERT INTO t VALUES (" + std::to_string(id) + ", '" + std::string(100u * id, 'm') + "')"));
  const std::string list = "SELECT id, note FROM t WHERE id >= 2 ORDER BY id DESC";
  // What a result cursor shows just prepared and then run; a filter added
  // and dropped on the way gives its handle.
  struct TSeen {
    bool Open, ReadOnly, Filtered, Ranged, TriggersSuppressed;
    uint8_t IndexPos;
    int32_t Records, Filters;
    size_t StopWords;
    TFilterHandle Handle;
    TRows Rows;
    bool operator==(const TSeen&) const = default;
  };
  const auto seen = [&](TQueryStatement& Statement) {
    TDataCursor& cursor = *Statement.ResultTable();
    TSeen taken{cursor.IsOpen(),
                cursor.ReadOnly(),
                cursor.FiltersInEffect(),
                cursor.RangeInEffect(),
                cursor.SuppressTriggers(),
                cursor.IndexPos(),
                cursor.RecordCount(),
                cursor.Filters().Count(),
                cursor.TextStopWords().Count(),
                0,
                {}};
    taken.Handle = cursor.AddFilter(nullptr, "id > 0", nullptr, nullptr);
    cursor.DropFilter(taken.Handle);
    taken.Rows = kelvor::testing::CursorRows(*execute(Statement));
    return taken;
  };
  // A new cursor: made while another statement holds the in-memory database.
  auto holder = prepare("SELECT id FROM t");
  auto fresh = prepare(list);
  const TSeen expected = seen(*fresh);
  ASSERT_EQ(expected.Rows.size(), 3u);
  fresh.reset();
  holder.reset();

  auto used = prepare(list);
  TDataCursor& result = *execute(*used);
  const AnsiString file = result.DataTable()->DataFile().FileName();
  result.ActivateFilter(result.AddFilter(nullptr, "id > 2", nullptr, nullptr));
  result.SetIndexPos(kNoIndexSlot);
  std::vector<uint8_t> record(result.RecordSize());
  ASSERT_EQ(result.GetNextRecord(record.data()), 0);
  int32_t size = 0;
  result.OpenBlob(2, record.data(), bmReadWrite, size);
  TLocaleStringList words;
  words.Add("und");
  result.SetTextIndexParams(&words, GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars());
  result.SetReadOnly(true);
  used.reset();

  auto taken = prepare(list);
  ASSERT_EQ(taken->ResultTable()->DataTable()->DataFile().FileName(), file) << "taken up";
  EXPECT_EQ(seen(*taken), expected);
  CloseDataSession(Engine(), &session);
}

// A result table its caller reshaped is not kept, also after its shape was
// found unchanged at an earlier keep (the next equal statement then makes
// its own table, without what the caller added).
TEST_F(TQueryStatementTest, AResultTableReshapedByItsCallerIsNotKept) {
  TTempFolder folder("kelvor-sql-kept-reshaped-");
  TDataSession& session = StartDataSession(Engine());
  TDataDirectory& database = session.OpenDataDirectory("Reshaped", folder.Path());
  const auto prepare = [&](const std::string& Text) { return Canned(database, Text); };
  const std::string list = KeptListOverTwoRows(database);
  const TRows expected = {{"1", "b"}, {"2", "a"}};
  auto first = prepare(list);
  const AnsiString file = RunResult(*first)->DataTable()->DataFile().FileName();
  const int32_t indexes = first->ResultTable()->IndexCount();
  first.reset();
  // Taken up twice unchanged, then given an index of its caller's.
  for (int run = 0; run < 2; ++run) {
    auto again = prepare(list);
    ASSERT_EQ(again->ResultTable()->DataTable()->DataFile().FileName(), file) << "taken up";
    EXPECT_EQ(kelvor::testing::CursorRows(*RunResult(*again)), expected);
  }
  auto reshaped = prepare(list);
  TDataCursor& result = *RunResult(*reshaped);
  ASSERT_EQ(result.DataTable()->DataFile().FileName(), file) << "taken up";
  TIndexDefinition index{};
  index.IndexName.Set("ByName");
  index.KeyFieldCount = 1;
  index.KeyFields[0] = 2;
  result.AddSecondaryIndex(index, {});
  ASSERT_EQ(result.IndexCount(), indexes + 1);
  reshaped.reset();

  auto next = prepare(list);
  EXPECT_EQ(next->ResultTable()->IndexCount(), indexes);
  EXPECT_EQ(kelvor::testing::CursorRows(*RunResult(*next)), expected);
  EXPECT_EQ(next->ResultTable()->IndexCount(), indexes);
  next.reset();
  CloseDataSession(Engine(), &session);
}

// A table its caller made anew on a result cursor (closed, then created
// with other definitions) is not kept under the shape of the table the
// statement made: the next equal statement makes its own.
TEST_F(TQueryStatementTest, ATableRemadeOnTheResultCursorIsNotKept) {
  TTempFolder folder("kelvor-sql-kept-remade-");
  TDataSession& session = StartDataSession(Engine());
  TDataDirectory& database = session.OpenDataDirectory("Remade", folder.Path());
  const auto prepare = [&](const std::string& Text) { return Canned(database, Text); };
  const std::string list = KeptListOverTwoRows(database);
  const TRows expected = {{"1", "b"}, {"2", "a"}};

  // Run 1: its table (A) is kept.
  auto first = prepare(list);
  const AnsiString file = RunResult(*first)->DataTable()->DataFile().FileName();
  first.reset();

  // Run 2 takes A up; the caller closes the cursor and makes table B on it:
  // the same header, an INTEGER where A has its VARCHAR.
  auto second = prepare(list);
  TDataCursor& result = *RunResult(*second);
  ASSERT_EQ(result.DataTable()->DataFile().FileName(), file) << "taken up";
  TCreateTableRequest request;
  {
    TDataTable& taken = *result.DataTable();
    TDataFile& data = taken.DataFile();
    TTableCreateParams& params = request.Table;
    params.LocaleID = data.LocaleID();
    params.UserMajorVersion = data.UserMajorVersion();
    params.UserMinorVersion = data.UserMinorVersion();
    params.Description = data.Description();
    params.IndexPageSize = data.IndexPageSize();
    params.BlobBlockSize = data.BlobBlockSize();
    for (int32_t position = 1; position <= data.FieldCount(); ++position)
      params.FieldDefinitions.push_back(*data.GetFieldDefinitionByPos(position));
    TFieldDefinition& name = params.FieldDefinitions.at(1);
    name.DataType = fldInteger;
    name.SubType = 0;
    name.Length = 0;
    const TIndexFile& index = std::as_const(taken.IndexFile());
    params.IndexCount = index.IndexCount();
    for (int32_t slot = 0; slot <= index.IndexCount(); ++slot)
      params.IndexDefinitions.push_back(index.GetIndexDefinition(static_cast<uint8_t>(slot)));
    request.Overwrite = true;
    request.OpenAfterCreate = true;
  }
  result.CloseCursor();
  result.CreateTable(request);
  ASSERT_TRUE(result.IsOpen());
  ASSERT_EQ(result.DataTable()->DataFile().GetFieldDefinitionByPos(2)->DataType, fldInteger);
  second.reset();

  // The next equal statement must not take B up as its result.
  auto next = prepare(list);
  TDataCursor* nextResult = nullptr;
  ASSERT_NO_THROW(nextResult = RunResult(*next));
  ASSERT_NE(nextResult, nullptr);
  EXPECT_EQ(nextResult->DataTable()->DataFile().GetFieldDefinitionByPos(2)->DataType, fldString);
  EXPECT_EQ(kelvor::testing::CursorRows(*nextResult), expected);
  next.reset();
  CloseDataSession(Engine(), &session);
}

TEST_F(TQueryStatementTest, TheDefaultRowLimitChangesNoResult) {
  Execute("CREATE TABLE accounts (id INTEGER, balance INTEGER)");
  for (int id = 1; id <= 3; ++id)
    Execute("INSERT INTO accounts VALUES (" + std::to_string(id) + ", " + std::to_string(id * 10) + ")");
  EXPECT_EQ(Rows("SELECT SUM(balance), COUNT(*) FROM accounts"), (TRows{{"60", "3"}}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM accounts"), (TRows{{"3"}}));
  EXPECT_EQ(Rows("SELECT id FROM accounts WHERE balance > 10 ORDER BY id DESC").size(), 2u);
}

TEST_F(TQueryStatementTest, MemoAndBlobParameterValues) {
  Parse("INSERT INTO t VALUES (?, ?, ?, ?)");
  TParameterBlock block;
  block.AddBlob(fstMemo, "0123456789");
  block.AddBlob(0, std::string("\0\1\2", 3));
  block.AddString("text");
  block.AddBlob(fstMemo, "");
  const auto pointers = block.Pointers();
  Statement().SetStatementParameters(block.Count(), pointers, block.Buffer.data());
  const auto& parameters = Statement().ConstantParameters();
  // A memo of 10 characters: size 11, the characters and a closing zero.
  EXPECT_EQ(parameters[0]->DataType, fldBlob);
  EXPECT_EQ(parameters[0]->SubType, fstMemo);
  EXPECT_EQ(parameters[0]->DataSize(), 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parameters[0]->Value()), 11), std::string("0123456789\0", 11));
  EXPECT_EQ(parameters[1]->DataSize(), 3);
  EXPECT_EQ(std::memcmp(parameters[1]->Value(), "\0\1\2", 3), 0);
  EXPECT_EQ(parameters[2]->DataSize(), 5);
  EXPECT_EQ(parameters[2]->StringValue(), "text");
  EXPECT_EQ(parameters[3]->DataSize(), 1);

  // A BLOB value whose length is negative is refused.
  TParameterBlock bad;
  bad.AddBlob(0, "x");
  const int32_t negative = -5;
  std::memcpy(&bad.Buffer[1], &negative, 4);
  const auto badPointers = bad.Pointers();
  EXPECT_EQ(RaisedBy([&] { Statement().SetStatementParameters(1, badPointers, bad.Buffer.data()); }).Code,
            KELVOR_SQLEXEC);
}

TEST_F(TQueryStatementTest, AFailedParseLeavesNoParameters) {
  EXPECT_EQ(ParseError("SELECT a FROM t WHERE a = ? AND").Code, KELVOR_SQLPARSE);
  EXPECT_TRUE(Statement().ConstantParameters().empty());
  EXPECT_EQ(Statement().ParametersCount(), 0);
  EXPECT_EQ(Statement().StatementType(), 0);
  // Parameters in a searched CASE count; a CASE selector may not hold one.
  Parse("SELECT a FROM t WHERE CASE WHEN a = ? THEN TRUE ELSE b = ? END");
  EXPECT_EQ(Statement().ParametersCount(), 2);
  EXPECT_EQ(ParseError("SELECT a FROM t WHERE CASE ? WHEN 1 THEN TRUE END").Code, KELVOR_SQLPARSE);
}

TEST_F(TQueryStatementTest, KindAfterParsingAndTransactionStatementsPrepare) {
  Parse("update Orders SET a = 1");
  EXPECT_EQ(Statement().StatementType(), qtUpdate);
  const std::pair<const char*, uint8_t> transactions[] = {
      {"START TRANSACTION", qtStartTransaction}, {"ROLLBACK", qtRollback}, {"COMMIT WORK", qtCommit}};
  for (const auto& [text, kind] : transactions) {
    Statement().PrepareStatement(text);
    EXPECT_EQ(Statement().StatementType(), kind);
    EXPECT_TRUE(Statement().TableName().empty());
    EXPECT_EQ(Statement().ParametersCount(), 0);
  }
  // The kinds that work on a table as a whole name it after preparing.
  Statement().PrepareStatement("EMPTY TABLE \"Orders.dat\"");
  EXPECT_EQ(Statement().StatementType(), qtEmptyTable);
  EXPECT_EQ(Statement().TableName(), "Orders");
  ASSERT_NE(Statement().ResultTable(), nullptr);
  EXPECT_FALSE(Statement().ResultTable()->IsOpen());
  // A failed preparation leaves the statement unprepared.
  EXPECT_EQ(RaisedBy([&] { Statement().PrepareStatement("COMMIT x"); }).Code, KELVOR_SQLPARSE);
  EXPECT_EQ(Statement().StatementType(), 0);
}

TEST_F(TQueryStatementTest, TransactionStatementsRunOnTheStatementsDatabase) {
  AnsiString plan = "left over";
  TDataCursor* result = reinterpret_cast<TDataCursor*>(&plan);
  auto execute = [&](const char* Text, bool WithPlan = false) {
    Statement().PrepareStatement(Text);
    Statement().ExecuteStatement(result, 0, {}, nullptr, plan, {.GeneratePlan = WithPlan});
  };
  const std::string name = FDatabase->ProperDataDirectoryName();
  execute("START TRANSACTION");
  EXPECT_TRUE(FDatabase->InTransaction());
  EXPECT_EQ(result, nullptr) << "only a SELECT returns a cursor";
  EXPECT_TRUE(plan.empty()) << "no plan unless asked";
  EXPECT_EQ(Statement().LocaleID(), 0);
  EXPECT_EQ(Statement().RowsAffected(), 0);
  EXPECT_GE(Statement().ExecutionTime(), 0.0);
  TRaised again = RaisedBy([&] { execute("START TRANSACTION"); });
  EXPECT_EQ(again.Code, KELVOR_SQLEXEC);
  EXPECT_EQ(again.Message, "Transaction already in progress for " + name + " database");
  execute("COMMIT FLUSH", true);
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(result, nullptr);
  for (const char* text : {"COMMIT", "ROLLBACK WORK"}) {
    TRaised none = RaisedBy([&] { execute(text); });
    EXPECT_EQ(none.Code, KELVOR_SQLEXEC);
    EXPECT_EQ(none.Message, "No transaction in progress for " + name + " database");
  }
  execute("START TRANSACTION");
  execute("ROLLBACK");
  EXPECT_FALSE(FDatabase->InTransaction());
}

TEST_F(TQueryStatementTest, OnlyAPreparedStatementRuns) {
  TDataCursor* result = nullptr;
  AnsiString plan;
  Statement().ParseStatement("COMMIT");
  EXPECT_EQ(RaisedBy([&] { Statement().ExecuteStatement(result, 0, {}, nullptr, plan); }).Code,
            KELVOR_SQLEXEC);
  // A preparation that fails (here: no table t) leaves the statement unprepared.
  const TRaised update = RaisedBy([&] { Statement().PrepareStatement("UPDATE t SET a = 1"); });
  EXPECT_NE(update.Code, 0);
  EXPECT_EQ(Statement().StatementType(), 0);
  EXPECT_EQ(RaisedBy([&] { Statement().ExecuteStatement(result, 0, {}, nullptr, plan); }).Code,
            KELVOR_SQLEXEC);
}

TEST_F(TQueryStatementTest, MaxNumOfRowsReachesTheQuery) {
  Statement().SetMaxNumOfRows(25);
  Statement().SetWantLiveResult(true);
  TDataQuery& select = Parse("SELECT a INTO x FROM t");
  EXPECT_EQ(select.MaxNumOfRows, 25);
  Statement().SetMaxNumOfRows(30);
  EXPECT_EQ(select.MaxNumOfRows, 30);
  // Every other kind works without a row limit on a live target.
  TDataQuery& update = Parse("UPDATE t SET a = 1");
  EXPECT_EQ(update.MaxNumOfRows, -1);
  EXPECT_TRUE(update.WantLiveResult);
}

TEST_F(TQueryStatementTest, CallbacksFollowTheirDatabasesClientData) {
  int first = 0;
  int second = 0;
  Statement().SetProgressCallback(&first, [](void*, uint16_t) {});
  Statement().SetLogCallback(&first, [](void*, const AnsiString&) {});
  FDatabase->CheckCallbacks(&second);
  EXPECT_EQ(Statement().Callbacks().ProgressClientData, &second);
  EXPECT_EQ(Statement().Callbacks().LogClientData, &second);
  EXPECT_EQ(Statement().Callbacks().AbortProgressClientData, nullptr) << "a callback not set keeps no client data";
  Statement().SetProgressCallback(nullptr, nullptr);
  FDatabase->CheckCallbacks(&first);
  EXPECT_EQ(Statement().Callbacks().ProgressClientData, nullptr) << "switched off: left alone";
}

TEST_F(TQueryStatementTest, RegistrationResetAndFree) {
  const size_t registered = FDatabase->QueryStatementList().size();
  auto statement = std::make_unique<TQueryStatement>(*FDatabase);
  EXPECT_EQ(FDatabase->QueryStatementList().size(), registered + 1);
  statement->ParseStatement("SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b = ?)");
  // The database's reset frees the statement's model; freeing the statement
  // afterwards frees nothing twice.
  FDatabase->Reset();
  EXPECT_EQ(statement->DataQuery(), nullptr);
  EXPECT_EQ(statement->ExpressionParser(), nullptr);
  EXPECT_TRUE(statement->ConstantParameters().empty());
  EXPECT_EQ(RaisedBy([&] { statement->ParseStatement("COMMIT"); }).Code, KELVOR_SQLEXEC);
  statement.reset();
  EXPECT_EQ(FDatabase->QueryStatementList().size(), registered);

  // A statement still registered when its database goes is reset with it;
  // its owner frees it afterwards.
  const std::string folder = ::testing::TempDir() + "kelvor-sql-statement/";
  std::filesystem::create_directories(folder);
  TDataDirectory& other = FSession->OpenDataDirectory("Sales", folder);
  auto orphan = std::make_unique<TQueryStatement>(other);
  orphan->ParseStatement("SELECT a FROM t UNION SELECT b FROM u");
  FSession->CloseDataDirectory(&other, false);
  EXPECT_EQ(orphan->DataQuery(), nullptr);
  orphan.reset();
  std::filesystem::remove_all(folder);
}

TEST_F(TQueryStatementTest, RemoteSessionsRaiseTheConnectionError) {
  // Creating a statement on a database of a remote session asks the server
  // (unavailable until remote sessions can connect).
  FSession->SetIsRemote(true);
  TDataDirectory& remote = FSession->OpenDataDirectory("Sales", "", {.NoRemoteCall = true});
  const TRaised create = RaisedBy([&] { TQueryStatement statement(remote); });
  FSession->CloseDataDirectory(&remote, true);
  FSession->SetIsRemote(false);
  EXPECT_EQ(create.Code, KELVOR_REMOTECONNECT);
}

// A database keeps the kind it was made with, and its statements follow it
// as its cursors do, whatever the session's kind is now. On a database made
// here in a session turned remote since, a statement runs here; on a
// database made on a server in a session turned local since, a statement
// refuses as its cursors do (it never runs here over a database with no
// lock file, making its tables in the current folder).
TEST_F(TQueryStatementTest, AStatementIsOfItsDatabasesKindAsItsCursorsAre) {
  FSession->SetIsRemote(true);
  EXPECT_FALSE(FDatabase->IsRemote());
  EXPECT_NO_THROW({ TLocalCursor cursor(*FDatabase); });
  // Its tables' and its result's databases are opened here too.
  const TRaised here = RaisedBy([&] {
    Execute("CREATE TABLE k (a INTEGER)");
    Execute("SELECT COUNT(*) FROM k");
  });
  TDataDirectory& remote = FSession->OpenDataDirectory("Sales", "", {.NoRemoteCall = true});
  FSession->SetIsRemote(false);
  const TRaised cursorThere = RaisedBy([&] { TLocalCursor cursor(remote); });
  const TRaised statementThere = RaisedBy([&] {
    TQueryStatement statement(remote);
    statement.PrepareStatement("CREATE TABLE ReviewKinds (a INTEGER)");
    Run(statement, nullptr);
  });
  FSession->CloseDataDirectory(&remote, true);
  // The server's database has no folder here: the table went into the
  // process's current folder.
  const std::filesystem::path stray = std::filesystem::current_path() / "ReviewKinds.dat";
  const bool strayMade = std::filesystem::exists(stray);
  for (const char* extension : {".dat", ".idx", ".blb"})
    std::filesystem::remove(std::filesystem::current_path() / (std::string("ReviewKinds") + extension));
  EXPECT_EQ(here.Code, 0) << "a statement on a database here refused as remote";
  EXPECT_EQ(cursorThere.Code, KELVOR_REMOTECONNECT);
  EXPECT_EQ(statementThere.Code, KELVOR_REMOTECONNECT) << "a statement on a database on a server ran here";
  EXPECT_FALSE(strayMade) << "the server's table was made in the current folder " << stray;
}

// The blocks a statement's query model, parser and type checker are made in,
// kept or not (the sanitizer builds keep none): each object is constructed
// and destroyed as usual whichever block it gets, the block freed last is the
// next one's, a failed construction gives its block back, and a block freed
// on another thread stays with that thread and goes when it ends (the leak
// check sees one that does not).
struct TCounted {
  static inline int Live = 0;
  std::array<char, 4096> Bytes{};
  TCounted(bool Fail, char Fill) {
    if (Fail) throw std::runtime_error("no");
    ++Live;
    Bytes.fill(Fill);
  }
  ~TCounted() { --Live; }
};

template <bool Keep>
void CheckRecycledBlocks() {
  using TBlocks = TRecycledBlock<TCounted, Keep>;
  {
    typename TBlocks::TPtr first(TBlocks::Make(false, 'a'));
    typename TBlocks::TPtr second(TBlocks::Make(false, 'b'));
    const void* const firstBlock = first.get();
    const void* const secondBlock = second.get();
    first.reset();
    EXPECT_THROW(TBlocks::Make(true, 'x'), std::runtime_error);
    typename TBlocks::TPtr third(TBlocks::Make(false, 'c'));
    if constexpr (Keep) {
      EXPECT_EQ(third.get(), firstBlock) << "the block the failed construction gave back";
    }
    EXPECT_EQ(third->Bytes[0], 'c');
    EXPECT_EQ(third->Bytes[4095], 'c');
    EXPECT_EQ(second->Bytes[4095], 'b');
    EXPECT_EQ(TCounted::Live, 2);
    std::thread([&] {
      second.reset();
      typename TBlocks::TPtr there(TBlocks::Make(false, 'd'));
      if constexpr (Keep) {
        EXPECT_EQ(there.get(), secondBlock) << "the block freed on this thread";
      }
      EXPECT_EQ(there->Bytes[4095], 'd');
      EXPECT_EQ(TCounted::Live, 2);
    }).join();
    third.reset();
    typename TBlocks::TPtr fourth(TBlocks::Make(false, 'e'));
    if constexpr (Keep) {
      EXPECT_EQ(fourth.get(), firstBlock) << "this thread's block, not the other's";
    }
    EXPECT_EQ(TCounted::Live, 1);
  }
  EXPECT_EQ(TCounted::Live, 0);
}

// ---- Statements of an equal text ----------------------------------------------------------------
// A statement of a text its database parsed before starts from a copy of
// that parse: everything it gives must be what a parse of its own gives.

class TKeptParseTest : public TQueryStatementTest {
 protected:
  void SetUp() override {
    TQueryStatementTest::SetUp();
    Execute("CREATE TABLE r (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))");
    Execute("CREATE TABLE b (id INTEGER, rid INTEGER, start INTEGER, title VARCHAR(20), PRIMARY KEY (id))");
    Execute("CREATE INDEX rs ON b (rid, start)");
    for (const char* row :
         {"r VALUES (1, 'Raum')", "r VALUES (2, 'Beamer')", "b VALUES (1, 1, 10, 'a')",
          "b VALUES (2, 1, 20, 'b')", "b VALUES (3, 2, 15, 'c')", "b VALUES (4, 1, 30, 'd')"}) {
      Execute(std::string("INSERT INTO ") + row);
    }
  }
  // A new statement of Text run with Values: its rows and its plan.
  std::pair<TRows, std::string> RunText(const std::string& Text, const std::vector<int32_t>& Values) {
    TQueryStatement statement(*FDatabase);
    statement.PrepareStatement(Text);
    TParameterBlock block;
    for (int32_t value : Values) block.AddInteger(value);
    const auto pointers = block.Pointers();
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, block.Count(), pointers, block.Buffer.data(), plan,
                               {.GeneratePlan = true});
    // The plan without its last lines, which time the run.
    const std::string lines(plan);
    return {result != nullptr ? kelvor::testing::CursorRows(*result) : TRows{},
            lines.substr(0, lines.find(">>>>>"))};
  }
  size_t KeptCount() { return TKeptParses::Of(*FDatabase).Count(); }
};

TEST_F(TKeptParseTest, AnEqualTextGivesThePlanAndRowsOfItsOwnParse) {
  const std::pair<const char*, std::vector<int32_t>> cases[] = {
      {"SELECT start, title FROM b WHERE rid = ? AND start > ? AND start < ? ORDER BY start", {1, 5, 25}},
      {"SELECT COUNT(*) FROM b WHERE rid = ? AND id <> ? AND start < ? AND start > ?", {1, 2, 35, 5}},
      {"SELECT b.start, b.title, r.name AS what FROM r JOIN b ON r.id = b.rid WHERE r.id = ? ORDER BY b.start DESC",
       {1}},
      {"SELECT rid, COUNT(*) AS n, MAX(start) FROM b WHERE start >= ? GROUP BY rid HAVING COUNT(*) > 0 ORDER BY 1",
       {15}},
      {"SELECT DISTINCT UPPER(title) || '-' || CAST(start * 2 AS VARCHAR(10)) x FROM b b1 WHERE b1.start + ? > 0 "
       "ORDER BY x",
       {100}},
      {"SELECT * FROM b WHERE title IN ('a', 'd', 'c') OR start BETWEEN ? AND ? ORDER BY id TOP 2 NOJOINOPTIMIZE",
       {0, 0}},
  };
  const size_t before = KeptCount();
  for (const auto& [text, values] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = RunText(text, values);
    const auto copied = RunText(text, values);
    EXPECT_FALSE(parsed.first.empty());
    EXPECT_EQ(copied.first, parsed.first);
    EXPECT_EQ(copied.second, parsed.second);
  }
  EXPECT_EQ(KeptCount(), before + std::size(cases));
}

TEST_F(TKeptParseTest, DataChangesOfAnEqualTextChangeTheirOwnRows) {
  for (int32_t i = 0; i < 3; ++i) {
    TParameterBlock insert;
    insert.AddInteger(10 + i);
    insert.AddInteger(40 + i);
    Execute("INSERT INTO b (id, rid, start, title) VALUES (?, 3, ?, 'neu')", &insert);
    TParameterBlock update;
    update.AddInteger(10 + i);
    Execute("UPDATE b SET title = title || 'x', start = start + 1 WHERE id = ?", &update);
  }
  TParameterBlock remove;
  remove.AddInteger(11);
  Execute("DELETE FROM b WHERE id = ?", &remove);
  EXPECT_EQ(Rows("SELECT id, start, title FROM b WHERE rid = 3 ORDER BY id"),
            (TRows{{"10", "41", "neux"}, {"12", "43", "neux"}}));
}

TEST_F(TKeptParseTest, BindingACopyLeavesTheKeptParseAlone) {
  const std::string text = "SELECT title, start FROM b WHERE rid = ? AND start > ? ORDER BY start";
  auto first = std::make_unique<TQueryStatement>(*FDatabase);
  first->PrepareStatement(text);
  TParameterBlock one;
  one.AddInteger(1);
  one.AddInteger(15);
  Run(*first, &one);
  EXPECT_EQ(kelvor::testing::CursorRows(*first->ResultTable()), (TRows{{"b", "20"}, {"d", "30"}}));

  // A second statement of the text, bound with other values while the first lives.
  EXPECT_EQ(RunText(text, {2, 0}).first, (TRows{{"c", "15"}}));
  // Markers left without a value keep their NULL in a copy too.
  EXPECT_EQ(RunText(text, {}).first, TRows{});
  Run(*first, nullptr);
  EXPECT_EQ(kelvor::testing::CursorRows(*first->ResultTable()), (TRows{{"b", "20"}, {"d", "30"}}))
      << "its own values";
  first.reset();
  EXPECT_EQ(RunText(text, {1, 15}).first, (TRows{{"b", "20"}, {"d", "30"}}));
}

TEST_F(TKeptParseTest, ABadTextFailsAlikeEveryTime) {
  struct TCase {
    const char* Text;
    int32_t LineOffset;
  };
  const TCase cases[] = {
      {"SELECT title FROM b WHERE rid = ? AND", 0},
      {"SELECT title FROM b\nWHERE rid = ? ORDER BY", 4},
      {"SELECT title, FROM b", 0},
      {"SELECT nosuch FROM b WHERE rid = ?", 0},     // refused when prepared
      {"SELECT title FROM nosuch WHERE id = ?", 2},  // refused when prepared
      {"SELECT b.title FROM b JOIN b ON b.id = b.rid", 0},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Text);
    auto prepare = [&](int32_t LineOffset) {
      return RaisedBy([&] {
        TQueryStatement statement(*FDatabase);
        statement.PrepareStatement(test.Text, LineOffset, 3);
      });
    };
    const TRaised first = prepare(test.LineOffset);
    ASSERT_NE(first.Code, 0);
    for (int32_t again = 0; again < 2; ++again) {
      const TRaised next = prepare(test.LineOffset);
      EXPECT_EQ(next.Code, first.Code);
      EXPECT_EQ(next.Message, first.Message);
      EXPECT_EQ(next.Line, first.Line);
      EXPECT_EQ(next.Column, first.Column);
    }
    // Positions count from the offsets the text is given with.
    const TRaised moved = prepare(test.LineOffset + 10);
    EXPECT_EQ(moved.Message, first.Message);
    if (first.Line > 0) {
      EXPECT_EQ(moved.Line, first.Line + 10);
    }
  }
}

TEST_F(TKeptParseTest, AParseIsNotKeptAcrossAChangeOfTheCustomFunctions) {
  TEngineHooks& hooks = Engine().Hooks();
  hooks.SetGetCustomFunctionsCallback(nullptr,
                                      [](void*, uint16_t& Count, TFunctionDefinition* Defs, int32_t) {
                                        Defs[0].SetName("Later");
                                        Defs[0].ResultType = fldInteger;
                                        Defs[0].ParamCount = 1;
                                        Defs[0].ParamDefinitions[0] = {fldInteger, 0};
                                        Count = 1;
                                      });
  // The function goes with the test, also when it fails.
  const std::unique_ptr<TEngineHooks, void (*)(TEngineHooks*)> forget(&hooks, [](TEngineHooks* Hooks) {
    Hooks->FreeFunctionDefinitions();
    Hooks->SetGetCustomFunctionsCallback(nullptr, nullptr);
  });
  const std::string text = "SELECT title FROM b WHERE Later(start) > ?";
  const auto prepare = [&] {
    return RaisedBy([&] {
      TQueryStatement statement(*FDatabase);
      statement.PrepareStatement(text);
    });
  };
  const TRaised unknown = prepare();
  EXPECT_EQ(unknown.Code, KELVOR_SQLPARSE);
  hooks.LoadFunctionDefinitions();
  EXPECT_EQ(prepare().Code, 0) << "the function is known now";
  EXPECT_EQ(prepare().Code, 0);
  hooks.FreeFunctionDefinitions();
  const TRaised gone = prepare();
  EXPECT_EQ(gone.Code, unknown.Code) << "the parse kept while it was known is not used";
  EXPECT_EQ(gone.Message, unknown.Message);
  EXPECT_EQ(gone.Column, unknown.Column);
}

TEST_F(TKeptParseTest, OnlyTheMostRecentCopyableParsesAreKept) {
  // Not kept: other kinds, sub-queries and merges, a password, a failed parse.
  for (const char* text : {"CREATE TABLE c (id INTEGER)", "SELECT id FROM b WHERE rid IN (SELECT id FROM r)",
                           "SELECT id FROM b UNION SELECT id FROM r",
                           "SELECT id FROM b ENCRYPTED WITH 'geheim'", "SELECT id FROM b WHERE"}) {
    SCOPED_TRACE(text);
    const size_t before = KeptCount();
    RaisedBy([&] { Execute(text); });
    EXPECT_EQ(KeptCount(), before);
  }
  for (size_t i = 0; i < TKeptParses::kCapacity + 5; ++i)
    Rows("SELECT id FROM b WHERE start > " + std::to_string(i));
  EXPECT_EQ(KeptCount(), TKeptParses::kCapacity);
  TDataEngine& engine = Engine();
  const auto kept = [&](size_t Number) {
    const std::string text = "SELECT id FROM b WHERE start > " + std::to_string(Number);
    const TKeptParseKey key{text, 0, 0, engine.Hooks().FunctionsStamp(), engine.DataExtension()};
    return TKeptParses::Of(*FDatabase).Find(key) != nullptr;
  };
  EXPECT_FALSE(kept(4)) << "the least recent went";
  EXPECT_TRUE(kept(TKeptParses::kCapacity + 4));
  // A text used again counts as recent: it stays while newer ones come.
  Rows("SELECT id FROM b WHERE start > 5");
  Rows("SELECT id FROM b WHERE start > 100");
  EXPECT_TRUE(kept(5));
  EXPECT_FALSE(kept(6));
}

TEST(RecycledBlock, ObjectsLiveAndDieAsUsual) {
  CheckRecycledBlocks<true>();
  CheckRecycledBlocks<false>();
}

}  // namespace
}  // namespace querystatement_test
