// Statements that once crashed, tripped a sanitizer or gave a wrong result
// when prepared and run, on the tables of the execution fuzz target: each
// must now run and read back whole, or end in the engine error it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fuzz/sqlexectables.h"
#include "selectrows.h"

namespace executionfaults_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

using TRows = std::vector<TRow>;

struct TCase {
  const char* Text;
  uint16_t Code;        // 0: runs
  const char* Message;  // the start of the error's message
};

class TExecutionFaultsTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    sqlfuzz::TFuzzTables::Make(*FDatabase);
  }
  // Prepares and runs Text twice with its plan; the error raised, else code 0.
  TRaised Outcome(const std::string& Text, TRows* Rows = nullptr) {
    return RaisedBy([&] {
      Statement().SetMaxNumOfRows(-1);
      Statement().PrepareStatement(Text);
      const TRows first = Run(true);
      EXPECT_EQ(Run(true), first) << Text;
      if (Rows != nullptr) *Rows = first;
    });
  }
  template <size_t N>
  void ExpectOutcomes(const TCase (&Cases)[N]) {
    for (const TCase& c : Cases) {
      const TRaised raised = Outcome(c.Text);
      EXPECT_EQ(raised.Code, c.Code) << c.Text << ": " << raised.Message;
      EXPECT_EQ(raised.Message.rfind(c.Message, 0), 0u) << c.Text << ": " << raised.Message;
    }
  }
};

// A column expression built of NULLs alone has no type: a clear preparation
// error, where the result table's creation used to raise an invalid field
// definition naming the internal result table.
TEST_F(TExecutionFaultsTest, UntypedColumnExpressionsAreRefused) {
  const TCase cases[] = {
      {"SELECT id / NULL FROM emp", 11949, "Invalid column expression"},
      {"SELECT COUNT(*), NULL + 1 FROM emp", 11949, "Invalid column expression"},
      {"SELECT EXTRACT(MONTH FROM born) / NULL FROM emp", 11949, "Invalid column expression"},
      {"SELECT id FROM emp UNION SELECT NULL + 1 FROM dept", 11949, "Invalid column expression"},
      {"SELECT CAST(NULL AS INTEGER), MAX(NULL + 1) FROM emp GROUP BY 1", 0, ""},
  };
  ExpectOutcomes(cases);
}

// A merge partner is a query: any other statement kind in its place is a
// parse error. A partner that was an UPDATE used to be merged from a result
// table it never had.
TEST_F(TExecutionFaultsTest, NestedStatementsMustBeQueries) {
  const TCase cases[] = {
      {"SELECT id FROM emp UNION UPDATE emp SET pay = 1", 11949, "Expected SELECT but instead found UPDATE"},
      {"SELECT id FROM emp EXCEPT ALL DELETE FROM book", 11949, "Expected SELECT but instead found DELETE"},
      {"SELECT id FROM emp INTERSECT CREATE TABLE x (a INTEGER)", 11949, "Expected SELECT but instead found CREATE"},
      {"SELECT id FROM emp UNION (SELECT id FROM dept) ORDER BY 1", 0, ""},
      {"SELECT id FROM dept WHERE id IN (SELECT dept FROM emp)", 0, ""},
  };
  ExpectOutcomes(cases);
}

// A RIGHT OUTER JOIN is turned around so its target drives; a condition
// that then names a table joined below the new target (t2 under t1) was
// checked on each row of t1 with whatever t2 had read last, and two runs of
// one statement gave different rows. It is refused as any join condition
// naming a table read after its target is; one without t2 runs.
TEST_F(TExecutionFaultsTest, TurnedRightJoinConditionsNameNoLaterTable) {
  const TCase cases[] = {
      {"SELECT t3.id, t1.id, t2.id FROM dept t1 LEFT OUTER JOIN emp t2 ON t1.id = t2.dept "
       "RIGHT OUTER JOIN dept t3 ON t1.id = t3.id AND t2.id > 3",
       11949, "Table correlation name t3 in JOIN clause expression is invalid"},
      {"SELECT t3.title FROM dept t1 LEFT OUTER JOIN emp t2 ON t1.title <> t2.name RIGHT OUTER JOIN dept t3 "
       "ON t1.title = t3.title AND COALESCE(t2.name, t2.name, 'x') LIKE '%a%'",
       11949, "Table correlation name t3 in JOIN clause expression is invalid"},
  };
  ExpectOutcomes(cases);
  TRows rows;
  EXPECT_EQ(Outcome("SELECT t3.id, t1.id, t2.id FROM dept t1 LEFT OUTER JOIN emp t2 ON t1.id = t2.dept AND t2.id > 3 "
                    "RIGHT OUTER JOIN dept t3 ON t1.id = t3.id WHERE t3.id = 1",
                    &rows).Code,
            0);
  EXPECT_EQ(rows, (TRows{{"1", "1", "5"}}));  // emp 3 and 5 are in department 1
}

}  // namespace
}  // namespace executionfaults_test
