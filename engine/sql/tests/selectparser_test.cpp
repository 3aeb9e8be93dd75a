// SELECT statements read into the query model: the select list and its
// classification, FROM lists with aliases and joins, clauses, trailing
// options in their order, merges, sub-selects and the identity form.
#include <gtest/gtest.h>

#include "querydump.h"
#include "sqltestsupport.h"

namespace selectparser_test {
namespace {

using namespace ::kelvor;

// Parses SQL text through the fixture's statement and checks the query it leaves behind, without
// running anything. The table-driven test turns each query into one line of text with
// DescribeQuery and compares it whole, while the other tests look straight into Parsed and
// SubQueries. Parse hands out a reference into the statement; ParseError returns what was raised,
// with Code 0 when the text was accepted. Both work on the same statement, so a test finishes with
// one query before it parses the next text.
struct TCase {
  // Given to the parser as it stands, so letter case, brackets and a closing semicolon are part of
  // what a row tests.
  const char* Text;
  // The complete expected dump: an extra item in it fails the row just as a missing one does.
  const char* Model;
};

class TSelectParserTest : public TSqlStatementTest {};

// The dump tells plain columns, expressions, aggregates and expressions over aggregates apart.
// SUM(a) / COUNT(*) + 1 gives one visible aggexpr column plus hidden sum:a and count:*, whereas
// AVG(x * 2) stays a single avg column because the aggregate is the whole item. Joined tables are
// listed in the order of the text, and each condition follows under the table that its JOIN brings
// in.
TEST_F(TSelectParserTest, StatementsParseIntoTheModel) {
  const TCase cases[] = {
      {"SELECT * FROM t", "SELECT all-columns cols=[*] from=[t]"},
      {"select ALL a, t.b, c x, d AS y FROM t", "SELECT cols=[a, t.b, c AS x, d AS y] from=[t]"},
      {"(SELECT a FROM t)", "SELECT () cols=[a] from=[t]"},
      {"SELECT DISTINCT t.* FROM t", "SELECT DISTINCT all-columns cols=[t.*] from=[t]"},
      {"SELECT a + 1, UPPER(b) AS ub FROM t", "SELECT cols=[expr(a + 1), expr(UPPER(b)) AS ub] from=[t]"},
      // Aggregates over a column take its name; over an expression they are expressions.
      {"SELECT COUNT(*), SUM(t.x), AVG(x * 2), LIST(name, '; ') FROM t",
       "SELECT cols=[count:*, sum:t.x, avg:expr(AVG(x * 2)), list:name sep'; '] from=[t]"},
      {"SELECT LIST(name) FROM t", "SELECT cols=[list:name sep','] from=[t]"},
      // An expression over aggregates: each aggregate becomes a hidden column.
      {"SELECT SUM(a) / COUNT(*) + 1 AS ratio FROM t",
       "SELECT cols=[aggexpr(SUM(a) / COUNT(*) + 1) AS ratio] hidden sum:a hidden count:* from=[t]"},
      {"SELECT a INTO Copy FROM t", "SELECT cols=[a] table=Copy from=[t]"},
      {"SELECT a FROM t1, t2 x, t3 AS y EXCLUSIVE",
       "SELECT cols=[a] from=[t1, t2 x, t3 y excl] joined"},
      {"SELECT a FROM t JOIN u ON t.k = u.k LEFT OUTER JOIN v w ON u.k = w.k RIGHT JOIN z ON z.k = t.k",
       "SELECT cols=[a] from=[t, u, v w, z] INNER(u: t.k = u.k) LEFT(w: u.k = w.k) RIGHT(z: z.k = t.k) joined"},
      {"SELECT a FROM ((t INNER JOIN u ON t.k = u.k) LEFT JOIN v ON v.k = u.k)",
       "SELECT cols=[a] from=[t, u, v] INNER(u: t.k = u.k) LEFT(v: v.k = u.k) joined"},
      {"SELECT a FROM t WHERE a > 5 AND b IN (1, 2) GROUP BY a, 2 HAVING COUNT(*) > 1 ORDER BY 1 DESC, t.b ASC NOCASE",
       "SELECT cols=[a] from=[t] where(a > 5 AND b IN (1 , 2)) group=[a, 2] having(COUNT(*) > 1) order=[1 DESC, t.b] "
       "nocase"},
      // The trailing options, in their fixed order.
      {"SELECT a FROM t TOP 10 LOCALE CODE 1031 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       "SELECT cols=[a] from=[t] top10 locale1031 encrypted nojoinoptimize joinoptimizecosts"},
      {"SELECT a FROM t ENCRYPTED WITH ''", "SELECT cols=[a] from=[t] unencrypted"},
      {"SELECT a FROM t LOCALE [German (German Phone Book)]", "SELECT cols=[a] from=[t] locale66567"},
      // After a FROM table these words are options, not aliases.
      {"SELECT a FROM t NOJOINOPTIMIZE", "SELECT cols=[a] from=[t] nojoinoptimize"},
      {"SELECT a FROM t JOINOPTIMIZECOSTS", "SELECT cols=[a] from=[t] joinoptimizecosts"},
      {"SELECT a FROM [Orders.dat] o", "SELECT cols=[a] from=[Orders o]"},
      {"SELECT a FROM Memory\\Orders", "SELECT cols=[a] from=[Orders]"},
      {"SELECT @@IDENTITY", "SELECT @@IDENTITY"},
      {"SELECT @@identity;", "SELECT @@IDENTITY"},
      // Merges: ORDER BY and options after the last partner apply to the whole result.
      {"SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v ORDER BY 1 TOP 5",
       "SELECT cols=[a] from=[t] order=[1] top5 UNION {SELECT cols=[b] from=[u]} UNION ALL {SELECT cols=[c] from=[v]}"},
      {"SELECT a FROM t UNION SELECT b FROM u WHERE b > 1 TOP 5",
       "SELECT cols=[a] from=[t] UNION {SELECT cols=[b] from=[u] where(b > 1) top5}"},
      {"SELECT a FROM t INTERSECT DISTINCT SELECT b FROM u EXCEPT ALL SELECT c FROM v",
       "SELECT cols=[a] from=[t] INTERSECT {SELECT cols=[b] from=[u]} EXCEPT ALL {SELECT cols=[c] from=[v]}"},
      {"(SELECT a FROM t) UNION (SELECT b FROM u)",
       "SELECT () cols=[a] from=[t] UNION {SELECT () cols=[b] from=[u]}"},
      // An IN sub-select is ordered by its first column unless it says otherwise.
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u)",
       "SELECT cols=[a] from=[t] where(a IN SELECT b FROM u) sub{SELECT cols=[b] from=[u] autoorder=[1]}"},
      {"SELECT a FROM t WHERE a NOT IN (SELECT b FROM u ORDER BY b DESC)",
       "SELECT cols=[a] from=[t] where(a NOT IN SELECT b FROM u ORDER BY b DESC) "
       "sub{SELECT cols=[b] from=[u] order=[b DESC]}"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v ORDER BY 1)",
       "SELECT cols=[a] from=[t] where(a IN SELECT b FROM u UNION SELECT c FROM v ORDER BY 1) "
       "sub{SELECT cols=[b] from=[u] order=[1] UNION {SELECT cols=[c] from=[v]}}"},
  };
  for (const TCase& c : cases) {
    // The rows share their checks, so a failure needs the SQL text to show which row it belongs
    // to.
    SCOPED_TRACE(c.Text);
    TRaised error = ParseError(c.Text);
    // Fatal, because a refused text may leave no query to describe; it ends the whole test, so the
    // rows after it are not tried. A wrong dump below only marks its own row and the loop goes on.
    ASSERT_EQ(error.Code, 0) << error.Message;
    EXPECT_EQ(DescribeQuery(*Statement().DataQuery()), c.Model);
  }
}

