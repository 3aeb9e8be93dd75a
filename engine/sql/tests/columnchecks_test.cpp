// The column-list checks over open source tables: star expansion in output
// order, the column limit, sizes of computed columns, automatic names and
// their uniqueness, the rules of aggregates, IN sub-selects and merge
// partners, ORDER BY, GROUP BY and DISTINCT lists, and the columns and values
// of INSERT and UPDATE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/sqlcorpus.h"

#include "cursor/tests/cursortables.h"
#include "foundation/base/fieldtypes.h"
#include "sql/prepare/columnchecks.h"
#include "sqltestsupport.h"

using kelvor::testing::TableParams;

namespace columnchecks_test {
namespace {

using namespace kelvor;

// Runs parsed statements over two small tables through the column checks, with no rows read or
// written. Parse gives the query tree, OpenAll opens its tables so that their field definitions
// can be looked up, and CheckSelect or CheckOpened calls the checks in the order they build on
// each other. Checked hands back the query for a look at its columns and lets an error escape into
// the test, while CheckError holds the error and hands that back. The tests finish with one query
// before they have the next one parsed.
class TColumnChecksTest : public TSqlStatementTest {
 protected:
  void SetUp() override {
    TSqlStatementTest::SetUp();
    // Field numbers in the tests count from 1 in this order: Nummer 1, Kunde 2, Notiz 3, Betrag 4.
    // Notiz is the BLOB column that the ORDER BY, GROUP BY, DISTINCT and UNION refusals need.
    Create("t", TableParams({{"Nummer", fldInteger}, {"Kunde", fldString, 30}, {"Notiz", fldBlob, 0, fstMemo},
                             {"Betrag", fldFloat}},
                            {}));
    // Nummer is in both tables on purpose: it makes the clashing names and the unqualified
    // references whose table depends on the FROM order.
    Create("u", TableParams({{"Nummer", fldInteger}, {"Name", fldString, 20}}, {}));
  }
  // The new table is closed again at once, because the queries open it themselves in OpenAll.
  void Create(const std::string& Name, const TTableCreateParams& Params) {
    TDirectoryTable& table = FDatabase->CreateDataTable(Name, Params, false);
    FDatabase->CloseDataTable(&table);
  }
  // Goes down into sub-selects and merge partners, since each holds source tables of its own. It
  // has to run before the checks, and what an Open raises passes through to the caller.
  static void OpenAll(TDataQuery& Query) {
    for (auto& sub : Query.SubQueries) OpenAll(*sub);
    for (auto& partner : Query.MergeQueries) OpenAll(*partner);
    for (auto& table : Query.Parsed.SourceTables) table->Open(false);
  }
  // The checks of a SELECT in preparation's order, its partners and
  // sub-selects first.
  static void CheckSelect(TDataQuery& Query) {
    for (auto& sub : Query.SubQueries) CheckSelect(*sub);
    for (auto& partner : Query.MergeQueries) CheckSelect(*partner);
    // The select list comes first because the later lists refer to it: ORDER BY 3 can be judged
    // only once a star has been expanded and the columns counted.
    TColumnChecks checks(Query);
    checks.VerifySelectList();
    if (Query.Parsed.OrderedResult) checks.VerifyOrderBy();
    if (Query.Parsed.GroupedResult) checks.VerifyGroupBy();
    // A grouped query skips the DISTINCT check even when it says DISTINCT.
    if (Query.Parsed.DistinctResult && !Query.Parsed.GroupedResult) checks.VerifyDistinct();
  }
  // For statements expected to pass: an error from parsing, opening or checking is not caught here
  // and fails the test that called.
  TDataQuery& Checked(const std::string& Text) {
    TDataQuery& query = Parse(Text);
    OpenAll(query);
    CheckSelect(query);
    return query;
  }
  // The checks of a parsed SELECT, INSERT or UPDATE whose tables are open.
  static void CheckOpened(TDataQuery& Query) {
    if (Query.Parsed.QueryType == qtSelect) {
      CheckSelect(Query);
      return;
    }
    TColumnChecks checks(Query);
    for (auto& sub : Query.SubQueries) CheckSelect(*sub);
    // For an INSERT fed by a SELECT this step stands between the checks of that SELECT and those
    // of the INSERT, so both the sub-select's finished columns and the order of the two Verify
    // calls below matter.
    if (Query.Parsed.QueryType == qtInsert && !Query.SubQueries.empty()) checks.BuildInsertSelectValues();
    // The argument tells INSERT (true) from UPDATE (false).
    checks.VerifyUpdateColumns(Query.Parsed.QueryType == qtInsert);
    checks.VerifyUpdateValues();
  }
  // Code 0 in the answer means that nothing was raised. Errors of parsing and of opening tables
  // are caught as well, so a test that cares where an error comes from has to compare its message
  // or code.
  TRaised CheckError(const std::string& Text) {
    return RaisedBy([&] {
      TDataQuery& query = Parse(Text);
      OpenAll(query);
      CheckOpened(query);
    });
  }
  // Gives the names as they stand after the checks, suffixes included. Hidden columns are not left
  // out, so an expression over aggregates would add their names to the list.
  static std::vector<std::string> Names(const TDataQuery& Query) {
    std::vector<std::string> names;
    for (const auto& column : Query.Parsed.ResultFields) names.push_back(column->ResultName);
    return names;
  }
};

TEST_F(TColumnChecksTest, StarsExpandInOutputOrder) {
  TDataQuery& query = Checked("SELECT * FROM u, t x");
  // The order of FROM decides: both columns of u, then the four of t. The second Nummer clashes
  // with the first and becomes Nummer_1.
  EXPECT_EQ(Names(query), (std::vector<std::string>{"Nummer", "Name", "Nummer_1", "Kunde", "Notiz", "Betrag"}));
  EXPECT_EQ(query.Parsed.ResultFields[3]->AliasName, "x");
  // FieldNum is the place in the source table and ResultNum the place in the output, both from 1:
  // Kunde is field 2 of t and output column 4, after two columns of u and Nummer.
  EXPECT_EQ(query.Parsed.ResultFields[3]->FieldNum, 2);
  EXPECT_EQ(query.Parsed.ResultFields[3]->ResultNum, 4);
  EXPECT_EQ(query.Parsed.ResultFields[4]->ResultDataType, fldBlob);
  // Notiz comes through as a plain column, which sets the first flag; no expression here yields a
  // BLOB, so the second stays off.
  EXPECT_TRUE(query.Prepared.HasBlobFields);
  EXPECT_FALSE(query.Prepared.HasBlobExpressions);
  EXPECT_TRUE(query.Prepared.ContainsNonCalcFields);

  TDataQuery& qualified = Checked("SELECT x.*, u.Name FROM u, t x");
  EXPECT_EQ(Names(qualified), (std::vector<std::string>{"Nummer", "Kunde", "Notiz", "Betrag", "Name"}));
  // The expanded columns point at the "*".
  EXPECT_EQ(qualified.Parsed.ResultFields[2]->ExpressionTokens->Column, 8);
}

// A column takes the table its qualifier names, else the first table that
// has a column of its name (names compare without case); an aggregate's the
// table and column of its argument.
TEST_F(TColumnChecksTest, ColumnsTakeTheTableAndFieldTheyName) {
  // In the first case Nummer goes to u, which FROM lists first, while Kunde exists only in x. In
  // the last case x comes first, so Nummer is x's field 1, and SUM(Betrag) reports field 4, that
  // of its argument.
  struct TCase {
    const char* Text;
    std::vector<std::pair<std::string, uint16_t>> Columns;  // alias and field number
  } cases[] = {
      {"SELECT Nummer, Name, Kunde FROM u, t x", {{"u", 1}, {"u", 2}, {"x", 2}}},
      {"SELECT x.Nummer, nummer, X.Betrag FROM u, t x", {{"x", 1}, {"u", 1}, {"x", 4}}},
      {"SELECT Kunde, SUM(Betrag), Nummer FROM t x, u GROUP BY Kunde, Nummer", {{"x", 2}, {"x", 4}, {"x", 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TDataQuery& query = Checked(c.Text);
    // Asserted, not just expected, because the loop indexes the query's columns by the length of
    // the expected list; the null check below likewise guards a dereference.
    ASSERT_EQ(query.Parsed.ResultFields.size(), c.Columns.size());
    for (size_t i = 0; i < c.Columns.size(); ++i) {
      const TResultField& column = *query.Parsed.ResultFields[i];
      ASSERT_NE(column.SourceTable, nullptr);
      EXPECT_EQ(column.SourceTable->AliasName(), c.Columns[i].first) << i;
      EXPECT_EQ(column.AliasName, c.Columns[i].first) << i;
      EXPECT_EQ(column.FieldNum, c.Columns[i].second) << i;
    }
  }
}

TEST_F(TColumnChecksTest, NamesAreMadeUnique) {
  EXPECT_EQ(Names(Checked("SELECT Nummer + 1, Nummer * 2, Nummer - 3 FROM t")),
            (std::vector<std::string>{"Expression", "Expression_1", "Expression_2"}));
  // An aggregate is named after its function and argument. An argument that is an expression has
  // no name to give, so "Expr" takes its place.
  EXPECT_EQ(Names(Checked("SELECT SUM(Nummer), SUM(Nummer), COUNT(*), AVG(Betrag * 2), LIST(Kunde) FROM t")),
            (std::vector<std::string>{"Sum Of Nummer", "Sum Of Nummer_1", "Count Of *", "Average Of Expr",
                                      "List Of Kunde"}));
  // RecordID and RecordHash count as taken from the start, compared without case, so even a single
  // use gets a suffix. The spelling of the statement is kept.
  EXPECT_EQ(Names(Checked("SELECT Kunde AS RecordID, Nummer AS recordhash FROM t")),
            (std::vector<std::string>{"RecordID_1", "recordhash_1"}));
  // The first two columns become RecordID_1 and RecordID_2. The third asks for RecordID_1, which
  // is now taken, and gets a suffix of its own on top: RecordID_1_1.
  EXPECT_EQ(Names(Checked("SELECT Kunde AS RecordID, Nummer AS RecordID, Betrag AS RecordID_1 FROM t")),
            (std::vector<std::string>{"RecordID_1", "RecordID_2", "RecordID_1_1"}));
  // A number taken by an earlier name: the scan starts again until a pass finds no clash.
  EXPECT_EQ(Names(Checked("SELECT Kunde AS x_1, Nummer AS x, Betrag AS X FROM t")),
            (std::vector<std::string>{"x_1", "x", "X_2"}));
  const std::string seventy(70, 'a');
  const std::string sixty = std::string(10, 'b') + std::string(50, 'c');
  // Names hold 60 characters: the seventy are cut to 60. The repeated name of 60 has no room for
  // "_1", so it loses its first two characters: 58 + 2 = 60.
  EXPECT_EQ(Names(Checked("SELECT Kunde AS " + seventy + ", Nummer AS " + sixty + ", Betrag AS " + sixty + " FROM t")),
            (std::vector<std::string>{std::string(60, 'a'), sixty, sixty.substr(2) + "_1"}));
}

TEST_F(TColumnChecksTest, AggregatesAndTheirRows) {
  TDataQuery& counted = Checked("SELECT COUNT(*), SUM(Nummer), 'x' FROM t");
  EXPECT_TRUE(counted.Parsed.ResultFields[0]->CountAll);
  EXPECT_EQ(counted.Parsed.ResultFields[0]->FieldNum, 1) << "the table's first column stands for COUNT(*)";
  EXPECT_TRUE(counted.Prepared.ContainsCalcFields);
  EXPECT_FALSE(counted.Prepared.ContainsNonCalcFields) << "a constant beside aggregates keeps one grouped row";
  // An expression over aggregates reads its hidden columns.
  TDataQuery& ratio = Checked("SELECT SUM(Nummer) / COUNT(*) FROM t");
  // One column is written but three are kept: the division, then hidden ones for SUM and COUNT.
  // The operands turn into field tokens numbered 2 and 3, their places in this list counted from
  // 1.
  ASSERT_EQ(ratio.Parsed.ResultFields.size(), 3u);
  const TExpToken& division = *ratio.Parsed.ResultFields[0]->ExpressionTokens;
  EXPECT_EQ(division.LeftExpToken()->TokenType, etFIELD);
  EXPECT_EQ(division.LeftExpToken()->FieldNumber, 2);
  EXPECT_EQ(division.RightExpToken()->FieldNumber, 3);
  EXPECT_TRUE(ratio.Parsed.ResultFields[1]->IsHidden);
  EXPECT_EQ(CheckError("SELECT *, COUNT(*) FROM t").Message,
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement");
  EXPECT_EQ(CheckError("SELECT Kunde, COUNT(*) FROM t GROUP BY Kunde").Code, 0);
}

TEST_F(TColumnChecksTest, BrokenSelectLists) {
  // Message leaves out the closing " in SELECT SQL statement", which the loop adds. Column is the
  // position in the whole text, from 1.
  struct TCase {
    std::string Text;
    std::string Message;
    int32_t Column;
  };
  // Positions can be counted off: the first item starts at 8, and "Nummer, " moves the second to
  // 16. A UNION with unequal lists is reported in the partner, at its first surplus column (Name,
  // 43) or, when it has too few, at its last one (Nummer, 42).
  const TCase cases[] = {
      {"SELECT t.* AS x FROM t", "Invalid use of column correlation name x", 8},
      {"SELECT z.* FROM t", "Expected column name but instead found z.*", 8},
      {"SELECT Nummer, Unbekannt FROM t", "Expected column name but instead found Unbekannt", 16},
      {"SELECT REPEAT('a', 513) FROM t",
       "Maximum field size (512) exceeded for column expression REPEAT('a', 513)", 8},
      {"SELECT NULL FROM t", "Invalid column expression", 8},
      {"SELECT Nummer FROM t WHERE Nummer IN (SELECT Nummer, Name FROM u)",
       "The number of columns in an IN sub-query cannot be more than 1", 54},
      {"SELECT Nummer FROM t UNION SELECT Nummer, Name FROM u",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match", 43},
      {"SELECT Nummer, Kunde FROM t UNION SELECT Nummer FROM u",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match", 42},
      {"SELECT Notiz FROM t UNION SELECT Notiz FROM t",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB "
       "columns",
       8},
      {"SELECT Kunde FROM t UNION ALL SELECT Betrag FROM t",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Betrag", 38},
      {"SELECT Nummer, Kunde FROM t ORDER BY 3", "Expected column number but instead found 3", 38},
      {"SELECT Nummer FROM t ORDER BY Kunde", "Expected column name but instead found Kunde", 31},
      {"SELECT Notiz FROM t ORDER BY 1", "Invalid ORDER BY BLOB column number", 30},
      {"SELECT Notiz FROM t GROUP BY Notiz", "Invalid GROUP BY BLOB column name", 30},
      {"SELECT DISTINCT Kunde, Notiz FROM t", "Invalid DISTINCT BLOB column", 24},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TRaised error = CheckError(c.Text);
    EXPECT_EQ(error.Code, KELVOR_SQLPARSE);
    EXPECT_EQ(error.Message, c.Message + " in SELECT SQL statement");
    EXPECT_EQ(error.Column, c.Column);
  }
  EXPECT_EQ(CheckError("SELECT REPEAT('a', 512) FROM t").Code, 0) << "513 bytes with the closing zero pass";
  // With ALL the same pair of BLOB columns is accepted that the table above sees refused without
  // it.
  EXPECT_EQ(CheckError("SELECT Notiz FROM t UNION ALL SELECT Notiz FROM t").Code, 0);
}

TEST_F(TColumnChecksTest, ListsLongerThanTheirLimitsAreRefused) {
  std::string columns = "Nummer";
  std::string order = "1";
  // Together with the first entry this makes 1024 columns, one over the limit.
  for (int i = 1; i < 1024; ++i) columns += ", Nummer";
  TRaised error = CheckError("SELECT " + columns + " FROM t");
  EXPECT_EQ(error.Message, "Maximum number of columns (1023) exceeded in SELECT SQL statement");
  // Each of the 1023 columns before the refused one takes the eight characters of "Nummer, ", and
  // the first starts at 8.
  EXPECT_EQ(error.Column, 8 + 1023 * 8);
  for (int i = 1; i < 128; ++i) order += ", 1";
  EXPECT_EQ(CheckError("SELECT Nummer FROM t ORDER BY " + order).Message,
            "Maximum number of ORDER BY columns (127) exceeded in SELECT SQL statement");
  EXPECT_EQ(CheckError("SELECT Nummer FROM t GROUP BY " + order).Message,
            "Maximum number of GROUP BY columns (127) exceeded in SELECT SQL statement");
  // Takes off the last ", 1", three characters. The loop below relies on this exact length: it
  // appends one entry to pass the limit.
  order.resize(order.size() - 3);  // 127 entries
  EXPECT_EQ(CheckError("SELECT Nummer FROM t ORDER BY " + order).Code, 0);

  // Parsing stops at the item that passes the limit: the text after it is
  // never read (here it would not parse).
  const std::string rest = ", %% FROM t";
  error = ParseError("SELECT " + columns + rest);
  EXPECT_EQ(error.Message, "Maximum number of columns (1023) exceeded in SELECT SQL statement");
  EXPECT_EQ(error.Column, 8 + 1023 * 8);
  for (const char* clause : {"ORDER", "GROUP"}) {
    SCOPED_TRACE(clause);
    error = ParseError("SELECT Nummer FROM t " + std::string(clause) + " BY " + order + ", 1" + rest);
    EXPECT_EQ(error.Message, "Maximum number of " + std::string(clause) +
                                 " BY columns (127) exceeded in SELECT SQL statement");
  }

  // A table's columns and an index's fields alike, with the errors their
  // preparation gives; one item fewer reads on to the text that does not parse.
  std::string definitions;
  // Builds c1 to c1023, exactly as many columns as a table may have; the field list below likewise
  // stops at its limit of 128.
  for (int i = 1; i <= 1023; ++i) definitions += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER";
  std::string fields = "c1";
  for (int i = 2; i <= 128; ++i) fields += ", c" + std::to_string(i);
  const struct {
    std::string Within;  // the statement at its limit, the rest to follow
    std::string Passed;  // the item that passes the limit
    uint16_t Code;
  } definitionLists[] = {
      {"CREATE TABLE neu (" + definitions, ", c1024 INTEGER", KELVOR_FLDLIMIT},
      {"CREATE INDEX i ON t (" + fields, ", c129", KELVOR_INDEXLIMIT},
      {"CREATE TABLE neu (c1 INTEGER, PRIMARY KEY (" + fields, ", c129", KELVOR_INDEXLIMIT},
      {"CREATE TABLE neu (c1 INTEGER, TEXT INDEX (" + fields, ", c129", KELVOR_INDEXLIMIT},
  };
  for (const auto& list : definitionLists) {
    SCOPED_TRACE(list.Passed + " " + std::to_string(list.Code));
    // At the limit the parser must still read on and stumble over the "%%". This shows that the
    // limit itself is allowed, and that the code expected next comes from the one item more.
    EXPECT_EQ(ParseError(list.Within + rest).Code, KELVOR_SQLPARSE);
    error = ParseError(list.Within + list.Passed + rest);
    EXPECT_EQ(error.Code, list.Code) << error.Message;
  }
}

TEST_F(TColumnChecksTest, OrderingNamesTakeTheirColumnsNumber) {
  // The select list reverses the table's order so that the two numberings differ: n is output
  // column 2 though Nummer is field 1 of t. An alias and a qualified source name both lead to the
  // output column.
  TDataQuery& query = Checked("SELECT Kunde, Nummer AS n FROM t ORDER BY n, t.Kunde DESC");
  EXPECT_EQ(query.Parsed.OrderByFields[0]->FieldNum, 2);
  EXPECT_EQ(query.Parsed.OrderByFields[1]->FieldNum, 1);
}

TEST_F(TColumnChecksTest, InsertAndUpdateColumnsAndValues) {
  struct TCase {
    std::string Text;
    std::string Message;
    int32_t Column;
  };
  // Here Message is the whole text. A wrong number of values is reported at the last column named
  // (Betrag at 31, Nummer at 16), or at the table name at 13 when no columns are listed. The type
  // error of u.Nummer + 1 stands at the operator, 31.
  const TCase cases[] = {
      {"INSERT INTO t (Nummer, Kunde, Betrag) VALUES (1, 'x')",
       "The number of columns must match match the number of values in INSERT SQL statement", 31},
      {"INSERT INTO t (Nummer) VALUES (1, 2)",
       "The number of columns must match match the number of values in INSERT SQL statement", 16},
      {"INSERT INTO t VALUES (1)",
       "The number of columns must match match the number of values in INSERT SQL statement", 13},
      {"INSERT INTO t (Nummer) VALUES (Nummer)", "Expected column name but instead found Nummer in INSERT SQL statement", 32},
      {"INSERT INTO t (Nummer) VALUES ('abc')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'abc' in INSERT SQL statement",
       32},
      {"INSERT INTO t (Unbekannt) VALUES (1)", "Expected column name but instead found Unbekannt in INSERT SQL statement",
       16},
      {"UPDATE t SET u.Name = 'x' FROM t, u",
       "Only columns from the table being updated can be assigned a value in UPDATE SQL statement", 14},
      {"UPDATE t SET Kunde = u.Nummer + 1 FROM t, u",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found + in UPDATE SQL statement",
       31},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TRaised error = CheckError(c.Text);
    EXPECT_EQ(error.Message, c.Message);
    EXPECT_EQ(error.Column, c.Column);
  }
  EXPECT_EQ(CheckError("INSERT INTO t VALUES (1, 'a', 'memo', 2.5)").Code, 0);
  // Kunde (30) and Name (20) differ in length in this and the next statement; the checks compare
  // the kind of type and accept both.
  EXPECT_EQ(CheckError("UPDATE t SET Kunde = u.Name FROM t, u WHERE t.Nummer = u.Nummer").Code, 0);
  EXPECT_EQ(CheckError("INSERT INTO u SELECT Nummer, Kunde FROM t").Code, 0);
  // One column for the two of u. Only the refusal is tested, not its code or text.
  EXPECT_NE(CheckError("INSERT INTO u SELECT Nummer FROM t").Code, 0);
}

// Random and mutated statements over tables that have every column they
// name: each statement that parses and opens its tables ends its checks
// cleanly or in a parse error, never in a crash or a sanitizer report. The
// number of statements is small by default; KELVOR_SQL_FUZZ_COUNT asks for more.
TEST_F(TColumnChecksTest, RandomStatementsEndInCheckedListsOrAParseError) {
  // These carry the column names the corpus uses, with a BLOB among them, so that statements get
  // past name lookup to the later checks.
  for (const char* name : {"v", "w", "x"}) {
    Create(name, TableParams({{"a", fldInteger}, {"b", fldString, 20}, {"c", fldFloat}, {"d", fldInteger},
                              {"e", fldString, 10}, {"f", fldBlob, 0, fstMemo}, {"k", fldInteger}},
                             {}));
  }
  const char* requested = std::getenv("KELVOR_SQL_FUZZ_COUNT");
  // A value that is not a number reads as 0; the loop then does not run and the closing
  // expectation fails, so the variable needs a positive number.
  const int count = requested != nullptr ? std::atoi(requested) : 1500;
  // The seed is fixed so that a failing statement comes up again on the next run.
  std::mt19937 random(7);
  int checked = 0;
  for (int i = 0; i < count; ++i) {
    // The corpus names tables t, u, v, w and x; t and u of the fixture lack
    // its columns, so most statements are read over the others.
    std::string text = sqlfuzz::MakeStatement(random);
    // Three statements in four have t and u renamed to v and w. The fourth keeps them, so that
    // unknown columns reach the checks too. Whole tokens are compared, so a longer name containing
    // a t stays as it is.
    if (i % 4 != 0) {
      std::vector<std::string> tokens = sqlfuzz::Tokens(text);
      for (std::string& token : tokens) {
        if (token == "t" || token == "u") token = token == "t" ? "v" : "w";
      }
      text = sqlfuzz::Join(tokens);
    }
    if (ParseError(text).Code != 0) continue;
    // ParseError has left the parsed query on the fixture's statement, from where it is taken
    // here.
    TDataQuery* query = Statement().DataQuery();
    if (query->Parsed.QueryType != qtSelect && query->Parsed.QueryType != qtInsert && query->Parsed.QueryType != qtUpdate) continue;
    // A table that cannot be opened says nothing about the checks, so the statement is skipped and
    // not counted.
    if (RaisedBy([&] { OpenAll(*query); }).Code != 0) continue;
    // Counted before the checks run: a statement refused by them counts just as one that passes.
    ++checked;
    const TRaised error = RaisedBy([&] { CheckOpened(*query); });
    if (error.Code != 0) {
      // A refusal is fine only with the parse error code. Any other code ends the test at once and
      // prints the statement.
      ASSERT_EQ(error.Code, KELVOR_SQLPARSE) << text << "\n" << error.Message;
    }
  }
  // Guards against a run that passes because nearly all statements were skipped: of the default
  // 1500, more than 75 must get here.
  EXPECT_GT(checked, count / 20) << "enough statements reach the checks";
}

}  // namespace
}  // namespace columnchecks_test
