// Preparation from statement text. SELECT: the canned result table's
// columns, hidden bookkeeping columns and indexes; the identity form; INTO a
// table that exists; the live-or-canned decision with a live wish; the
// shapes of aggregate results (one grouped row, simple function results);
// HAVING. INSERT, UPDATE and DELETE: their target, the SELECT of an INSERT
// never live on its own target, conditions checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "cursor/tests/cursortables.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/errors.h"
#include "foundation/text/textlib.h"
#include "sql/model/join.h"
#include "sqltestsupport.h"

using kelvor::testing::TableParams;

namespace preparation_test {
namespace {

using namespace kelvor;

class TPreparationTest : public TSqlStatementTest {
 protected:
  void SetUp() override {
    TSqlStatementTest::SetUp();
    // Canned results live in the session's private folder.
    FFolder = std::filesystem::temp_directory_path() / ("kelvor-results-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(FFolder);
    FSession->SetPrivateDirectory(FFolder.string() + "/");
    // t: no declared primary key, an index on x; k: primary key (b, a) with b descending.
    Create("t", TableParams({{"z", fldString, 20}, {"x", fldInteger}, {"y", fldFloat}, {"Notiz", fldBlob, 0, fstMemo},
                             {"Betrag", fldBcd}},
                            {{"ByX", {2}, {}, false}}));
    Create("k", TableParams({{"a", fldInteger}, {"b", fldString, 10}, {"c", fldDate}},
                            {{"", {2, 1}, {true, false}, true}}));
  }
  void TearDown() override {
    TSqlStatementTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  void Create(const std::string& Name, const TTableCreateParams& Params) {
    TDirectoryTable& table = FDatabase->CreateDataTable(Name, Params, false);
    FDatabase->CloseDataTable(&table);
  }
  TDataQuery& Prepared(const std::string& Text, bool WantLive = false) {
    Statement().SetWantLiveResult(WantLive);
    Statement().PrepareStatement(Text);
    return *Statement().DataQuery();
  }
  TRaised PrepareError(const std::string& Text) { return RaisedBy([&] { Prepared(Text); }); }

  // The result table's columns as "name:type[:hidden]".
  std::vector<std::string> Columns() const {
    std::vector<std::string> columns;
    TDataCursor& cursor = *FStatement->ResultTable();
    for (uint16_t number = 1; number <= cursor.PhysicalFieldCount(); ++number) {
      const TFieldDefinition& field = *cursor.GetPhysicalFieldDefinition(number);
      EXPECT_EQ(field.FieldNum, number);
      columns.push_back(field.FieldName.Get() + ":" + std::to_string(field.DataType) + (field.Hidden ? ":hidden" : ""));
    }
    return columns;
  }
  // An index as "name(fields)": field numbers, "d" after a descending one,
  // "id" the record identifier, "hash" the record hash; then "unique",
  // "nocase" and "desc" as they apply, and the compression.
  std::string Index(uint8_t Slot) const {
    const TIndexDefinition& index = FStatement->ResultTable()->GetIndexDefinition(Slot);
    std::string text = index.IndexName.Get() + "(";
    for (int32_t i = 0; i < index.KeyFieldCount; ++i) {
      const uint16_t field = index.KeyFields[i];
      text += i == 0 ? "" : ",";
      text += field == kRecordIDFieldNum ? "id" : field == kRecordHashFieldNum ? "hash" : std::to_string(field);
      if (index.KeyDescendingFields[i]) text += "d";
    }
    text += ")";
    if (index.KeyUnique) text += " unique";
    if (index.KeyCaseInsensitive) text += " nocase";
    if (index.KeyDescending) text += " desc";
    return text + " c" + std::to_string(index.KeyCompressionType);
  }

  std::filesystem::path FFolder;
};

const std::string kInt = ":" + std::to_string(fldInteger);
const std::string kFloat = ":" + std::to_string(fldFloat);
const std::string kText = ":" + std::to_string(fldString);

TEST_F(TPreparationTest, AggregatesGetTheirHiddenColumns) {
  TDataQuery& query = Prepared("SELECT z, AVG(x), STDDEV(y) FROM t GROUP BY z");
  EXPECT_FALSE(query.Prepared.LiveResult);
  EXPECT_EQ(Columns(), (std::vector<std::string>{"z" + kText, "Average Of x:" + std::to_string(fldLargeInt), "StdDev Of y" + kFloat,
                                                 "Sys__Avg__Count4" + kInt + ":hidden",
                                                 "Sys__StdDev__Count5" + kInt + ":hidden",
                                                 "Sys__StdDev__Sum6" + kFloat + ":hidden"}));
  EXPECT_EQ(query.Parsed.ResultFields[1]->CountNum, 4);
  EXPECT_EQ(query.Parsed.ResultFields[2]->CountNum, 5);
  EXPECT_EQ(query.Parsed.ResultFields[2]->SumNum, 6);
  // Grouped without ORDER BY: the rows come out in group order.
  EXPECT_EQ(Index(0), "(1,id) unique c3");  // the primary index keeps no name
  EXPECT_EQ(FStatement->ResultTable()->IndexCount(), 1);
  EXPECT_EQ(Index(1), "GroupBy(1) c3");
  // An aggregate inside an expression is a hidden column of its own, with its bookkeeping after it.
  Prepared("SELECT AVG(x) * 2, MAX(y) FROM t");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"Expression:" + std::to_string(fldLargeInt), "Max Of y" + kFloat,
                                                 "Average Of x:" + std::to_string(fldLargeInt) + ":hidden",
                                                 "Sys__Avg__Count4" + kInt + ":hidden"}));
}

TEST_F(TPreparationTest, IndexesFollowOrderGroupingAndDistinct) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Indexes;  // slot 0 on
  };
  const TCase cases[] = {
      // ORDER BY is the primary order, the record identifier keeps equal rows apart.
      {"SELECT z, x FROM t ORDER BY x", {"(2,id) unique c3"}},
      {"SELECT z, x FROM t ORDER BY x DESC, z DESC", {"(2d,1d,id) unique desc c3"}},
      {"SELECT z, x FROM t ORDER BY x DESC, z NOCASE", {"(2d,1,id) unique nocase c3"}},
      {"SELECT z, SUM(x) FROM t GROUP BY z ORDER BY 2 DESC", {"(2d,id) unique desc c3", "GroupBy(1) c3"}},
      {"SELECT DISTINCT z, y FROM t", {"(id) unique c3", "Distinct(hash) c1"}},
      {"SELECT DISTINCT z FROM t GROUP BY z", {"(1,id) unique c3", "GroupBy(1) c3"}},
      // Without ORDER BY: the first table's primary key as far as the result shows it.
      {"SELECT c, a, b FROM k", {"(3d,2,id) unique c3"}},
      {"SELECT b, c, b FROM k", {"(1d,3d,id) unique c3"}},
      {"SELECT c FROM k", {"(id) unique c3"}},
      {"SELECT x, y FROM t", {"(id) unique c3"}},
      // One grouped row needs no grouping index.
      {"SELECT COUNT(*), MAX(y) FROM t", {"(id) unique c3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Prepared(c.Text);
    ASSERT_EQ(FStatement->ResultTable()->IndexCount() + 1, static_cast<int32_t>(c.Indexes.size()));
    for (size_t slot = 0; slot < c.Indexes.size(); ++slot) EXPECT_EQ(Index(static_cast<uint8_t>(slot)), c.Indexes[slot]);
  }
}

TEST_F(TPreparationTest, ColumnsCopyTheirSourceOrTakeTheResultType) {
  Prepared("SELECT x AS Nummer, UPPER(z) AS Gross, z || 'abc', Betrag, SUM(Betrag), z FROM t GROUP BY x, z, Betrag");
  TDataCursor& result = *FStatement->ResultTable();
  const TFieldDefinition& copied = *result.GetPhysicalFieldDefinition(1);
  EXPECT_EQ(copied.FieldName.Get(), "Nummer");
  EXPECT_EQ(copied.FieldOrigin.Get(), "t.x");
  EXPECT_EQ(copied.FieldDatabaseOrigin.Get(), FDatabase->Directory());
  const TFieldDefinition& upper = *result.GetPhysicalFieldDefinition(2);
  EXPECT_EQ(upper.DataType, fldString);
  EXPECT_EQ(upper.Length, 20);  // the result size less its closing zero
  EXPECT_EQ(upper.FieldOrigin.Get(), "");
  EXPECT_EQ(result.GetPhysicalFieldDefinition(3)->Length, 23);
  EXPECT_EQ(result.GetPhysicalFieldDefinition(3)->FieldName.Get(), "Expression");
  EXPECT_EQ(result.GetPhysicalFieldDefinition(4)->DataType, fldBcd);
  EXPECT_EQ(result.GetPhysicalFieldDefinition(5)->FieldName.Get(), "Sum Of Betrag");
  // A result table is private to its statement and goes with it.
  EXPECT_TRUE(result.Exclusive());
  EXPECT_TRUE(result.Temporary());
  EXPECT_TRUE(result.ResultSet());
  EXPECT_TRUE(result.SuppressTriggers());
  EXPECT_EQ(result.ErrorTableName(), "query (" + result.TableName() + ")");
}

TEST_F(TPreparationTest, IdentityAndIntersectForms) {
  Prepared("SELECT @@IDENTITY");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"Identity" + kInt}));
  Prepared("SELECT z, x FROM t INTERSECT SELECT b, a FROM k");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"z" + kText, "x" + kInt,
                                                 "Sys__Intersect__Mark3:" + std::to_string(fldBoolean) + ":hidden"}));
  Prepared("SELECT z, x FROM t UNION SELECT b, a FROM k");
  EXPECT_EQ(Columns().size(), 2u);
}