TEST_F(TSelectParserTest, ColumnsKeepTheirTextAndPositions) {
  // The line break and the doubled blanks matter: they show whether text and positions come from
  // the source as written.
  TDataQuery& query = Parse("SELECT t.a,\n  b  +  1 AS [Total Sum], COUNT(*) FROM t");
  ASSERT_EQ(query.Parsed.ResultFields.size(), 3u);
  EXPECT_EQ(query.Parsed.ResultFields[0]->ExpressionLiteral, "t.a");
  // Rebuilding the text from its tokens would lose the doubled blanks.
  EXPECT_EQ(query.Parsed.ResultFields[1]->ExpressionLiteral, "b  +  1");
  EXPECT_EQ(query.Parsed.ResultFields[1]->ResultName, "Total Sum");
  EXPECT_TRUE(query.Parsed.ResultFields[2]->ResultName.empty()) << "named when the statement is prepared";
  // Set by b + 1, while the aggregate flag below comes from COUNT(*).
  EXPECT_TRUE(query.Parsed.HasExpressions);
  EXPECT_TRUE(query.Parsed.HasAggregateCalcs);
  const TSourceTable& table = *query.Parsed.SourceTables[0];
  // Line and column count from 1, and the column starts again after the line break. On the second
  // line FROM takes columns 36 to 39, which puts t at 41.
  EXPECT_EQ(table.Line, 2);
  EXPECT_EQ(table.Column, 41);
  EXPECT_EQ(table.OutputOrder, 1);
  EXPECT_EQ(query.Parsed.StatementText, "SELECT t.a,\n  b  +  1 AS [Total Sum], COUNT(*) FROM t");
}

