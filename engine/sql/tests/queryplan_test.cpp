// The plan text of executed statements: wrapping, the masked password, and
// the whole plan pinned for a table of statements.
#include <gtest/gtest.h>

#include <string>

#include "selectrows.h"
#include "sql/execute/queryplan.h"

namespace queryplan_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

// Runs statements on small tables and compares the plan text they leave behind, character by
// character. PlanOf carries the work: it sets up the shared statement, prepares and runs it, then
// evens out the two things that would upset a comparison, the elapsed time and the line breaks.
// The cases of a test run one after another on the same tables, so a statement that changes rows
// affects the counts of those after it. The TPlanLines tests need no tables and call WrapPlanLine
// and PlanStatementText directly.
class TQueryPlanTest : public TSelectTest {
 protected:
  // googletest calls this before each TEST_F of the class. The TPlanLines tests are plain TESTs
  // and do without it.
  void SetUp() override {
    TSelectTest::SetUp();
    // The row counts in the expected plans rest on these rows. g holds 1, 1, 2, so only the group
    // 1 has more than one row; s holds three different values. Conditions on id are reported as
    // OPTIMIZED, while s needs a temporary index for ordering.
    MakeTable("t", {{"id", false, true}, {"g", false, false}, {"s", true, false}},
              {{"1", "1", "b"}, {"2", "1", "a"}, {"3", "2", "c"}});
    // "a" also occurs in t and "z" does not. A join on s therefore gives 1 row, and a UNION of
    // both s columns gives 4: a, z, b, c.
    MakeTable("u", {{"k", false, false}, {"s", true, false}}, {{"1", "a"}, {"2", "z"}});
  }
  // The plan of one run of Text, its time in seconds replaced by "T".
  std::string PlanOf(const std::string& Text, bool Live = false) {
    // The same statement serves every call in a test, so both settings are written each time.
    // Otherwise the live case would carry over into the next one. They are set before the
    // statement is prepared, so that preparing and running both see them.
    Statement().SetWantLiveResult(Live);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(Text);
    Run(true);
    // A copy to work on, taken after the run; the replacements below change only this text.
    std::string plan(Plan);
    // Finds the time in the foot of the plan. The second search starts at the first hit, so a
    // "seconds" earlier in the text cannot match.
    const size_t from = plan.find("affected in ");
    const size_t to = plan.find(" seconds", from);
    // 12 is the length of "affected in ". In "affected in 0.016 seconds" the replacement starts at
    // the 0 and covers the 5 characters up to the blank before "seconds". If either text is
    // missing the plan stays as it is, so the comparison fails and shows it, where replace() with
    // npos would throw.
    if (from != std::string::npos && to != std::string::npos) plan.replace(from + 12, to - from - 12, "T");
    // The plan breaks lines with "\r\n", the raw strings below with "\n". Each pass removes one
    // pair, so searching again from the start comes to an end.
    for (size_t at; (at = plan.find("\r\n")) != std::string::npos;) plan.replace(at, 2, "\n");
    return plan;
  }
};

// Live is what the case asks for, not what must come out. With Live false the statement's own
// result is canned, yet a sub-query or merge partner inside the same plan can still be live.
struct TPlanCase {
  const char* Text;
  bool Live;
  // The raw strings open directly at the first rule and close directly after the last one, so a
  // line break before or after the plan would fail the case. The version in the head is compared
  // as well and has to be changed in every case together.
  const char* Plan;
};