TEST_F(TPreparationTest, IntoReplacesAnExistingTable) {
  Create("ziel", TableParams({{"alt", fldDate}}, {}));
  Prepared("SELECT z, x INTO ziel FROM t");
  TDataCursor& result = *FStatement->ResultTable();
  EXPECT_EQ(result.TableName(), "ziel");
  EXPECT_FALSE(result.Temporary());
  EXPECT_EQ(Columns(), (std::vector<std::string>{"z" + kText, "x" + kInt}));
  FStatement.reset();
  // It stays behind the statement with its new columns.
  TLocalCursor check(*FDatabase);
  check.SetTableName("ziel");
  check.OpenCursor();
  EXPECT_EQ(check.PhysicalFieldCount(), 2);
}

TEST_F(TPreparationTest, AnEncipheredResultLeavesNoPasswordBehind) {
  Prepared("SELECT z FROM t ENCRYPTED WITH 'geheim'");
  EXPECT_TRUE(FStatement->ResultTable()->IsOpen());
  EXPECT_FALSE(FSession->CheckForPassword("geheim"));
}

TEST_F(TPreparationTest, ALiveWishIsGrantedWhereNothingMustBeCopied) {
  struct TCase {
    const char* Text;
    bool Live;
  };
  const TCase cases[] = {
      {"SELECT * FROM t WHERE x > 5", true},
      {"SELECT z, x + 1 FROM t", true},
      {"SELECT * FROM t ORDER BY x", true},  // an index serves the order
      {"SELECT * FROM k ORDER BY b, a", false},  // the key runs the other way
      {"SELECT DISTINCT z, x FROM t WHERE x > 5", false},
      {"SELECT * FROM t WHERE x > 5 TOP 2", false},
      {"SELECT z, COUNT(*) FROM t WHERE x > 5 GROUP BY z", false},
      {"SELECT * FROM t WHERE x > 5 ORDER BY y", false},
      {"SELECT * FROM t ORDER BY x, y", false},
      {"SELECT * INTO ziel2 FROM t", false},
      {"SELECT z FROM t UNION ALL SELECT b FROM k", false},
      {"SELECT * FROM t WHERE x IN (SELECT a FROM k)", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TDataQuery& query = Prepared(c.Text, true);
    EXPECT_EQ(query.Prepared.LiveResult, c.Live);
    EXPECT_EQ(query.Prepared.InPlaceResult, c.Live);
    EXPECT_EQ(FStatement->IsLiveResult(), c.Live);
    if (c.Live) {
      // The result is the table's own cursor, showing the result's columns.
      EXPECT_EQ(FStatement->ResultTable(), query.MasterSourceTable()->DataCursor());
      EXPECT_EQ(FStatement->ResultTable()->FieldCount(), query.Parsed.ResultFields.size());
      EXPECT_EQ(FStatement->ResultTable()->GetFieldDefinition(1).FieldName.Get(), query.Parsed.ResultFields[0]->ResultName);
    }
  }
  // A live result reads the table's rows through its own columns.
  {
    TLocalCursor writer(*FDatabase);
    writer.SetTableName("t");
    writer.OpenCursor();
    std::vector<uint8_t> row(writer.RecordSize());
    writer.InitRecord(row.data());
    const int32_t x = 41;
    writer.PutField(1, row.data(), "Kiste");
    writer.PutField(2, row.data(), &x);
    writer.AppendRecord(row.data(), {.RefreshFilter = false});
  }
  Prepared("SELECT x + 1 AS Naechste, z FROM t WHERE x > 5", true);
  TDataCursor& live = *FStatement->ResultTable();
  std::vector<uint8_t> row(live.RecordSize());
  live.SetToBegin();
  ASSERT_EQ(live.GetNextRecord(row.data()), 0);
  int32_t next = 0;
  char text[21] = {};
  bool blank = true;
  live.GetField(1, row.data(), &next, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(next, 42);
  live.GetField(2, row.data(), text, blank);
  EXPECT_STREQ(text, "Kiste");
  EXPECT_EQ(live.GetFieldDefinition(2).FieldOrigin.Get(), "t.z");
  // Without the wish every result is copied.
  EXPECT_FALSE(Prepared("SELECT * FROM t WHERE x > 5").Prepared.LiveResult);
}

TEST_F(TPreparationTest, ShapesOfAggregateResults) {
  struct TCase {
    const char* Text;
    bool SingleRow;
    bool Simple;
  };
  const TCase cases[] = {
      {"SELECT COUNT(*) FROM t", true, true},
      {"SELECT MIN(x) FROM t", true, true},   // ByX leads with x
      {"SELECT MAX(b) FROM k", true, true},   // the primary key leads with b
      {"SELECT MIN(y) FROM t", true, false},  // no index on y
      {"SELECT MIN(a) FROM k", true, false},  // a is only the key's second column
      {"SELECT COUNT(x) FROM t", true, false},
      {"SELECT COUNT(*), MIN(x) FROM t", true, false},
      {"SELECT 1, COUNT(*) FROM t", true, false},
      {"SELECT z, COUNT(*) FROM t GROUP BY z", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TDataQuery& query = Prepared(c.Text, true);
    EXPECT_EQ(query.Prepared.SingleRowResult, c.SingleRow);
    EXPECT_TRUE(query.Parsed.GroupedResult);
    EXPECT_EQ(query.Prepared.SimpleFunctionResult, c.Simple);
  }
  EXPECT_EQ(Prepared("SELECT MIN(x) FROM t").Prepared.SimpleFunctionIndexPos, 1);
}

TEST_F(TPreparationTest, HavingNeedsGroupingAndItsAggregatesInTheSelectList) {
  const TRaised ungrouped = PrepareError("SELECT z FROM t HAVING z > 'a'");
  EXPECT_EQ(ungrouped.Code, KELVOR_SQLPARSE);
  EXPECT_NE(ungrouped.Message.find("A GROUP BY clause must exist in order to use the HAVING clause"),
            std::string::npos);
  const TRaised missing = PrepareError("SELECT z, COUNT(*) FROM t GROUP BY z HAVING SUM(x) > 1");
  EXPECT_EQ(missing.Code, KELVOR_SQLPARSE);
  EXPECT_NE(missing.Message.find("Expression in HAVING clause not found in source columns"), std::string::npos);
  EXPECT_EQ(missing.Column, 45);
  // A found aggregate reads its result column.
  TDataQuery& query = Prepared("SELECT z, COUNT(*) AS n FROM t GROUP BY z HAVING (COUNT(*) > 1) AND z <> 'a'");
  const TExpToken& count = *query.Parsed.HavingExpressionTokens->LeftExpToken()->LeftExpToken();
  EXPECT_EQ(count.TokenType, etFIELD);
  EXPECT_EQ(count.FieldNumber, 2);
  EXPECT_EQ(count.FieldName, "n");
}

TEST_F(TPreparationTest, TheSelectOfAnInsertIsNeverALiveViewOfItsTarget) {
  struct TCase {
    const char* Text;
    bool Live;
  };
  const TCase cases[] = {
      {"INSERT INTO t (z, x) SELECT b, a FROM k", true},
      {"INSERT INTO t (z, x) SELECT z, x FROM t", false},
      {"INSERT INTO T (z, x) SELECT z, x FROM t WHERE x > 1", false},  // names compare without case
      {"INSERT INTO t SELECT * FROM t", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TDataQuery& query = Prepared(c.Text, true);
    EXPECT_EQ(Statement().StatementType(), qtInsert);
    EXPECT_EQ(CompareTextAnsi(Statement().TableName(), "t"), 0);
    ASSERT_EQ(query.SubQueries.size(), 1u);
    EXPECT_EQ(query.SubQueries.front()->Prepared.LiveResult, c.Live);
    EXPECT_EQ(query.Parsed.UpdateValues.size(), query.Parsed.UpdateFields.size());
  }
}

TEST_F(TPreparationTest, TheTargetNamedWithItsFolderIsTheSameTable) {
  // A database on a folder, the folder given with its closing delimiter.
  TDataDirectory& onDisk = FSession->OpenDataDirectory("", FFolder.string() + "/");
  TDirectoryTable& table = onDisk.CreateDataTable("w", TableParams({{"n", fldInteger}}, {}), false);
  onDisk.CloseDataTable(&table);
  {
    TQueryStatement statement(onDisk);
    statement.SetWantLiveResult(true);
    for (const std::string& source : {std::string("w"), FFolder.string() + "/w", FFolder.string() + "/w.dat"}) {
      SCOPED_TRACE(source);
      statement.PrepareStatement("INSERT INTO w SELECT * FROM \"" + source + "\"");
      EXPECT_FALSE(statement.DataQuery()->SubQueries.front()->Prepared.LiveResult);
    }
  }
  FSession->CloseDataDirectory(&onDisk, false);
}

TEST_F(TPreparationTest, UpdateAndDeleteCheckTheirTargetAndConditions) {
  Prepared("UPDATE k SET c = CURRENT_DATE WHERE a > 2 AND b <> 'x'");
  EXPECT_EQ(Statement().StatementType(), qtUpdate);
  EXPECT_EQ(Statement().TableName(), "k");
  Prepared("DELETE FROM t WHERE x IN (SELECT a FROM k)");
  EXPECT_EQ(Statement().StatementType(), qtDelete);
  const TRaised notBoolean = PrepareError("DELETE FROM t WHERE x + 1");
  EXPECT_EQ(notBoolean.Code, KELVOR_SQLPARSE);
  EXPECT_EQ(Statement().StatementType(), 0);
  EXPECT_EQ(PrepareError("UPDATE t SET x = 1 WHERE nothere = 2").Code, KELVOR_SQLPARSE);
  EXPECT_EQ(PrepareError("INSERT INTO t (x) VALUES ('abc')").Code, KELVOR_SQLPARSE);
}

TEST_F(TPreparationTest, AComparisonOfTwoTablesInTheWhereJoinsThem) {
  // The comparison becomes an inner join and leaves the WHERE; the rest stays.
  TDataQuery& joined = Prepared("SELECT t.z, k.c FROM t, k WHERE t.x = k.a AND t.y > 1", true);
  EXPECT_FALSE(joined.Prepared.LiveResult);
  EXPECT_TRUE(joined.Parsed.JoinedResult);
  ASSERT_NE(joined.Parsed.WhereExpressionTokens, nullptr);
  EXPECT_EQ(joined.Parsed.WhereExpressionTokens->TokenOperator, eoGT);
  EXPECT_EQ(joined.Prepared.ScanExpressionTokens, nullptr);
  const TSourceTable& first = *joined.Parsed.SourceTables.front();
  ASSERT_EQ(first.Joins.size(), 1u);
  EXPECT_EQ(first.Joins.front()->JoinType, jtInner);
  // Under an OR it is checked on each candidate row instead.
  TDataQuery& scanned = Prepared("SELECT t.z, k.c FROM t, k WHERE t.x = k.a OR t.y = 1", true);
  EXPECT_EQ(scanned.Parsed.WhereExpressionTokens, nullptr);
  ASSERT_NE(scanned.Prepared.ScanExpressionTokens, nullptr);
  EXPECT_EQ(scanned.Prepared.ScanExpressionTokens->TokenOperator, eoOR);
  // Joined results are copied into their result table.
  Prepared("SELECT t.z, k.c FROM t INNER JOIN k ON t.x = k.a WHERE k.b = 'x' ORDER BY t.z", true);
  EXPECT_FALSE(FStatement->IsLiveResult());
  EXPECT_EQ(Columns(), (std::vector<std::string>{"z" + kText, "c:" + std::to_string(fldDate)}));
  // A data change joined to another table keeps its target first.
  Prepared("DELETE FROM t WHERE x IN (SELECT a FROM k WHERE c IS NULL)");
  Prepared("UPDATE k SET c = NULL FROM k, t WHERE k.a = t.x AND t.y < 0");
  EXPECT_EQ(Statement().DataQuery()->MasterSourceTable()->TableName(), "k");
}

}  // namespace
}  // namespace preparation_test