TEST_F(TSelectParserTest, AggregateFlagsAndHiddenColumnLinks) {
  TDataQuery& query = Parse("SELECT RUNSUM(a), STDDEV(b), MAX(c) - MIN(c) FROM t");
  EXPECT_TRUE(query.Parsed.HasRunSums);
  EXPECT_TRUE(query.Parsed.HasStdDevs);
  // STDDEV has a flag of its own and does not count as an average.
  EXPECT_FALSE(query.Parsed.HasAvgs);
  // Only MAX(c) and MIN(c) need hidden columns, since they sit inside a larger expression;
  // RUNSUM(a) and STDDEV(b) are whole items of the select list. Fatal, as entries 0 and 1 are read
  // below.
  ASSERT_EQ(query.Parsed.HiddenResultFields.size(), 2u);
  // The aggregate nodes of the expression point at their hidden columns.
  const TExpToken& difference = *query.Parsed.ResultFields[2]->ExpressionTokens;
  // Compared by address: the node must refer to the very column object the query owns, not to an
  // equal copy. Hidden columns follow the order of the aggregates in the text, so MAX on the left
  // is entry 0.
  EXPECT_EQ(difference.LeftExpToken()->DataSource, query.Parsed.HiddenResultFields[0].get());
  EXPECT_EQ(difference.RightExpToken()->DataSource, query.Parsed.HiddenResultFields[1].get());
  EXPECT_EQ(query.Parsed.HiddenResultFields[0]->CalculationType, rcMax);
  EXPECT_EQ(query.Parsed.HiddenResultFields[1]->CalculationType, rcMin);
}

TEST_F(TSelectParserTest, StatementEndsAtSemicolon) {
  // The second statement is of another type, so reading on past the semicolon would show in
  // QueryType as well as in the text.
  TDataQuery& query = Parse("SELECT a FROM t; DELETE FROM t");
  EXPECT_EQ(query.Parsed.QueryType, qtSelect);
  EXPECT_EQ(query.Parsed.StatementText, "SELECT a FROM t");
}

TEST_F(TSelectParserTest, SubSelectsShareTheStatementAndKeepTheOuterContext) {
  // The outer statement's text and context survive the sub-select; a later
  // error still names the outer statement.
  TDataQuery& query = Parse("UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u WHERE c IN (SELECT d FROM v))");
  EXPECT_EQ(query.Parsed.StatementText, "UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u WHERE c IN (SELECT d FROM v))");
  // Direct children only: the outer query lists the select on u, and the select on v hangs below
  // that one.
  ASSERT_EQ(query.SubQueries.size(), 1u);
  TDataQuery& inner = *query.SubQueries[0];
  EXPECT_EQ(inner.ParentQuery(), &query);
  EXPECT_EQ(inner.Parsed.SubSelectType, stSubSelect);
  EXPECT_TRUE(inner.WantLiveResult);
  // The text runs from SELECT up to the closing parenthesis, which is left out, and includes the
  // select nested in it.
  EXPECT_EQ(inner.Parsed.StatementText, "SELECT c FROM u WHERE c IN (SELECT d FROM v)");
  ASSERT_EQ(inner.SubQueries.size(), 1u);
  EXPECT_EQ(inner.SubQueries[0]->ParentQuery(), &inner);
  // The sub-select is complete when x is met, so SELECT in the message would mean that the outer
  // context was not put back.
  TRaised error = ParseError("DELETE FROM t WHERE b IN (SELECT c FROM u) COMMIT INTERVAL x");
  EXPECT_EQ(error.Message, "Expected Integer but instead found x in DELETE SQL statement");
}

TEST_F(TSelectParserTest, DeepestNestingIsRefusedWithAnError) {
  std::string text = "SELECT a FROM t WHERE a IN (";
  // With the opening above and the select below this makes 202 selects and 201 parentheses to
  // close. The text is balanced, so its depth is the only reason to refuse it.
  for (int i = 0; i < 200; ++i) text += "SELECT a FROM t WHERE a IN (";
  text += "SELECT a FROM t";
  text += std::string(201, ')');
  TRaised error = ParseError(text);
  EXPECT_EQ(error.Code, KELVOR_SQLPARSE);
  EXPECT_EQ(error.Message, "Invalid expression SELECT found  in SELECT SQL statement");
  // Nested within the limit parses.
  std::string fine = "SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a IN (SELECT a FROM t))";
  EXPECT_EQ(ParseError(fine).Code, 0);
  // Parentheses nested beyond the expression limit are refused too.
  EXPECT_EQ(ParseError("SELECT a FROM t WHERE " + std::string(5000, '(') + "a" + std::string(5000, ')')).Code,
            KELVOR_SQLPARSE);
}

}  // namespace
}  // namespace selectparser_test