// Whole plans (line breaks as "\n"): the head and foot, the sections of
// each road, a sub-query (canned, or live in physical record order), a live
// merge partner and the SELECT of an INSERT written before the statement's
// own sections, the password masked, and the foot of a statement that
// affects no rows.
TEST_F(TQueryPlanTest, PlansOfStatements) {
  // The counts can be worked out from SetUp. HAVING keeps group 1 only, so 1 row; DISTINCT keeps
  // b, a and c, so 3. Of the s values in u only "a" is among those of t, so that IN gives 1 row,
  // while k is 1 and 2 and both are ids, so the other gives 2. TOP 1 cuts the 2 rows of u to 1.
  // The INSERT copies the one row with id 2. CREATE TABLE adds a table that no case reads. A new
  // case on u belongs before the INSERT, or it would report 3 rows.
  const TPlanCase cases[] = {
      {"SELECT * FROM u", true,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT * FROM u

Tables Involved
---------------

u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be ordered by the primary index for the table u

================================================================================
>>>>> 2 rows affected in T seconds
================================================================================)"},
      {"SELECT id FROM t WHERE id = 2", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT id FROM t WHERE id = 2

Tables Involved
---------------

t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

WHERE Clause Execution
----------------------

The expression:

id = 2

is OPTIMIZED, covers 1 rows or index keys, costs 12 bytes, and will be applied
to the t table (t) before any joins

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 1", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 1

Tables Involved
---------------

t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more grouped rows

Result set will be grouped by the following column(s) using a temporary index:

g

The expression:

COUNT > 1

will be applied to each grouped row in the result set after the result set is
generated

Result set will be ordered by the temporary index created for the grouping

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      {"SELECT DISTINCT s FROM t ORDER BY s DESC", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT DISTINCT s FROM t ORDER BY s DESC

Tables Involved
---------------

t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more distinct rows

Duplicate result set rows will be removed using a temporary index on all of the
result set columns

Result set will be ordered by the following column(s) using a case-sensitive
temporary index:

s DESC

================================================================================
>>>>> 3 rows affected in T seconds
================================================================================)"},
      {"SELECT k FROM u WHERE s IN (SELECT s FROM t)", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT k FROM u WHERE s IN (SELECT s FROM t)

--------------------------------------------------------------------------------
Sub-query
--------------------------------------------------------------------------------

SELECT s FROM t

Tables Involved
---------------

t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be ordered by the following column(s) using a case-sensitive
temporary index:

s ASC

--------------------------------------------------------------------------------

Tables Involved
---------------

u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Scan Expression Execution
-------------------------

The expression:

s IN SELECT s FROM t

is UN-OPTIMIZED and will be applied to each candidate row in the result set as
the result set is generated

Sub-Query Execution
-------------------

The expression:

s IN SELECT s FROM t

is OPTIMIZED and is estimated to cost 35 bytes per candidate row

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      {"SELECT s FROM u UNION SELECT s FROM t", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT s FROM u UNION SELECT s FROM t

--------------------------------------------------------------------------------
UNION query
--------------------------------------------------------------------------------

SELECT s FROM t

Tables Involved
---------------

t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be in physical record order for the table t

--------------------------------------------------------------------------------

Tables Involved
---------------

u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be merged with another result set by the UNION, INTERSECT, or
EXCEPT operations, and any distinct merging will use a temporary index

================================================================================
>>>>> 4 rows affected in T seconds
================================================================================)"},
      {"SELECT s FROM u TOP 1 ENCRYPTED WITH 'gehe''im'", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT s FROM u TOP 1 ENCRYPTED WITH '********'

Tables Involved
---------------

u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      // A sub-select served by an index of its table is live, read in physical order.
      {"SELECT k FROM u WHERE k IN (SELECT id FROM t)", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT k FROM u WHERE k IN (SELECT id FROM t)

--------------------------------------------------------------------------------
Sub-query
--------------------------------------------------------------------------------

SELECT id FROM t

Tables Involved
---------------

t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be in physical record order for the table t

--------------------------------------------------------------------------------

Tables Involved
---------------

u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Scan Expression Execution
-------------------------

The expression:

k IN SELECT id FROM t

is UN-OPTIMIZED and will be applied to each candidate row in the result set as
the result set is generated

Sub-Query Execution
-------------------

The expression:

k IN SELECT id FROM t

is OPTIMIZED and is estimated to cost 12 bytes per candidate row

================================================================================
>>>>> 2 rows affected in T seconds
================================================================================)"},
      {"CREATE TABLE x (a INTEGER)", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

CREATE TABLE x (a INTEGER)

================================================================================
>>>>> 0 rows affected in T seconds
================================================================================)"},
      // The SELECT of an INSERT writes its part as a sub-query (last: it adds a row to u).
      {"INSERT INTO u SELECT id, s FROM t WHERE id = 2", false,
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

INSERT INTO u SELECT id, s FROM t WHERE id = 2

--------------------------------------------------------------------------------
Sub-query
--------------------------------------------------------------------------------

SELECT id, s FROM t WHERE id = 2

Tables Involved
---------------

t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be ordered by the primary index for the table t

WHERE Clause Execution
----------------------

The expression:

id = 2

is OPTIMIZED, covers 1 rows or index keys, costs 12 bytes, and will be applied
to the t table (t) before any joins

--------------------------------------------------------------------------------

Tables Involved
---------------

u (u) table opened shared, has 2 rows

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
  };
  for (const TPlanCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Besides the wording this pins the engine's estimates, such as 12 bytes for id = 2, so a
    // change to the cost calculation shows up here even when the rows returned stay the same.
    EXPECT_EQ(PlanOf(c.Text, c.Live), c.Plan);
  }
}

// Whole plans of joins: the declared tree, the ordering's outcome (a new
// driver kept, a driver tried and given up, none tried under
// NOJOINOPTIMIZE, none possible), and each join filter described under the
// join's execution when it is first read, with its cost per candidate row
// only under JOINOPTIMIZECOSTS.
TEST_F(TQueryPlanTest, PlansOfJoins) {
  // Only the joins need this table. Its k is declared like id in t, and the join filter t.g = v.k
  // is reported as OPTIMIZED where the filters on s are not. Each g in t has its match in k, so
  // the join keeps all 3 rows, or 2 once t.id > 1 has removed the first.
  MakeTable("v", {{"k", false, true}}, {{"1"}, {"2"}});
  // The first three cases join the same tables and differ only in the closing clause. The
  // optimizer makes u the driver and turns the condition round to u.s = t.s; under NOJOINOPTIMIZE
  // t stays the driver and the condition stays as written. All three return the one row with "a".
  // In the LEFT OUTER JOIN, "a" matches its equal in t and also the row with g = 2, and "z"
  // matches only the latter, which makes 3 rows.
  const struct {
    const char* Text;
    // Wrapping at 80 columns is part of these texts. The sentence naming a LEFT OUTER JOIN would
    // be 81 characters long, so "expression:" moves to the next line, while the INNER JOIN one is
    // 76 and stays whole. The statement with both clauses would be 86 and breaks after
    // NOJOINOPTIMIZE, at 68.
    const char* Plan;
  } cases[] = {
      {"SELECT t.id, u.k FROM t, u WHERE t.s = u.s",
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT t.id, u.k FROM t, u WHERE t.s = u.s

Tables Involved
---------------

t (t) table opened shared, has 3 rows
u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Join Ordering
-------------

The driver table is the t table (t)

The t table (t) is joined to the u table (u) with the INNER JOIN expression:

t.s = u.s

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the
optimizer to leave the joins in their declared order

Optimized Join Ordering
-----------------------

The driver table is the u table (u)

The u table (u) is joined to the t table (t) with the INNER JOIN expression:

u.s = t.s

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the
optimizer to consider costs when optimizing this join

The expression:

u.s = t.s

is UN-OPTIMIZED

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      {"SELECT t.id, u.k FROM t, u WHERE t.s = u.s NOJOINOPTIMIZE",
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT t.id, u.k FROM t, u WHERE t.s = u.s NOJOINOPTIMIZE

Tables Involved
---------------

t (t) table opened shared, has 3 rows
u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Join Ordering
-------------

The driver table is the t table (t)

The t table (t) is joined to the u table (u) with the INNER JOIN expression:

t.s = u.s

The joins have not been attempted to be optimized due to the inclusion of the
NOJOINOPTIMIZE clause

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the
optimizer to consider costs when optimizing this join

The expression:

t.s = u.s

is UN-OPTIMIZED

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      {"SELECT t.id, u.k FROM t, u WHERE t.s = u.s JOINOPTIMIZECOSTS",
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT t.id, u.k FROM t, u WHERE t.s = u.s JOINOPTIMIZECOSTS

Tables Involved
---------------

t (t) table opened shared, has 3 rows
u (u) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Join Ordering
-------------

The driver table is the t table (t)

The t table (t) is joined to the u table (u) with the INNER JOIN expression:

t.s = u.s

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the
optimizer to leave the joins in their declared order

Optimized Join Ordering
-----------------------

The driver table is the u table (u)

The u table (u) is joined to the t table (t) with the INNER JOIN expression:

u.s = t.s

Join Execution
--------------

Costs ARE being taken into account when executing this join
Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the
optimizer to stop considering costs when optimizing this join

The expression:

u.s = t.s

is UN-OPTIMIZED and is estimated to cost 192 bytes per candidate row

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      {"SELECT t.id FROM t JOIN v ON t.g = v.k WHERE t.id > 1 NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT t.id FROM t JOIN v ON t.g = v.k WHERE t.id > 1 NOJOINOPTIMIZE
JOINOPTIMIZECOSTS

Tables Involved
---------------

t (t) table opened shared, has 3 rows
v (v) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

WHERE Clause Execution
----------------------

The expression:

t.id > 1

is OPTIMIZED, covers 2 rows or index keys, costs 25 bytes, and will be applied
to the t table (t) before any joins

Join Ordering
-------------

The driver table is the t table (t)

The t table (t) is joined to the v table (v) with the INNER JOIN expression:

t.g = v.k

The joins have not been attempted to be optimized due to the inclusion of the
NOJOINOPTIMIZE clause

Join Execution
--------------

Costs ARE being taken into account when executing this join
Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the
optimizer to stop considering costs when optimizing this join

The expression:

t.g = v.k

is OPTIMIZED and is estimated to cost 0 bytes per candidate row

================================================================================
>>>>> 2 rows affected in T seconds
================================================================================)"},
      {"SELECT t.id FROM t JOIN v ON t.g = v.k",
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT t.id FROM t JOIN v ON t.g = v.k

Tables Involved
---------------

t (t) table opened shared, has 3 rows
v (v) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Join Ordering
-------------

The driver table is the t table (t)

The t table (t) is joined to the v table (v) with the INNER JOIN expression:

t.g = v.k

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the
optimizer to consider costs when optimizing this join

The expression:

t.g = v.k

is OPTIMIZED

================================================================================
>>>>> 3 rows affected in T seconds
================================================================================)"},
      {"SELECT u.k, t.id FROM u LEFT OUTER JOIN t ON u.s = t.s OR t.g = 2",
       R"(================================================================================
SQL statement (Executed with 4.31 Build 3)
================================================================================

SELECT u.k, t.id FROM u LEFT OUTER JOIN t ON u.s = t.s OR t.g = 2

Tables Involved
---------------

u (u) table opened shared, has 2 rows
t (t) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Join Ordering
-------------

The driver table is the u table (u)

The u table (u) is joined to the t table (t) with the LEFT OUTER JOIN
expression:

u.s = t.s OR t.g = 2

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the
optimizer to consider costs when optimizing this join

The expression:

u.s = t.s OR t.g = 2

is UN-OPTIMIZED

================================================================================
>>>>> 3 rows affected in T seconds
================================================================================)"},
  };
  // These statements only read, so unlike the cases above they can stand in any order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Live is left at its default of false, which is why this table of cases has no such member.
    EXPECT_EQ(PlanOf(c.Text), c.Plan);
  }
}

TEST_F(TQueryPlanTest, AJoinIsDescribedBeforeItRuns) {
  const std::string plan = PlanOf("SELECT t.id, u.k FROM t INNER JOIN u ON t.s = u.s");
  // The underline belongs to the search text. "Optimized Join Ordering" also contains "Join
  // Ordering", but its underline is 23 dashes long, so the 13 dashes followed by a line break
  // match only the plain heading. The "\n" here relies on PlanOf having replaced the "\r\n".
  const size_t ordering = plan.find("Join Ordering\n-------------\n");
  const size_t execution = plan.find("Join Execution\n--------------\n\nCosts ARE NOT being taken into account");
  // These must be ASSERTs: npos is the largest size_t, so a missing execution section would
  // otherwise pass the comparison below.
  ASSERT_NE(ordering, std::string::npos);
  ASSERT_NE(execution, std::string::npos);
  EXPECT_LT(ordering, execution);
}

TEST(TPlanLines, LongLinesBreakBeforeColumn80) {
  // 70 characters leave room for 10 more. A blank and nine b's fill the line to exactly 80, so the
  // break falls at the next blank; with ten b's it would be 81, so the break goes back to the
  // blank after the 70. A comma or hyphen stays on its line and counts: 70 + 1 + 8 + 1 is again
  // 80. With fourteen b's behind a hyphen the line ends after 71.
  const std::string words(70, 'a');
  struct TWrap {
    // Wrapped holds "\r\n" because WrapPlanLine is called directly here, without the line break
    // replacement of PlanOf.
    std::string Line;
    std::string Wrapped;
  } cases[] = {
      {"short line", "short line"},
      {std::string(80, 'x'), std::string(80, 'x')},
      // At a space (dropped), a comma or a hyphen (kept at the line's end).
      {words + " bbbbbbbbb cc", words + " bbbbbbbbb\r\ncc"},
      {words + " bbbbbbbbbb cc", words + "\r\nbbbbbbbbbb cc"},
      {words + ",bbbbbbbb,cc", words + ",bbbbbbbb,\r\ncc"},
      {words + "-bbbbbbbb-ccc", words + "-bbbbbbbb-\r\nccc"},
      {words + "-bbbbbbbbbbbbbb", words + "-\r\nbbbbbbbbbbbbbb"},
      // A run without a break character stays whole; breaks in the text are kept.
      {std::string(90, 'x') + " y", std::string(90, 'x') + "\r\ny"},
      {"a\r\n" + words + " " + words, "a\r\n" + words + "\r\n" + words},
  };
  // The case of 90 x shows that the limit gives way when there is nowhere to break: the line runs
  // over and is cut at the first blank after it. In the last case the count starts again after the
  // break already in the text, so the "a" does not shorten the next line.
  for (const TWrap& c : cases) EXPECT_EQ(std::string(WrapPlanLine(c.Line)), c.Wrapped) << c.Line;
  // Every line of a long text fits.
  std::string text;
  // Mixes the two kinds of break, ", " after every third word and a blank after the others. The
  // text comes to 284 characters, so it needs at least three breaks.
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + (i % 3 == 0 ? ", " : " ");
  const std::string wrapped(WrapPlanLine(text));
  size_t start = 0;
  // Measures each line up to its "\r\n" and then steps over those two characters, so the break
  // itself does not count towards the width.
  for (size_t end; (end = wrapped.find("\r\n", start)) != std::string::npos; start = end + 2) {
    // Exactly 80 is allowed, as for the 80 x above.
    EXPECT_LE(end - start, 80u);
  }
}

TEST(TPlanLines, TheEncryptionPasswordIsMasked) {
  // The mask has eight stars whatever the password's length, here six letters, so the plan does
  // not give the length away. The quotes stay, and the blanks at the end of the statement are
  // dropped.
  EXPECT_EQ(std::string(PlanStatementText("SELECT a FROM t ENCRYPTED WITH 'geheim'  ")),
            "SELECT a FROM t ENCRYPTED WITH '********'");
  // The clause is found in lower case and with a line break between its two words, and that break
  // is kept. Double quotes work like single ones: the '' inside does not end the password, and TOP
  // 1 after it is left alone.
  EXPECT_EQ(std::string(PlanStatementText("select a from t encrypted\r\nwith \"a''b\" TOP 1")),
            "select a from t encrypted\r\nwith \"********\" TOP 1");
  // The word inside a string literal is data, not the clause, so the text must come back
  // unchanged.
  EXPECT_EQ(std::string(PlanStatementText("SELECT a FROM t WHERE b = 'ENCRYPTED'")),
            "SELECT a FROM t WHERE b = 'ENCRYPTED'");
}

}  // namespace
}  // namespace queryplan_test
